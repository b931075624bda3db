// The hydrometric catalog store on a real cache file: the filters, the replacement's
// all-or-nothing rule, the status and its staleness, and the lookup by number.

#include "storage/station_catalog.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/catalog_queries.hpp"
#include "support/station_list.hpp"
#include "support/test_cache.hpp"

namespace veltrane::storage {
namespace {

using namespace std::chrono;
using test_support::listed_stations;
using test_support::TestCache;

// Noon UTC on a whole second; tests that need a fraction in the stamp add milliseconds to it.
const text::Instant kNow = text::Instant(sys_days{year{2025} / June / 15} + hours(12));

// Fills the required fields and leaves contributor, vertical_datum and both drainage areas absent,
// for the tests to set where they matter.
StationRecord station(std::string number, std::string name, std::string province,
                      std::string status, bool real_time, double longitude, double latitude) {
  StationRecord r;
  r.station_number = std::move(number);
  r.name = std::move(name);
  r.province = std::move(province);
  r.status = std::move(status);
  r.real_time = real_time;
  r.longitude = longitude;
  r.latitude = latitude;
  return r;
}

// Inserted out of order: the list answers in station-number order.
const std::vector<StationRecord> kCatalog = {
    station("08MF005", "Fraser River at Hope", "BC", "Discontinued", false, -121.45, 49.38),
    station("01AD002", "Saint John River at Fort Kent", "NB", "active", true, -68.59, 47.25),
    station("02HA013", "Ottawa River near Deux-Rivières", "ON", "Active", false, -75.70, 45.40),
    station("02KF005", "Ottawa River at Britannia", "on", "ACTIVE", true, -75.80, 45.36),
    station("05BH004", "BOW RIVER AT CALGARY", "AB", "ACTIVE ", true, -114.05, 51.05),
    station("02OA016", "RIVIÈRE DES PRAIRIES", "QC", "aCtIvE", true, -73.60, 45.60),
    station("09AB001", "ΣΊΣΥΦΟΣ Creek", "YT", "discontinued", false, -135.05, 60.72),
};

StationQuery query(std::string_view json) {
  return test_support::page_query<StationQuery>(json);
}

// Keeps order and repeats, so that comparing the result checks the order of an answer as well as
// its members.
std::vector<std::string> numbers(const std::vector<StationRecord>& records) {
  std::vector<std::string> out;
  for (const auto& r : records)
    out.push_back(r.station_number);
  return out;
}

class StationCatalogTest : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can rely on kCatalog being
  // stored with the stamp kNow.
  void SetUp() override {
    auto replaced = replace_station_catalog(cache_.path(), kCatalog, kNow);
    ASSERT_TRUE(replaced) << replaced.error().message();
  }

  // Read as the state reads, through connections kept between reads.
  CacheFile kept() const { return CacheFile(cache_.path(), kCacheBusyTimeout, readers_); }

  // ASSERT macros cannot be used in a function that returns a value. A failed read is recorded as
  // a failure instead, so the empty list returned here cannot pass for a correct empty answer.
  std::vector<std::string> list(const StationQuery& query) {
    auto listed = listed_stations(kept(), query);
    if (!listed) {
      ADD_FAILURE() << listed.error().message();
      return {};
    }
    return numbers(*listed);
  }

