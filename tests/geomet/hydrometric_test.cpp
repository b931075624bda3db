// The hydrometric fetchers against the fake upstream's fixtures, and the daily means of real-time
// points.

#include "geomet/hydrometric.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "fake-upstream/fake_upstream.hpp"
#include "support/fake_services.hpp"

namespace veltrane::geomet {
namespace {

using test_support::instant;

// Each test gets its own fake upstream, so recorded requests do not leak from one test into
// another. Members are initialised in the order they are declared, whatever the constructor lists.
class GeometHydrometricTest : public ::testing::Test {
 protected:
  GeometHydrometricTest() : client_(test_support::loopback_client()) {
    // Runs after the members are set up. A fatal assertion cannot be used in a constructor,
    // because it returns a value, so a failed load is only recorded here.
    EXPECT_TRUE(upstream_.geomet().load_folder(fake::default_geomet_fixtures()));
  }
  GeometService service() const { return {*client_, geomet_url_}; }

  fake::FakeUpstream upstream_;
  // Has to stay below `upstream_`, whose address it asks for during initialisation.
  std::string geomet_url_ = upstream_.geomet_url();
  std::shared_ptr<http::Client> client_;
};

// Checks both ends of the call: the exact URL that went out and the points made from the answer.
TEST_F(GeometHydrometricTest, DailyMeansOfOneStationBetweenTwoDates) {
  const auto points = fetch_geomet_daily_mean(service(), "01AA001", "2025-02-19", "2025-03-05");
  ASSERT_TRUE(points) << points.error().message();
  // The whole list is compared, so a second request would fail the test as well. The slash between
  // the two dates goes out as `%2F`.
  EXPECT_EQ(upstream_.request_urls(),
            std::vector<std::string>{geomet_url_ +
                                     "/hydrometric-daily-mean/items?f=json&limit=10000&"
                                     "STATION_NUMBER=01AA001&datetime=2025-02-19%2F2025-03-05&"
                                     "sortby=DATE"});
  std::vector<std::string> times;
  for (const HydroPoint& point : *points)
    times.push_back(point.timestamp);
  // A daily mean is stamped at midnight UTC of its day. Days in the range that the answer has no
  // record for are not filled in: nothing stands between 22 February and 4 March.
  EXPECT_EQ(times, (std::vector<std::string>{"2025-02-20T00:00:00Z", "2025-02-21T00:00:00Z",
                                             "2025-02-22T00:00:00Z", "2025-03-04T00:00:00Z"}));
  // A daily mean has no local time, so that field is empty, and the flag before the source text is
  // false, where real-time points have true.
  EXPECT_EQ(points->front(),
            (HydroPoint{"2025-02-20T00:00:00Z", std::nullopt, 2.75, 31.5, std::nullopt, "Estimated",
                        false, "ECCC GeoMet HYDAT daily mean"}));
  EXPECT_EQ((*points)[2].level, std::nullopt);  // a day without values still gives its point
}

// The current time is passed in, which makes the start of the window, now minus the days, a fixed
// text to compare.
TEST_F(GeometHydrometricTest, RealtimeWindowStartsDaysBeforeNow) {
  struct Case {
    std::string now;
    std::int64_t days;
    std::string datetime;  // as sent
  };
  // Fractions of a second go out in 3, 6 or 9 digits, so `.1234567` becomes `.123456700`, and a
  // whole second has none. 30 days before 5 March 2025 is 3 February, as that February has 28
  // days; 90 days before is 5 December 2024. The two dots leave the end of the window open.
  const Case cases[] = {
      {"2025-03-05T10:15:30.1234567Z", 2, "2025-03-03T10%3A15%3A30.123456700%2B00%3A00%2F.."},
      {"2025-03-05T10:15:30.123Z", 1, "2025-03-04T10%3A15%3A30.123%2B00%3A00%2F.."},
      {"2025-03-05T10:15:30.123456Z", 30, "2025-02-03T10%3A15%3A30.123456%2B00%3A00%2F.."},
      {"2025-03-05T10:15:30Z", 90, "2024-12-05T10%3A15%3A30%2B00%3A00%2F.."},
  };
  for (const Case& c : cases) {
    // The list of URLs below is compared as a whole, so the requests of earlier rows must be gone.
    upstream_.clear_requests();
    const auto points = fetch_geomet_realtime(service(), "01AA001", c.days, instant(c.now));
    ASSERT_TRUE(points) << points.error().message();
    EXPECT_EQ(upstream_.request_urls(),
              std::vector<std::string>{geomet_url_ +
                                       "/hydrometric-realtime/items?f=json&limit=10000&"
                                       "STATION_NUMBER=01AA001&datetime=" +
                                       c.datetime + "&sortby=DATETIME"});
  }
}

// With two days the window opens on 3 March at 10:15:30 UTC.
TEST_F(GeometHydrometricTest, RealtimePointsAsSent) {
  const auto points =
      fetch_geomet_realtime(service(), "01AA001", 2, instant("2025-03-05T10:15:30Z"));
  ASSERT_TRUE(points) << points.error().message();
  ASSERT_EQ(points->size(), 2u);  // the point of 2 March is older than the window
  // Both times of the point are kept: 08:00 at -04:00 is the same instant as 12:00 UTC.
  EXPECT_EQ((*points)[0],
            (HydroPoint{"2025-03-04T12:00:00Z", "2025-03-04T08:00:00-04:00", 3.25, 40.5,
                        std::nullopt, std::nullopt, true, "ECCC GeoMet real-time"}));
  EXPECT_EQ((*points)[1].timestamp, "2025-03-05T09:00:00Z");
}

TEST_F(GeometHydrometricTest, AStationNumberWithABlankIsSentWithAPlus) {
  // The leading blank is passed on and not trimmed, so the station asked for is a different one
  // and the answer is empty, which is a success and not an error.
  const auto points = fetch_geomet_daily_mean(service(), " 01AA001", "2025-01-01", "2025-01-31");
  ASSERT_TRUE(points) << points.error().message();
  EXPECT_TRUE(points->empty());
  ASSERT_EQ(upstream_.requests().size(), 1u);
  // The `&` on both sides pins the whole parameter, so nothing may follow the number unnoticed.
  EXPECT_NE(upstream_.requests()[0].target.find("&STATION_NUMBER=+01AA001&"), std::string::npos);
}

// A measured point as the averaging takes it in. The timestamp and the local time are free text,
// so tests can pass unusable ones.
HydroPoint realtime(std::string timestamp, std::optional<std::string> local,
                    std::optional<double> level, std::optional<double> discharge) {
  return {std::move(timestamp), std::move(local), level, discharge,
          std::nullopt,         std::nullopt,     true,  "ECCC GeoMet real-time"};
}

// The expected shape of an averaged point: stamped at noon of its day, with a local time that
// carries no offset, and a source text of its own.
HydroPoint daily(const std::string& day, std::optional<double> level,
                 std::optional<double> discharge) {
  return {day + "T12:00:00Z", day + "T12:00:00", level, discharge,
          std::nullopt,       std::nullopt,      true,  "ECCC GeoMet real-time (daily mean)"};
}

// Points are grouped by the date of their local time, not of their UTC time, and level and
// discharge are averaged separately.
TEST(GeometRealtimeDailyMeans, OnePointPerLocalDateInDateOrder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<HydroPoint> points = {
      realtime("2025-03-04T03:00:00Z", "2025-03-03T22:00:00-05:00", 1.75, 12.0),
      realtime("2025-03-03T18:00:00Z", "2025-03-03T13:00:00-05:00", 1.5, 10.0),
      realtime("2025-03-04T18:00:00Z", "2025-03-04T13:00:00-05:00", nan, inf),
      realtime("2025-03-04T19:00:00Z", "2025-03-04T14:00:00-05:00", 2.0, std::nullopt),
      realtime("2025-03-05T06:00:00Z", "2025-03-05T01:00:00-05:00", std::nullopt, nan),
      // A local time without a usable date: the UTC date stands in.
      realtime("2025-02-28T12:00:00Z", "28/02/2025 07:00", 1.0, 8.0),
      realtime("2025-02-27T12:00:00Z", "2025-02-2\u00e9", 3.0, std::nullopt),
      // Neither time gives a date: the point is skipped.
      realtime("soon", std::nullopt, 9.0, 9.0),
  };
  // The input is out of order on purpose; the result must be sorted by date.
  EXPECT_EQ(realtime_daily_means(points),
            (std::vector<HydroPoint>{
                daily("2025-02-27", 3.0, std::nullopt), daily("2025-02-28", 1.0, 8.0),
                daily("2025-03-03", 1.625, 11.0), daily("2025-03-04", 2.0, std::nullopt)}));
  EXPECT_TRUE(realtime_daily_means({}).empty());
}

TEST(GeometRealtimeDailyMeans, ADayWithoutCountsGivesNoPoint) {
  // With both counts zero there is no point at all, rather than a division by zero.
  EXPECT_EQ(realtime_daily_mean_observations("2025-03-05", 0.0, 0, 0.0, 0), std::nullopt);
  // The sum and count of the discharge come first and those of the level second, the reverse of
  // the order in a point: 9.0 over 3 values is the discharge 3.0, and the level without a count
  // stays empty.
  EXPECT_EQ(realtime_daily_mean_observations("2025-03-05", 9.0, 3, 0.0, 0),
            daily("2025-03-05", std::nullopt, 3.0));
}

}  // namespace
}  // namespace veltrane::geomet
