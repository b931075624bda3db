#pragma once

// Watershed boundaries from GeoJSON files: longitude and latitude as they stand, unless the file
// names its system in a "crs" member, as writers do for any other system.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "boundary/geojson.hpp"
#include "boundary/limits.hpp"
#include "boundary/warnings.hpp"
#include "core/app_error.hpp"
#include "platform/json/value.hpp"

namespace veltrane::boundary {

// Texts that are not UTF-8 are read as Latin-1, with a warning.
Result<FeatureCollection> read_geojson_boundary(const std::filesystem::path& path,
                                                const BoundaryLimits& limits, Warnings& warnings);

// The EPSG code a "crs" member names: by name ("EPSG:3978", "urn:ogc:def:crs:EPSG::3978", the
// OGC's http://www.opengis.net/def/crs/EPSG/0/3978, or OGC's CRS84, CRS83 and CRS27, given as
// the EPSG codes of the same systems) or by an "EPSG" type's code. Nothing for any other member.
std::optional<std::uint32_t> crs_member_epsg_code(const json::Value& crs);

}  // namespace veltrane::boundary