  // Declared before readers_ and so destroyed after it: the fixture lets go of its kept
  // connections before the cache they read.
  TestCache cache_;
  std::shared_ptr<CacheConnections> readers_ = make_cache_connections();
};

struct FilterCase {
  const char* label;
  StationQuery query;
  std::vector<std::string> expected;
};

// The numbers of kCatalog in ascending order, which is the order a list without filters answers
// in.
const std::vector<std::string> kAll = {"01AD002", "02HA013", "02KF005", "02OA016",
                                       "05BH004", "08MF005", "09AB001"};
// JSON has no way to write a NaN, so the box that contains one is built by box_query instead of
// parsed from text.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST_F(StationCatalogTest, AppliesEveryFilterInStationNumberOrder) {
  // The box is given as least longitude, least latitude, greatest longitude, greatest latitude. In
  // the edge case two stations lie exactly on its corners: 02KF005 at (-75.80, 45.36) and 02OA016
  // at (-73.60, 45.60). Shrinking it by 0.01 on each side leaves 02HA013 alone. The search for "0"
  // finds every station through its number, and activeOnly leaves out 05BH004 because of the space
  // after its ACTIVE.
  const FilterCase cases[] = {
      {"no filter", query("{}"), kAll},
      {"part of a number in small letters with spaces",
       query(R"({"search":"  02ha  "})"),
       {"02HA013"}},
      {"inside a name", query(R"({"search":"britannia"})"), {"02KF005"}},
      {"name and number alike", query(R"({"search":"0"})"), kAll},
      {"province codes are not searched", query(R"({"search":"nb"})"), {}},
      {"accented capitals find accented small letters",
       query(R"({"search":"RIVIÈRES"})"),
       {"02HA013"}},
      {"accented small letters find accented capitals",
       query(R"({"search":"rivière des"})"),
       {"02OA016"}},
      {"final sigma", query(R"({"search":"ΣΥΦΟΣ"})"), {"09AB001"}},
      {"only white space", query(R"({"search":" \t\u3000"})"), kAll},
      {"absent filters as null", query(R"({"search":null,"provinces":null,"bbox":null})"), kAll},
      {"empty provinces", query(R"({"provinces":[]})"), kAll},
      {"provinces compare exactly", query(R"({"provinces":["ON"]})"), {"02HA013"}},
      {"several provinces", query(R"({"provinces":["BC","on"]})"), {"02KF005", "08MF005"}},
      {"active in any case, nothing around it",
       query(R"({"activeOnly":true})"),
       {"01AD002", "02HA013", "02KF005", "02OA016"}},
      {"active false filters nothing", query(R"({"activeOnly":false})"), kAll},
      {"real time",
       query(R"({"realTimeOnly":true})"),
       {"01AD002", "02KF005", "02OA016", "05BH004"}},
      {"box edges count as inside",
       query(R"({"bbox":[-75.80,45.36,-73.60,45.60]})"),
       {"02HA013", "02KF005", "02OA016"}},
      {"box just inside the edges", query(R"({"bbox":[-75.79,45.37,-73.61,45.59]})"), {"02HA013"}},
      {"box with a NaN", test_support::box_query<StationQuery>(kNaN, -90, 180, 90), {}},
      {"box whose minimum exceeds its maximum", query(R"({"bbox":[10,-90,-10,90]})"), {}},
      {"limit takes the first passing rows", query(R"({"limit":2})"), {"01AD002", "02HA013"}},
      {"limit 0 answers nothing", query(R"({"limit":0})"), {}},
      {"limit above the count", query(R"({"limit":100})"), kAll},
      {"search, provinces and active together",
       query(R"({"search":"ottawa","provinces":["ON","on"],"activeOnly":true,"limit":1})"),
       {"02HA013"}},
      {"real time within a box",
       query(R"({"realTimeOnly":true,"bbox":[-80,40,-60,50]})"),
       {"01AD002", "02KF005", "02OA016"}},
      {"the limit counts passing rows only",
       query(R"({"search":"river","limit":3})"),
       {"01AD002", "02HA013", "02KF005"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(list(c.query), c.expected) << c.label;
}

TEST_F(StationCatalogTest, ReadsRowsBackFieldForField) {
  StationRecord full = station("07AA001", "Full", "AB", "active", true, -117.5, 52.25);
  full.contributor = "Alberta Environment";
  full.vertical_datum = "CGVD28";
  full.rhbn = true;
  full.drainage_area_gross = 1234.5;
  // A stored zero must come back as 0.0 and not as an absent value.
  full.drainage_area_effective = 0.0;
  // The latitude of -0.0 compares equal to 0.0, so the equality below holds whichever sign of zero
  // is stored.
  const StationRecord bare = station("07AA002", "Bare", "AB", "active", false, 0.0, -0.0);
  ASSERT_TRUE(replace_station_catalog(cache_.path(), std::vector{full, bare}, kNow));
  auto listed = listed_stations(cache_.path(), StationQuery{});
  ASSERT_TRUE(listed);
  EXPECT_EQ(*listed, (std::vector{full, bare}));
  // Asks in the reverse of the stored order, so the answer must follow the request, not the table.
  auto found =
      get_stations_by_number(cache_.path(), std::vector<std::string>{"07AA002", "07AA001"});
  ASSERT_TRUE(found);
  EXPECT_EQ(*found, (std::vector{bare, full}));
}

TEST_F(StationCatalogTest, ReadsAStoredTwoAsTrueAndFailsOnAValueOfTheWrongClass) {
  // A flag stored as 2 is not a value a bool converts to, but it still reads as true.
  cache_.exec("UPDATE stations SET real_time = 2, rhbn = 2 WHERE station_number = '08MF005'");
  auto listed = listed_stations(cache_.path(), query(R"({"search":"08MF005"})"));
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), 1u);
  EXPECT_TRUE(listed->front().real_time);
  EXPECT_TRUE(listed->front().rhbn);

  // 09AB001 is the last of the seven rows in number order. The full list therefore reaches the
  // blob, while the list with limit 6 ends one row before it.
  cache_.exec("UPDATE stations SET name = X'00' WHERE station_number = '09AB001'");
  auto failed = list_stations_json(cache_.path(), StationQuery{});
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().is<DatabaseError>());
  EXPECT_EQ(failed.error().message(),
            "database operation failed: column 1 (name): expected TEXT, found BLOB");
  // The walk stops at the limit, before the bad row.
  EXPECT_TRUE(list_stations_json(cache_.path(), query(R"({"limit":6})")));
}

