// The climate series retrieval end to end: a real cache with a small climate catalog, generated
// climate items on the fake GeoMet, and a host that records the job's events.

#include "commands/climate_series.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "fake-upstream/fake_upstream.hpp"
#include "fake-upstream/generated_catalogs.hpp"
#include "geomet/climate_observations.hpp"
#include "platform/json/reader.hpp"
#include "storage/climate_catalog.hpp"
#include "support/fake_services.hpp"
#include "support/recording_host.hpp"
#include "support/test_cache.hpp"

namespace veltrane::commands {
namespace {

using Resolution = ClimateResolution;
using Variable = ClimateVariable;

// Plain commas here, unlike in a request URL, so the same constant can be compared with the code's
// own list and then encoded for the expected URL. Each variable is followed by its _FLAG property.
constexpr std::string_view kDailyProperties =
    "STN_ID,LOCAL_DATE,LOCAL_YEAR,LOCAL_MONTH,LOCAL_DAY,MEAN_TEMPERATURE,MEAN_TEMPERATURE_FLAG,"
    "MAX_TEMPERATURE,MAX_TEMPERATURE_FLAG,MIN_TEMPERATURE,MIN_TEMPERATURE_FLAG,TOTAL_PRECIPITATION,"
    "TOTAL_PRECIPITATION_FLAG,TOTAL_RAIN,TOTAL_RAIN_FLAG,TOTAL_SNOW,TOTAL_SNOW_FLAG,SNOW_ON_GROUND,"
    "SNOW_ON_GROUND_FLAG,MAX_REL_HUMIDITY,MAX_REL_HUMIDITY_FLAG,MIN_REL_HUMIDITY,"
    "MIN_REL_HUMIDITY_FLAG,SPEED_MAX_GUST,SPEED_MAX_GUST_FLAG,DIRECTION_MAX_GUST,"
    "DIRECTION_MAX_GUST_FLAG,HEATING_DEGREE_DAYS,HEATING_DEGREE_DAYS_FLAG,COOLING_DEGREE_DAYS,"
    "COOLING_DEGREE_DAYS_FLAG";
// Differs from the daily list in its leading keys too: LOCAL_HOUR follows LOCAL_DAY.
constexpr std::string_view kHourlyProperties =
    "STN_ID,LOCAL_DATE,LOCAL_YEAR,LOCAL_MONTH,LOCAL_DAY,LOCAL_HOUR,TEMP,TEMP_FLAG,DEW_POINT_TEMP,"
    "DEW_POINT_TEMP_FLAG,RELATIVE_HUMIDITY,RELATIVE_HUMIDITY_FLAG,PRECIP_AMOUNT,PRECIP_AMOUNT_FLAG,"
    "WIND_SPEED,WIND_SPEED_FLAG,WIND_DIRECTION,WIND_DIRECTION_FLAG,STATION_PRESSURE,"
    "STATION_PRESSURE_FLAG,VISIBILITY,VISIBILITY_FLAG,WINDCHILL,WINDCHILL_FLAG,HUMIDEX,"
    "HUMIDEX_FLAG";

// The default choices of request(). They limit which values survive in the points, not which
// properties the URL asks for.
const std::vector<Variable> kDailyVariables = {Variable::mean_temp, Variable::max_temp};
const std::vector<Variable> kHourlyVariables = {Variable::temp};

// A commas-only list as the form encoding sends it.
std::string encoded_list(std::string_view list) {
  std::string out;
  // Commas are the sole characters that need encoding, as the property names hold just capital
  // letters and underscores.
  for (char c : list)
    out += c == ',' ? std::string("%2C") : std::string(1, c);
  return out;
}

// The defaulted equality lets a test compare a whole sequence of events in one expectation.
struct Emitted {
  std::uint64_t completed;
  std::uint64_t total;
  std::string message;
  bool operator==(const Emitted&) const = default;
};

// GoogleTest finds this operator when an expectation fails and prints the events as text instead
// of raw bytes.
std::ostream& operator<<(std::ostream& out, const Emitted& e) {
  return out << "(" << e.completed << ", " << e.total << ") " << e.message;
}

// The job's "query" events, as (completed, total) and message.
std::vector<Emitted> progress(const test_support::RecordingHost& host) {
  std::vector<Emitted> events;
  // Checks the event name and phase on the way, so each test that calls progress() also verifies
  // that the host heard nothing but query progress.
  for (const auto& [event, payload] : host.events()) {
    EXPECT_EQ(event, "job-progress");
    const auto parsed = json::parse(payload);
    if (!parsed) {
      // A payload that does not parse is recorded as a failure and skipped, because there is no
      // value to read fields from. The remaining events are still gathered.
      ADD_FAILURE() << payload;
      continue;
    }
    EXPECT_EQ(parsed->find("phase")->as_string(), "query");
    events.push_back({parsed->find("completed")->as_unsigned(),
                      parsed->find("total")->as_unsigned(), parsed->find("message")->as_string()});
  }
  return events;
}

// The identifiers are derived from the id, so a test can tell which record a series came from: 101
// gives "70101", "71101" and "T101".
ClimateStationRecord station(std::int64_t stn_id, std::optional<bool> has_hourly,
                             std::optional<std::string> hourly_first,
                             std::optional<std::string> hourly_last) {
  ClimateStationRecord r;
  r.stn_id = stn_id;
  r.climate_identifier = std::string("70").append(std::to_string(stn_id));
  r.wmo_identifier = std::string("71").append(std::to_string(stn_id));
  r.tc_identifier = std::string("T").append(std::to_string(stn_id));
  r.hourly_first_date = std::move(hourly_first);
  r.hourly_last_date = std::move(hourly_last);
  r.has_hourly_data = has_hourly;
  return r;
}

class ClimateSeriesTest : public testing::Test {
 protected:
  // Sets up the cache and the upstream separately, so that they can disagree. Station 104 has
  // items upstream but no cached record, which lets the tests tell a station skipped for lack of a
  // record from one that has no data.
  ClimateSeriesTest() {
    // 101 has hourly data by its flag, 102 by both dates, 103 by one date only (not enough);
    // 104 and 105 are not cached; 105 has no items.
    const std::vector<ClimateStationRecord> catalog = {
        station(101, true, std::nullopt, std::nullopt),
        station(102, false, "1994-01-01 00:00:00", "2025-01-31 23:00:00"),
        station(103, std::nullopt, "1994-01-01 00:00:00", std::nullopt),
    };
    EXPECT_TRUE(storage::replace_climate_catalog(cache_.path(), catalog, state_.now()));
    auto& geomet = upstream_.geomet();
    std::vector<json::Value> daily;
    std::vector<json::Value> hourly;
    // Each id gets ten daily items, 1 to 10 January, and thirty hourly ones, which run past
    // midnight into 2 January. Station 105 is left out on purpose, so that a query for it is
    // answered with no items.
    for (std::int64_t id : {101, 102, 103, 104}) {
      for (auto& item : fake::generated_climate_daily(id, {2024, 1, 1}, 10))
        daily.push_back(std::move(item));
      for (auto& item : fake::generated_climate_hourly(id, {2024, 1, 1}, 30))
        hourly.push_back(std::move(item));
    }
    // The items of the four stations go in together in one call, so a series of ten points shows
    // that the STN_ID in the query picked out one station.
    geomet.set_features("climate-daily", daily);
    geomet.set_features("climate-hourly", hourly);
  }

