/*
 * Turns the path of a boundary file into the text of a JSON reply. load_boundary_file checks the
 * path, picks a reader from a table by extension and hands over to load_by_road, which reads the
 * features, pulls coordinates barely past the range back onto it, measures the extent and fills in
 * the record. boundary_reply_text then writes record, GeoJSON and warnings as one object. Settling
 * has to come before measuring, because boundary_extent refuses coordinates out of range. Failures
 * travel back as a Result, and loading and writing each run under refuse_on_allocation_failure.
 */
#include "boundary/boundary.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "boundary/geojson_file.hpp"
#include "boundary/geopackage.hpp"
#include "boundary/loading.hpp"
#include "boundary/shapefile.hpp"
#include "core/allocation.hpp"
#include "core/user_paths.hpp"
#include "platform/json/record.hpp"
#include "platform/json/writer.hpp"
#include "platform/text/number_text.hpp"
#include "platform/text/unicode.hpp"

namespace veltrane::boundary {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUnsupportedFormat =
    "Unsupported boundary format. Use GeoJSON, a .shp (with companions in the same folder), a "
    "zipped Shapefile, or GeoPackage.";

constexpr std::string_view kNotEnoughMemory =
    "Not enough memory to load the boundary. Export a smaller or simplified boundary and try "
    "again.";

// Closes the file on each return path of read_whole_file. unique_ptr skips the deleter for a null
// pointer, so a failed fopen never reaches fclose.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

// The size on disk only refuses a large file early and sizes the buffer; the bytes really read
// decide. With max_bytes 10, a file of 10 bytes passes, while one that grew to 11 fills all of
// `most` and is refused after the loop.
Result<std::string> read_whole_file(const fs::path& path, std::uint64_t max_bytes) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return unexpected(AppError::io_from_errno(errno));
  const auto too_large = [max_bytes] {
    return AppError(IoError{EFBIG, "the file is larger than " + text::byte_count_text(max_bytes)});
  };
  std::error_code ignored;
  const auto expected_size = fs::file_size(path, ignored);
  if (!ignored && expected_size > max_bytes) return unexpected(too_large());
  // One byte more than the limit tells a file that grew past it from one that ends there.
  const std::size_t most = static_cast<std::size_t>(max_bytes) + 1;
  // The spare byte leaves room for the read that finds the end, so a file of the expected size
  // never makes the buffer grow. With an unknown size the text starts empty and the loop sizes it.
  std::string text(ignored ? 0 : static_cast<std::size_t>(expected_size) + 1, '\0');
  std::size_t used = 0;
  while (used < most) {
    // Doubles from at least 64 KiB, capped at `most`: with a limit of 100000 and no known size,
    // the buffer goes 0, 65536, 100001.
    if (used == text.size()) {
      text.resize(std::min(most, std::max<std::size_t>(2 * text.size(), 1 << 16)));
    }
    const std::size_t got = std::fread(text.data() + used, 1, text.size() - used, file.get());
    used += got;
    // A short read is not taken for the end. Only a read of no bytes is, and ferror then tells a
    // failure from the end of the file.
    if (got > 0) continue;
    if (std::ferror(file.get())) return unexpected(AppError::io_from_errno(errno));
    break;
  }
  if (used > max_bytes) return unexpected(too_large());
  text.resize(used);
  return text;
}

Result<std::string> read_utf8_file(const fs::path& path, std::uint64_t max_bytes) {
  VELTRANE_ASSIGN(std::string text, read_whole_file(path, max_bytes));
  if (!text::is_valid_utf8(text)) {
    return unexpected(AppError(IoError{EILSEQ, "stream did not contain valid UTF-8"}));
  }
  return text;
}

namespace {

struct Road {
  std::string_view extension;  // lower case, without the dot
  std::string_view source_format;
  Result<FeatureCollection> (*read)(const fs::path&, const BoundaryLimits&, Warnings&);
};

// road_for returns pointers into this table, so it must stay in static storage. The first row with
// an equal extension wins.
constexpr std::array kRoads = {
    Road{"shp", "Shapefile", read_shapefile_boundary},
    Road{"zip", "Shapefile (zip)", read_zipped_shapefile_boundary},
    Road{"json", "GeoJSON", read_geojson_boundary},
    Road{"geojson", "GeoJSON", read_geojson_boundary},
    // No file size applies to a GeoPackage, whose tables the read may never touch: it is read
    // under one deadline, with a cap on its geometry bytes.
    Road{"gpkg", "GeoPackage", read_geopackage_boundary},
};

}  // namespace

// Only ASCII letters are folded, whatever the locale: "Basin.GeoJSON" gives "geojson". A name
// without an extension, or one like ".shp" that is all stem, gives an empty string, which matches
// no road.
std::string lowercase_extension(const fs::path& path) {
  std::string extension = path.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  for (char& c : extension) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return extension;
}

