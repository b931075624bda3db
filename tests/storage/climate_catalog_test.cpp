// The climate catalog store on a real cache file: the filters with the activity cutoff, the links,
// the lookups and coverage, and the replacement's all-or-nothing rule.

#include "storage/climate_catalog.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>
#include <vector>

#include "support/catalog_queries.hpp"
#include "support/station_list.hpp"
#include "support/test_cache.hpp"

namespace veltrane::storage {
namespace {

using namespace std::chrono;
using test_support::listed_climate_stations;
using test_support::TestCache;

// The activity cutoff at this instant is 2024-06-15.
const text::Instant kNow = text::Instant(sys_days{year{2025} / June / 15} + hours(23));

// Sets just the id and the name. The other fields keep their defaults, so each record below states
// what its tests rely on.
ClimateStationRecord climate(std::int64_t stn_id, std::string name) {
  ClimateStationRecord r;
  r.stn_id = stn_id;
  r.name = std::move(name);
  return r;
}

// The records stand in ascending stn_id order, -7 first, because ReadsStationsBackWithTheirLinks
// compares them with the listing by position and takes stored[1] as station 100. Most values sit
// on the edge of some filter, so changing one can alter the expected lists of several tests.
std::vector<ClimateStationRecord> catalog() {
  ClimateStationRecord ottawa = climate(100, "OTTAWA CDA");
  ottawa.climate_identifier = "6105976";
  ottawa.wmo_identifier = "71063";
  ottawa.tc_identifier = "XOA";
  ottawa.province_code = "ON";
  ottawa.last_date = "2025-06-15";
  ottawa.daily_first_date = "1889-11-01";
  ottawa.daily_last_date = "2025-06-14";
  ottawa.has_hourly_data = false;
  ottawa.longitude = -75.72;
  ottawa.latitude = 45.38;
  ottawa.swob_link = SwobLink{SwobLinkKind::climate, "6105976"};

  ClimateStationRecord montreal = climate(200, "Montréal Intl");
  montreal.climate_identifier = "702S006";
  montreal.province_code = "QC";
  montreal.last_date = "2024-06-15";  // exactly 365 days back
  // The flag is set with no hourly dates, while station 300 has hourly dates with the flag off.
  // Together they show that either one is enough for the hourly filter.
  montreal.has_hourly_data = true;
  montreal.longitude = -73.75;
  montreal.latitude = 45.47;

  ClimateStationRecord old = climate(300, "Old Station");
  old.province_code = "ON";
  old.last_date = "2024-06-14";  // 366 days back
  old.hourly_first_date = "1990-01-01";
  old.hourly_last_date = "2001-12-31";
  old.has_hourly_data = false;
  // This point is the north-west corner of the box [-80, 45, -73.75, 50]. Station 200 lies on its
  // east edge and station 500 on its south edge, so the four edges are all tested as inside.
  old.longitude = -80.0;
  old.latitude = 50.0;
  old.swob_link = SwobLink{SwobLinkKind::wmo, "071"};

  ClimateStationRecord nowhere = climate(400, "Nowhere");
  nowhere.last_date = "2025-06-15T00:00:00";
  // A first date with no last date: enough for the daily data filter, but not for a period of
  // record in the coverage.
  nowhere.daily_first_date = "2020-01-01";

  ClimateStationRecord short_date = climate(500, std::string());
  // The name is absent here and not merely empty, so reading the record back must keep the two
  // apart.
  short_date.name.reset();
  short_date.tc_identifier = "YOW";
  short_date.province_code = "on";
  // Compared as plain text, "2025-6-15" sorts after the cutoff "2024-06-15" and would pass as
  // active. The expected list leaves station 500 out, so a date without two-digit months must not
  // count.
  short_date.last_date = "2025-6-15";
  short_date.longitude = -75.0;
  short_date.latitude = 45.0;

  ClimateStationRecord negative = climate(-7, "Négatif");
  return {negative, ottawa, montreal, old, nowhere, short_date};
}

ClimateStationQuery query(std::string_view json) {
  return test_support::page_query<ClimateStationQuery>(json);
}

std::vector<std::int64_t> ids(const std::vector<ClimateStationRecord>& records) {
  std::vector<std::int64_t> out;
  for (const auto& r : records)
    out.push_back(r.stn_id);
  return out;
}

class ClimateCatalogTest : public ::testing::Test {
 protected:
  // Runs before each test, on that test's own cache. The odd link must go in after the
  // replacement, which empties the links table. Station 500 is then expected to read as having no
  // link: it is missing from the recent filter and equals its record in catalog().
  void SetUp() override {
    auto replaced = replace_climate_catalog(cache_.path(), catalog(), kNow);
    ASSERT_TRUE(replaced) << replaced.error().message();
    // A link whose kind is none of the three texts, as only a foreign writer could leave it.
    cache_.exec("INSERT INTO climate_swob_links VALUES (500, 'iata', 'YOW')");
  }

