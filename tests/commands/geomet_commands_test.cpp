// The GeoMet commands end to end: the fake upstream, an injected clock and a real cache database.

#include "commands/geomet_commands.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <string>
#include <vector>

#include "app/command_table.hpp"
#include "app/dispatcher.hpp"
#include "app/task_pool.hpp"
#include "fake-upstream/fake_upstream.hpp"
#include "fake-upstream/generated_catalogs.hpp"
#include "platform/json/reader.hpp"
#include "storage/climate_catalog.hpp"
#include "storage/station_catalog.hpp"
#include "support/fake_services.hpp"
#include "support/patience.hpp"
#include "support/station_list.hpp"
#include "support/test_cache.hpp"

namespace veltrane::commands {
namespace {

using fake::Fault;
using fake::FaultKind;
using test_support::instant;

// 10:15:30.1234567 UTC, so that windows show their nine fraction digits.
constexpr std::string_view kNow = "2025-03-05T10:15:30.1234567Z";

// The schema as SQLite stores it, which a replacement leaves as a fresh cache has it.
const std::string kSchemaSql =
    "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name";

// Joins the fake upstream, a cache database and a constant clock. A test gets an AppState from
// state(), runs a command, then reads the requests from upstream_ and the stored rows from cache_.
// Each call of state() builds a new AppState on the same upstream and cache path, so what a later
// call finds has been through the database.
class GeometCommandsTest : public ::testing::Test {
 protected:
  GeometCommandsTest() {
    EXPECT_TRUE(upstream_.geomet().load_folder(fake::default_geomet_fixtures()));
  }

  // A test passes a later `now` for a second refresh, so that a rewritten timestamp can be told
  // from one that was kept.
  AppState state(std::string_view now = kNow) const {
    return test_support::fake_state(upstream_, cache_.path(), instant(now));
  }
  // Gives the address of a first page. Tests compare it as text, so the order of the query
  // parameters counts.
  std::string url(const std::string& collection, const std::string& query) const {
    return upstream_.geomet_url() + "/" + collection + "/items?f=json&limit=10000&" + query;
  }
  // Both ends of the interval are plain days, joined by a percent-encoded slash.
  std::string daily_url(const std::string& station, const std::string& from,
                        const std::string& to) const {
    return url("hydrometric-daily-mean",
               "STATION_NUMBER=" + station + "&datetime=" + from + "%2F" + to + "&sortby=DATE");
  }
  // The window starts at the time of day in kNow, written with nine fraction digits and an encoded
  // +00:00, and is open at its end (".."). It therefore fits only a state built with the default
  // clock.
  std::string realtime_url(const std::string& station, const std::string& start_day) const {
    return url("hydrometric-realtime",
               "STATION_NUMBER=" + station + "&datetime=" + start_day +
                   "T10%3A15%3A30.123456700%2B00%3A00%2F..&sortby=DATETIME");
  }

  std::vector<std::string> cached_station_numbers() const {
    std::vector<std::string> numbers;
    auto stations = test_support::listed_stations(cache_.path(), {});
    // An ASSERT cannot be used in a function that returns a value, so the failure is recorded and
    // an empty list goes back.
    if (!stations) {
      ADD_FAILURE() << stations.error().message();
      return numbers;
    }
    for (const auto& station : *stations)
      numbers.push_back(station.station_number);
    return numbers;
  }
  // Includes updated_at, so a refresh that wrote the same value again at a later instant would
  // still show as a change.
  std::vector<std::string> stamps() const {
    return cache_.rows("SELECT key, value, updated_at FROM metadata ORDER BY key");
  }
  std::vector<std::string> schema() const { return cache_.rows(kSchemaSql); }
  // The LEFT JOIN keeps a station without a link, which then ends in NULL|NULL; an inner join
  // would hide it.
  std::vector<std::string> climate_rows() const {
    return cache_.rows(
        "SELECT s.stn_id, s.name, l.identifier_kind, l.identifier_value FROM climate_stations s "
        "LEFT JOIN climate_swob_links l ON l.stn_id = s.stn_id ORDER BY s.stn_id");
  }

