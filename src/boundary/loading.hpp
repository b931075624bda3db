#pragma once

// The steps of loading a watershed boundary file (boundary.hpp): the reader chosen by the file's
// extension, the polygonal features kept, and their extent measured and checked to be longitude
// and latitude.

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>

#include "boundary/geojson.hpp"
#include "boundary/limits.hpp"
#include "boundary/warnings.hpp"
#include "core/app_error.hpp"
#include "core/replies.hpp"

namespace veltrane::boundary {

// A boundary as loaded: the fields of its reply, with `geojson` left empty, and the features that
// the reply's GeoJSON is written from.
struct LoadedBoundary {
  WatershedBoundary fields;
  FeatureCollection collection;
  Warnings warnings;
};

// Reads a GeoJSON, shapefile, zipped shapefile or GeoPackage boundary, chosen by the extension
// of the file name in any letter case. Files beyond the limits are refused before they are read.
Result<LoadedBoundary> load_boundary_file(const std::filesystem::path& path,
                                          const BoundaryLimits& limits = kBoundaryLimits);

// The reply text of a loaded boundary: its fields as WatershedBoundary writes them, with the
// features' compact GeoJSON written straight into its place, so that a large boundary's text is
// made once and never copied, then its "warnings" when it has any. A reply too large for the memory
// is refused as a load would be.
Result<std::string> boundary_reply_text(const LoadedBoundary& boundary);

// Keeps the features whose geometry has a polygonal part, each reduced to that part with its own
// members untouched, and fails when none remains. The collection's own members are dropped.
Result<FeatureCollection> keep_polygon_features(FeatureCollection collection);

// The Polygon or MultiPolygon within a geometry, or nothing.
std::optional<Geometry> polygonal_part(Geometry geometry);

// The whole file in one buffer, refused with an `Io` error unless it holds at most `max_bytes`:
// by its size on disk first, and by the bytes read for a file that grows or has no size.
Result<std::string> read_whole_file(const std::filesystem::path& path, std::uint64_t max_bytes);
// The same, refused with an `Io` error unless it is valid UTF-8.
Result<std::string> read_utf8_file(const std::filesystem::path& path, std::uint64_t max_bytes);

// The part of the file name after its last dot, in ASCII lower case; a leading dot does not count.
std::string lowercase_extension(const std::filesystem::path& path);

struct Bounds {
  double min_x = std::numeric_limits<double>::infinity();
  double min_y = std::numeric_limits<double>::infinity();
  double max_x = -std::numeric_limits<double>::infinity();
  double max_y = -std::numeric_limits<double>::infinity();
};

// Widens the bounds by every position of the geometry that has two numbers. NaN never enters.
void extend_bbox(const Geometry& geometry, Bounds& bounds);

// How far past a limit of longitude or latitude a position may lie and be taken as on it: the
// rounding of a conversion, never a projected coordinate.
inline constexpr double kRoundingOvershoot = 1e-9;

// Sets on the limit every position past a limit of longitude or latitude by no more than a
// rounding overshoot, so that such a file passes the extent check.
void settle_rounding_overshoot(FeatureCollection& collection);

// The bounding box of every feature, refused unless all four bounds are finite and lie within
// longitude and latitude.
Result<BoundingBox> boundary_extent(const FeatureCollection& collection);

}  // namespace veltrane::boundary
