/*
 * Builds test geometries as byte strings and stores them in a new database. The output of the WKB
 * builders goes through gpkg_blob into GpkgTable::blobs, and write_geopackage inserts those bytes
 * untouched, so a malformed blob reaches the reader just as the test made it. Nothing checks that
 * a type code fits its points; the caller has to match them. A database failure aborts the test
 * program, so callers get no error to look at.
 */
#pragma once

// GeoPackage geometry blobs and files as the tests need them: WKB packed by hand, wrapped in the
// blob header, stored in real SQLite files with the two GeoPackage tables the reader consults.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "boundary/shapefile_fixture.hpp"
#include "platform/sqlite/sqlite.hpp"

namespace veltrane::boundary::testing {

using Points = std::vector<std::vector<double>>;

// The cast keeps the bits: 0xA0000003 is passed on as -1610612733, which has the same 32-bit
// pattern.
inline void wkb_u32(std::string& out, std::uint32_t value) {
  put_le32(out, static_cast<std::int32_t>(value));
}
inline void wkb_f64(std::string& out, double value) {
  put_f64(out, value);
}

// Little-endian WKB of the given type code (3 Polygon, 1003 PolygonZ, 0xA0000003 EWKB Z with
// an SRID, ...).
inline std::string wkb_polygon(std::uint32_t type, const std::vector<Points>& rings) {
  std::string out(1, '\x01');
  wkb_u32(out, type);
  // EWKB puts the SRID between the type and the ring count when this bit is set, as it is in
  // 0xA0000003; without it a reader would take the ring count for the SRID.
  if ((type & 0x20000000u) != 0) wkb_u32(out, 4326);
  wkb_u32(out, static_cast<std::uint32_t>(rings.size()));
  for (const Points& ring : rings) {
    wkb_u32(out, static_cast<std::uint32_t>(ring.size()));
    for (const auto& point : ring)
      for (double number : point)
        wkb_f64(out, number);
  }
  return out;
}

inline std::string wkb_line(const Points& points) {
  std::string out(1, '\x01');
  wkb_u32(out, 2);
  wkb_u32(out, static_cast<std::uint32_t>(points.size()));
  for (const auto& point : points)
    for (double number : point)
      wkb_f64(out, number);
  return out;
}

// Members are appended unchanged because each carries its own byte order and type, so a collection
// can itself be a member.
inline std::string wkb_collection(const std::vector<std::string>& members) {
  std::string out(1, '\x01');
  wkb_u32(out, 7);
  wkb_u32(out, static_cast<std::uint32_t>(members.size()));
  for (const std::string& member : members)
    out += member;
  return out;
}

// The blob header: "GP", version 0, flags (little-endian, envelope, empty), srs_id, envelope.
inline std::string gpkg_blob(const std::string& wkb, bool empty = false, bool xy_envelope = true) {
  std::string out = "GP";
  out.push_back('\0');
  // 0x03 by default, 0x13 for an empty geometry with an envelope, 0x01 for one without either.
  out.push_back(static_cast<char>(0x01 | (xy_envelope ? 0x02 : 0) | (empty ? 0x10 : 0)));
  wkb_u32(out, 4326);
  if (xy_envelope)
    for (double bound : {-1.0, 1.0, -1.0, 1.0})
      wkb_f64(out, bound);
  return out + wkb;
}

struct GpkgTable {
  std::string name;
  std::optional<std::int64_t> srs_id;             // none: missing from gpkg_geometry_columns
  std::vector<std::optional<std::string>> blobs;  // none: a NULL geometry
};

inline void write_geopackage(const std::filesystem::path& path,
                             const std::vector<GpkgTable>& tables) {
  auto db = sqlite::Connection::open(path);
  if (!db) std::abort();
  if (!db->exec("CREATE TABLE gpkg_contents (table_name TEXT, data_type TEXT);"
                "CREATE TABLE gpkg_geometry_columns (table_name TEXT, column_name TEXT, "
                "srs_id INTEGER);")) {
    std::abort();
  }
  for (const GpkgTable& table : tables) {
    std::string quoted = "\"";
    // SQL doubles a quote inside a quoted name: my "basin" becomes "my ""basin""". The bound
    // parameters below take the plain name.
    for (char c : table.name) {
      if (c == '"') quoted += '"';
      quoted += c;
    }
    quoted += '"';
    if (!db->exec("CREATE TABLE " + quoted + " (fid INTEGER PRIMARY KEY, geom BLOB)")) std::abort();
    auto contents = db->prepare("INSERT INTO gpkg_contents VALUES (?1, 'features')");
    if (!contents || !contents->bind_text(1, table.name) || !contents->run()) std::abort();
    if (table.srs_id) {
      auto columns = db->prepare("INSERT INTO gpkg_geometry_columns VALUES (?1, 'geom', ?2)");
      if (!columns || !columns->bind_text(1, table.name) ||
          !columns->bind_int64(2, *table.srs_id) || !columns->run()) {
        std::abort();
      }
    }
    for (const auto& blob : table.blobs) {
      auto insert = db->prepare("INSERT INTO " + quoted + " (geom) VALUES (?1)");
      if (!insert) std::abort();
      // A parameter left unbound is NULL in SQLite, so a blob of nullopt needs no bind.
      if (blob) {
        if (!insert->bind_blob(1, std::as_bytes(std::span(blob->data(), blob->size())))) {
          std::abort();
        }
      }
      if (!insert->run()) std::abort();
    }
  }
}

}  // namespace veltrane::boundary::testing