  fake::FakeUpstream upstream_;
  test_support::TestCache cache_;
};

TEST_F(GeometCommandsTest, HourlyPreviewAsksForTheLastDays) {
  struct Case {
    std::optional<std::int64_t> days;
    std::string start_day;
  };
  // No number means 2 days back from 5 March. Numbers below 1 count as 1, giving 4 March, and
  // numbers above 30 count as 30: 45 gives 3 February, the same as 30 itself.
  const Case cases[] = {
      {std::nullopt, "2025-03-03"}, {0, "2025-03-04"},  {-5, "2025-03-04"}, {1, "2025-03-04"},
      {45, "2025-02-03"},           {30, "2025-02-03"},
  };
  for (const Case& c : cases) {
    // The upstream is shared by all the cases, so the list is emptied for the comparison to see
    // just this case's request.
    upstream_.clear_requests();
    const auto preview = station_preview(state(), "01AA001", c.days, std::nullopt);
    ASSERT_TRUE(preview) << preview.error().message();
    EXPECT_EQ(upstream_.request_urls(),
              std::vector<std::string>{realtime_url("01AA001", c.start_day)})
        << c.days.value_or(999);
  }
}

TEST_F(GeometCommandsTest, HourlyPreviewRepliesEveryRealtimePoint) {
  const auto preview = station_preview(state(), "01AA001", std::nullopt, PreviewResolution::hourly);
  ASSERT_TRUE(preview) << preview.error().message();
  EXPECT_EQ(preview->station_number, "01AA001");
  ASSERT_EQ(preview->points.size(), 2u);
  EXPECT_EQ(preview->points[0].timestamp, "2025-03-04T12:00:00Z");
  EXPECT_EQ(preview->points[0].source, "ECCC GeoMet real-time");
  // The seven fraction digits of kNow are padded to nine, and the Z becomes +00:00.
  EXPECT_EQ(preview->retrieved_at, "2025-03-05T10:15:30.123456700+00:00");
}

TEST_F(GeometCommandsTest, DailyPreviewAsksForTheDaysUpToToday) {
  struct Case {
    std::optional<std::int64_t> days;
    std::string from;
  };
  // No number means 14 days, which leads from 5 March to 19 February. The lower bound is 1 day, as
  // for the hourly preview, but the upper one is 90: 45 passes unchanged to 19 January, while 400
  // is cut to 5 December, the same as 90.
  const Case cases[] = {
      {std::nullopt, "2025-02-19"}, {0, "2025-03-04"},   {-5, "2025-03-04"},
      {45, "2025-01-19"},           {400, "2024-12-05"}, {90, "2024-12-05"},
  };
  for (const Case& c : cases) {
    upstream_.clear_requests();
    const auto preview = station_preview(state(), "01AA001", c.days, PreviewResolution::daily);
    ASSERT_TRUE(preview) << preview.error().message();
    EXPECT_EQ(upstream_.request_urls(),
              std::vector<std::string>{daily_url("01AA001", c.from, "2025-03-05")})
        << c.days.value_or(999);
  }
}

TEST_F(GeometCommandsTest, DailyPreviewUsesTheDailyMeansWhenThereAreAny) {
  const auto preview = station_preview(state(), "01AA001", std::nullopt, PreviewResolution::daily);
  ASSERT_TRUE(preview) << preview.error().message();
  std::vector<std::string> times;
  for (const auto& point : preview->points)
    times.push_back(point.timestamp);
  EXPECT_EQ(times, (std::vector<std::string>{"2025-02-20T00:00:00Z", "2025-02-21T00:00:00Z",
                                             "2025-02-22T00:00:00Z", "2025-03-04T00:00:00Z"}));
  // One request shows that the real-time collection is left alone when daily means exist.
  EXPECT_EQ(upstream_.requests().size(), 1u);
}

TEST_F(GeometCommandsTest, DailyPreviewFallsBackToDailyMeansOfRealtimeData) {
  const auto preview = station_preview(state(), "02BB002", std::nullopt, PreviewResolution::daily);
  ASSERT_TRUE(preview) << preview.error().message();
  // The daily means are asked for first. The fallback covers the same 14 days, but its window
  // starts at the current time of day and not at midnight.
  EXPECT_EQ(upstream_.request_urls(),
            (std::vector<std::string>{daily_url("02BB002", "2025-02-19", "2025-03-05"),
                                      realtime_url("02BB002", "2025-02-19")}));
  // A computed mean is stamped at noon of its local day, in both time fields, carries no symbols
  // and is marked provisional. The expected numbers, such as 1.625, are exact in binary, so they
  // can be compared for equality.
  const auto mean = [](std::string day, std::optional<double> level,
                       std::optional<double> discharge) {
    return HydroPoint{
        day + "T12:00:00Z", day + "T12:00:00", level, discharge,
        std::nullopt,       std::nullopt,      true,  "ECCC GeoMet real-time (daily mean)"};
  };
  // By local date: two points of the 3rd (one of them after midnight UTC), one usable of the 4th,
  // none usable of the 5th.
  EXPECT_EQ(preview->points,
            (std::vector<HydroPoint>{mean("2025-02-20", 1.0, 8.0), mean("2025-03-03", 1.625, 11.0),
                                     mean("2025-03-04", 2.0, std::nullopt)}));
}

TEST_F(GeometCommandsTest, APreviewWithoutDataIsEmpty) {
  // This clock has no fraction of a second, and the reply's retrieved_at then shows none. Both
  // requests, daily and real-time, are still made before the preview is found to be empty.
  const auto preview =
      station_preview(state("2025-03-01T10:00:00Z"), "99ZZ999", 3, PreviewResolution::daily);
  ASSERT_TRUE(preview) << preview.error().message();
  EXPECT_TRUE(preview->points.empty());
  EXPECT_EQ(preview->retrieved_at, "2025-03-01T10:00:00+00:00");
  EXPECT_EQ(upstream_.requests().size(), 2u);
}

TEST_F(GeometCommandsTest, AStationNumberIsCheckedTrimmedAndSentAsGiven) {
  // U+3000 is the ideographic space, so the check for blank input has to trim Unicode white space
  // and not just ASCII. It comes before any request.
  const auto blank = station_preview(state(), " \t\u3000", std::nullopt, std::nullopt);
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message(), "invalid input: station number must not be empty");
  EXPECT_TRUE(upstream_.requests().empty());

