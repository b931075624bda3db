#pragma once

// Watershed boundaries from GeoPackages: the polygonal geometries of every feature table, in
// table name order, each table brought to WGS 84 from its own reference system.

#include <filesystem>
#include <string>
#include <string_view>

#include "boundary/geojson.hpp"
#include "core/app_error.hpp"

namespace veltrane::boundary {

Result<FeatureCollection> read_geopackage_boundary(const std::filesystem::path& path);

}  // namespace veltrane::boundary