  // Asks for the whole of January although the generated items end earlier, so the point counts in
  // the tests come from the data and not from the range.
  static ClimateDataRequest request(std::vector<std::int64_t> ids,
                                    Resolution resolution = Resolution::daily) {
    return ClimateDataRequest{std::move(ids), "2024-01-01", "2024-01-31", resolution,
                              resolution == Resolution::daily ? kDailyVariables : kHourlyVariables};
  }

  // The exact URL expected for a station's first page. An hourly range runs from 00:00:00 on the
  // first day to 23:59:59 on the last, so that the last day's hours are included, while a daily
  // range uses bare dates. %2F is the slash between the two ends.
  std::string first_url(std::int64_t id, Resolution resolution) const {
    const bool hourly = resolution == Resolution::hourly;
    return upstream_.geomet_url() + (hourly ? "/climate-hourly" : "/climate-daily") +
           "/items?f=json&limit=10000&STN_ID=" + std::to_string(id) + "&datetime=" +
           (hourly ? "2024-01-01T00%3A00%3A00%2F2024-01-31T23%3A59%3A59"
                   : "2024-01-01%2F2024-01-31") +
           "&sortby=LOCAL_DATE&properties=" +
           encoded_list(hourly ? kHourlyProperties : kDailyProperties);
  }