// The text written straight from the rows is the list's own JSON form, whatever the values hold.
TEST_F(StationCatalogTest, WritesTheListAsTheJsonFormOfItsRecords) {
  // Holds the characters JSON has to escape (the quote, the backslash and the control characters
  // below 0x20) and also 0x7F, which JSON allows unescaped. The coordinates add a negative zero
  // and a number large enough for an exponent.
  StationRecord escapes = station("07AA001", "Quote \" backslash \\ tab \t nl \n \x01 \x1f \x7f",
                                  "AB", "active", true, -0.0, 1e16);
  escapes.contributor = "\"";
  escapes.vertical_datum = "";
  escapes.rhbn = true;
  // The smallest positive double, which a fixed number of decimals would turn into zero.
  escapes.drainage_area_gross = 5e-324;
  escapes.drainage_area_effective = 0.1;
  // Mixes UTF-8 characters of two, three and four bytes. Its coordinates need up to 17 significant
  // digits to read back as the same double.
  StationRecord accented = station("07AA002", "RIVIÈRE À LA PÊCHE — 北 \xF0\x9F\x8C\x8A", "QC",
                                   "Active", false, -179.99999999999997, 1.5e-7);
  accented.drainage_area_gross = 123456789012345678.0;
  // Longer than a step of the text's growth, with an escape on either side of it.
  StationRecord long_name =
      station("07AA003", "\"" + std::string(70000, 'x') + "\"", "AB", "Active", true, 100, -45.5);
  long_name.contributor = std::string(9, 'c');
  // Empty texts must be written as "" while the absent optionals are written as null.
  const StationRecord bare = station("07AA004", "", "", "", false, 0, 0);
  ASSERT_TRUE(replace_station_catalog(cache_.path(),
                                      std::vector{escapes, accented, long_name, bare}, kNow));
  cache_.exec("UPDATE stations SET real_time = 2 WHERE station_number = '07AA004'");

  // As stored: SQLite keeps a negative zero as zero, and the number was updated to 2.
  StationRecord stored_escapes = escapes;
  stored_escapes.longitude = 0.0;
  StationRecord stored_bare = bare;
  stored_bare.real_time = true;
  // These queries run the filters over the same rows: an accented search in small letters against
  // a name in capitals, a flag stored as 2, and limits of 0, 1 and 2.
  const struct {
    const char* query;
    std::vector<StationRecord> expected;
  } cases[] = {
      {"{}", {stored_escapes, accented, long_name, stored_bare}},
      {R"({"limit":0})", {}},
      {R"({"limit":1})", {stored_escapes}},
      {R"({"search":"rivière"})", {accented}},
      {R"({"realTimeOnly":true})", {stored_escapes, long_name, stored_bare}},
      {R"({"provinces":["AB"],"limit":2})", {stored_escapes, long_name}},
  };
  for (const auto& c : cases) {
    auto text = list_stations_json(cache_.path(), query(c.query));
    ASSERT_TRUE(text) << c.query << ": " << text.error().message();
    // Compares with the text that the records' own JSON writer gives, so the two ways of writing a
    // list must agree byte for byte.
    EXPECT_EQ(*text, reply_text(c.expected)) << c.query;
  }
  auto all = list_stations_json(cache_.path(), StationQuery{});
  ASSERT_TRUE(all);
  // Checks the text against literals as well, because the comparison above would not notice a
  // mistake shared by both writers. The 0x7F byte stands in an ordinary literal, since a raw one
  // would hold a backslash, an x and two digits.
  EXPECT_NE(all->find(R"("name":"Quote \" backslash \\ tab \t nl \n \u0001 \u001f )"
                      "\x7f\",\"province\""),
            std::string::npos);
  // SQLite keeps a negative zero as zero.
  EXPECT_NE(all->find(R"("longitude":0.0,"latitude":1e16})"), std::string::npos);
  EXPECT_NE(all->find(R"({"stationNumber":"07AA004","name":"","province":"","status":"",)"
                      R"("contributor":null,"verticalDatum":null,"realTime":true,)"),
            std::string::npos);
}

