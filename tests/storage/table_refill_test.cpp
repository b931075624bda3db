// Replacing whole tables on a real SQLite file: the new rows with every index made again as it
// was stored, and the old rows, indexes and schema whole after any failure, a kill, or to a reader
// that started before the commit.

#include "storage/table_refill.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "storage/climate_catalog.hpp"
#include "storage/station_catalog.hpp"
#include "support/kill_at_clock.hpp"
#include "support/sql_rows.hpp"
#include "support/temp_folder.hpp"
#include "support/test_cache.hpp"

namespace veltrane::storage {
namespace {

using test_support::rows;
using test_support::TempFolder;
using test_support::TestCache;

// A fixed midnight in UTC, so the catalog test does not depend on the clock.
const text::Instant kNow =
    text::Instant(std::chrono::sys_days{std::chrono::year{2025} / std::chrono::June / 15});

// Every kind of index a file may hold, names that need quoting among them, and a table beside
// them that a refill of the other two leaves alone.
constexpr std::string_view kSchema = R"sql(
PRAGMA journal_mode = WAL;
CREATE TABLE gauges (code TEXT PRIMARY KEY, name TEXT NOT NULL, region TEXT, depth REAL);
CREATE INDEX gauges_region_idx ON gauges (region);
CREATE UNIQUE INDEX "gauges ""name"" idx" ON gauges (name);
CREATE INDEX gauges_deep_idx ON gauges (depth) WHERE depth > 10;
CREATE INDEX gauges_lower_idx ON gauges (lower(name), region DESC);
CREATE TABLE readings (gauge TEXT NOT NULL, value REAL, UNIQUE (gauge, value));
CREATE INDEX readings_value_idx ON readings (value);
CREATE TABLE notes (gauge TEXT, note TEXT);
CREATE INDEX notes_gauge_idx ON notes (gauge);
INSERT INTO gauges VALUES ('A1', 'Alpha', 'north', 12.5), ('B2', 'Beta', 'south', 3.0);
INSERT INTO readings VALUES ('A1', 1.5), ('B2', 2.5);
INSERT INTO notes VALUES ('A1', 'kept');
)sql";

// Compares the stored SQL text as well as the names, so an index made again with another
// definition shows up. Sorting by type and name hides the order of creation, which changes when
// indexes are dropped and made again.
constexpr std::string_view kObjects =
    "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name";

// One row of gauges. insert_gauges also derives the gauge's row in readings from it.
struct Gauge {
  std::string code;
  std::string name;
  const char* region;
  double depth;
};

// A file with the schema above, and a connection for each step of a test.
class RefillFile {
 public:
  RefillFile() : path_(folder_.path() / "refill.sqlite3") {
    // This connection closes when the constructor ends. WAL mode is kept in the file itself, so
    // later connections have it too.
    auto made = connect();
    EXPECT_TRUE(made.exec(kSchema));
  }

  // Opens a new connection on each call. What is read through one is therefore only what others
  // have committed, never their unfinished work.
  sqlite::Connection connect() const {
    auto connection = connect_cache(path_);
    if (!connection) ADD_FAILURE() << connection.error().message();
    return std::move(connection).value();
  }

  std::vector<std::string> read(const std::string& sql) const {
    auto connection = connect();
    return rows(connection, sql);
  }

  // What a test compares before and after: the schema, every row, and SQLite's own check that
  // each index holds exactly its table's rows.
  std::vector<std::string> contents() const {
    auto connection = connect();
    std::vector<std::string> all = rows(connection, std::string(kObjects));
    for (const char* sql :
         {"SELECT * FROM gauges ORDER BY code", "SELECT * FROM readings ORDER BY gauge",
          "SELECT * FROM notes", "PRAGMA integrity_check"}) {
      const auto some = rows(connection, sql);
      all.insert(all.end(), some.begin(), some.end());
    }
    return all;
  }

  const std::filesystem::path& path() const { return path_; }

