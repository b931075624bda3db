// A catalog replaced by a list that differs from the stored rows in a few places: the rows that
// did not change stay where they are, and the file reads exactly as one given the list fresh,
// whatever the change, the order of the list or the state of the stored cells.

#include "storage/row_merge.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "storage/catalog_tables.hpp"
#include "storage/climate_catalog.hpp"
#include "storage/station_catalog.hpp"
#include "support/kill_at_clock.hpp"
#include "support/test_cache.hpp"

namespace veltrane::storage {
namespace {

using test_support::TestCache;

// The stamp of the first list in each test; the list that follows it is stamped kLater.
const text::Instant kNow =
    text::Instant(std::chrono::sys_days{std::chrono::year{2025} / std::chrono::June / 15});
// Differs from kNow so that a refresh which left the old stamp in the metadata would not match a
// fresh file stamped kLater.
const text::Instant kLater = kNow + std::chrono::hours(1);

// A catalog large enough that a few changes are a small share of it.
constexpr int kStations = 200;

// Station numbers rise with i below 200: 0 gives 01AB000, 99 gives 01AB099, 100 gives 02AB000. The
// remainders spread the flags and absent values, and the changes below rely on them: contributor
// is absent at multiples of 3, drainage_area_gross at multiples of 4, and real_time is true at
// even i.
StationRecord numbered_station(int i) {
  char number[16];
  std::snprintf(number, sizeof number, "%02dAB%03d", 1 + i / 100, i % 100);
  StationRecord r;
  r.station_number = number;
  r.name = "Creek " + std::to_string(i);
  r.province = i % 2 ? "ON" : "QC";
  r.status = i % 5 ? "Active" : "Discontinued";
  if (i % 3) r.contributor = "Survey";
  r.real_time = i % 2 == 0;
  r.rhbn = i % 7 == 0;
  if (i % 4) r.drainage_area_gross = 10.5 + i;
  r.longitude = -75.0 - i / 1000.0;
  r.latitude = 45.0 + i / 3000.0;
  return r;
}

// Calls make with 0 to kStations - 1 and collects the results in that order. The element type
// comes from make(0) inside decltype, which is not executed.
template <class Make>
auto numbered(Make make) {
  std::vector<decltype(make(0))> records;
  for (int i = 0; i < kStations; ++i)
    records.push_back(make(i));
  return records;
}

std::vector<StationRecord> numbered_stations() {
  return numbered(numbered_station);
}

// Every cell at full precision, and its storage class.
const char* const kStationRows =
    "SELECT quote(station_number), quote(name), quote(province), quote(status), "
    "quote(contributor), quote(vertical_datum), quote(real_time), quote(rhbn), "
    "quote(drainage_area_gross), quote(drainage_area_effective), quote(longitude), "
    "quote(latitude) FROM stations ORDER BY station_number";
// The schema is part of the comparison, so a table or index that a refresh left behind would make
// the two files differ.
const char* const kObjects = "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name";

// Joins the schema, the catalog rows, the metadata and SQLite's integrity check into one list of
// lines, so that a single equality covers them. The caller passes the row query, which needs an
// ORDER BY: the physical order of rows may differ between a merged and a fresh file.
std::vector<std::string> file_contents(const TestCache& cache, const char* rows) {
  std::vector<std::string> all = cache.rows(kObjects);
  for (const char* sql : {rows, "SELECT * FROM metadata ORDER BY key", "PRAGMA integrity_check"}) {
    const auto some = cache.rows(sql);
    all.insert(all.end(), some.begin(), some.end());
  }
  return all;
}

// The change edits the list given second, while the damage edits the cells stored from the first
// list. Damage does nothing by default, so an entry may leave it out.
struct StationChange {
  const char* what;
  std::function<void(std::vector<StationRecord>&)> change;
  std::function<void(const TestCache&)> damage = [](const TestCache&) {};
};

const std::vector<StationChange> kStationChanges = {
    {"nothing", [](auto&) {}},
    {"a name", [](auto& r) { r[17].name = "Renamed Creek"; }},
    {"a contributor gone and one come",
     [](auto& r) {
       // Station 1 has a contributor and station 3 has none, so one value goes and one comes.
       r[1].contributor.reset();
       r[3].contributor = "Province";
     }},
    {"the flags",
     [](auto& r) {
       r[20].real_time = !r[20].real_time;
       r[21].rhbn = !r[21].rhbn;
     }},
    {"the numbers",
     [](auto& r) {
       // Station 30 has a gross area to lose and station 32 has none yet. The effective area is
       // absent from all numbered stations, so station 33 gains one.
       r[30].drainage_area_gross.reset();
       r[32].drainage_area_gross = 1.0;
       r[33].drainage_area_effective = 2.25;
       r[34].longitude = -80.125;
       r[35].latitude = 50.0000001;
     }},
    {"rows gone at the start, the middle and the end",
     [](auto& r) {
       // Erases from the back to the front, so that the earlier erasures do not shift the
       // positions of the later ones. 197 rows remain.
       r.erase(r.end() - 1);
       r.erase(r.begin() + 100);
       r.erase(r.begin());
     }},
    {"rows come at the start, the middle and the end",
     [](auto& r) {
       auto first = numbered_station(0);
       first.station_number = "00AA000";
       auto middle = numbered_station(1);
       middle.station_number = "01AB050X";
       auto last = numbered_station(2);
       last.station_number = "99ZZ999";
       // The positions in the list disagree with the number order on purpose: 00AA000 sorts first
       // but goes in at 7, 01AB050X sorts after 01AB050 but goes to the end, and 99ZZ999 sorts
       // last but comes first.
       r.insert(r.begin() + 7, first);
       r.push_back(middle);
       r.insert(r.begin(), last);
     }},
    {"the list in another order",
     [](auto& r) {
       std::swap(r.front(), r.back());
       std::swap(r[10], r[150]);
       // After the swap, position 10 holds station 150, so the renamed row is 02AB050.
       r[10].name = "Moved and renamed";
     }},
    {"most rows",
     [](auto& r) {
       // Changes 100 of the 200 rows, a large share of the table instead of a few cells.
       for (std::size_t i = 0; i < r.size(); i += 2)
         r[i].status = "Changed";
     }},
    {"a stored flag of another integer", [](auto&) {},
     [](const TestCache& c) {
       // Both stations have an even index and so are real-time, and 5 counts as true as well. A
       // comparison of flags as booleans would miss the difference; quote() in the row query shows
       // it.
       c.exec("UPDATE stations SET real_time = 5 WHERE station_number IN ('01AB000', '01AB002')");
     }},
    {"a stored name of another class", [](auto&) {},
     [](const TestCache& c) {
       // The bytes stay the same and only the storage class changes, which quote() shows as X'...'
       // instead of a quoted text.
       c.exec("UPDATE stations SET name = CAST(name AS BLOB) WHERE station_number = '01AB004'");
     }},
    {"a stored number as text", [](auto&) {},
     [](const TestCache& c) {
       // SQLite cannot turn 'north' into a number, so the cell keeps it as text despite the
       // column's numeric use.
       c.exec("UPDATE stations SET latitude = 'north' WHERE station_number = '01AB008'");
     }},
};

// Builds two files for each change. One gets the original list, the damage and then the changed
// list; the other gets the changed list alone. Both end with the stamp kLater, so their whole
// contents have to agree.
TEST(RowMerge, AChangedStationListReadsAsTheSameListGivenFresh) {
  for (const StationChange& c : kStationChanges) {
    SCOPED_TRACE(c.what);
    auto next = numbered_stations();
    c.change(next);
    TestCache refreshed;
    ASSERT_TRUE(replace_station_catalog(refreshed.path(), numbered_stations(), kNow));
    c.damage(refreshed);
    const auto replaced = replace_station_catalog(refreshed.path(), next, kLater);
    ASSERT_TRUE(replaced) << replaced.error().message();
    EXPECT_EQ(replaced->station_count, next.size());

    const TestCache fresh;
    ASSERT_TRUE(replace_station_catalog(fresh.path(), next, kLater));
    EXPECT_EQ(file_contents(refreshed, kStationRows), file_contents(fresh, kStationRows));
  }
}

// What shows that a refresh wrote only what changed: the others keep their place in the table.
TEST(RowMerge, AFewChangesLeaveTheOtherStoredRowsWhereTheyAre) {
  // The rowid identifies a row's place in the table. Deleting the rows and inserting them again in
  // the new list's order would number them differently, while an update in place keeps it.
  const char* const places = "SELECT station_number, rowid FROM stations ORDER BY station_number";
  TestCache cache;
  ASSERT_TRUE(replace_station_catalog(cache.path(), numbered_stations(), kNow));
  auto before = cache.rows(places);
  auto next = numbered_stations();
  std::swap(next.front(), next.back());  // a list in another order places a refill's rows anew
  next[50].name = "Renamed Creek";
  next.erase(next.begin() + 60);
  ASSERT_TRUE(replace_station_catalog(cache.path(), next, kLater));
  // Position 60 means the same station in both lists: before is sorted by number, numbers rise
  // with the index, and the swap above touched only the two ends. The renamed row 50 is still
  // expected at its old rowid.
  before.erase(before.begin() + 60);
  EXPECT_EQ(cache.rows(places), before);
}

TEST(RowMerge, AFailedMergeKeepsTheOldRowsAndStamp) {
  struct Case {
    const char* what;
    std::function<void(std::vector<StationRecord>&)> change;
    std::string message;
  };
  // SQLite stores a NaN as NULL, which is why the NaN coordinate fails on the NOT NULL constraint.
  const Case cases[] = {
      {"a NaN coordinate",
       [](auto& r) { r[40].latitude = std::numeric_limits<double>::quiet_NaN(); },
       "NOT NULL constraint failed: stations.latitude"},
      {"a station given twice", [](auto& r) { r.push_back(r[40]); },
       "UNIQUE constraint failed: stations.station_number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestCache cache;
    ASSERT_TRUE(replace_station_catalog(cache.path(), numbered_stations(), kNow));
    const auto before = file_contents(cache, kStationRows);
    auto next = numbered_stations();
    // A valid change beside the failing one, so that the test also shows the good part of the
    // merge being undone.
    next[5].name = "Renamed Creek";
    c.change(next);
    const auto replaced = replace_station_catalog(cache.path(), next, kLater);
    ASSERT_FALSE(replaced);
    EXPECT_TRUE(replaced.error().is<DatabaseError>());
    EXPECT_EQ(replaced.error().message(), "database operation failed: " + c.message);
    EXPECT_EQ(file_contents(cache, kStationRows), before);
  }
}

// Stops a merge after its changes are applied but before anything in the callback finishes the
// refill, then expects the file to read as it did before.
TEST(RowMerge, AKillBeforeTheCommitLeavesTheOldRows) {
  TestCache cache;
  ASSERT_TRUE(replace_station_catalog(cache.path(), numbered_stations(), kNow));
  const auto before = file_contents(cache, kStationRows);
  auto next = numbered_stations();
  next[5].name = "Renamed Creek";
  next.pop_back();
  ASSERT_TRUE(test_support::killed_where_reached([&](const std::function<void()>& reached) {
    auto connection = connect_cache(cache.path());
    if (!connection) return;
    auto refill = TableRefill::open(*connection);
    if (!refill) return;
    auto merge = RowMerge<StationRecord>::plan(*connection, next);
    // Two changes are expected, the renamed row and the removed last one. On an empty plan,
    // another count or a failure, the callback returns without calling reached().
    if (!merge || !*merge || (*merge)->changes() != 2 || !(*merge)->apply(*connection)) return;
    reached();
  }));
  EXPECT_EQ(file_contents(cache, kStationRows), before);
}

// Even stations have no WMO identifier and no coordinates, and every fourth one, starting with 0,
// has a link. The link copies climate_identifier, so that field has to be set first.
ClimateStationRecord numbered_climate_station(int i) {
  ClimateStationRecord r;
  r.stn_id = 1000 + i;
  r.climate_identifier = std::to_string(7000000 + i);
  if (i % 2) r.wmo_identifier = std::to_string(71000 + i);
  r.name = "Climate " + std::to_string(i);
  r.province_code = "ON";
  r.elevation = 100.5 + i;
  r.has_hourly_data = i % 3 == 0;
  if (i % 2) r.longitude = -75.0 - i / 100.0;
  if (i % 2) r.latitude = 45.0;
  if (i % 4 == 0) r.swob_link = SwobLink{SwobLinkKind::climate, *r.climate_identifier};
  return r;
}

std::vector<ClimateStationRecord> numbered_climate_stations() {
  return numbered(numbered_climate_station);
}

TEST(RowMerge, AChangedClimateListReadsAsTheSameListGivenFresh) {
  // The LEFT JOIN keeps stations without a link, with nulls in the link columns. A link that a
  // refresh failed to remove, add or change therefore shows in the station's line.
  const std::string climate_rows =
      "SELECT c.*, typeof(c.elevation), l.identifier_kind, l.identifier_value FROM "
      "climate_stations c LEFT JOIN climate_swob_links l USING (stn_id) ORDER BY c.stn_id";
  struct Case {
    const char* what;
    std::function<void(std::vector<ClimateStationRecord>&)> change;
  };
  const Case cases[] = {
      {"nothing", [](auto&) {}},
      {"a link gone, one come and one changed",
       [](auto& r) {
         // Stations 0 and 4 start with a link and station 1 without, so the three lines cover
         // removal, insertion and change.
         r[0].swob_link.reset();
         r[1].swob_link = SwobLink{SwobLinkKind::wmo, "71001"};
         r[4].swob_link = SwobLink{SwobLinkKind::tc, "XYZ"};
       }},
      {"fields and rows",
       [](auto& r) {
         r[8].has_hourly_data.reset();
         r[9].has_normals_data = false;
         r[10].elevation.reset();
         r[11].name.reset();
         // Comes after the edits by position, which it would otherwise be able to shift. The
         // station appended next has stn_id 1201, beyond the last original one, 1199.
         r.erase(r.begin() + 12);
         r.push_back(numbered_climate_station(kStations + 1));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto next = numbered_climate_stations();
    c.change(next);
    TestCache refreshed;
    ASSERT_TRUE(replace_climate_catalog(refreshed.path(), numbered_climate_stations(), kNow));
    // The replacement under test: it meets the rows of the first list, while the same call on the
    // fresh cache below starts from nothing.
    const auto replaced = replace_climate_catalog(refreshed.path(), next, kLater);
    ASSERT_TRUE(replaced) << replaced.error().message();
    const TestCache fresh;
    ASSERT_TRUE(replace_climate_catalog(fresh.path(), next, kLater));
    EXPECT_EQ(file_contents(refreshed, climate_rows.c_str()),
              file_contents(fresh, climate_rows.c_str()));
  }
}

}  // namespace
}  // namespace veltrane::storage