// A bad cell ends the walk, also in a row that the filters would leave out.
TEST_F(StationCatalogTest, AValueOfTheWrongClassOrNotUtf8EndsTheJsonList) {
  // Covers text, integer and real columns with a value of another storage class, and text columns
  // with bytes that are not valid UTF-8. The error names the column by its position from 0 and its
  // name.
  const struct {
    const char* damage;
    const char* error;
  } damages[] = {
      {"UPDATE stations SET name = X'00' WHERE station_number = '09AB001'",
       "column 1 (name): expected TEXT, found BLOB"},
      {"UPDATE stations SET contributor = X'07' WHERE station_number = '09AB001'",
       "column 4 (contributor): expected TEXT, found BLOB"},
      {"UPDATE stations SET rhbn = 0.5 WHERE station_number = '09AB001'",
       "column 7 (rhbn): expected INTEGER, found REAL"},
      {"UPDATE stations SET drainage_area_effective = 'wide' WHERE station_number = '09AB001'",
       "column 9 (drainage_area_effective): expected REAL, found TEXT"},
      {"UPDATE stations SET status = CAST(X'416374C3' AS TEXT) WHERE station_number = '09AB001'",
       "column 3 (status): text is not valid UTF-8"},
      {"UPDATE stations SET vertical_datum = CAST(X'C0AF' AS TEXT) WHERE station_number = "
       "'09AB001'",
       "column 5 (vertical_datum): text is not valid UTF-8"},
  };
  for (const auto& [damage, error] : damages) {
    TestCache cache;
    ASSERT_TRUE(replace_station_catalog(cache.path(), kCatalog, kNow));
    cache.exec(damage);
    // The second query asks for ON, while the damaged row 09AB001 is in YT. The error must come
    // all the same, because a row's cells are checked even when the filter would drop it.
    for (const char* json : {"{}", R"({"provinces":["ON"]})"}) {
      auto text = list_stations_json(cache.path(), query(json));
      ASSERT_FALSE(text) << damage << " " << json;
      EXPECT_TRUE(text.error().is<DatabaseError>()) << damage;
      EXPECT_EQ(text.error().message(), std::string("database operation failed: ") + error);
    }
    // The walk stops at the limit, before the bad row.
    EXPECT_TRUE(list_stations_json(cache.path(), query(R"({"limit":6})"))) << damage;
  }
}

TEST_F(StationCatalogTest, AFailedReplacementKeepsTheOldRowsAndStamp) {
  // Takes the rows and the stamp before the failures, to compare after each one.
  const auto before_rows = cache_.rows("SELECT * FROM stations ORDER BY station_number");
  const auto before_stamp = cache_.rows("SELECT * FROM metadata");
  const auto later = kNow + hours(1);

  StationRecord nan_coordinate = station("99ZZ002", "NaN", "ON", "active", true, 0, 0);
  // SQLite stores a NaN as NULL, which the latitude column refuses.
  nan_coordinate.latitude = kNaN;
  // In both lists good rows come before the bad one, so the failure strikes after part of the work
  // could have been done: at the repeated number in the third row, or at the NaN in the second.
  const std::vector<std::vector<StationRecord>> failing = {
      {station("99ZZ001", "A", "ON", "active", true, 0, 0),
       station("99ZZ002", "B", "ON", "active", true, 0, 0),
       station("99ZZ001", "A again", "ON", "active", true, 0, 0)},
      {station("99ZZ001", "A", "ON", "active", true, 0, 0), nan_coordinate},
  };
  for (const auto& records : failing) {
    auto replaced = replace_station_catalog(cache_.path(), records, later);
    ASSERT_FALSE(replaced);
    EXPECT_TRUE(replaced.error().is<DatabaseError>()) << replaced.error().message();
    EXPECT_EQ(cache_.rows("SELECT * FROM stations ORDER BY station_number"), before_rows);
    EXPECT_EQ(cache_.rows("SELECT * FROM metadata"), before_stamp);
  }
  // Asked an hour after the stored stamp. The answer must still give 12:00:00, since a stamp of
  // 13:00:00 would mean that a failed replacement had left its mark.
  auto status = station_catalog_status(cache_.path(), later);
  ASSERT_TRUE(status);
  EXPECT_EQ(status->station_count, kCatalog.size());
  EXPECT_EQ(status->last_updated, "2025-06-15T12:00:00+00:00");
}

TEST_F(StationCatalogTest, AReplacementReportsItsCountAndStamp) {
  // Half a second past the whole second, so the stamp is written with its milliseconds as .500.
  const auto at = kNow + milliseconds(500);
  // An empty list is a valid catalog: it clears the rows, counts 0 and is stamped as fresh, unlike
  // a cache that was never filled.
  auto replaced = replace_station_catalog(cache_.path(), std::vector<StationRecord>{}, at);
  ASSERT_TRUE(replaced);
  const CatalogStatus expected{0, "2025-06-15T12:00:00.500+00:00", "ECCC GeoMet", false};
  EXPECT_EQ(*replaced, expected);
  EXPECT_EQ(list(StationQuery{}), std::vector<std::string>{});
  EXPECT_EQ(cache_.rows("SELECT value, updated_at FROM metadata WHERE key = "
                        "'station_catalog_source'"),
            std::vector<std::string>{"ECCC GeoMet|2025-06-15T12:00:00.500+00:00"});
  auto status = station_catalog_status(cache_.path(), at);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, expected);
}