namespace {

const Road* road_for(const fs::path& path) {
  const std::string extension = lowercase_extension(path);
  for (const Road& road : kRoads) {
    if (road.extension == extension) return &road;
  }
  return nullptr;
}

}  // namespace

namespace {

// A pipe or a device would hold the read forever: only files and folders (which fail on their
// own) go on to a reader.
Status check_not_special(const fs::path& path) {
  // A path that is missing or cannot be examined passes as well, leaving the failure to the
  // reader. fs::status follows links, so a link is judged by its target.
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  if (error || !fs::exists(status) || fs::is_regular_file(status) || fs::is_directory(status)) {
    return Ok{};
  }
  return unexpected(
      AppError::invalid_input("Boundary file '" + path.string() + "' is not a regular file."));
}

Result<LoadedBoundary> load_by_road(const fs::path& path, const Road& road,
                                    const BoundaryLimits& limits) {
  LoadedBoundary boundary;
  VELTRANE_ASSIGN(boundary.collection, road.read(path, limits, boundary.warnings));
  // Must run before boundary_extent, which would refuse a vertex lying a rounding error past 180
  // that this step sets to exactly 180.
  settle_rounding_overshoot(boundary.collection);
  VELTRANE_ASSIGN(boundary.fields.bbox, boundary_extent(boundary.collection));
  boundary.fields.name = path.stem().string();
  boundary.fields.source_format = std::string(road.source_format);
  boundary.fields.feature_count = boundary.collection.features.size();
  return boundary;
}

// The record's fields in its own order, the GeoJSON's written by write_geojson.
std::string reply_text_of(const LoadedBoundary& boundary) {
  const WatershedBoundary& fields = boundary.fields;
  // An estimate from the number of coordinates and features, plus 256 for the rest of the record;
  // the name is counted apart because its length is open.
  json::Writer writer(expected_geojson_length(boundary.collection) + 256 +
                      json::json_string_bytes(fields.name.size()));
  writer.begin_object();
  for (const json::FieldDescription& field : json::RecordTraits<WatershedBoundary>::fields) {
    writer.plain_key(field.key);
    // load_by_road leaves this field unset, so it is written straight from the features instead of
    // through the record.
    if (field.key == "geojson") {
      write_geojson(writer, boundary.collection);
    } else {
      field.to_json(writer, &fields);
    }
  }
  if (!boundary.warnings.empty()) {
    writer.plain_key("warnings");
    writer.begin_array();
    for (const std::string& warning : boundary.warnings)
      writer.string(warning);
    writer.end_array();
  }
  writer.end_object();
  return writer.take();
}

}  // namespace

Result<std::string> boundary_reply_text(const LoadedBoundary& boundary) {
  return refuse_on_allocation_failure(
      [&]() -> Result<std::string> { return reply_text_of(boundary); }, kNotEnoughMemory);
}

Result<std::string> load_boundary_reply(const std::filesystem::path& path) {
  VELTRANE_ASSIGN(const LoadedBoundary loaded, load_boundary_file(path));
  return boundary_reply_text(loaded);
}

// The order matters: the path is checked before the file system is asked about it, and special
// files and unknown extensions are turned away before a reader opens anything.
Result<LoadedBoundary> load_boundary_file(const fs::path& path, const BoundaryLimits& limits) {
  VELTRANE_TRY(check_user_path(path.native()));
  VELTRANE_TRY(check_not_special(path));
  const Road* road = road_for(path);
  if (road == nullptr) return unexpected(AppError::invalid_input(std::string(kUnsupportedFormat)));
  return refuse_on_allocation_failure([&] { return load_by_road(path, *road, limits); },
                                      kNotEnoughMemory);
}

// Features left without a polygon are dropped, and a file with none left is an error. The result
// takes over only the features: the incoming collection's own bbox could cover features that are
// now gone.
Result<FeatureCollection> keep_polygon_features(FeatureCollection collection) {
  std::vector<Feature>& features = collection.features;
  for (Feature& feature : features) {
    if (feature.geometry) feature.geometry = polygonal_part(std::move(*feature.geometry));
  }
  std::erase_if(features, [](const Feature& feature) { return !feature.geometry; });
  if (features.empty()) {
    return unexpected(
        AppError::invalid_input("The file does not contain polygon or multipolygon features."));
  }
  FeatureCollection kept;
  kept.features = std::move(features);
  return kept;
}

