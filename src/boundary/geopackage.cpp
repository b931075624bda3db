#include "boundary/geopackage.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "boundary/loading.hpp"
#include "boundary/reprojection.hpp"
#include "platform/geopackage/geometry_blob.hpp"
#include "platform/sqlite/sqlite.hpp"
#include "platform/text/number_text.hpp"
#include "platform/zip/zip_extract.hpp"

namespace veltrane::boundary {
namespace {

namespace fs = std::filesystem;

// The GeoPackage's own "undefined geographic" system: longitude and latitude as they stand.
constexpr std::int64_t kUndefinedGeographicSrsId = 0;

AppError invalid_geometry(const std::string& message) {
  return AppError::invalid_input("Invalid GeoPackage geometry: " + message);
}

Result<std::vector<std::string>> feature_tables(sqlite::Connection& db) {
  VELTRANE_ASSIGN(auto statement,
                  db.prepare("SELECT table_name FROM gpkg_contents WHERE data_type = "
                             "'features' ORDER BY table_name"));
  std::vector<std::string> tables;
  while (true) {
    VELTRANE_ASSIGN(bool row, statement.step());
    if (!row) return tables;
    VELTRANE_ASSIGN(std::string name, statement.read<std::string>(0));
    tables.push_back(std::move(name));
  }
}

// The first row's value of `column` in gpkg_geometry_columns for the table. Without one the
// table "does not declare <what>". Only a query stopped for taking too long is an error of its
// own: the file is not to be blamed for a missing declaration then.
template <class T>
Result<T> geometry_columns_value(sqlite::Connection& db, std::string_view column,
                                 const std::string& table, std::string_view what) {
  const auto undeclared = [&] {
    return unexpected(AppError::invalid_input("GeoPackage table '" + table + "' does not declare " +
                                              std::string(what) + "."));
  };
  auto statement = db.prepare("SELECT " + std::string(column) +
                              " FROM gpkg_geometry_columns WHERE table_name = ?1 LIMIT 1");
  if (!statement || !statement->bind_text(1, table)) return undeclared();
  auto row = statement->step();
  if (!row && sqlite::is_interrupted(row.error().code))
    return unexpected(AppError(std::move(row).error()));
  if (!row || !*row) return undeclared();
  auto value = statement->read<T>(0);
  if (!value) return undeclared();
  return std::move(*value);
}

// The table's own system when its coordinates need converting; nothing for WGS 84 or NAD83
// longitude and latitude.
Result<std::optional<Projection>> table_projection(std::int64_t srs_id) {
  if (srs_id == kUndefinedGeographicSrsId) return std::optional<Projection>();
  if (srs_id < 1 || srs_id > 65535) {
    return unexpected(
        AppError::invalid_input("GeoPackage SRS " + std::to_string(srs_id) +
                                " is not supported. Export the boundary to WGS84 / EPSG:4326."));
  }
  auto projection = projection_from_epsg(static_cast<std::uint16_t>(srs_id));
  if (!projection) {
    return unexpected(AppError::invalid_input(
        "GeoPackage SRS EPSG:" + std::to_string(srs_id) +
        " is not supported for automatic reprojection. Export the boundary to WGS84 / "
        "EPSG:4326."));
  }
  if (is_taken_as_wgs84(*projection)) return std::optional<Projection>();
  return std::optional<Projection>(std::move(*projection));
}

// The polygonal part of one geometry value, by the kind of GeoJSON it turned into.
std::optional<Geometry> polygonal_part_of(GeoJson& document) {
  if (auto* geometry = std::get_if<Geometry>(&document))
    return polygonal_part(std::move(*geometry));
  if (auto* feature = std::get_if<Feature>(&document)) {
    if (!feature->geometry) return std::nullopt;
    return polygonal_part(std::move(*feature->geometry));
  }
  for (Feature& feature : std::get<FeatureCollection>(document).features) {
    if (!feature.geometry) continue;
    if (auto part = polygonal_part(std::move(*feature.geometry))) return part;
  }
  return std::nullopt;
}

// A polygon blob's geometry, its numbers taken over as they are.
Geometry polygons_geometry(geopackage::PolygonNumbers numbers) {
  std::vector<PolygonRings> polygons;
  polygons.reserve(numbers.polygons.size());
  for (auto& rings : numbers.polygons) {
    PolygonRings& polygon = polygons.emplace_back();
    polygon.reserve(rings.size());
    for (std::vector<double>& ring : rings) {
      polygon.push_back(ring.empty() ? Positions()
                                     : Positions::from_numbers(std::move(ring), numbers.stride));
    }
  }
  Geometry geometry;
  if (numbers.multi) {
    geometry.shape = MultiPolygon{std::move(polygons)};
  } else {
    geometry.shape = Polygon{std::move(polygons.front())};
  }
  return geometry;
}

// What the whole read may still take in geometry bytes.
struct GeometryBudget {
  std::uint64_t left = 0;
};

// Curved lines, like straight ones, add nothing to a watershed.
bool is_curved_line(std::uint32_t type) {
  const std::uint32_t base = type % 1000;
  return base == 8 || base == 9 || base == 11;  // CircularString, CompoundCurve, MultiCurve
}

bool is_curved_polygon(std::uint32_t type) {
  const std::uint32_t base = type % 1000;
  return base == 10 || base == 12;  // CurvePolygon, MultiSurface
}

// Which segments stand for an arc is the exporting program's choice, so it is asked to make them.
std::string curved_polygons_text(const std::string& table, std::uint32_t type) {
  constexpr std::array<std::string_view, 4> kDimensions = {"", " Z", " M", " ZM"};
  const std::string_view kind = type % 1000 == 10 ? "CurvePolygon" : "MultiSurface";
  return "GeoPackage table '" + table + "' holds curved polygons (" + std::string(kind) +
         std::string(kDimensions[type / 1000]) +
         "), which cannot be read. Export it with straight segments (for example ogr2ogr -nlt "
         "MULTIPOLYGON, or Save As in QGIS with curves segmentized) and load that file.";
}

// The polygons of one table, or the first curved type that leaves the whole table out.
struct TableFeatures {
  std::vector<Feature> features;
  std::uint32_t curved_type = 0;
};

AppError too_much_geometry(const BoundaryLimits& limits) {
  return AppError::invalid_input("The GeoPackage holds more geometry than the limit of " +
                                 text::byte_count_text(limits.max_geopackage_geometry_bytes) +
                                 ". " + std::string(kSimplifyAdvice));
}

Result<TableFeatures> table_features(sqlite::Connection& db, const std::string& table,
                                     GeometryBudget& budget, const BoundaryLimits& limits) {
  VELTRANE_ASSIGN(const std::string column, geometry_columns_value<std::string>(
                                                db, "column_name", table, "a geometry column"));
  if (column.find('\0') != std::string::npos) {
    return unexpected(AppError::invalid_input("GeoPackage table '" + table +
                                              "' names its geometry column with a NUL."));
  }
  const std::string quoted = sqlite::quote_sql_identifier(column);
  VELTRANE_ASSIGN(auto statement,
                  db.prepare("SELECT " + quoted + " FROM " + sqlite::quote_sql_identifier(table) +
                             " WHERE " + quoted + " IS NOT NULL"));
  TableFeatures read;
  std::vector<Feature>& features = read.features;
  while (true) {
    VELTRANE_ASSIGN(bool row, statement.step());
    if (!row) return read;
    VELTRANE_ASSIGN(std::vector<std::byte> blob, statement.read<std::vector<std::byte>>(0));
    if (blob.size() > budget.left) return unexpected(too_much_geometry(limits));
    budget.left -= blob.size();
    auto type = geopackage::geometry_blob_type(blob);
    if (!type) return unexpected(invalid_geometry(type.error()));
    if (is_curved_line(*type)) continue;
    if (is_curved_polygon(*type)) return TableFeatures{{}, *type};
    // Polygons, nearly every boundary's rows, need no text between the blob and the features.
    if (auto numbers = geopackage::geometry_blob_polygons(blob)) {
      features.emplace_back().geometry = polygons_geometry(std::move(*numbers));
      continue;
    }
    auto text = geopackage::geometry_blob_to_geojson(blob);
    if (!text) return unexpected(invalid_geometry(text.error()));
    auto document = parse_geojson(*text);
    if (!document) return unexpected(invalid_geometry(document.error().text()));
    if (auto part = polygonal_part_of(*document)) {
      Feature feature;
      feature.geometry = std::move(*part);
      features.push_back(std::move(feature));
    }
  }
}

// A statement stopped by the read's deadline or by the value limit, in the user's terms.
AppError in_users_terms(AppError error, const BoundaryLimits& limits) {
  const auto* database = error.get<DatabaseError>();
  if (database == nullptr) return error;
  if (sqlite::is_too_big(database->code)) return too_much_geometry(limits);
  if (sqlite::is_interrupted(database->code)) {
    return AppError::invalid_input(
        "Reading the GeoPackage took longer than the limit of " +
        text::duration_text(limits.geopackage_read_time) +
        " and was stopped. Export the watershed to a GeoPackage of plain feature tables, "
        "simplified if it is large, and try again.");
  }
  return error;
}

Result<FeatureCollection> read_all_tables(sqlite::Connection& db, const BoundaryLimits& limits,
                                          Warnings& warnings) {
  VELTRANE_ASSIGN(std::vector<std::string> tables, feature_tables(db));
  if (tables.empty()) {
    return unexpected(
        AppError::invalid_input("No vector feature tables were found in the GeoPackage."));
  }
  GeometryBudget budget{limits.max_geopackage_geometry_bytes};
  FeatureCollection merged;
  Warnings left_out;
  for (const std::string& table : tables) {
    if (table.find('\0') != std::string::npos) {
      return unexpected(AppError::invalid_input("A GeoPackage table name holds a NUL."));
    }
    VELTRANE_ASSIGN(const std::int64_t srs_id, geometry_columns_value<std::int64_t>(
                                                   db, "srs_id", table, "a spatial reference"));
    VELTRANE_ASSIGN(TableFeatures read, table_features(db, table, budget, limits));
    if (read.curved_type != 0) {
      left_out.push_back(curved_polygons_text(table, read.curved_type));
      continue;
    }
    std::vector<Feature>& features = read.features;
    // Each table in its own system; a table without polygons has nothing to convert, so a
    // system that cannot be used does not matter there.
    if (features.empty()) continue;
    VELTRANE_ASSIGN(std::optional<Projection> source, table_projection(srs_id));
    if (source) VELTRANE_TRY(reproject_features_to_wgs84(features, *source));
    for (Feature& feature : features)
      merged.features.push_back(std::move(feature));
  }
  // A table left out is named, unless it leaves nothing to read.
  if (merged.features.empty() && !left_out.empty()) {
    return unexpected(AppError::invalid_input(std::move(left_out.front())));
  }
  VELTRANE_ASSIGN(FeatureCollection kept, keep_polygon_features(std::move(merged)));
  for (std::string& text : left_out)
    warnings.push_back("Left out: " + std::move(text));
  return kept;
}

// A -wal beside the file holds what its writer, still open, committed but has not yet put into
// the file. The file and its -wal are read from a private copy then, so that nothing is written
// beside the user's file; without one, or too large to copy, the file is read as it stands.
Result<sqlite::Connection> open_as_committed(const fs::path& path, const BoundaryLimits& limits,
                                             std::optional<zip::PrivateFolder>& copy,
                                             Warnings& warnings) {
  const fs::path wal = path.string() + "-wal";
  std::error_code error;
  const std::uint64_t wal_size = fs::is_regular_file(wal, error) ? fs::file_size(wal, error) : 0;
  const std::uint64_t size = fs::is_regular_file(path, error) ? fs::file_size(path, error) : 0;
  if (error || wal_size == 0 || size == 0) return sqlite::open_foreign_immutable(path);
  if (size + wal_size > limits.max_geopackage_copy_bytes) {
    warnings.push_back(
        "The GeoPackage has changes of another program that are not yet saved into the file, "
        "and it is too large to read them from a copy: it was read without them. Close the "
        "program that edits it and load it again.");
    return sqlite::open_foreign_immutable(path);
  }
  auto folder = zip::PrivateFolder::create("veltrane-geopackage");
  if (!folder) return unexpected(AppError(IoError{folder.error().code, folder.error().message}));
  const fs::path copied = folder->path() / "boundary.gpkg";
  copy.emplace(std::move(*folder));
  fs::copy_file(path, copied, error);
  if (!error) fs::copy_file(wal, copied.string() + "-wal", error);
  if (error) return unexpected(AppError::io_from_errno(error.value()));
  return sqlite::open_foreign_read_only(copied);
}

}  // namespace

Result<FeatureCollection> read_geopackage_boundary(const fs::path& path,
                                                   const BoundaryLimits& limits,
                                                   Warnings& warnings) {
  std::optional<zip::PrivateFolder> copy;
  VELTRANE_ASSIGN(auto db, open_as_committed(path, limits, copy, warnings));
  db.limit_total_time(limits.geopackage_read_time);
  // One value past the whole budget is refused before SQLite reads its content.
  db.limit_value_bytes(limits.max_geopackage_geometry_bytes);
  auto collection = read_all_tables(db, limits, warnings);
  if (!collection) return unexpected(in_users_terms(std::move(collection).error(), limits));
  return collection;
}

}  // namespace veltrane::boundary