// A replacement through the state's kept connections runs on one of them and leaves it kept as a
// read would find it: outside a transaction, its page cache bound as before, and seeing the rows
// the replacement left, whether it wrote them or failed and kept the old ones.
TEST_F(StationCatalogTest, AReplacementLeavesItsKeptConnectionAsAReadFindsIt) {
  // Differs from kCatalog in one name, that of 02HA013, so that little has to be written.
  std::vector<StationRecord> renamed = kCatalog;
  renamed[2].name = "Ottawa River, renamed";
  std::vector<StationRecord> fewer(kCatalog.begin(), kCatalog.begin() + 2);
  StationRecord nan_coordinate = station("99ZZ002", "NaN", "ON", "active", true, 0, 0);
  nan_coordinate.latitude = kNaN;
  // Starts with a row that could be stored, so the replacement has to undo work and not merely
  // refuse it.
  const std::vector<StationRecord> failing = {kCatalog[0], nan_coordinate};
  struct Case {
    const char* name;
    const std::vector<StationRecord>& records;
    bool replaced;
    const std::vector<StationRecord>& stored;  // what a read then finds
  };
  // The order matters, as each case starts from what the one before it stored. The failing list
  // comes after fewer, which is why a read then finds the two rows of fewer.
  const Case cases[] = {
      {"the same catalog", kCatalog, true, kCatalog},
      {"one row changed, merged", renamed, true, renamed},
      {"most rows gone, refilled", fewer, true, fewer},
      {"a row that cannot be stored", failing, false, fewer},
      {"the first catalog again", kCatalog, true, kCatalog},
  };
  // Borrows a connection from the fixture's kept ones. It goes back when the returned object is
  // destroyed, so the scopes below decide whether the replacement can get the same connection.
  const auto lend = [&] {
    auto reader = LentConnection::lend(kept());
    if (!reader) ADD_FAILURE() << reader.error().message();
    return std::move(reader).value();
  };
  std::string bound;
  {
    // The block ends the loan before the first replacement runs.
    LentConnection first = lend();
    // A temporary table exists only for the connection that created it, which makes it a mark by
    // which the kept connection can be recognised later.
    ASSERT_TRUE(first.connection().exec("CREATE TEMP TABLE marker (x)"));
    bound = first.connection().pragma("cache_size").value().value();
  }
  // Rows this connection has written over its life.
  const auto written = [](LentConnection& reader) {
    // SQLite's total_changes() counts the rows inserted, updated or deleted since the connection
    // was opened. Growth in it shows which connection did the writing.
    auto statement = reader.connection().prepare("SELECT total_changes()").value();
    EXPECT_TRUE(statement.step().value());
    return statement.read<std::int64_t>(0).value();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Called on the spot, so that its reader is given back before the replacement below asks for a
    // connection.
    const std::int64_t before = [&] {
      LentConnection reader = lend();
      return written(reader);
    }();
    EXPECT_EQ(static_cast<bool>(replace_station_catalog(kept(), c.records, kNow)), c.replaced);
    LentConnection after = lend();
    // Fails if the marker table is missing, which would mean that another connection was lent.
    EXPECT_TRUE(after.connection().exec("SELECT x FROM temp.marker")) << "not the kept one";
    if (c.replaced) {
      // Has to grow even when the same catalog is given again. A failed replacement is left out,
      // as its count says nothing about what was kept.
      EXPECT_GT(written(after), before) << "written on another connection";
    }
    EXPECT_FALSE(after.connection().in_transaction());
    EXPECT_EQ(after.connection().pragma("cache_size").value().value(), bound);
    // Asks for all seven numbers. Those not stored are left out of the answer, so rows that should
    // have gone would show up as extra records.
    auto stored = get_stations_by_number(kept(), std::vector<std::string>(kAll));
    ASSERT_TRUE(stored) << stored.error().message();
    std::vector<StationRecord> expected = c.stored;
    // The lookup answers in the order of kAll, which is ascending, while the expected records are
    // in the order the list was given.
    std::sort(expected.begin(), expected.end(),
              [](const auto& a, const auto& b) { return a.station_number < b.station_number; });
    EXPECT_EQ(*stored, expected);
  }
}

TEST(StationCatalogStatus, JudgesStalenessBySevenDaysLessOneSecond) {
  struct Case {
    const char* label;
    nanoseconds age;
    bool stale;
  };
  // Seven days are 604800 s. The age counts in whole seconds, so 604799.9 s is still fresh and
  // 604800 s is stale. A stamp ahead of the clock is not stale.
  const Case cases[] = {
      {"just replaced", seconds(0), false},
      {"604799 s", seconds(604799), false},
      {"604799.9 s", seconds(604799) + milliseconds(900), false},
      {"604800 s", seconds(604800), true},
      {"604800.1 s", seconds(604800) + milliseconds(100), true},
      {"a day ahead of the clock", -days(1), false},
  };
  // A stamp on a whole second, and one half a second past it.
  for (const auto stamp : {kNow, kNow + milliseconds(500)}) {
    TestCache cache;
    ASSERT_TRUE(replace_station_catalog(cache.path(), kCatalog, stamp));
    for (const auto& c : cases) {
      // The age is added to the full stamp, fraction included. If the half second of the second
      // stamp were dropped in the store, an age of 604799.9 s would count as 604800.4 s and
      // wrongly be stale.
      auto status = station_catalog_status(cache.path(), stamp + c.age);
      ASSERT_TRUE(status) << c.label;
      EXPECT_EQ(status->stale, c.stale) << c.label << " after " << *status->last_updated;
      EXPECT_EQ(status->station_count, kCatalog.size()) << c.label;
    }
  }
}

