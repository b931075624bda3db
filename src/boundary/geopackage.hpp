#pragma once

// Watershed boundaries from GeoPackages: the polygonal geometries of every feature table, in
// table name order, each table brought to WGS 84 from its own reference system.

#include <filesystem>
#include <string>
#include <string_view>

#include "boundary/geojson.hpp"
#include "boundary/limits.hpp"
#include "core/app_error.hpp"

namespace veltrane::boundary {

// Refused past the limits' geometry bytes or read time.
Result<FeatureCollection> read_geopackage_boundary(const std::filesystem::path& path,
                                                   const BoundaryLimits& limits = kBoundaryLimits);

}  // namespace veltrane::boundary
