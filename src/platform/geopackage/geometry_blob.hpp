#pragma once

// GeoPackage geometry blobs as GeoJSON geometry text: the blob header (magic, version, flags,
// srs_id, envelope) and the ISO WKB that follows, in 2D, Z, M and ZM, with the EWKB flags
// tolerated. Measures have no place in GeoJSON and are dropped; curves are refused by the
// converter, and their type can be asked for first. Counts and lengths are checked against the
// bytes left, and collections nest only so deep.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/expected.hpp"

namespace veltrane::geopackage {

// How deeply geometry collections may nest inside one another.
inline constexpr int kCollectionNestingBudget = 32;

// The geometry as GeoJSON text, or why the blob cannot be read.
Expected<std::string, std::string> geometry_blob_to_geojson(std::span<const std::byte> blob);

// The numbers of a Polygon or MultiPolygon, for a reader that takes them without text: each
// ring's positions one after another, x, y and z when the geometry has one (measures dropped).
struct PolygonNumbers {
  std::size_t stride = 2;
  bool multi = false;                                      // a MultiPolygon
  std::vector<std::vector<std::vector<double>>> polygons;  // the rings of each polygon
};

// The blob's polygons as numbers; nothing for any other kind, a damaged blob, or a position
// without numbers, which geometry_blob_to_geojson reads, with its own messages.
std::optional<PolygonNumbers> geometry_blob_polygons(std::span<const std::byte> blob);

// The blob's geometry type as ISO WKB numbers it (1 Point to 17 Triangle, plus 1000 for Z, 2000
// for M, 3000 for ZM; EWKB flags read as the same), curves included, or why the header cannot
// be read. Only the type is read, not the geometry.
Expected<std::uint32_t, std::string> geometry_blob_type(std::span<const std::byte> blob);

}  // namespace veltrane::geopackage