TEST(StationCatalogStatus, IsStaleWithoutAStampOrWithOneThatDoesNotParse) {
  TestCache cache;
  // A cache never filled answers with success: no rows, no stamp, the source name as usual, and
  // stale.
  auto never = station_catalog_status(cache.path(), kNow);
  ASSERT_TRUE(never);
  EXPECT_EQ(*never, (CatalogStatus{0, std::nullopt, "ECCC GeoMet", true}));

  cache.exec(
      "INSERT INTO metadata VALUES ('station_catalog_source', 'ECCC GeoMet', 'last Tuesday')");
  // The stamp comes back as the text that was stored, although it cannot be read as a time and so
  // makes the catalog stale.
  auto unreadable = station_catalog_status(cache.path(), kNow);
  ASSERT_TRUE(unreadable);
  EXPECT_EQ(*unreadable, (CatalogStatus{0, "last Tuesday", "ECCC GeoMet", true}));

  // Centuries apart, further than a difference in nanoseconds reaches.
  cache.exec("UPDATE metadata SET updated_at = '1700-01-01T00:00:00Z'");
  // From 1700 to 2025 is 325 years, while a signed 64-bit count of nanoseconds spans about 292. An
  // overflowing difference could turn negative and pass for fresh.
  EXPECT_TRUE(station_catalog_status(cache.path(), kNow)->stale);
  cache.exec("UPDATE metadata SET updated_at = '2260-01-01T00:00:00Z'");
  EXPECT_FALSE(station_catalog_status(cache.path(), kNow)->stale);
}

// Stamps beyond the years an instant in nanoseconds holds are judged by their time all the same.
TEST(StationCatalogStatus, JudgesStampsOutsideTheNanosecondRangeByTheirTime) {
  struct Case {
    const char* stamp;
    bool stale;
  };
  // A signed 64-bit count of nanoseconds from 1970 ends between 23:47:16 and 23:47:17 on
  // 2262-04-11, and begins shortly after 00:12:43 on 1677-09-21, so the cases sit close to both
  // ends. The stamp with +05:00 is midnight UTC on 2262-04-12. The last one lies in the future but
  // names 30 February, which is no date, so it counts as stale.
  const Case cases[] = {
      {"2262-04-11T23:47:16Z", false},
      {"2262-04-11T23:47:17Z", false},
      {"2262-04-12T05:00:00+05:00", false},
      {"2263-01-01T00:00:00Z", false},
      {"9999-12-31T23:59:60.999999999Z", false},
      {"1677-09-21T00:12:43Z", true},
      {"1677-09-21T00:12:42Z", true},
      {"0000-01-01T00:00:00Z", true},
      {"2263-02-30T00:00:00Z", true},
  };
  TestCache cache;
  // One row serves all the cases; the loop only changes its stamp.
  cache.exec("INSERT INTO metadata VALUES ('station_catalog_source', 'ECCC GeoMet', '')");
  for (const Case& c : cases) {
    cache.exec(std::string("UPDATE metadata SET updated_at = '") + c.stamp + "'");
    const auto status = station_catalog_status(cache.path(), kNow);
    ASSERT_TRUE(status) << c.stamp;
    EXPECT_EQ(status->stale, c.stale) << c.stamp;
    // The stamp is handed back exactly as stored, with its own offset and fraction.
    EXPECT_EQ(status->last_updated, c.stamp);
  }
}

TEST_F(StationCatalogTest, LooksStationsUpByNumberInTheGivenOrder) {
  // A repeated number is answered twice and an unknown one is skipped without an error. The last
  // entry does not match 01AD002, since the lookup does not trim the space before it.
  const std::vector<std::string> wanted = {"09AB001", "XX", "01AD002", "09AB001", " 01AD002"};
  auto found = get_stations_by_number(cache_.path(), wanted);
  ASSERT_TRUE(found);
  EXPECT_EQ(numbers(*found), (std::vector<std::string>{"09AB001", "01AD002", "09AB001"}));
  EXPECT_EQ(found->front(), kCatalog.back());
}