// Collections are searched to any depth. One holding a Point, polygon A and a nested collection
// with a MultiPolygon of B and C becomes a MultiPolygon of A, B and C.
std::optional<Geometry> polygonal_part(Geometry geometry) {
  if (std::holds_alternative<Polygon>(geometry.shape) ||
      std::holds_alternative<MultiPolygon>(geometry.shape)) {
    return geometry;
  }
  auto* collection = std::get_if<GeometryCollection>(&geometry.shape);
  if (collection == nullptr) return std::nullopt;
  std::vector<Geometry> parts;
  for (Geometry& member : collection->geometries) {
    if (auto part = polygonal_part(std::move(member))) parts.push_back(std::move(*part));
  }
  if (parts.empty()) return std::nullopt;
  // A single part is returned whole, so it keeps its own bbox and foreign members.
  if (parts.size() == 1) return std::move(parts.front());
  // Several parts merge into one MultiPolygon, without the members' own bbox or foreign members.
  MultiPolygon merged;
  for (Geometry& part : parts) {
    if (auto* polygon = std::get_if<Polygon>(&part.shape)) {
      merged.coordinates.push_back(std::move(polygon->coordinates));
    } else {
      // std::get cannot fail here, since polygonal_part returns nothing but a Polygon or a
      // MultiPolygon.
      for (PolygonRings& rings : std::get<MultiPolygon>(part.shape).coordinates)
        merged.coordinates.push_back(std::move(rings));
    }
  }
  if (merged.coordinates.empty()) return std::nullopt;
  Geometry result;
  result.shape = std::move(merged);
  return result;
}

// Only widens `bounds`, so a caller can run it over many features in turn. Positions of fewer than
// two numbers are passed over, and numbers after the second are ignored.
void extend_bbox(const Geometry& geometry, Bounds& bounds) {
  // A comparison with NaN is false, so NaN never enters.
  for_each_line(geometry, [&](const Positions& positions) {
    for (std::size_t i = 0; i < positions.size(); ++i) {
      const std::span<const double> position = positions[i];
      if (position.size() < 2) continue;
      const double x = position[0];
      const double y = position[1];
      // Four separate tests, without else: starting from the infinities, the first position has to
      // set both the minimum and the maximum.
      if (x < bounds.min_x) bounds.min_x = x;
      if (y < bounds.min_y) bounds.min_y = y;
      if (x > bounds.max_x) bounds.max_x = x;
      if (y > bounds.max_y) bounds.max_y = y;
    }
  });
}

void settle_rounding_overshoot(FeatureCollection& collection) {
  Bounds bounds;
  for (const Feature& feature : collection.features) {
    if (feature.geometry) extend_bbox(*feature.geometry, bounds);
  }
  const auto past = [](double low, double high, double limit) {
    return (low < -limit && low >= -limit - kRoundingOvershoot) ||
           (high > limit && high <= limit + kRoundingOvershoot);
  };
  // Looking at the extremes is enough. A small overshoot hidden behind a value far out of range
  // stays as it is, but boundary_extent refuses that collection anyway.
  if (!past(bounds.min_x, bounds.max_x, 180.0) && !past(bounds.min_y, bounds.max_y, 90.0)) return;
  const auto settle = [](double& value, double limit) {
    if (value > limit && value <= limit + kRoundingOvershoot) value = limit;
    if (value < -limit && value >= -limit - kRoundingOvershoot) value = -limit;
  };
  for (Feature& feature : collection.features) {
    if (!feature.geometry) continue;
    for_each_line(*feature.geometry, [&](Positions& positions) {
      std::span<double> numbers = positions.numbers();
      for (std::size_t i = 0; i < positions.size(); ++i) {
        const std::span<const double> position = positions[i];
        if (position.size() < 2) continue;
        // Indexing gives a read-only view, so its offset in the writable array is worked out,
        // which also holds for positions of unequal length. With three numbers each, position 2
        // starts at 6: numbers 6 and 7 are settled, 8 is left alone.
        const auto at = static_cast<std::size_t>(position.data() - numbers.data());
        settle(numbers[at], 180.0);
        settle(numbers[at + 1], 90.0);
      }
    });
  }
}

Result<BoundingBox> boundary_extent(const FeatureCollection& collection) {
  Bounds bounds;
  for (const Feature& feature : collection.features) {
    if (feature.geometry) extend_bbox(*feature.geometry, bounds);
  }
  // All four are tested: bounds still at their starting infinities would pass the range check.
  const BoundingBox bbox = {bounds.min_x, bounds.min_y, bounds.max_x, bounds.max_y};
  for (double bound : bbox) {
    if (!std::isfinite(bound)) {
      return unexpected(AppError::invalid_input("Could not determine the boundary extent."));
    }
  }
  // The limits themselves are allowed, which is what lets coordinates settled onto 180 or 90
  // through.
  if (bounds.max_y > 90.0 || bounds.min_y < -90.0 || bounds.min_x < -180.0 ||
      bounds.max_x > 180.0) {
    return unexpected(AppError::invalid_input(
        "Boundary coordinates are outside the range of longitude and latitude (-180 to 180, "
        "-90 to 90) and may be projected. Export the watershed in WGS84 / EPSG:4326 (longitude "
        "and latitude)."));
  }
  return bbox;
}

}  // namespace veltrane::boundary
