// The cache's version: a cache of an older shape brought to this one at the start, with only what
// changed made again; one of a newer version left as it is.

#include "storage/cache_schema.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "storage/cache_database.hpp"
#include "storage/cache_recovery.hpp"
#include "support/sql_rows.hpp"
#include "support/temp_folder.hpp"

namespace veltrane::storage {
namespace {

namespace fs = std::filesystem;
using test_support::rows;
using test_support::TempFolder;

// The column lists of the version before the cache had a version, as its script wrote them.
constexpr std::string_view kStationColumns =
    "station_number TEXT PRIMARY KEY, name TEXT NOT NULL, province TEXT NOT NULL, "
    "status TEXT NOT NULL, contributor TEXT, vertical_datum TEXT, real_time INTEGER NOT NULL, "
    "rhbn INTEGER NOT NULL, drainage_area_gross REAL, drainage_area_effective REAL, "
    "longitude REAL NOT NULL, latitude REAL NOT NULL";
// Both column lists must end with the column that a shape lacking one field leaves out, because
// without_last_column cuts the last entry. This list has 23 columns, and the row in
// write_old_cache gives its values by position, so a change to the order here must be made there
// too.
constexpr std::string_view kClimateColumns =
    "stn_id INTEGER PRIMARY KEY, climate_identifier TEXT, wmo_identifier TEXT, "
    "tc_identifier TEXT, name TEXT, province_code TEXT, province_name TEXT, country TEXT, "
    "timezone TEXT, elevation REAL, station_type TEXT, operator_name TEXT, first_date TEXT, "
    "last_date TEXT, daily_first_date TEXT, daily_last_date TEXT, hourly_first_date TEXT, "
    "hourly_last_date TEXT, has_hourly_data INTEGER, has_normals_data INTEGER, "
    "has_monthly_summary INTEGER, longitude REAL, latitude REAL";

// A cache of that version: its tables and indexes with a row in each catalogue, both stamps
// and a HYDAT status. `stations` and `climate` are the column lists its two catalogues have,
// `province_index` the column of its province index.
void write_old_cache(const fs::path& file, std::string_view stations, std::string_view climate,
                     std::string_view province_index = "province") {
  // The connection is opened directly and not through open_cache, so the file holds just what the
  // script below makes. The script sets no user_version, which SQLite then reads as 0.
  auto db = sqlite::Connection::open(file);
  ASSERT_TRUE(db);
  // The INSERT names no columns, so the row needs exactly one value per column: 12 for the full
  // list, 11 once latitude is cut. Any list other than kStationColumns gets the short row, so a
  // case with a third shape would need a row of its own.
  const std::string station_row = stations == kStationColumns
                                      ? "('01AA001', 'A', 'NB', 'active', NULL, NULL, 1, 0, NULL, "
                                        "NULL, -67.5, 47.2)"
                                      : "('01AA001', 'A', 'NB', 'active', NULL, NULL, 1, 0, NULL, "
                                        "NULL, -67.5)";
  // The same choice for the climate catalogue: 23 values for the full list, 22 without latitude.
  const std::string climate_row =
      climate == kClimateColumns
          ? "(7, '1012010', NULL, NULL, 'C', 'BC', NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
            "NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, -123.4, 48.4)"
          : "(7, '1012010', NULL, NULL, 'C', 'BC', NULL, NULL, NULL, NULL, NULL, NULL, NULL, "
            "NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, -123.4)";
  // The three station indexes here do not include stations_listing_idx, which the test later
  // expects to find. The two source stamps are separate metadata rows, so one catalogue can lose
  // its stamp while the other keeps it.
  const std::string script =
      "PRAGMA journal_mode = WAL;"
      "CREATE TABLE stations (" +
      std::string(stations) +
      ");"
      "CREATE INDEX stations_province_idx ON stations (" +
      std::string(province_index) +
      ");"
      "CREATE INDEX stations_status_idx ON stations (status);"
      "CREATE INDEX stations_realtime_idx ON stations (real_time);"
      "CREATE TABLE climate_stations (" +
      std::string(climate) +
      ");"
      "CREATE INDEX climate_stations_province_idx ON climate_stations (province_code);"
      "CREATE TABLE climate_swob_links (stn_id INTEGER PRIMARY KEY, identifier_kind TEXT NOT "
      "NULL, identifier_value TEXT NOT NULL);"
      "CREATE TABLE metadata (key TEXT PRIMARY KEY, value TEXT NOT NULL, updated_at TEXT NOT "
      "NULL);"
      "INSERT INTO stations VALUES " +
      station_row + ";INSERT INTO climate_stations VALUES " + climate_row +
      ";INSERT INTO climate_swob_links VALUES (7, 'climate', '1012010');"
      "INSERT INTO metadata VALUES ('station_catalog_source', 'ECCC GeoMet', "
      "'2026-12-01T00:00:00+00:00'), ('climate_station_catalog_source', "
      "'ECCC GeoMet climate-stations', '2026-12-02T00:00:00+00:00'), ('hydat_status', "
      "'{\"installed\":true,\"releaseDate\":\"20261015\"}', '2026-12-03T00:00:00+00:00');";
  ASSERT_TRUE(db->exec(script));
}

// Cuts at the last comma, so "longitude REAL NOT NULL, latitude REAL NOT NULL" becomes "longitude
// REAL NOT NULL". This holds as long as the last column's own definition has no comma in it. A
// list with no comma comes back whole, since rfind then gives npos.
std::string without_last_column(std::string_view columns) {
  return std::string(columns.substr(0, columns.rfind(',')));
}

TEST(CacheSchema, ACacheOfTheVersionBeforeIsBroughtUpToDateKeepingWhatDidNotChange) {
  struct Case {
    const char* name;
    std::string stations;
    std::string climate;
    std::string province_index;
    // Whether the catalogue's rows and its source stamp both survive the start. The two are
    // checked together, since a stamp left beside an emptied table would make it read as
    // synchronised.
    bool stations_kept;
    bool climate_kept;
  };
  // A column missing from the old table stands for a field added since. Just the catalogue with
  // the changed columns may lose its rows; in the last case the province index covers another
  // column, which must cost no rows at all.
  const Case cases[] = {
      {"its own shape", std::string(kStationColumns), std::string(kClimateColumns), "province",
       true, true},
      {"a station field added since", without_last_column(kStationColumns),
       std::string(kClimateColumns), "province", false, true},
      {"a climate field added since", std::string(kStationColumns),
       without_last_column(kClimateColumns), "province", true, false},
      {"an index changed since", std::string(kStationColumns), std::string(kClimateColumns), "name",
       true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const fs::path path = cache_database_path(folder.path());
    write_old_cache(path, c.stations, c.climate, c.province_index);

    const auto prepared = prepare_cache(CacheFile(path), system_now());
    ASSERT_TRUE(prepared) << prepared.error().message();
    // An older shape is not damage: the start must change the file in place, with nothing moved
    // aside and no newer version reported.
    EXPECT_EQ(prepared->damage, std::nullopt);
    EXPECT_EQ(prepared->moved_to, std::nullopt);
    EXPECT_EQ(prepared->newer_version, std::nullopt);

    auto db = connect_cache(path);
    ASSERT_TRUE(db);
    EXPECT_EQ(cache_schema_version(*db).value(), kCacheSchemaVersion);
    EXPECT_EQ(cache_shape_fault(*db).value(), std::nullopt);
    // A catalogue that changed shape is emptied whole and reads as never synchronised.
    const auto kept = [](bool yes) { return std::vector<std::string>{yes ? "1" : "0"}; };
    // The old cache holds one row in each catalogue, so a count of 1 means the row was kept and 0
    // that the table was made again. The counts are compared as text, the form in which rows
    // returns them.
    EXPECT_EQ(rows(*db, "SELECT COUNT(*) FROM stations"), kept(c.stations_kept));
    EXPECT_EQ(rows(*db, "SELECT COUNT(*) FROM metadata WHERE key = 'station_catalog_source'"),
              kept(c.stations_kept));
    EXPECT_EQ(rows(*db, "SELECT COUNT(*) FROM climate_stations"), kept(c.climate_kept));
    // The links table has the same columns in each case, yet it follows the climate stations: its
    // rows refer to them by stn_id and would point at nothing once they are gone.
    EXPECT_EQ(rows(*db, "SELECT COUNT(*) FROM climate_swob_links"), kept(c.climate_kept));
    EXPECT_EQ(
        rows(*db, "SELECT COUNT(*) FROM metadata WHERE key = 'climate_station_catalog_source'"),
        kept(c.climate_kept));
    // The HYDAT status stays whatever changed.
    EXPECT_EQ(rows(*db, "SELECT value FROM metadata WHERE key = 'hydat_status'"),
              std::vector<std::string>{"{\"installed\":true,\"releaseDate\":\"20261015\"}"});
    EXPECT_EQ(rows(*db, "SELECT name FROM pragma_index_info('stations_province_idx')"),
              std::vector<std::string>{"province"});
    EXPECT_EQ(rows(*db, "SELECT COUNT(*) FROM sqlite_schema WHERE name = 'stations_listing_idx'"),
              std::vector<std::string>{"1"});
    // The next start finds it of this version and changes nothing.
    ASSERT_TRUE(
        db->exec("INSERT OR REPLACE INTO stations VALUES ('02AB003', 'B', 'ON', "
                 "'active', NULL, NULL, 0, 0, NULL, NULL, -80.1, 45.3)"));
    // Station 02AB003, written between the two starts, is the probe: a second start that made the
    // table again would lose it. Its 12 values also fit the current table alone, as the shape
    // without latitude would refuse them.
    const auto again = prepare_cache(CacheFile(path), system_now());
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(again->damage, std::nullopt);
    EXPECT_EQ(rows(*db, "SELECT COUNT(*) FROM stations WHERE station_number = '02AB003'"),
              std::vector<std::string>{"1"});
  }
}

// Reads the file in binary and through stream buffer iterators, which skip no whitespace, so that
// two results are equal just when the bytes are. A file that cannot be opened gives an empty
// string.
std::string file_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(CacheSchema, ACacheOfANewerVersionIsLeftAsItIs) {
  TempFolder folder;
  const fs::path path = cache_database_path(folder.path());
  ASSERT_TRUE(open_cache(path));
  {
    // The block closes this connection before the bytes are read. The script ends with a TRUNCATE
    // checkpoint, which moves the write-ahead log into the main file; otherwise a later checkpoint
    // could change the main file without any new write, and the comparisons below would fail.
    auto db = connect_cache(path);
    ASSERT_TRUE(db);
    // A newer version with a table of other columns, which this one must not make again.
    ASSERT_TRUE(db->exec("PRAGMA user_version = " + std::to_string(kCacheSchemaVersion + 1) +
                         "; DROP TABLE stations; CREATE TABLE stations (station_number TEXT "
                         "PRIMARY KEY, name TEXT, basin TEXT); INSERT INTO stations VALUES "
                         "('01AA001', 'A', 'Saint John');"
                         "PRAGMA wal_checkpoint(TRUNCATE)"));
  }
  const std::string before = file_bytes(path);
  const auto prepared = prepare_cache(CacheFile(path), system_now());
  ASSERT_TRUE(prepared) << prepared.error().message();
  // A newer cache is no error for prepare_cache: it succeeds and hands back the version it found,
  // leaving the caller to decide. open_cache, further down, fails on the same file.
  EXPECT_EQ(prepared->newer_version, kCacheSchemaVersion + 1);
  EXPECT_EQ(prepared->damage, std::nullopt);
  EXPECT_EQ(prepared->moved_to, std::nullopt);
  EXPECT_EQ(file_bytes(path), before);
  // The search is for the mark anywhere in the name, so a -wal or -shm file set aside would be
  // found too.
  for (const auto& entry : fs::directory_iterator(folder.path()))
    EXPECT_EQ(entry.path().filename().string().find(".damaged-"), std::string::npos);
  // Opening it as a cache is refused rather than done.
  const auto opened = open_cache(path);
  ASSERT_FALSE(opened);
  EXPECT_NE(opened.error().message().find("newer version"), std::string::npos);
  // The refusal must come before any write to the main file, so the bytes are compared once more
  // after open_cache.
  EXPECT_EQ(file_bytes(path), before);
}

}  // namespace
}  // namespace veltrane::storage