// Reads borrow connections kept from earlier reads; none may read a file that is no longer the
// one at the path.
TEST_F(StationCatalogTest, AReadAfterTheFileWasReplacedOrRemovedReadsWhatIsThereNow) {
  const StationQuery all = query("{}");
  ASSERT_EQ(list(all), kAll);  // leaves a connection kept

  // A second cache whose one row, 01AD002, tells its contents apart from the first.
  TestCache other;
  ASSERT_TRUE(replace_station_catalog(other.path(), std::vector{kCatalog[1]}, kNow));
  // Puts another file at the same path. On POSIX systems a connection opened earlier still holds
  // the old file, so reading through it would go on giving the seven old rows.
  std::filesystem::rename(other.path(), cache_.path());
  EXPECT_EQ(list(all), std::vector<std::string>{"01AD002"});

  // Replaces the catalog by path, without the kept connections, so the next read through them has
  // to see rows written elsewhere.
  ASSERT_TRUE(replace_station_catalog(cache_.path(), std::vector{kCatalog[0], kCatalog[2]}, kNow));
  EXPECT_EQ(list(all), (std::vector<std::string>{"02HA013", "08MF005"}));

  // In WAL mode a database also has a -wal and a -shm file beside it. They go too, so that nothing
  // of the old contents remains at the path.
  for (const char* suffix : {"", "-wal", "-shm"})
    std::filesystem::remove(cache_.path().string() + suffix);
  EXPECT_FALSE(list_stations_json(kept(), all));  // a new, empty file has no table
}

TEST(StationCatalogReplacement, AReaderSeesTheOldOrTheNewCatalogNeverAMix) {
  TestCache cache;
  // Numbers such as A00000 and A00001 begin with the prefix, so the first character of a row tells
  // which catalog it came from.
  auto numbered = [](const char* prefix, int count) {
    std::vector<StationRecord> records;
    for (int i = 0; i < count; ++i) {
      char number[16];
      std::snprintf(number, sizeof number, "%s%05d", prefix, i);
      records.push_back(station(number, "Station", "ON", "active", true, -75, 45));
    }
    return records;
  };
  // The catalogs differ in both prefix and size. A mix of the two shows as a wrong first letter,
  // and a partly written one as a size that is neither 2000 nor 30000.
  const auto old_catalog = numbered("A", 2000);
  const auto new_catalog = numbered("B", 30000);
  ASSERT_TRUE(replace_station_catalog(cache.path(), old_catalog, kNow));

  // Written by the writer thread and read by the loop below, hence atomic.
  std::atomic<bool> done = false;
  std::thread writer([&] {
    // EXPECT and not ASSERT: a fatal failure would leave the lambda before done is set, and the
    // loop below would not end.
    EXPECT_TRUE(replace_station_catalog(cache.path(), new_catalog, kNow + hours(1)));
    done = true;
  });
  std::set<std::size_t> seen_sizes;
  int reads = 0;
  // The second condition makes sure of at least one read, even if the writer finishes before the
  // loop starts.
  while (!done || reads == 0) {
    // The limit lies above the size of both catalogs, so it cannot cut a list short and hide a
    // partial one.
    auto listed = listed_stations(cache.path(), query(R"({"limit":100000})"));
    ASSERT_TRUE(listed) << listed.error().message();
    const char prefix = listed->front().station_number[0];
    for (const auto& r : *listed)
      ASSERT_EQ(r.station_number[0], prefix);
    seen_sizes.insert(listed->size());
    ++reads;
  }
  writer.join();
  for (const std::size_t size : seen_sizes)
    EXPECT_TRUE(size == old_catalog.size() || size == new_catalog.size()) << size;
}

// Rows whose six texts take `text_bytes` together; every other one is in Quebec and real-time.
StationRecord sized_row(std::size_t i, std::size_t text_bytes) {
  // Seven digits with leading zeros, so the order of the numbers as text is the order of i, which
  // expect_list_text relies on.
  char number[16];
  std::snprintf(number, sizeof number, "%07zu", i);
  const bool quebec = i % 2 == 1;
  // Seven for the number, two for the province, six or seven for the status.
  const std::size_t name_bytes = text_bytes - 15 - (quebec ? 1 : 0);
  // The name repeats one letter chosen by i, so neighbouring rows differ and a row written in the
  // wrong place would show. The coordinates are fractions with long decimal forms.
  StationRecord r = station(number, std::string(name_bytes, 'a' + static_cast<char>(i % 26)),
                            quebec ? "QC" : "ON", quebec ? "Actived" : "active", quebec,
                            -70.0 - static_cast<double>(i) / 7, 45.0 + static_cast<double>(i) / 9);
  if (i % 3 == 0) r.drainage_area_gross = static_cast<double>(i) * 0.1;
  return r;
}

std::vector<StationRecord> sized_rows(std::size_t count, std::size_t text_bytes = 1024) {
  std::vector<StationRecord> records;
  for (std::size_t i = 0; i < count; ++i)
    records.push_back(sized_row(i, text_bytes));
  return records;
}

