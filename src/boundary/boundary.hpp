#pragma once

// Watershed boundary files (GeoJSON, shapefile, zipped shapefile, GeoPackage), read into the reply
// of `load_watershed_boundary`.

#include <filesystem>
#include <string>

#include "core/app_error.hpp"

namespace veltrane::boundary {

// The reply text of the boundary in the file at `path`, the reader chosen by the file name's
// extension: a WatershedBoundary with the polygonal features as GeoJSON, in longitude and
// latitude. Files beyond the limits are refused before they are read.
Result<std::string> load_boundary_reply(const std::filesystem::path& path);

}  // namespace veltrane::boundary