  std::vector<std::int64_t> list(const ClimateStationQuery& query, text::Instant now = kNow) {
    auto listed = listed_climate_stations(cache_.path(), query, now);
    if (!listed) {
      // The failure is recorded here because the empty list returned next is also the right answer
      // for some cases, which would otherwise pass on an error.
      ADD_FAILURE() << listed.error().message();
      return {};
    }
    return ids(*listed);
  }

  TestCache cache_;
};

TEST_F(ClimateCatalogTest, AppliesEveryFilterInStnIdOrder) {
  struct Case {
    const char* label;
    ClimateStationQuery query;
    std::vector<std::int64_t> expected;
  };
  // JSON has no NaN, so the box that needs one is built by box_query and not from text.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<std::int64_t> all = {-7, 100, 200, 300, 400, 500};
  // Filters combine with AND: of the linked stations 100 and 300 just 300 has hourly data, so
  // "recent and hourly" gives {300}. Provinces match by exact case, which keeps station 500 with
  // "on" out of "ON", while the search ignores case, accented letters included, and the spaces
  // around the text. An empty province list filters nothing, but a limit of 0 gives nothing. A box
  // is west, south, east, north; with west beyond east it matches nothing and does not wrap round.
  const Case cases[] = {
      {"no filter", query("{}"), all},
      {"digits of a STN_ID", query(R"({"search":"40"})"), {400}},
      {"a minus sign", query(R"({"search":"-7"})"), {-7}},
      {"a climate identifier in small letters", query(R"({"search":"702s"})"), {200}},
      {"digits inside a climate identifier", query(R"({"search":"5976"})"), {100}},
      {"a WMO identifier", query(R"({"search":"7106"})"), {100}},
      {"a TC identifier", query(R"({"search":"yow"})"), {500}},
      {"an accented capital", query(R"({"search":" MONTRÉAL "})"), {200}},
      {"the province is not searched", query(R"({"search":"qc"})"), {}},
      {"provinces exactly", query(R"({"provinces":["ON"]})"), {100, 300}},
      {"empty provinces", query(R"({"provinces":[]})"), all},
      {"active: today, 365 days back, a longer date",
       query(R"({"activeOnly":true})"),
       {100, 200, 400}},
      {"daily data without a last date", query(R"({"hasDailyData":true})"), {100, 400}},
      {"hourly data by flag or by first date", query(R"({"hasHourlyData":true})"), {200, 300}},
      {"recent: valid links only", query(R"({"recentOnly":true})"), {100, 300}},
      {"box edges inside, no coordinates outside",
       query(R"({"bbox":[-80,45,-73.75,50]})"),
       {100, 200, 300, 500}},
      {"box with a NaN", test_support::box_query<ClimateStationQuery>(-180, nan, 180, 90), {}},
      {"inverted box", query(R"({"bbox":[-70,40,-80,50]})"), {}},
      {"limit", query(R"({"limit":3})"), {-7, 100, 200}},
      {"limit 0", query(R"({"limit":0})"), {}},
      {"active with a province and a box",
       query(R"({"provinces":["ON","QC"],"activeOnly":true,"bbox":[-76,45,-73,46]})"),
       {100, 200}},
      {"recent and hourly", query(R"({"hasHourlyData":true,"recentOnly":true})"), {300}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(list(c.query), c.expected) << c.label;
}

TEST_F(ClimateCatalogTest, DatesTheActivityCutoffFromTheClock) {
  // A day later the station last seen exactly 365 days back is 366 days back.
  EXPECT_EQ(list(query(R"({"activeOnly":true})"), kNow + hours(1)),
            (std::vector<std::int64_t>{100, 400}));
}

TEST_F(ClimateCatalogTest, ReadsStationsBackWithTheirLinks) {
  const auto stored = catalog();
  auto listed = listed_climate_stations(cache_.path(), ClimateStationQuery{}, kNow);
  ASSERT_TRUE(listed);
  ASSERT_EQ(listed->size(), stored.size());
  for (std::size_t i = 0; i < stored.size(); ++i)
    EXPECT_EQ((*listed)[i], stored[i]) << stored[i].stn_id;

  auto one = get_climate_station(cache_.path(), 100);
  ASSERT_TRUE(one);
  ASSERT_TRUE(*one);
  EXPECT_EQ(**one, stored[1]);
  // An unknown id is a success that holds no station, so the result and the optional inside it are
  // checked separately.
  auto none = get_climate_station(cache_.path(), 0);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

TEST_F(ClimateCatalogTest, LooksStationsUpByIdInTheGivenOrder) {
  // The answer follows the request and not the table: the repeated 300 comes back twice, and the
  // unknown 1 is left out without an error or a gap.
  const std::vector<std::int64_t> wanted = {300, 1, 100, 300};
  auto found = get_climate_stations_by_id(cache_.path(), wanted);
  ASSERT_TRUE(found);
  EXPECT_EQ(ids(*found), (std::vector<std::int64_t>{300, 100, 300}));
}

TEST_F(ClimateCatalogTest, GivesPeriodsOfRecordOnlyWithBothDates) {
  struct Case {
    std::int64_t stn_id;
    // Empty means the station is unknown, as for id 0. Station 400 exists, so it has a coverage
    // whose two periods are both empty.
    std::optional<ClimateStationCoverage> expected;
  };
  const Case cases[] = {
      {100,
       ClimateStationCoverage{100, "6105976", DateSpan{"1889-11-01", "2025-06-14"}, std::nullopt}},
      {300, ClimateStationCoverage{300, std::nullopt, std::nullopt,
                                   DateSpan{"1990-01-01", "2001-12-31"}}},
      {400, ClimateStationCoverage{400, std::nullopt, std::nullopt, std::nullopt}},
      {0, std::nullopt},
  };
  for (const auto& c : cases) {
    auto coverage = climate_station_coverage_cached(cache_.path(), c.stn_id);
    ASSERT_TRUE(coverage) << coverage.error().message();
    EXPECT_EQ(*coverage, c.expected) << c.stn_id;
  }
}

TEST_F(ClimateCatalogTest, AFailedReplacementKeepsStationsLinksAndStamp) {
  const auto stations = cache_.rows("SELECT * FROM climate_stations ORDER BY stn_id");
  const auto links = cache_.rows("SELECT * FROM climate_swob_links ORDER BY stn_id");
  const auto stamp = cache_.rows("SELECT * FROM metadata");

  // The third record repeats stn_id 1, which the database refuses. As the first one carries a link
  // and the repeat comes last, a replacement not held in one transaction could leave new stations
  // or a new link behind.
  ClimateStationRecord linked = climate(1, "One");
  linked.swob_link = SwobLink{SwobLinkKind::tc, "YOW"};
  const std::vector<ClimateStationRecord> duplicate = {linked, climate(2, "Two"),
                                                       climate(1, "Again")};
  // The time differs from the one used in SetUp, so a stamp written despite the failure would show
  // in the metadata comparison.
  auto replaced = replace_climate_catalog(cache_.path(), duplicate, kNow + hours(1));
  ASSERT_FALSE(replaced);
  EXPECT_TRUE(replaced.error().is<DatabaseError>());
  EXPECT_EQ(cache_.rows("SELECT * FROM climate_stations ORDER BY stn_id"), stations);
  EXPECT_EQ(cache_.rows("SELECT * FROM climate_swob_links ORDER BY stn_id"), links);
  EXPECT_EQ(cache_.rows("SELECT * FROM metadata"), stamp);
}

TEST_F(ClimateCatalogTest, AnEmptyReplacementEmptiesBothTablesAndStampsTheCatalog) {
  const auto at = kNow + days(8);
  auto replaced = replace_climate_catalog(cache_.path(), std::vector<ClimateStationRecord>{}, at);
  ASSERT_TRUE(replaced);
  // An empty catalogue still counts as synchronised: it has a count of 0 but a time and a source.
  // The time is kNow plus eight days, 2025-06-23 at 23:00.
  const CatalogStatus expected{0, "2025-06-23T23:00:00+00:00", "ECCC GeoMet climate-stations",
                               false};
  EXPECT_EQ(*replaced, expected);
  EXPECT_EQ(cache_.rows("SELECT COUNT(*) FROM climate_stations"), std::vector<std::string>{"0"});
  EXPECT_EQ(cache_.rows("SELECT COUNT(*) FROM climate_swob_links"), std::vector<std::string>{"0"});
  // 604800 seconds is exactly seven days, and at that age the last field of the status turns true.
  auto status = climate_catalog_status_cached(cache_.path(), at + seconds(604800));
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, (CatalogStatus{0, expected.last_updated, expected.source, true}));
}

TEST_F(ClimateCatalogTest, ReportsTheCountAndStamp) {
  // One second short of seven days, so the last field is still false. With the test above, this
  // fixes the limit to the second.
  auto status = climate_catalog_status_cached(cache_.path(), kNow + seconds(604799));
  ASSERT_TRUE(status);
  EXPECT_EQ(*status,
            (CatalogStatus{6, "2025-06-15T23:00:00+00:00", "ECCC GeoMet climate-stations", false}));
}

}  // namespace
}  // namespace veltrane::storage