// The list's text is the text of the given records that the test itself picks.
void expect_list_text(const TestCache& cache, const char* json,
                      const std::vector<StationRecord>& records, bool (*picked)(std::size_t),
                      std::size_t limit) {
  SCOPED_TRACE(json);
  std::vector<StationRecord> expected;
  // Picks in index order, which is number order here, and stops once limit rows have passed. The
  // limit therefore counts picked rows, not rows looked at.
  for (std::size_t i = 0; i < records.size() && expected.size() < limit; ++i) {
    if (picked(i)) expected.push_back(records[i]);
  }
  auto text = list_stations_json(cache.path(), query(json));
  ASSERT_TRUE(text) << text.error().message();
  // On a mismatch, the number of rows tells which size of table failed.
  EXPECT_EQ(*text, reply_text(expected)) << records.size() << " rows";
}

bool every_row(std::size_t) {
  return true;
}
// Has to agree with sized_row, where odd rows are both in QC and real-time. That is why it serves
// for the province filter and the real-time filter alike.
bool quebec_row(std::size_t i) {
  return i % 2 == 1;
}

TEST(StationListText, IsTheRecordsTextWithAFilterOrALimit) {
  // Covers the empty table, very small ones, the sizes on both sides of 64 and a larger one.
  for (const std::size_t count : {0, 1, 2, 63, 64, 65, 200}) {
    SCOPED_TRACE(count);
    TestCache cache;
    const std::vector<StationRecord> records = sized_rows(count);
    ASSERT_TRUE(replace_station_catalog(cache.path(), records, kNow));
    // SIZE_MAX stands for no limit in the expected list.
    expect_list_text(cache, "{}", records, every_row, SIZE_MAX);
    expect_list_text(cache, R"({"provinces":["QC"]})", records, quebec_row, SIZE_MAX);
    // With 63 rows or more there are more than 20 real-time rows, so the limit cuts the list; with
    // 0, 1 or 2 rows it has no effect.
    expect_list_text(cache, R"({"realTimeOnly":true,"limit":20})", records, quebec_row, 20);
    expect_list_text(cache, R"({"activeOnly":true,"limit":0})", records, every_row, 0);
  }
}

// Each row is written in a room made for the largest row so far: a row far larger than those
// before it, and short rows after it, are each written whole.
TEST(StationListText, ARowLargerThanEveryRowBeforeItIsWrittenWhole) {
  // Rows of 100 bytes of text, except for one of 131077 bytes at 20 and one of 70000 at 30. The
  // second is far larger than its neighbours but smaller than the largest row before it.
  std::vector<StationRecord> records = sized_rows(40, 100);
  records[20] = sized_row(20, 2 * 65536 + 5);
  records[30] = sized_row(30, 70000);
  TestCache cache;
  ASSERT_TRUE(replace_station_catalog(cache.path(), records, kNow));
  expect_list_text(cache, "{}", records, every_row, SIZE_MAX);
  // Names here are runs of a single letter, so the digits can match only the station number. The
  // large row is then the first and only one written.
  const std::string alone = R"({"search":")" + records[20].station_number + R"("})";
  expect_list_text(
      cache, alone.c_str(), records, [](std::size_t i) { return i == 20; }, SIZE_MAX);
}

// The walk stops at a bad cell after many rows have been written: the reply is the error alone.
TEST(StationListText, ABadCellInALateRowGivesTheErrorAndNoText) {
  const struct {
    const char* damage;
    const char* error;
  } damages[] = {
      {"UPDATE stations SET name = X'00'", "column 1 (name): expected TEXT, found BLOB"},
      {"UPDATE stations SET rhbn = 0.5", "column 7 (rhbn): expected INTEGER, found REAL"},
      {"UPDATE stations SET status = CAST(X'416374C3' AS TEXT)",
       "column 3 (status): text is not valid UTF-8"},
  };
  const std::vector<StationRecord> records = sized_rows(300);
  // Row 297 of 300, so nearly 300 kB of row text comes before the damaged cell.
  const std::string late_row = records[297].station_number;
  for (const auto& [damage, error] : damages) {
    SCOPED_TRACE(damage);
    TestCache cache;
    ASSERT_TRUE(replace_station_catalog(cache.path(), records, kNow));
    // The damage statements have no WHERE of their own; this adds one, which confines the damage
    // to the late row.
    cache.exec(std::string(damage) + " WHERE station_number = '" + late_row + "'");
    auto text = list_stations_json(cache.path(), query("{}"));
    // The result must be an error as a whole, with no part of the text already written handed to
    // the caller.
    ASSERT_FALSE(text);
    EXPECT_TRUE(text.error().is<DatabaseError>());
    EXPECT_EQ(text.error().message(), std::string("database operation failed: ") + error);
  }
}

}  // namespace
}  // namespace veltrane::storage