  std::vector<std::int64_t> fetched_ids(const std::vector<ClimateSeries>& series) const {
    std::vector<std::int64_t> ids;
    for (const ClimateSeries& one : series)
      ids.push_back(one.stn_id);
    return ids;
  }

  // Uses the cancellation set of state_, so a cancel of "climate-job" made through state_ is seen
  // by the running job.
  JobContext job(test_support::RecordingHost& host) const {
    return JobContext(host, "climate-job", state_.cancelled_jobs, state_.now);
  }

  // The series a job's retrieval hands over, gathered as the query gathers them.
  Result<std::vector<ClimateSeries>> retrieve_as_job(const ClimateDataRequest& request,
                                                     const JobContext& job) const {
    // Turns the sink form of the retrieval into a vector, with the number of requested ids as the
    // first argument. Skipped stations can make the result shorter than that number.
    return collect_series<ClimateSeries>(
        request.stn_ids.size(), [&](const ClimateSeriesSink& take) {
          return retrieve_climate_series(state_, request, job, take);
        });
  }

  // As state_ takes the upstream and the cache path when it is built, it has to stay declared
  // after both.
  fake::FakeUpstream upstream_;
  test_support::TestCache cache_;
  AppState state_ = test_support::fake_state(upstream_, cache_.path(),
                                             test_support::instant("2025-03-05T10:15:30Z"));
};

// The expected lists are spelled out in full instead of being taken from the code under test. The
// two lengths also pin the constants themselves against an accidental edit.
TEST_F(ClimateSeriesTest, PropertyListsAreTheDecodedKeysInOrder) {
  EXPECT_EQ(geomet::climate_property_list(Resolution::daily), kDailyProperties);
  EXPECT_EQ(geomet::climate_property_list(Resolution::hourly), kHourlyProperties);
  EXPECT_EQ(kDailyProperties.size(), 543u);
  EXPECT_EQ(kHourlyProperties.size(), 359u);
}

TEST_F(ClimateSeriesTest, AsksForEachResolutionWithItsExactFirstUrl) {
  const struct {
    Resolution resolution;
    std::size_t points;
    std::string_view source;
    std::string_view first_local_date;
  } cases[] = {
      {Resolution::daily, 10, "ECCC GeoMet climate-daily", "2024-01-01"},
      {Resolution::hourly, 30, "ECCC GeoMet climate-hourly", "2024-01-01T00:00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(climate_resolution_text(c.resolution));
    upstream_.clear_requests();
    const auto series = retrieve_climate_series(state_, request({101}, c.resolution));
    ASSERT_TRUE(series) << series.error().message();
    // One URL in the list also proves that a station whose items fit on one page costs one
    // request.
    EXPECT_EQ(upstream_.request_urls(), std::vector{first_url(101, c.resolution)});
    ASSERT_EQ(series->size(), 1u);
    const ClimateSeries& one = series->front();
    EXPECT_EQ(one.climate_identifier, "70101");
    EXPECT_EQ(one.wmo_identifier, "71101");
    EXPECT_EQ(one.tc_identifier, "T101");
    EXPECT_EQ(one.source, c.source);
    ASSERT_EQ(one.points.size(), c.points);
    EXPECT_EQ(one.points.front().local_date, c.first_local_date);
    // The source is given on the series and again on its points, and the two must agree.
    EXPECT_EQ(one.points.front().source, c.source);
  }
}

// An hourly record means either the flag or both dates. Station 102 is fetched although its flag
// is false, because both its dates are there; 103 has a first date alone and is passed over. A
// skipped station is no error: the call succeeds with fewer series.
TEST_F(ClimateSeriesTest, HourlyFetchesOnlyStationsWithAnHourlyRecord) {
  const struct {
    std::int64_t id;
    bool fetched;
    const char* why;
  } cases[] = {
      {101, true, "cached with hourly data"},
      {102, true, "cached with both hourly dates, flag false"},
      {103, false, "cached with one hourly date only"},
      {104, false, "not cached"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    upstream_.clear_requests();
    const auto series = retrieve_climate_series(state_, request({c.id}, Resolution::hourly));
    ASSERT_TRUE(series) << series.error().message();
    EXPECT_EQ(series->size(), c.fetched ? 1u : 0u);
    // Counting requests as well as series shows that the skip is decided from the cache, before
    // the network is used.
    EXPECT_EQ(upstream_.requests().size(), c.fetched ? 1u : 0u);
  }
  // Daily resolution fetches a station the cache lacks, without identifiers.
  const auto daily = retrieve_climate_series(state_, request({104}));
  // The hourly rule does not apply to daily data, so 104 gets its ten points. Its identifiers stay
  // empty because they come from the cached record, which 104 lacks.
  ASSERT_TRUE(daily) << daily.error().message();
  ASSERT_EQ(daily->size(), 1u);
  EXPECT_EQ(daily->front().points.size(), 10u);
  EXPECT_EQ(daily->front().climate_identifier, std::nullopt);
  EXPECT_EQ(daily->front().wmo_identifier, std::nullopt);
  EXPECT_EQ(daily->front().tc_identifier, std::nullopt);
}

// The completed count is the number of stations already dealt with, so the first event reads 0 of
// 3 and the final one 3 of 3. A skipped station still has its event and its place in the total: in
// the hourly row 104 is announced at 0 of 2, is not fetched, and 101 follows at 1 of 2. The final
// message then tells how many were skipped.
TEST_F(ClimateSeriesTest, AJobHearsOneEventPerStationAndAFinalOne) {
  const struct {
    ClimateDataRequest request;
    std::vector<std::int64_t> fetched;
    std::vector<Emitted> events;
  } cases[] = {
      {request({101, 102, 104}),
       {101, 102, 104},
       {{0, 3, "Retrieving climate STN_ID 101"},
        {1, 3, "Retrieving climate STN_ID 102"},
        {2, 3, "Retrieving climate STN_ID 104"},
        {3, 3, "Climate records retrieved"}}},
      {request({104, 101}, Resolution::hourly),
       {101},
       {{0, 2, "Retrieving climate STN_ID 104"},
        {1, 2, "Retrieving climate STN_ID 101"},
        {2, 2, "Climate records retrieved (skipped 1 station(s) without hourly POR)"}}},
  };
  for (const auto& c : cases) {
    test_support::RecordingHost host;
    const auto series = retrieve_as_job(c.request, job(host));
    ASSERT_TRUE(series) << series.error().message();
    EXPECT_EQ(fetched_ids(*series), c.fetched);
    EXPECT_EQ(progress(host), c.events);
  }
}

TEST_F(ClimateSeriesTest, ACancelDuringTheFirstStationStopsBeforeTheSecond) {
  test_support::RecordingHost host;
  const JobContext context = job(host);
  // The cancel happens inside the handler, while the first station's request is in flight, and the
  // request is then answered normally. The fetch itself therefore does not fail, and the stop must
  // come from the job noticing the cancel.
  upstream_.add_route({"GET", "/collections/climate-daily/",
                       [&](const httplib::Request& request, httplib::Response& response) {
                         state_.cancelled_jobs->cancel("climate-job");
                         upstream_.geomet().serve(request, response, upstream_.base_url());
                       }});
  const auto series = retrieve_as_job(request({101, 102, 104}), context);
  ASSERT_FALSE(series);
  EXPECT_EQ(series.error().message(), "job was cancelled");
  // No event for station 102 and no final event: a cancelled job must not report that its records
  // were retrieved.
  EXPECT_EQ(progress(host), (std::vector<Emitted>{{0, 3, "Retrieving climate STN_ID 101"}}));
  EXPECT_EQ(upstream_.requests().size(), 1u);
}

// Covers the two promises made to a sink: it gets a series before work on the next station starts,
// and an error it returns ends the retrieval.
TEST_F(ClimateSeriesTest, TheSinkTakesEachSeriesBeforeTheNextStationAndCanStopTheRest) {
  const ClimateDataRequest asked = request({101, 102, 104});
  // The form without a sink gives the reference result, so the comparison below shows that both
  // forms deliver the same series in the same order.
  const auto collected = retrieve_climate_series(state_, asked);
  ASSERT_TRUE(collected) << collected.error().message();

  test_support::RecordingHost host;
  std::vector<ClimateSeries> taken;
  std::vector<std::size_t> events_when_taken;
  const Status done = retrieve_climate_series(state_, asked, job(host), [&](ClimateSeries&& one) {
    taken.push_back(std::move(one));
    // The number of events heard so far shows when the series arrived. Counts of 1, 2 and 3 mean
    // that a station's own event came first and the next station's had not yet been sent. Had the
    // series been held back to the end, the counts would be equal.
    events_when_taken.push_back(host.events().size());
    return Status{};
  });
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_EQ(taken, *collected);
  EXPECT_EQ(events_when_taken, (std::vector<std::size_t>{1, 2, 3}));
  // Three station events and the final one.
  EXPECT_EQ(progress(host).size(), 4u);

  upstream_.clear_requests();
  test_support::RecordingHost stopped;
  // The sink refuses the first series as a full disk would. Its error must come back with the same
  // message, with one request made and no further station announced.
  const Status refused = retrieve_climate_series(
      state_, asked, job(stopped),
      [](ClimateSeries&&) -> Status { return unexpected(AppError::io_from_errno(ENOSPC)); });
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), AppError::io_from_errno(ENOSPC).message());
  EXPECT_EQ(progress(stopped), (std::vector<Emitted>{{0, 3, "Retrieving climate STN_ID 101"}}));
  EXPECT_EQ(upstream_.requests().size(), 1u);
}

// Ten items at four to a page take three requests, of 4, 4 and 2 items. The last starts after the
// first eight, hence offset=8, and the last point is 10 January, so the short final page is read
// too.
TEST_F(ClimateSeriesTest, EveryPageIsReadThroughTheNextLinks) {
  upstream_.geomet().set_page_size("climate-daily", 4);
  const auto series = retrieve_climate_series(state_, request({101}));
  ASSERT_TRUE(series) << series.error().message();
  ASSERT_EQ(series->front().points.size(), 10u);
  EXPECT_EQ(series->front().points.back().local_date, "2024-01-10");
  const auto urls = upstream_.request_urls();
  ASSERT_EQ(urls.size(), 3u);
  EXPECT_EQ(urls[0], first_url(101, Resolution::daily));
  EXPECT_EQ(urls[2], first_url(101, Resolution::daily) + "&offset=8");
}

// Repeats are neither merged nor answered from the first result: asking for 102 twice costs two
// identical requests and gives two equal series, so the series still line up with the ids asked
// for.
TEST_F(ClimateSeriesTest, ARepeatedIdIsFetchedAgain) {
  const auto series = retrieve_climate_series(state_, request({102, 102}));
  ASSERT_TRUE(series) << series.error().message();
  ASSERT_EQ(series->size(), 2u);
  EXPECT_EQ((*series)[0], (*series)[1]);
  EXPECT_EQ(upstream_.request_urls(),
            (std::vector{first_url(102, Resolution::daily), first_url(102, Resolution::daily)}));
}

TEST_F(ClimateSeriesTest, ItemsOfAnotherStationGiveNoRowsAndAnEmptyAnswerAnEmptySeries) {
  // The prepared answer is keyed by path and query, so the base URL is cut off the front of the
  // full one.
  const std::string target = first_url(101, Resolution::daily).substr(upstream_.base_url().size());
  upstream_.set_answer(
      target,
      {.body = R"({"type":"FeatureCollection","features":[)"
               R"({"type":"Feature","geometry":null,"properties":{"STN_ID":999,)"
               R"("LOCAL_DATE":"2024-01-02 00:00:00","MEAN_TEMPERATURE":1.0}},)"
               R"({"type":"Feature","geometry":null,"properties":{)"
               R"("LOCAL_DATE":"2024-01-03 00:00:00","MEAN_TEMPERATURE":2.0}}],"links":[]})"});
  const auto series = retrieve_climate_series(state_, request({101, 105}));
  ASSERT_TRUE(series) << series.error().message();
  ASSERT_EQ(series->size(), 2u);
  // Of the two items, the one marked STN_ID 999 is dropped, while the one without a STN_ID is
  // kept, so a missing id does not count as a mismatch. The surviving point is that of 3 January.
  ASSERT_EQ((*series)[0].points.size(), 1u);
  EXPECT_EQ((*series)[0].points[0].local_date, "2024-01-03");
  EXPECT_EQ((*series)[0].points[0][Variable::mean_temp].value, 2.0);
  // A station without items still has its place in the result, with no points. That differs from
  // an hourly skip, where the station is left out altogether.
  EXPECT_EQ((*series)[1].stn_id, 105);
  EXPECT_TRUE((*series)[1].points.empty());
}

// The request URL does not depend on the chosen variables; the values not chosen are blanked
// afterwards. A point is kept even when nothing in it is left, so the dates do not change with the
// choice.
TEST_F(ClimateSeriesTest, ValuesNotAskedForAreMaskedAndThePointsStay) {
  auto asked = request({101});
  // An hourly variable in a daily request is accepted and has no effect on the daily one beside
  // it.
  asked.variables = {Variable::max_temp, Variable::temp};
  const auto series = retrieve_climate_series(state_, asked);
  ASSERT_TRUE(series) << series.error().message();
  const auto& points = series->front().points;
  ASSERT_EQ(points.size(), 10u);
  for (const ClimatePoint& point : points) {
    EXPECT_TRUE(point[Variable::max_temp].value.has_value()) << point.local_date;
    // Comparing with a default reading checks the whole reading and not just its value.
    EXPECT_EQ(point[Variable::mean_temp], ClimateReading{}) << point.local_date;
    EXPECT_EQ(point[Variable::snow_on_ground], ClimateReading{}) << point.local_date;
  }
  // Only hourly variables at daily resolution: every daily value is masked, the dates remain.
  asked.variables = {Variable::temp};
  const auto masked = retrieve_climate_series(state_, asked);
  ASSERT_TRUE(masked);
  ASSERT_EQ(masked->front().points.size(), 10u);
  EXPECT_EQ(masked->front().points[0][Variable::max_temp], ClimateReading{});
  EXPECT_EQ(masked->front().points[0].local_date, "2024-01-01");
}

// The first three rows are refused as invalid input, before an event or a request. In the second,
// one bad id rejects the call although 101 is valid. In the last, skip = 1 lets the first station
// through and the second gets the 503: two events, one for each station begun, and the series
// already fetched is not returned.
TEST_F(ClimateSeriesTest, FailuresEndTheWholeCallWithoutAFinalEvent) {
  const struct {
    ClimateDataRequest request;
    std::optional<fake::Fault> fault;
    std::string error;
    std::size_t events;
  } cases[] = {
      {request({}), {}, "invalid input: select at least one climate station", 0},
      {request({101, 0}), {}, "invalid input: climate STN_ID values must be positive integers", 0},
      {ClimateDataRequest{{101}, "2024-01-01", "2024-01-31", Resolution::daily, {}},
       {},
       "invalid input: select at least one climate variable",
       0},
      {request({101, 102}),
       fake::Fault{.path_prefix = "/collections/climate-daily/", .status = 503, .skip = 1},
       "network request failed: HTTP status server error (503 Service Unavailable) for url (" +
           first_url(102, Resolution::daily) + ")",
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    upstream_.clear_requests();
    // Faults outlast a row unless they are cleared, as the upstream belongs to the fixture.
    upstream_.clear_faults();
    if (c.fault) upstream_.add_fault(*c.fault);
    test_support::RecordingHost host;
    const auto series = retrieve_as_job(c.request, job(host));
    ASSERT_FALSE(series);
    EXPECT_EQ(series.error().message(), c.error);
    EXPECT_EQ(progress(host).size(), c.events);
    // Events alone would not show that the input was checked first, so the rows without events
    // must also have left the upstream untouched.
    if (c.events == 0) {
      EXPECT_TRUE(upstream_.requests().empty());
    }
  }
}

TEST_F(ClimateSeriesTest, ARepeatedNextLinkFailsTheQuery) {
  // The same path and query serve as the request's target and as its own next link, so following
  // the link would ask for this page again without end.
  const std::string target = first_url(101, Resolution::daily).substr(upstream_.base_url().size());
  upstream_.set_answer(target, {.body = R"({"type":"FeatureCollection","features":[],)"
                                        R"("links":[{"rel":"next","href":"{base})" +
                                        target + R"("}]})"});
  // The failure has to surface through the query that builds the reply, not as a series cut short
  // or an empty one.
  const auto reply = query_climate_series(state_, request({101}));
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().message(),
            "data source returned an unexpected response: GeoMet pagination returned a repeated "
            "next link");
}