 private:
  // Must stay before path_, which the constructor builds from it. Members are initialised in the
  // order they are declared.
  TempFolder folder_;
  std::filesystem::path path_;
};

// Adds one row to each table per gauge, so their counts stay equal; a depth of 40.0 gives a
// reading of 20.0. It starts no transaction of its own: inside a refill, its rows are kept or
// dropped with that refill. The first failure is returned at once, leaving earlier rows to the
// caller's transaction.
Status insert_gauges(sqlite::Connection& connection, const std::vector<Gauge>& gauges) {
  VELTRANE_ASSIGN(auto insert, connection.prepare("INSERT INTO gauges VALUES (?1, ?2, ?3, ?4)"));
  VELTRANE_ASSIGN(auto reading, connection.prepare("INSERT INTO readings VALUES (?1, ?2)"));
  for (const Gauge& gauge : gauges) {
    VELTRANE_TRY(insert.bind_text(1, gauge.code));
    VELTRANE_TRY(insert.bind_text(2, gauge.name));
    VELTRANE_TRY(insert.bind_text(3, gauge.region));
    VELTRANE_TRY(insert.bind_double(4, gauge.depth));
    VELTRANE_TRY(insert.run());
    insert.reset();
    VELTRANE_TRY(reading.bind_text(1, gauge.code));
    VELTRANE_TRY(reading.bind_double(2, gauge.depth / 2));
    VELTRANE_TRY(reading.run());
    reading.reset();
  }
  return Ok{};
}

// A refill of the tables whole, as a catalog that empties them before its rows go in.
Result<TableRefill> begin_refill(sqlite::Connection& connection,
                                 std::initializer_list<std::string_view> tables) {
  // The rows have to go in through the same connection while the returned refill is alive, and
  // commit() has to follow. If emptying fails, the refill is dropped here and the caller gets the
  // error.
  VELTRANE_ASSIGN(auto refill, TableRefill::open(connection));
  VELTRANE_TRY(refill.empty(tables));
  return refill;
}

// The whole sequence: open, empty, insert, commit. An error at any step returns early and destroys
// the refill uncommitted, which must put the old contents back.
Status refill(sqlite::Connection& connection, const std::vector<Gauge>& gauges) {
  VELTRANE_ASSIGN(auto refill, begin_refill(connection, {"gauges", "readings"}));
  VELTRANE_TRY(insert_gauges(connection, gauges));
  return refill.commit();
}

// Codes and names are all different, as the primary key and the unique index need. Starting at
// 100000 keeps the numbers equally long, so text order is number order. Every third gauge from the
// first is in the west, and depth grows by 0.25.
std::vector<Gauge> many_gauges(int count) {
  std::vector<Gauge> gauges;
  for (int i = 0; i < count; ++i) {
    const std::string number = std::to_string(100000 + i);
    gauges.push_back({"G" + number, "Gauge " + number, i % 3 ? "east" : "west", i * 0.25});
  }
  return gauges;
}

TEST(TableRefill, HoldsTheNewRowsWithEveryIndexMadeAgainAsItWasStored) {
  RefillFile file;
  const auto schema = file.read(std::string(kObjects));
  // Each refill starts from what the last one left: many rows, one, none, then five. The first
  // puts depths 10.25 and 10.5 in the partial index, while the last reaches only 1.0, so the query
  // below for depths between 10 and 10.6 would show entries left over from the first.
  const std::vector<std::vector<Gauge>> refills = {
      many_gauges(3000), {{"C3", "Gamma", "west", 40.0}}, {}, many_gauges(5)};
  for (const auto& gauges : refills) {
    auto connection = file.connect();
    const auto done = refill(connection, gauges);
    ASSERT_TRUE(done) << done.error().message();
    EXPECT_EQ(file.read(std::string(kObjects)), schema);
    EXPECT_EQ(file.read("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    EXPECT_EQ(file.read("SELECT COUNT(*) FROM gauges"),
              std::vector<std::string>{std::to_string(gauges.size())});
    EXPECT_EQ(file.read("SELECT COUNT(*) FROM readings"),
              std::vector<std::string>{std::to_string(gauges.size())});
    // This table is not named in the refill, so its row must come through every round.
    EXPECT_EQ(file.read("SELECT * FROM notes"), std::vector<std::string>{"A1|kept"});
  }
  // The rebuilt indexes answer queries, the partial one with its own rows only.
  EXPECT_EQ(file.read("SELECT code FROM gauges INDEXED BY gauges_deep_idx WHERE depth > 10 AND "
                      "depth < 10.6"),
            std::vector<std::string>{});
  // INDEXED BY makes the query fail rather than fall back to a scan when the index is unusable. Of
  // the five gauges left, numbers 0 and 3 are in the west.
  EXPECT_EQ(file.read("SELECT code FROM gauges INDEXED BY gauges_region_idx WHERE region = "
                      "'west' ORDER BY code"),
            (std::vector<std::string>{"G100000", "G100003"}));
}

TEST(TableRefill, AFailureAnywhereLeavesTheOldRowsIndexesAndSchema) {
  const Gauge gamma = {"C3", "Gamma", "west", 40.0};
  struct Case {
    const char* what;
    std::function<Status(sqlite::Connection&)> run;
    std::optional<std::string> message;  // none when the run itself succeeds
  };
  // The first case repeats a code, which the primary key catches during the insert. The second
  // repeats only a name, so its rows go in and the failure comes when the named index is made
  // again over them. The third reports success but destroys its refill without a commit, so
  // success of the run alone must not keep the rows.
  const Case cases[] = {
      {"a row the primary key refuses as it goes in",
       [&](sqlite::Connection& c) {
         return refill(c, {gamma, {"C3", "Delta", "east", 1.0}});
       },
       "UNIQUE constraint failed: gauges.code"},
      {"rows a unique index refuses only when it is made again",
       [&](sqlite::Connection& c) {
         return refill(c, {gamma, {"D4", "Gamma", "east", 1.0}});
       },
       "UNIQUE constraint failed: gauges.name"},
      {"a caller that stops before the commit",
       [&](sqlite::Connection& c) -> Status {
         VELTRANE_ASSIGN(auto unfinished, begin_refill(c, {"gauges", "readings"}));
         return insert_gauges(c, {gamma});
       },
       std::nullopt},
  };
  for (const Case& c : cases) {
    RefillFile file;
    const auto before = file.contents();
    // Stays open through the checks below, so the file is compared while the connection that
    // failed still exists.
    auto connection = file.connect();
    const Status done = c.run(connection);
    if (c.message) {
      ASSERT_FALSE(done) << c.what;
      EXPECT_TRUE(done.error().is<DatabaseError>()) << c.what;
      EXPECT_EQ(done.error().message(), "database operation failed: " + *c.message) << c.what;
    } else {
      EXPECT_TRUE(done) << c.what;
    }
    // The comparison below reads through other connections, which would see the old rows even if
    // this transaction were still open. Checking it here shows that the refill really ended it and
    // did not leave the write lock held.
    EXPECT_FALSE(connection.in_transaction()) << c.what;
    EXPECT_EQ(file.contents(), before) << c.what;
  }
}

TEST(TableRefill, AKillWhileTheRowsGoInLeavesTheOldRowsIndexesAndSchema) {
  RefillFile file;
  const auto before = file.contents();
  // The body calls reached() with the tables emptied and 2000 rows inserted but not committed. If
  // the refill or the inserts fail, it returns without calling it.
  ASSERT_TRUE(test_support::killed_where_reached([&](const std::function<void()>& reached) {
    auto connection = file.connect();
    auto refill = begin_refill(connection, {"gauges", "readings"});
    if (!refill || !insert_gauges(connection, many_gauges(2000))) return;
    reached();
  }));
  // Read through a connection opened after the kill, so SQLite has to ignore the unfinished
  // transaction by itself.
  EXPECT_EQ(file.contents(), before);
}

TEST(TableRefill, AReaderThatStartedBeforeTheCommitKeepsTheOldRowsAndIndexes) {
  RefillFile file;
  auto reader = file.connect();
  // A plain BEGIN takes no snapshot yet. The first SELECT does, so the query below must run before
  // the writer commits.
  ASSERT_TRUE(reader.exec("BEGIN"));
  const std::string by_region =
      "SELECT code FROM gauges INDEXED BY gauges_region_idx WHERE region = 'south'";
  // Fixes the reader's view of the file. No gauge from many_gauges is in the south, so this query
  // would come back empty if the new rows showed through.
  ASSERT_EQ(rows(reader, by_region), std::vector<std::string>{"B2"});

  auto writer = file.connect();
  {
    auto refill = begin_refill(writer, {"gauges", "readings"});
    ASSERT_TRUE(refill) << refill.error().message();
    ASSERT_TRUE(insert_gauges(writer, many_gauges(50)));
    // The writer has emptied and refilled the tables by now, but only inside its own transaction.
    // WAL mode lets the reader go on meanwhile.
    EXPECT_EQ(rows(reader, by_region), std::vector<std::string>{"B2"});
    ASSERT_TRUE(refill->commit());
  }
  // The commit has succeeded, yet the reader's open transaction still holds the earlier snapshot,
  // index and table alike.
  EXPECT_EQ(rows(reader, by_region), std::vector<std::string>{"B2"});
  EXPECT_EQ(rows(reader, "SELECT COUNT(*) FROM gauges"), std::vector<std::string>{"2"});
  // Ends the snapshot, so the next query sees the 50 committed rows.
  ASSERT_TRUE(reader.exec("COMMIT"));
  EXPECT_EQ(rows(reader, "SELECT COUNT(*) FROM gauges"), std::vector<std::string>{"50"});
}

// A refill needs a transaction of its own and SQLite does not nest BEGIN. The refusal must not
// roll back the caller's transaction, which may hold other work; the ROLLBACK below succeeds only
// because it is still open.
TEST(TableRefill, IsRefusedInsideAnotherTransactionAndLeavesItOpen) {
  RefillFile file;
  auto connection = file.connect();
  ASSERT_TRUE(connection.exec("BEGIN"));
  auto refill = begin_refill(connection, {"gauges"});
  ASSERT_FALSE(refill);
  EXPECT_TRUE(refill.error().is<DatabaseError>());
  EXPECT_TRUE(connection.in_transaction());
  ASSERT_TRUE(connection.exec("ROLLBACK"));
  EXPECT_EQ(file.read("SELECT COUNT(*) FROM gauges"), std::vector<std::string>{"2"});
}

// Both catalogs, replaced, replaced again and refused a replacement, read as a fresh cache does.
TEST(CatalogReplacement, LeavesTheSchemaOfAFreshCache) {
  // Stays as it was made, to serve as the pattern the replaced cache is compared with.
  const TestCache fresh;
  const TestCache refreshed;
  std::vector<StationRecord> stations(2);
  stations[0].station_number = "01AA001";
  stations[1].station_number = "02BB002";
  for (auto& s : stations) {
    s.name = "River " + s.station_number;
    s.province = "ON";
    s.status = "active";
  }
  std::vector<ClimateStationRecord> climate(2);
  climate[0].stn_id = 101;
  // Only the first station gets a link, so the count of 1 at the end shows that the second round
  // replaced the links of the first rather than adding to them.
  climate[0].swob_link = SwobLink{SwobLinkKind::climate, "1012345"};
  climate[1].stn_id = 102;
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(replace_station_catalog(refreshed.path(), stations, kNow));
    ASSERT_TRUE(replace_climate_catalog(refreshed.path(), climate, kNow));
  }
  // The same station given twice must make the replacement fail. The checks that follow then cover
  // the state after a refusal as well as after two successes.
  const std::vector<StationRecord> twice = {stations[0], stations[0]};
  EXPECT_FALSE(replace_station_catalog(refreshed.path(), twice, kNow));
  const std::vector<ClimateStationRecord> climate_twice = {climate[0], climate[0]};
  EXPECT_FALSE(replace_climate_catalog(refreshed.path(), climate_twice, kNow));

  const std::string objects(kObjects);
  EXPECT_EQ(refreshed.rows(objects), fresh.rows(objects));
  EXPECT_EQ(refreshed.rows("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
  // Both stations are still found, through an index, so the refused list with only the first of
  // them has replaced nothing.
  EXPECT_EQ(refreshed.rows("SELECT station_number FROM stations INDEXED BY stations_province_idx "
                           "WHERE province = 'ON'"),
            (std::vector<std::string>{"01AA001", "02BB002"}));
  EXPECT_EQ(refreshed.rows("SELECT COUNT(*) FROM climate_swob_links"),
            std::vector<std::string>{"1"});
}

}  // namespace
}  // namespace veltrane::storage