  // Trimming serves the check alone. The number goes out with its spaces, encoded as "+", and
  // comes back in the reply just as it was given.
  const auto spaced = station_preview(state(), " 01AA001 ", 1, std::nullopt);
  ASSERT_TRUE(spaced) << spaced.error().message();
  EXPECT_EQ(spaced->station_number, " 01AA001 ");
  EXPECT_NE(upstream_.requests()[0].target.find("STATION_NUMBER=+01AA001+&"), std::string::npos);
}

TEST_F(GeometCommandsTest, AFailedFallbackFailsTheDailyPreview) {
  // The fault covers the real-time path only, so the daily request still succeeds with nothing to
  // show and the error has to come from the fallback.
  upstream_.add_fault({.path_prefix = "/collections/hydrometric-realtime/", .status = 502});
  const auto preview = station_preview(state(), "02BB002", std::nullopt, PreviewResolution::daily);
  ASSERT_FALSE(preview);
  EXPECT_EQ(preview.error().message(),
            "network request failed: HTTP status server error (502 Bad Gateway) for url (" +
                realtime_url("02BB002", "2025-02-19") + ")");
}

TEST_F(GeometCommandsTest, TheStationCatalogIsReplacedWhole) {
  const auto status = refresh_station_catalog(state());
  ASSERT_TRUE(status) << status.error().message();
  EXPECT_EQ(*status,
            (CatalogStatus{4, "2025-03-05T10:15:30.123456700+00:00", "ECCC GeoMet", false}));
  EXPECT_EQ(cached_station_numbers(),
            (std::vector<std::string>{"01AA001", "02BB002", "05CC003", "08DD004"}));
  // The name is stored with its outer spaces, as the upstream sent it.
  EXPECT_EQ(cache_.rows("SELECT name FROM stations WHERE station_number = '05CC003'"),
            std::vector<std::string>{" GAMMA BROOK ABOVE THE FALLS "});

  // The new set shares just 01AA001 with the stored one. A merge would leave 02BB002, 05CC003 and
  // 08DD004 behind; a replacement leaves exactly the three new numbers.
  upstream_.geomet().set_features("hydrometric-stations", fake::generated_hydrometric_stations(3));
  const auto again = refresh_station_catalog(state("2025-03-06T00:00:00Z"));
  ASSERT_TRUE(again) << again.error().message();
  EXPECT_EQ(again->station_count, 3u);
  EXPECT_EQ(cached_station_numbers(), (std::vector<std::string>{"01AA000", "01AA001", "01AA002"}));
  // Compared with a newly made cache, so a table or index left over from the replacement would
  // show.
  EXPECT_EQ(schema(), test_support::TestCache().rows(kSchemaSql));
  EXPECT_EQ(cache_.rows("PRAGMA integrity_check"), std::vector<std::string>{"ok"});
}

TEST_F(GeometCommandsTest, AFailedStationRefreshKeepsTheCachedCatalog) {
  ASSERT_TRUE(refresh_station_catalog(state()));
  const auto numbers = cached_station_numbers();
  const auto stamped = stamps();
  const auto stored_schema = schema();
  const std::string collection = "hydrometric-stations";
  const std::string first = "/collections/" + collection + "/items?f=json&limit=10000";

  struct Case {
    std::string what;
    std::function<void()> arrange;
    std::string message;
    // Left at its defaults by most cases; the last two tighten a bound so that a small answer is
    // enough to cross it.
    ServiceBounds bounds{};
  };
  const Case cases[] = {
      {"a second page that fails",
       [&] {
         // The four fixture stations in pages of two make a second page at offset 2. `skip = 1`
         // lets the first page through, so the failure comes when half of the catalog has been
         // read.
         upstream_.geomet().set_page_size(collection, 2);
         upstream_.add_fault({.path_prefix = "/collections/", .status = 503, .skip = 1});
       },
       "network request failed: HTTP status server error (503 Service Unavailable) for url (" +
           upstream_.base_url() + first + "&offset=2)"},
      {"a page that links back to the first",
       [&] {
         // The second page names the first as its next, which without a check for repeated links
         // would keep the refresh going round.
         upstream_.set_answer(
             first + "&offset=2",
             {R"({"features":[],"links":[{"rel":"next","href":"{base})" + first + R"("}]})"});
         upstream_.geomet().set_page_size(collection, 2);
       },
       "data source returned an unexpected response: GeoMet pagination returned a repeated next "
       "link"},
      {"a body that is cut",
       [&] { upstream_.add_fault({.path_prefix = "/collections/", .kind = FaultKind::cut_body}); },
       "network request failed: request or response body error for url (" + upstream_.base_url() +
           first + ")"},
      {"no station at all", [&] { upstream_.geomet().set_features(collection, {}); },
       "data source returned an unexpected response: GeoMet returned no stations; the cached "
       "catalog was kept"},
      {"a station number given twice",
       [&] {
         // Three features with two distinct numbers. The answer itself is accepted, and the
         // failure comes from the table's UNIQUE constraint while rows are being written, so the
         // old catalog survives only if that write is undone.
         auto twice = fake::generated_hydrometric_stations(2);
         twice.push_back(twice.front());
         upstream_.geomet().set_features(collection, twice);
       },
       "database operation failed: UNIQUE constraint failed: stations.station_number"},
      {"an answer that trickles past the deadline",
       [&] { upstream_.add_fault({.path_prefix = "/collections/", .kind = FaultKind::trickle}); },
       "network request failed: the GeoMet answer did not end within 300 ms for url (" +
           upstream_.base_url() + first + ")",
       {.request_deadline = std::chrono::milliseconds(300)}},
      {"more stations than a catalog may hold",
       [&] {
         // A hundred stations in pages of ten pass the bound of 25 within the third page, well
         // before the end of the catalog.
         upstream_.geomet().set_features(collection, fake::generated_hydrometric_stations(100));
         upstream_.geomet().set_page_size(collection, 10);
       },
       "data source returned an unexpected response: GeoMet sent more than 25 stations for the "
       "hydrometric-stations catalog; no real catalog has that many, so the refresh was stopped "
       "and the cached catalog was kept",
       {.catalog_features = 25}},
  };
  for (const Case& c : cases) {
    // Puts back the features, the page size and the fault list that the case before may have
    // changed; `arrange` must come after these calls, or they would undo it.
    ASSERT_TRUE(upstream_.geomet().load_folder(fake::default_geomet_fixtures()));
    upstream_.geomet().set_page_size(collection, 10000);
    upstream_.clear_faults();
    c.arrange();
    // The instant is later than that of the stored catalog, so a failed refresh that still touched
    // the metadata would change stamps().
    AppState bounded = state("2025-03-07T00:00:00Z");
    bounded.services.bounds = c.bounds;
    const auto status = refresh_station_catalog(bounded);
    ASSERT_FALSE(status) << c.what;
    EXPECT_EQ(status.error().message(), c.message) << c.what;
    EXPECT_EQ(cached_station_numbers(), numbers) << c.what;
    EXPECT_EQ(stamps(), stamped) << c.what;
    EXPECT_EQ(schema(), stored_schema) << c.what;
  }
}

TEST_F(GeometCommandsTest, TheClimateCatalogIsReplacedWithItsSwobLinks) {
  const auto status = refresh_climate_catalog(state());
  ASSERT_TRUE(status) << status.error().message();
  EXPECT_EQ(*status, (CatalogStatus{4, "2025-03-05T10:15:30.123456700+00:00",
                                    "ECCC GeoMet climate-stations", false}));
  // The first three stations have one link each, of the kinds climate, wmo and tc. The fourth
  // matches no SWOB station and is kept without a link.
  EXPECT_EQ(climate_rows(), (std::vector<std::string>{
                                "101|ALPHA AIRPORT|climate|1012345", "102|BETA VILLAGE|wmo|071102",
                                "103|GAMMA POINT|tc|bbb", "104|DELTA RIDGE|NULL|NULL"}));
  // Reads the link back through the storage layer as well. Its value is text: as a number, 071102
  // would lose its leading zero.
  const auto station = storage::get_climate_station(cache_.path(), 102);
  // Two checks in one: the read itself succeeded, and it found a station.
  ASSERT_TRUE(station && *station);
  EXPECT_EQ((*station)->swob_link, (SwobLink{SwobLinkKind::wmo, "071102"}));
}

TEST_F(GeometCommandsTest, AFailedSwobReadStillReplacesTheClimateCatalogUnlinked) {
  // Stores the links first, so that the NULLs expected below show links being dropped and not
  // links that never existed.
  ASSERT_TRUE(refresh_climate_catalog(state()));
  // An error status, an HTML body, and a body cut on the second page. In the last case, pages of
  // two mean that some SWOB stations have been read when the failure comes; the catalog is still
  // stored without any link, not with a part of them.
  const Fault faults[] = {
      {.path_prefix = "/collections/swob-stations/", .status = 503},
      {.path_prefix = "/collections/swob-stations/", .kind = FaultKind::html},
      {.path_prefix = "/collections/swob-stations/", .kind = FaultKind::cut_body, .skip = 1},
  };
  for (const Fault& fault : faults) {
    upstream_.clear_faults();
    upstream_.geomet().set_page_size("swob-stations", 2);
    upstream_.add_fault(fault);
    const auto status = refresh_climate_catalog(state("2025-03-06T00:00:00Z"));
    ASSERT_TRUE(status) << status.error().message();
    EXPECT_EQ(*status, (CatalogStatus{4, "2025-03-06T00:00:00+00:00",
                                      "ECCC GeoMet climate-stations", false}));
    EXPECT_EQ(climate_rows(),
              (std::vector<std::string>{"101|ALPHA AIRPORT|NULL|NULL", "102|BETA VILLAGE|NULL|NULL",
                                        "103|GAMMA POINT|NULL|NULL", "104|DELTA RIDGE|NULL|NULL"}));
  }
}

TEST_F(GeometCommandsTest, AFailedClimateRefreshKeepsTheCachedCatalog) {
  ASSERT_TRUE(refresh_climate_catalog(state()));
  const auto rows = climate_rows();
  const auto stamped = stamps();
  const auto stored_schema = schema();
  const std::string collection = "climate-stations";
  struct Case {
    std::string what;
    std::function<void()> arrange;
    std::string message;
  };
  const Case cases[] = {
      {"a second page that fails",
       [&] {
         // Four stations in pages of three leave one for the second page, which is the one that
         // cannot be parsed.
         upstream_.geomet().set_page_size(collection, 3);
         upstream_.add_fault({.path_prefix = "/collections/climate-stations/",
                              .kind = FaultKind::bad_json,
                              .skip = 1});
       },
       "network request failed: error decoding response body"},
      {"no feature with a STN_ID",
       [&] {
         // The answer does hold a feature, but without a STN_ID it does not count as a station, so
         // the refresh ends as it does for an empty catalog.
         upstream_.geomet().set_features(
             collection, {*json::parse(R"({"type":"Feature","properties":{"STN_ID":null}})")});
       },
       "data source returned an unexpected response: GeoMet returned no stations; the cached "
       "catalog was kept"},
      {"a STN_ID given twice",
       [&] {
         const auto twice = *json::parse(R"({"type":"Feature","properties":{"STN_ID":"7"}})");
         upstream_.geomet().set_features(collection, {twice, twice});
       },
       "database operation failed: UNIQUE constraint failed: climate_stations.stn_id"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(upstream_.geomet().load_folder(fake::default_geomet_fixtures()));
    upstream_.geomet().set_page_size(collection, 10000);
    upstream_.clear_faults();
    // Emptied so that the last request looked at below belongs to this case.
    upstream_.clear_requests();
    c.arrange();
    const auto status = refresh_climate_catalog(state("2025-03-07T00:00:00Z"));
    ASSERT_FALSE(status) << c.what;
    EXPECT_EQ(status.error().message(), c.message) << c.what;
    EXPECT_EQ(climate_rows(), rows) << c.what;
    EXPECT_EQ(stamps(), stamped) << c.what;
    EXPECT_EQ(schema(), stored_schema) << c.what;
    // The SWOB stations are read once the climate catalog is complete and not empty. The first two
    // cases fail before that point; the repeated STN_ID is noticed only when the rows are stored,
    // after the SWOB request has gone out.
    const bool asked_swob = upstream_.requests().back().path.starts_with("/collections/swob-");
    EXPECT_EQ(asked_swob, c.what == "a STN_ID given twice") << c.what;
  }
}

TEST_F(GeometCommandsTest, AShortCatalogAnswerKeepsTheStoredCatalog) {
  using Refresh = std::function<Result<CatalogStatus>(const AppState&)>;
  // Both catalogs follow the same rule, so each row gives the collection to fill, the generator,
  // the command and the count to check.
  const struct {
    std::string collection;
    std::function<std::vector<json::Value>(std::size_t)> generated;
    Refresh refresh;
    std::string count_sql;
  } catalogs[] = {
      {"hydrometric-stations", fake::generated_hydrometric_stations, refresh_station_catalog,
       "SELECT COUNT(*) FROM stations"},
      {"climate-stations", fake::generated_climate_stations, refresh_climate_catalog,
       "SELECT COUNT(*) FROM climate_stations"},
  };
  for (const auto& catalog : catalogs) {
    SCOPED_TRACE(catalog.collection);
    upstream_.geomet().set_features(catalog.collection, catalog.generated(100));
    ASSERT_TRUE(catalog.refresh(state()));
    const auto stamped = stamps();

    upstream_.geomet().set_features(catalog.collection, catalog.generated(10));
    // The answer now holds 10 stations and claims 8000. The refusal rests on that gap: the same 10
    // stations are accepted further down, where they replace the stored 100, once no count is
    // given.
    upstream_.geomet().claim_number_matched(catalog.collection, 8000);
    const auto status = catalog.refresh(state("2025-03-06T00:00:00Z"));
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message(),
              "data source returned an unexpected response: GeoMet said it matched 8000 stations "
              "but sent 10; the cached catalog was kept");
    EXPECT_EQ(cache_.rows(catalog.count_sql), std::vector<std::string>{"100"});
    EXPECT_EQ(stamps(), stamped);

    // A server that gives no count is taken at its word.
    upstream_.geomet().claim_number_matched(catalog.collection, std::nullopt);
    const auto uncounted = catalog.refresh(state("2025-03-07T00:00:00Z"));
    ASSERT_TRUE(uncounted) << uncounted.error().message();
    EXPECT_EQ(uncounted->station_count, 10u);
    EXPECT_EQ(cache_.rows(catalog.count_sql), std::vector<std::string>{"10"});
  }
}

class QuietHost : public shell::Host {
 public:
  void emit(std::string_view, std::string) override {}
  // Runs the task on the thread that posts it, so an answer does not depend on a window loop.
  void post(std::function<void()> task) override { task(); }
  void grant_path(const std::string&) override {}
};

TEST_F(GeometCommandsTest, TheDispatcherRunsTheCommandsWithTheirArguments) {
  // The state and the host are declared before the pool and the dispatcher that use them, so they
  // are destroyed after both.
  AppState app_state = state();
  QuietHost host;
  app::TaskPool runtime;
  app::Dispatcher dispatcher(runtime);
  app::register_commands(dispatcher, false);
  dispatcher.attach(app_state, host);
  // "ok <reply>" or "error <text>", once the task has answered.
  const auto call = [&](const std::string& command, const std::string& args) {
    std::promise<std::string> answer;
    auto future = answer.get_future();
    // The result says whether the command name is known. For an unknown one the responder is not
    // waited for, since the function returns before it touches the future.
    const bool handled = dispatcher.invoke(
        {command, *json::parse(args), shell::Responder([&answer](bool ok, std::string text) {
           // An error travels as a JSON string.
           answer.set_value(ok ? "ok " + text : "error " + json::parse(text)->as_string());
         })});
    if (!handled) return std::string("not handled");
    // The wait is bounded, so a command that does not answer shows up as a failed comparison and
    // does not hang the test.
    return future.wait_for(test_support::patient(std::chrono::seconds(10))) ==
                   std::future_status::ready
               ? future.get()
               : std::string("no answer");
  };
  // Replies are compared as text, so the order of the keys, the nulls and forms such as 42.0 are
  // part of what is checked. An explicit null for `days` or `resolution` is accepted like a
  // missing key, while a fraction, an unknown word or a missing station number is refused with the
  // argument's name.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"stationNumber":"01AA001","days":1})",
       R"(ok {"stationNumber":"01AA001","points":[{"timestamp":"2025-03-04T12:00:00Z",)"
       R"("localTimestamp":"2025-03-04T08:00:00-04:00","level":3.25,"discharge":40.5,)"
       R"("levelSymbol":null,"dischargeSymbol":null,"provisional":true,)"
       R"("source":"ECCC GeoMet real-time"},{"timestamp":"2025-03-05T09:00:00Z",)"
       R"("localTimestamp":"2025-03-05T05:00:00-04:00","level":3.5,"discharge":42.0,)"
       R"("levelSymbol":null,"dischargeSymbol":null,"provisional":true,)"
       R"("source":"ECCC GeoMet real-time"}],"retrievedAt":"2025-03-05T10:15:30.123456700+00:00"})"},
      {R"({"stationNumber":"99ZZ999","days":null,"resolution":null})",
       R"(ok {"stationNumber":"99ZZ999","points":[],)"
       R"("retrievedAt":"2025-03-05T10:15:30.123456700+00:00"})"},
      {R"({"stationNumber":"01AA001","days":1.5})",
       "error invalid args `days` for command `station_preview`: invalid type: floating point "
       "`1.5`, expected i64"},
      {R"({"stationNumber":"01AA001","resolution":"weekly"})",
       "error invalid args `resolution` for command `station_preview`: unknown variant `weekly`, "
       "expected `hourly` or `daily`"},
      {R"({"days":1})",
       "error invalid args `stationNumber` for command `station_preview`: command "
       "station_preview missing required key stationNumber"},
      {R"({"stationNumber":"  "})", "error invalid input: station number must not be empty"},
  };
  for (const auto& [args, answer] : cases)
    EXPECT_EQ(call("station_preview", args), answer) << args;

  // These take no arguments and run against the same fixtures, so the counts and times match those
  // of the direct calls above.
  EXPECT_EQ(call("refresh_station_catalog", "{}"),
            R"(ok {"stationCount":4,"lastUpdated":"2025-03-05T10:15:30.123456700+00:00",)"
            R"("source":"ECCC GeoMet","stale":false,"notice":null})");
  EXPECT_EQ(call("refresh_climate_catalog", "{}"),
            R"(ok {"stationCount":4,"lastUpdated":"2025-03-05T10:15:30.123456700+00:00",)"
            R"("source":"ECCC GeoMet climate-stations","stale":false,"notice":null})");
}

}  // namespace
}  // namespace veltrane::commands