// Two kinds of nothing: when the one station asked for is skipped the reply is an empty array, but
// a station that was fetched and had no items appears as an object. Its missing identifiers are
// written as null, not left out.
TEST_F(ClimateSeriesTest, TheReplyIsTheArrayOfSeriesWithNullIdentifiers) {
  const auto empty = query_climate_series(state_, request({104}, Resolution::hourly));
  ASSERT_TRUE(empty) << empty.error().message();
  EXPECT_EQ(*empty, "[]");
  const auto reply = query_climate_series(state_, request({105}));
  ASSERT_TRUE(reply) << reply.error().message();
  EXPECT_EQ(*reply,
            R"([{"stnId":105,"climateIdentifier":null,"wmoIdentifier":null,"tcIdentifier":null,)"
            R"("points":[],"source":"ECCC GeoMet climate-daily"}])");
}

// A climate reply counts a point's climate variables against its bound: past it the call fails
// before the next station is asked for.
TEST_F(ClimateSeriesTest, QueryClimateSeriesFailsAtOnceWhenItsReplyWouldPassTheValueBound) {
  // The bound counts kClimateVariableCount for each point although the request names just two
  // variables, so masked values count as well.
  const std::uint64_t station = 10 * kClimateVariableCount;  // ten days of one station
  const auto whole = retrieve_climate_series(state_, request({101, 102, 103}));
  ASSERT_TRUE(whole) << whole.error().message();
  // The bound is inclusive: three stations of this size fit in exactly 3 * station. One less fails
  // on the third station, after three requests. A bound of one station is filled by the first and
  // passed by the second, so the third is not asked for.
  const struct {
    std::uint64_t most;
    std::size_t stations_asked;
    bool answers;
  } cases[] = {{3 * station, 3, true}, {3 * station - 1, 3, false}, {station, 2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.most);
    upstream_.clear_requests();
    const auto reply = query_climate_series(state_, request({101, 102, 103}), c.most);
    EXPECT_EQ(upstream_.request_urls().size(), c.stations_asked);
    if (c.answers) {
      ASSERT_TRUE(reply) << reply.error().message();
      // A reply that just fits must be the complete text of the unbounded retrieval, with nothing
      // trimmed to meet the bound.
      EXPECT_EQ(*reply, reply_text(*whole));
      continue;
    }
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().message(),
              "These series hold more than " + std::to_string(c.most) +
                  " values, more than one reply to the page may carry: narrow the dates or the "
                  "stations, or export them");
  }
}

}  // namespace
}  // namespace veltrane::commands
