#pragma once

// Watershed boundaries from GeoPackages: the polygonal geometries of every feature table, in
// table name order, each table brought to WGS 84 from its own reference system.

#include <filesystem>
#include <string>
#include <string_view>

#include "boundary/geojson.hpp"
#include "boundary/limits.hpp"
#include "boundary/warnings.hpp"
#include "core/app_error.hpp"

namespace veltrane::boundary {

// Refused past the limits' geometry bytes or read time. A table of curved polygons is left out
// with a warning, unless no other table is left. Commits still in a -wal beside the file count.
Result<FeatureCollection> read_geopackage_boundary(const std::filesystem::path& path,
                                                   const BoundaryLimits& limits,
                                                   Warnings& warnings);

}  // namespace veltrane::boundary
