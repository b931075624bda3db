/*
 * Exercises the SQLite cache on real files in temporary folders. Most tests run open_cache first,
 * which creates the folders and schema, and then look at the result through separate connections
 * from connect_cache. The lending tests share one set of kept connections between successive
 * readers, and use temporary tables to recognise a connection and user_version to recognise a
 * file. Others cover how failures are classed, how a writer waits for a lock, and how metadata
 * rows are replaced.
 */
#include "storage/cache_database.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "storage/cache_schema.hpp"
#include "support/sql_rows.hpp"
#include "support/temp_folder.hpp"

namespace veltrane::storage {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

using veltrane::test_support::rows;
using veltrane::test_support::TempFolder;

// Uses ADD_FAILURE because gtest's fatal ASSERT macros work only in functions that return void,
// and this one returns the connection.
sqlite::Connection connect_or_die(const fs::path& path) {
  auto connection = connect_cache(path);
  if (!connection) ADD_FAILURE() << connection.error().message();
  return std::move(connection).value();
}

struct TableShape {
  const char* table;
  // name|type|notnull|pk for each column, in table order.
  std::vector<std::string> columns;
};

// Column order matters, since the rows are compared as a list. A column added, moved or retyped in
// the schema has to be changed here too.
const TableShape kTables[] = {
    {"stations",
     {"station_number|TEXT|0|1", "name|TEXT|1|0", "province|TEXT|1|0", "status|TEXT|1|0",
      "contributor|TEXT|0|0", "vertical_datum|TEXT|0|0", "real_time|INTEGER|1|0",
      "rhbn|INTEGER|1|0", "drainage_area_gross|REAL|0|0", "drainage_area_effective|REAL|0|0",
      "longitude|REAL|1|0", "latitude|REAL|1|0"}},
    {"climate_stations",
     {"stn_id|INTEGER|0|1",
      "climate_identifier|TEXT|0|0",
      "wmo_identifier|TEXT|0|0",
      "tc_identifier|TEXT|0|0",
      "name|TEXT|0|0",
      "province_code|TEXT|0|0",
      "province_name|TEXT|0|0",
      "country|TEXT|0|0",
      "timezone|TEXT|0|0",
      "elevation|REAL|0|0",
      "station_type|TEXT|0|0",
      "operator_name|TEXT|0|0",
      "first_date|TEXT|0|0",
      "last_date|TEXT|0|0",
      "daily_first_date|TEXT|0|0",
      "daily_last_date|TEXT|0|0",
      "hourly_first_date|TEXT|0|0",
      "hourly_last_date|TEXT|0|0",
      "has_hourly_data|INTEGER|0|0",
      "has_normals_data|INTEGER|0|0",
      "has_monthly_summary|INTEGER|0|0",
      "longitude|REAL|0|0",
      "latitude|REAL|0|0"}},
    {"climate_swob_links",
     {"stn_id|INTEGER|0|1", "identifier_kind|TEXT|1|0", "identifier_value|TEXT|1|0"}},
    {"metadata", {"key|TEXT|0|1", "value|TEXT|1|0", "updated_at|TEXT|1|0"}},
    {"export_publications",
     {"target|TEXT|0|1", "twin|TEXT|1|0", "sidecar|TEXT|1|0", "sidecar_twin|TEXT|1|0"}},
};

// One entry per indexed column, as index, table and column, sorted by index name.
// stations_listing_idx holds all twelve columns of stations, so SQLite can answer a listing from
// that index without reading the table.
const std::vector<std::string> kIndexes = {
    "climate_stations_climate_id_idx|climate_stations|climate_identifier",
    "climate_stations_province_idx|climate_stations|province_code",
    "climate_stations_tc_id_idx|climate_stations|tc_identifier",
    "climate_stations_wmo_id_idx|climate_stations|wmo_identifier",
    "stations_listing_idx|stations|station_number",
    "stations_listing_idx|stations|name",
    "stations_listing_idx|stations|province",
    "stations_listing_idx|stations|status",
    "stations_listing_idx|stations|contributor",
    "stations_listing_idx|stations|vertical_datum",
    "stations_listing_idx|stations|real_time",
    "stations_listing_idx|stations|rhbn",
    "stations_listing_idx|stations|drainage_area_gross",
    "stations_listing_idx|stations|drainage_area_effective",
    "stations_listing_idx|stations|longitude",
    "stations_listing_idx|stations|latitude",
    "stations_province_idx|stations|province",
    "stations_realtime_idx|stations|real_time",
    "stations_status_idx|stations|status",
};

TEST(OpenCache, FreshDataFolderGetsTheWholeSchemaInWalMode) {
  TempFolder folder;
  // The test creates neither of these two nested folders, so opening the cache has to make them.
  const fs::path data_dir = folder.path() / "share" / "ca.veltrane.app";
  const fs::path path = cache_database_path(data_dir);
  EXPECT_EQ(path.filename(), "veltrane-cache.sqlite3");

  const auto opened = open_cache(path);
  ASSERT_TRUE(opened) << opened.error().message();
  EXPECT_TRUE(fs::is_regular_file(path));

  // A separate connection sees what was really stored in the file, not state held by the one that
  // created it.
  sqlite::Connection connection = connect_or_die(path);
  EXPECT_EQ(rows(connection, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"),
            (std::vector<std::string>{"climate_stations", "climate_swob_links",
                                      "export_publications", "metadata", "stations"}));
  for (const TableShape& shape : kTables) {
    EXPECT_EQ(rows(connection, std::string("SELECT name, type, \"notnull\", pk FROM "
                                           "pragma_table_info('") +
                                   shape.table + "')"),
              shape.columns)
        << shape.table;
  }
  // Indexes that SQLite makes by itself for primary keys have no SQL text, so the NOT NULL
  // condition leaves just the ones the schema declares.
  EXPECT_EQ(rows(connection,
                 "SELECT m.name, m.tbl_name, i.name FROM sqlite_master AS m, "
                 "pragma_index_info(m.name) AS i WHERE m.type = 'index' AND m.sql IS NOT NULL "
                 "ORDER BY m.name"),
            kIndexes);
  // Nothing else: no views or triggers, and the metadata table starts empty.
  EXPECT_EQ(rows(connection,
                 "SELECT COUNT(*) FROM sqlite_master WHERE type NOT IN "
                 "('table', 'index')"),
            std::vector<std::string>{"0"});
  EXPECT_EQ(rows(connection, "SELECT COUNT(*) FROM metadata"), std::vector<std::string>{"0"});
  // WAL mode is recorded in the database file, unlike the busy timeout, so it is still in force
  // for later connections.
  EXPECT_EQ(connection.pragma("journal_mode").value(), "wal");
  // A new cache is of this version, so that a later version knows what to bring up to date.
  EXPECT_EQ(connection.pragma("user_version").value(), std::to_string(kCacheSchemaVersion));
}

TEST(OpenCache, SecondStartKeepsEveryRowAndTheSchema) {
  TempFolder folder;
  const fs::path path = cache_database_path(folder.path());
  ASSERT_TRUE(open_cache(path));
  {
    // The inner scope closes this connection before the second start, as the end of a first run
    // would.
    sqlite::Connection connection = connect_or_die(path);
    ASSERT_TRUE(connection.exec(
        "INSERT INTO stations (station_number, name, province, status, real_time, rhbn, "
        "drainage_area_gross, longitude, latitude) VALUES ('05BB001', 'BOW RIVER AT BANFF', "
        "'AB', 'active', 1, 0, 2210.0, -115.57, 51.17)"));
    // 1'767'225'600 seconds is midnight UTC on 1 January 2026, the stamp expected back below.
    ASSERT_TRUE(upsert_metadata(connection, kStationCatalogKey, kStationCatalogSource,
                                text::Instant(std::chrono::seconds(1'767'225'600))));
  }
  sqlite::Connection before = connect_or_die(path);
  // The stored SQL text is part of the snapshot, so a table or index made again with a different
  // definition would show up, even under the same name.
  const auto objects = rows(before, "SELECT type, name, sql FROM sqlite_master ORDER BY name");

  ASSERT_TRUE(open_cache(path));
  sqlite::Connection after = connect_or_die(path);
  EXPECT_EQ(rows(after, "SELECT type, name, sql FROM sqlite_master ORDER BY name"), objects);
  EXPECT_EQ(rows(after, "SELECT station_number, province FROM stations"),
            std::vector<std::string>{"05BB001|AB"});
  EXPECT_EQ(
      rows(after, "SELECT key, value, updated_at FROM metadata"),
      std::vector<std::string>{"station_catalog_source|ECCC GeoMet|2026-01-01T00:00:00+00:00"});
  EXPECT_EQ(after.pragma("journal_mode").value(), "wal");
}

TEST(OpenCache, CachePathThatIsAFolderIsADatabaseError) {
  TempFolder folder;
  const fs::path path = cache_database_path(folder.path());
  // The parent folder exists and can be used, so the failure comes from SQLite opening the path
  // and not from creating folders.
  fs::create_directory(path);
  const auto opened = open_cache(path);
  ASSERT_FALSE(opened);
  ASSERT_TRUE(opened.error().is<DatabaseError>()) << opened.error().diagnostic();
  EXPECT_EQ(opened.error().message(), "database operation failed: unable to open database file");
  // SQLite may return an extended code whose low byte is the primary one. The variant for a
  // directory is 526, or 14 + 2 * 256, and masking it gives 14, SQLITE_CANTOPEN.
  EXPECT_EQ(opened.error().get<DatabaseError>()->code & 0xff, SQLITE_CANTOPEN);
}

TEST(OpenCache, ParentThatIsAPlainFileIsAnIoError) {
  TempFolder folder;
  const fs::path blocker = folder.path() / "ca.veltrane.app";
  std::ofstream(blocker) << "not a folder";
  // The plain file stands once as the direct parent and once higher up. In both cases the folder
  // cannot be made, so the error is of the file kind and not of the database kind.
  for (const fs::path& path :
       {cache_database_path(blocker), cache_database_path(blocker / "deeper")}) {
    const auto opened = open_cache(path);
    ASSERT_FALSE(opened) << path;
    ASSERT_TRUE(opened.error().is<IoError>()) << opened.error().diagnostic();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The rest of the message comes from the system and is not fixed here.
    EXPECT_EQ(opened.error().message().rfind("file operation failed: ", 0), 0u)
        << opened.error().message();
  }
}

TEST(ConnectCache, EveryConnectionHasTheFiveSecondBusyTimeout) {
  TempFolder folder;
  const fs::path path = cache_database_path(folder.path());
  ASSERT_TRUE(open_cache(path));
  // The timeout belongs to a connection and is not saved in the file, so several connections are
  // opened to show that it is set anew for each.
  for (int i = 0; i < 3; ++i) {
    sqlite::Connection connection = connect_or_die(path);
    EXPECT_EQ(connection.pragma("busy_timeout").value(), "5000");
    // The script's foreign_keys pragma stays with the connection that ran it.
    EXPECT_EQ(connection.pragma("foreign_keys").value(), "0");
  }
}

// No file is opened here; the test looks only at the path and wait that cache_file takes from the
// state.
TEST(ConnectCache, TheStatesCacheWaitsFiveSecondsUnlessToldOtherwise) {
  AppState state;
  state.cache_db_path = "cache.sqlite3";
  EXPECT_EQ(cache_file(state).path, "cache.sqlite3");
  EXPECT_EQ(cache_file(state).busy_timeout, milliseconds(5000));
  state.cache_busy_timeout = milliseconds(40);
  EXPECT_EQ(cache_file(state).busy_timeout, milliseconds(40));
}

// A connection kept from an earlier read waits as long as its new reader says.
TEST(LentConnection, AKeptConnectionTakesTheWaitItIsLentWith) {
  TempFolder folder;
  const fs::path path = cache_database_path(folder.path());
  ASSERT_TRUE(open_cache(path));
  const auto readers = make_cache_connections();
  // The wait goes down and then up again, so a kept connection that held on to its earlier timeout
  // would fail in either direction. Each reader is given back at the end of its turn, before the
  // next is lent.
  for (const milliseconds wait : {milliseconds(5000), milliseconds(250), milliseconds(5000)}) {
    auto reader = LentConnection::lend(CacheFile(path, wait, readers));
    ASSERT_TRUE(reader) << reader.error().message();
    EXPECT_EQ(reader->connection().pragma("busy_timeout").value(), std::to_string(wait.count()));
  }
}

// Whether the reader's connection is one an earlier reader marked: a temporary table lives and
// dies with its connection.
bool marked(LentConnection& reader) {
  // Without the table the statement fails to prepare, and that failure is the answer no. The table
  // needs no rows.
  return static_cast<bool>(reader.connection().exec("SELECT x FROM temp.marker"));
}

void mark(LentConnection& reader) {
  // IF NOT EXISTS matters because a kept connection may be marked again: the first change below
  // starts with one that already has the table.
  ASSERT_TRUE(reader.connection().exec("CREATE TEMP TABLE IF NOT EXISTS marker (x)"));
}

// Returns an error's text in place of a value, so that a failed read shows its reason in the
// caller's comparison.
std::string stored_value(LentConnection& reader) {
  auto found = reader.connection().pragma("user_version");
  return found ? found->value_or("none") : found.error().message;
}

// Reads reuse the connections the state keeps, which see every write made in place; once the
// file at the path is another, none of them is lent again.
TEST(LentConnection, KeptConnectionsAreLentUntilTheFileAtThePathIsAnother) {
  TempFolder folder;
  const fs::path path = cache_database_path(folder.path());
  ASSERT_TRUE(open_cache(path));
  const CacheFile cache(path, kCacheBusyTimeout, make_cache_connections());
  // Writes through a connection of its own, closed at the end of the statement. The version number
  // then tells a reader which file, and which write, it is seeing.
  const auto set_version = [](const fs::path& file, int version) {
    ASSERT_TRUE(connect_or_die(file).exec("PRAGMA user_version = " + std::to_string(version)));
  };
  const auto lend = [&] {
    auto reader = LentConnection::lend(cache);
    if (!reader) ADD_FAILURE() << reader.error().message();
    return std::move(reader).value();
  };
  {
    // The scope ends the loan, which is what makes the connection available to the next reader.
    LentConnection first = lend();
    mark(first);
  }
  set_version(path, 11);
  {
    LentConnection again = lend();
    // The marker proves that the connection is the same one, and the version 11 below proves that
    // it still sees a write made elsewhere after it was first used.
    EXPECT_TRUE(marked(again)) << "a write in place let the kept connection go";
    EXPECT_EQ(stored_value(again), "11");
  }

  struct Change {
    const char* name;
    std::function<void()> make;
    std::string version;  // what a read then finds
  };
  const TempFolder other;
  const Change changes[] = {
      {"replaced by a rename",
       [&] {
         // The pages written in place are folded into the file first: a WAL left beside a
         // replaced file would be read as the new file's own.
         ASSERT_TRUE(connect_or_die(path).exec("PRAGMA wal_checkpoint(TRUNCATE)"));
         const fs::path replacement = cache_database_path(other.path());
         ASSERT_TRUE(open_cache(replacement));
         // When the last connection to the replacement closes, SQLite folds its WAL into the main
         // file, so renaming that one file carries version 12 along.
         set_version(replacement, 12);
         fs::rename(replacement, path);
       },
       "12"},
      {"removed and made again",
       [&] {
         // The log and its shared-memory index go with the main file, so that the new database
         // does not start beside the old one's log.
         for (const char* suffix : {"", "-wal", "-shm"})
           fs::remove(path.string() + suffix);
         ASSERT_TRUE(open_cache(path));
       },
       std::to_string(kCacheSchemaVersion)},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    {
      // Marks a connection and gives it back before the file changes, so that there is a kept one
      // which must not be lent afterwards.
      LentConnection before = lend();
      mark(before);
    }
    c.make();
    LentConnection after = lend();
    EXPECT_FALSE(marked(after));
    // An unmarked connection alone would not show which file it opened. The version does: 12 after
    // the rename, and the schema's own number after the cache is made again.
    EXPECT_EQ(stored_value(after), c.version);
  }
}

// A cache file named by its path alone keeps nothing: each read has a connection of its own.
TEST(LentConnection, APathAloneKeepsNoConnection) {
  TempFolder folder;
  const fs::path path = cache_database_path(folder.path());
  ASSERT_TRUE(open_cache(path));
  // If the first connection had been kept, the second turn would find its marker.
  for (int i = 0; i < 2; ++i) {
    auto reader = LentConnection::lend(path);
    ASSERT_TRUE(reader) << reader.error().message();
    EXPECT_FALSE(marked(*reader));
    mark(*reader);
  }
}

TEST(ConnectCache, SecondWriterSucceedsOnceTheFirstReleasesItsLock) {
  TempFolder folder;
  const fs::path path = cache_database_path(folder.path());
  ASSERT_TRUE(open_cache(path));
  sqlite::Connection holder = connect_or_die(path);
  // An immediate transaction takes the write lock at once, so the other writer is blocked from
  // here until the commit.
  auto lock = sqlite::Transaction::begin(holder, sqlite::TransactionKind::immediate);
  ASSERT_TRUE(lock);
  ASSERT_TRUE(upsert_metadata(holder, kHydatStatusKey, "{\"first\":true}",
                              text::Instant(std::chrono::seconds(100))));

  // Far below the five-second busy timeout, so the second writer should wait and succeed and not
  // give up.
  constexpr milliseconds kHold(600);
  auto writer = std::async(std::launch::async, [&] {
    sqlite::Connection connection = connect_or_die(path);
    // The clock starts after connecting, so the measured time is that of the write alone.
    const auto start = std::chrono::steady_clock::now();
    Status done = upsert_metadata(connection, kHydatStatusKey, "{\"second\":true}",
                                  text::Instant(std::chrono::seconds(200)));
    return std::make_pair(std::move(done), std::chrono::steady_clock::now() - start);
  });
  std::this_thread::sleep_for(kHold);
  // Still waiting while the lock is held.
  EXPECT_EQ(writer.wait_for(milliseconds(0)), std::future_status::timeout);
  ASSERT_TRUE(lock->commit());

  auto [done, waited] = writer.get();
  ASSERT_TRUE(done) << done.error().message();
  // The writer's clock starts a little later than the sleep, after its thread has started and
  // connected. The 50 ms allowance covers that, so a wait of 550 ms is enough.
  EXPECT_GE(waited, kHold - milliseconds(50));
  // The second write replaces the first one's row, and its 200 seconds read as 00:03:20.
  EXPECT_EQ(rows(holder, "SELECT value, updated_at FROM metadata"),
            std::vector<std::string>{"{\"second\":true}|1970-01-01T00:03:20+00:00"});
}

// past_second is the part added to a whole second, which decides how many fraction digits the
// stored stamp has.
struct StampCase {
  std::string_view key;
  std::string_view value;
  std::chrono::nanoseconds past_second;
  const char* updated_at;
};

// gtest finds this function by argument type and uses it to show a case by its key and stamp in
// place of its raw bytes.
void PrintTo(const StampCase& c, std::ostream* os) {
  *os << c.key << " at " << c.updated_at;
}

class UpsertMetadata : public testing::TestWithParam<StampCase> {};

TEST_P(UpsertMetadata, KeepsOneRowPerKeyWithItsLastWrite) {
  TempFolder folder;
  const fs::path path = cache_database_path(folder.path());
  ASSERT_TRUE(open_cache(path));
  sqlite::Connection connection = connect_or_die(path);
  const text::Instant base(std::chrono::seconds(1'780'000'000));  // 2026-05-28T20:26:40Z

  // This earlier write must leave no trace: the one below uses the same key a day later, and both
  // value and stamp have to change.
  ASSERT_TRUE(upsert_metadata(connection, GetParam().key, "earlier", base));
  ASSERT_TRUE(upsert_metadata(connection, GetParam().key, GetParam().value,
                              base + std::chrono::days(1) + GetParam().past_second));
  EXPECT_EQ(rows(connection, "SELECT key, value, updated_at FROM metadata"),
            std::vector<std::string>{std::string(GetParam().key) + "|" +
                                     std::string(GetParam().value) + "|" + GetParam().updated_at});
}

// The fractions cover the four stamp lengths: none, .500 for 500 ms, .000250 for 250 microseconds
// and .000000001 for 1 ns.
INSTANTIATE_TEST_SUITE_P(
    Keys, UpsertMetadata,
    testing::Values(StampCase{kStationCatalogKey, kStationCatalogSource,
                              std::chrono::nanoseconds(0), "2026-05-29T20:26:40+00:00"},
                    StampCase{kClimateCatalogKey, kClimateCatalogSource,
                              std::chrono::milliseconds(500), "2026-05-29T20:26:40.500+00:00"},
                    StampCase{kHydatStatusKey, "{\"installed\":false}",
                              std::chrono::microseconds(250), "2026-05-29T20:26:40.000250+00:00"},
                    StampCase{kHydatStatusKey, "{\"installed\":true}", std::chrono::nanoseconds(1),
                              "2026-05-29T20:26:40.000000001+00:00"}));

TEST(UpsertMetadata, FailsAsDatabaseWithoutTheTable) {
  TempFolder folder;
  const fs::path path = folder.path() / "bare.sqlite3";
  // Connecting without open_cache gives a database without the schema, so the write reaches SQLite
  // and fails there on the missing table.
  sqlite::Connection connection = connect_or_die(path);
  const auto written = upsert_metadata(connection, kHydatStatusKey, "{}", text::Instant());
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message(), "database operation failed: no such table: metadata");
}

TEST(DatabaseError, KeepsSqliteCodeAndMessage) {
  // The conversion from sqlite::Error is implicit, and it keeps the code while the message gains a
  // prefix.
  const AppError error = sqlite::Error{SQLITE_BUSY, "database is locked"};
  ASSERT_TRUE(error.is<DatabaseError>());
  EXPECT_EQ(error.get<DatabaseError>()->code, SQLITE_BUSY);
  EXPECT_EQ(error.message(), "database operation failed: database is locked");
}

}  // namespace
}  // namespace veltrane::storage
