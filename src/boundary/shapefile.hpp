#pragma once

// Watershed boundaries from ESRI shapefiles: the polygon records of the .shp, in the reference
// system its .prj declares, brought to WGS 84. The .dbf is never read.

#include <filesystem>
#include <vector>

#include "boundary/geojson.hpp"
#include "boundary/limits.hpp"
#include "boundary/warnings.hpp"
#include "core/app_error.hpp"
#include "platform/shapefile/shp_reader.hpp"

namespace veltrane::boundary {

// The .shp and its .shx and .dbf are refused by their sizes before any of them is read.
// A header length too short for the file is passed over, with a warning, when the .shx agrees
// with the file.
Result<FeatureCollection> read_shapefile_boundary(const std::filesystem::path& shp,
                                                  const BoundaryLimits& limits, Warnings& warnings);

// The one .shp of a ZIP archive, unpacked into a private temporary folder that is removed
// whatever the outcome. Unpacking stops at the first passed cap of the limits.
Result<FeatureCollection> read_zipped_shapefile_boundary(const std::filesystem::path& zip,
                                                         const BoundaryLimits& limits,
                                                         Warnings& warnings);

// The one .shp file anywhere below the folder.
Result<std::filesystem::path> find_single_shp(const std::filesystem::path& folder);

// Appends every .shp file below the folder, in the order the system lists them.
Status collect_shp_files(const std::filesystem::path& folder,
                         std::vector<std::filesystem::path>& found);

// A polygon record's rings as one Polygon, or as a MultiPolygon when it holds another number of
// polygons: each outer ring starts a polygon and each hole joins the smallest outer ring that
// contains it (see nest_rings).
Geometry shape_rings_to_geometry(std::vector<shapefile::Ring> rings);

}  // namespace veltrane::boundary
