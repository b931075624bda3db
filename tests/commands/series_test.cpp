// The series dispatcher end to end: a HYDAT fixture in the HYDAT folder, the fake GeoMet and the
// fake Water Office on loopback, and a real cache for the stored HYDAT status.

#include "commands/series.hpp"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/command_table.hpp"
#include "app/dispatcher.hpp"
#include "fake-upstream/fake_upstream.hpp"
#include "hydat/archive.hpp"
#include "platform/json/reader.hpp"
#include "platform/shell/host.hpp"
#include "platform/text/unicode.hpp"
#include "storage/hydat_status_store.hpp"
#include "support/fake_services.hpp"
#include "support/hydat_fixture.hpp"
#include "support/recording_host.hpp"
#include "support/test_cache.hpp"

namespace veltrane::commands {
namespace {

using test_support::HydatFixture;
using Source = SourcePreference;
using Type = RecordType;
using I = std::int64_t;

// Used in three ways that must agree: to build expected targets, to pick Water Office calls out of
// the recorded requests, and as the prefix of the injected fault.
constexpr std::string_view kCsvPath = "/services/real_time_data/csv/inline";
constexpr std::string_view kHydat = "WSC HYDAT";
constexpr std::string_view kHydatMonthly = "WSC HYDAT monthly mean";
constexpr std::string_view kHydatPeaks = "WSC HYDAT annual peaks";
constexpr std::string_view kHydatStatistics = "WSC HYDAT annual statistics";
// The source of a daily GeoMet point, which differs from its series label "ECCC GeoMet". For the
// other record types read from GeoMet directly, point and series share one text.
constexpr std::string_view kGeometDaily = "ECCC GeoMet HYDAT daily mean";
constexpr std::string_view kGeometMonthly = "ECCC GeoMet HYDAT monthly mean";
constexpr std::string_view kGeometPeaks = "ECCC GeoMet HYDAT annual peaks";
constexpr std::string_view kGeometStatistics = "ECCC GeoMet HYDAT annual statistics";
constexpr std::string_view kProvisionalDaily = "ECCC Water Office provisional daily mean";
constexpr std::string_view kProvisionalUnit = "ECCC Water Office provisional unit value";
// A label for a series only. The points of a fallback keep their own GeoMet source.
constexpr std::string_view kFellBack = "ECCC GeoMet (HYDAT had no matching records)";

// The archive a row installs: none, the full fixture, or one without the annual peaks table.
enum class Archive { none, full, without_peaks };

// Station 05BB001 has HYDAT rows in March 2024; 05AA002 has none in HYDAT but has GeoMet rows;
// 05CC003 has only Water Office days; 05DD004 has nothing anywhere.
HydatFixture archive_fixture(Archive archive) {
  // The level exists for 31 March alone, so 30 March has a discharge and no level. The statistics
  // row is expected to give three points in this order: the mean at 2024-07-01, the maximum at
  // 2024-03-31 and the minimum at 2024-03-30.
  HydatFixture f;
  f.daily("DLY_FLOWS", "05BB001", I{2024}, I{3}, {{30, 10.0}, {31, 11.0, "B"}})
      .daily("DLY_LEVELS", "05BB001", I{2024}, I{3}, {{31, 1.5}})
      .row("ANNUAL_STATISTICS", {{"STATION_NUMBER", std::string("05BB001")},
                                 {"YEAR", I{2024}},
                                 {"DATA_TYPE", std::string("Q")},
                                 {"MEAN", 10.5},
                                 {"MAX", 11.0},
                                 {"MAX_MONTH", I{3}},
                                 {"MAX_DAY", I{31}},
                                 {"MIN", 10.0},
                                 {"MIN_MONTH", I{3}},
                                 {"MIN_DAY", I{30}}});
  // Leaves before the peaks row is added, since the table it would go into is the one taken out.
  // The daily and statistics rows stay.
  if (archive == Archive::without_peaks) return f.without("ANNUAL_INSTANT_PEAKS");
  // HOUR 6 and MINUTE 15 give the peak its expected time, 06:15. GeoMet's peaks below have a date
  // without a time and are expected at midnight.
  return f.row("ANNUAL_INSTANT_PEAKS", {{"STATION_NUMBER", std::string("05BB001")},
                                        {"YEAR", I{2024}},
                                        {"MONTH", I{3}},
                                        {"DAY", I{31}},
                                        {"HOUR", I{6}},
                                        {"MINUTE", I{15}},
                                        {"DATA_TYPE", std::string("Q")},
                                        {"PEAK_CODE", std::string("H")},
                                        {"PEAK", 12.0}});
}

// Wraps the properties in a GeoJSON point feature. A text that does not parse is reported as a
// failure and replaced by a default value, so a failed result is not dereferenced.
json::Value feature(const std::string& properties) {
  auto parsed =
      json::parse(R"({"type":"Feature","geometry":{"type":"Point","coordinates":[-114.0,51.0]},)"
                  R"("properties":)" +
                  properties + "}");
  EXPECT_TRUE(parsed) << properties;
  return parsed ? *parsed : json::Value();
}

// For 05BB001 these dates fall outside March, the month HYDAT holds, so a point's date already
// shows which source answered. Moving one of them into March would blur that.
void serve_geomet(fake::GeometCollections& geomet) {
  geomet.set_features(
      "hydrometric-daily-mean",
      {feature(R"({"STATION_NUMBER":"05BB001","DATE":"2024-02-01","DISCHARGE":20.0})"),
       feature(R"({"STATION_NUMBER":"05AA002","DATE":"2024-05-01","DISCHARGE":5.0,)"
               R"("LEVEL":0.5})")});
  geomet.set_features(
      "hydrometric-monthly-mean",
      {feature(R"({"STATION_NUMBER":"05BB001","DATE":"2024-02-01","MONTHLY_MEAN_DISCHARGE":20})"),
       feature(R"({"STATION_NUMBER":"05AA002","DATE":"2024-05-01","MONTHLY_MEAN_DISCHARGE":5})")});
  geomet.set_features("hydrometric-annual-peaks",
                      {feature(R"({"STATION_NUMBER":"05BB001","DATE":"2024-04-15",)"
                               R"("DATA_TYPE_EN":"Discharge","PEAK_CODE_EN":"Maximum",)"
                               R"("PEAK":30.0})"),
                       feature(R"({"STATION_NUMBER":"05AA002","DATE":"2024-05-10",)"
                               R"("DATA_TYPE_EN":"Discharge","PEAK_CODE_EN":"Maximum",)"
                               R"("PEAK":6.0})")});
  // No mean is served, so a GeoMet statistics series has two points where HYDAT's has three.
  // 05AA002 is left out on purpose of the table rows: its fallback must find nothing here.
  geomet.set_features("hydrometric-annual-statistics",
                      {feature(R"({"STATION_NUMBER":"05BB001","IDENTIFIER":"05BB001.2024",)"
                               R"("DATA_TYPE_EN":"Discharge","MAX_DATE":"2024-04-15",)"
                               R"("MAX_VALUE":30.0,"MIN_DATE":"2024-01-10","MIN_VALUE":2.0})")});
}

// Daily requests ask for codes 3 and 6, unit value requests for 46 and 47, so the record with code
// 47 must not show up among daily means. 31 March is also HYDAT's last day: a top-up starting one
// day too early would return it a second time. The two records of 05CC003 share a day and are
// expected to become one point.
void serve_water_office(fake::WaterOfficeData& water_office) {
  water_office.set_records({
      {"05BB001", "2024-03-31", "6", "11.5", ""},
      {"05BB001", "2024-04-01", "6", "12.0", ""},
      {"05BB001", "2024-06-30", "6", "8.0", "B"},
      {"05BB001", "2024-06-29T12:00:00Z", "47", "9.0", ""},
      {"05AA002", "2024-05-02", "6", "5.5", ""},
      {"05CC003", "2024-06-01", "6", "3.0", ""},
      {"05CC003", "2024-06-01", "3", "0.3", ""},
  });
}

// A Water Office request as the dispatcher sends it.
std::string water_office_target(std::string_view station, std::string_view codes,
                                std::string_view first, std::string_view last) {
  // Needs two codes joined by one comma: "3,6" is cut at position 1 into "3" and "6". Without a
  // comma, find gives npos, npos + 1 wraps to 0, and the whole text would be used for both
  // parameters.
  const std::size_t comma = codes.find(',');
  // The text is compared as sent, so the order of the parameters and their encoding count: %5B%5D
  // is a pair of brackets, + a space and %3A a colon. The period runs from 00:00:00 on the first
  // day to 23:59:59 on the last.
  return std::string(kCsvPath) + "?stations%5B%5D=" + std::string(station) +
         "&parameters%5B%5D=" + std::string(codes.substr(0, comma)) +
         "&parameters%5B%5D=" + std::string(codes.substr(comma + 1)) +
         "&start_date=" + std::string(first) + "+00%3A00%3A00&end_date=" + std::string(last) +
         "+23%3A59%3A59";
}

// The caller works out the first day: the day after the last point already found, or the start of
// the period when there are no points.
std::string daily_top_up(std::string_view station, std::string_view first, std::string_view last) {
  return water_office_target(station, "3,6", first, last);
}

using Emitted = test_support::EmittedEvent;
using test_support::RecordingHost;

// GoogleTest builds a new fixture for each test, so no archive, stored status or recorded request
// carries over. The clock stands at 2024-07-01, the day after the default end date, and no archive
// exists until install() writes one.
class SeriesTest : public testing::Test {
 protected:
  SeriesTest() {
    // Puts the archive folder inside the test's own cache folder, so that a HYDAT file elsewhere
    // on the machine is not picked up.
    state_.hydat_dir = cache_.folder().path() / "data" / "hydat";
    serve_geomet(upstream_.geomet());
    serve_water_office(upstream_.water_office());
  }

  // Has to run before the call that should find the archive. Archive::none writes nothing and does
  // not remove an archive installed earlier in the same test.
  void install(Archive archive) {
    if (archive == Archive::none) return;
    archive_fixture(archive).write(state_.hydat_dir / "Hydat.sqlite3");
  }

  // Asks for both variables over the first half of 2024 unless told otherwise. The fields are
  // filled by position, so this follows the order in which DataRequest declares them.
  static DataRequest request(Source source, Type type, std::vector<std::string> stations,
                             std::string start = "2024-01-01", std::string end = "2024-06-30") {
    return DataRequest{std::move(stations),
                       std::move(start),
                       std::move(end),
                       {HydrometricVariable::discharge, HydrometricVariable::level},
                       source,
                       type};
  }

  // Gives the full targets in recorded order, so a test can check how many requests were sent, for
  // which days and in which order. The match is on the path without the query.
  std::vector<std::string> water_office_targets() const {
    std::vector<std::string> targets;
    for (const auto& r : upstream_.requests()) {
      if (r.path == kCsvPath) targets.push_back(r.target);
    }
    return targets;
  }

  // Reduces the GeoMet traffic to yes or no; how many requests a walk needs is not looked at.
  bool geomet_asked() const {
    for (const auto& r : upstream_.requests()) {
      if (r.path.starts_with("/collections/")) return true;
    }
    return false;
  }

  // The declaration order matters: members are initialised from top to bottom, and state_ is built
  // from upstream_ and cache_, so both must come before it.
  fake::FakeUpstream upstream_;
  test_support::TestCache cache_;
  AppState state_ = test_support::fake_state(upstream_, cache_.path(),
                                             test_support::instant("2024-07-01T00:00:00Z"));
};

// One point as the rows check it: its timestamp and its own source.
struct PointSource {
  std::string timestamp;
  // A view into a constant for expected points, and into the series' own point for actual ones, so
  // a list of these must not outlive the series it was made from.
  std::string_view source;
  bool operator==(const PointSource&) const = default;
};

// GoogleTest uses this to print the two lists when they differ, which shows the date and source of
// each point.
std::ostream& operator<<(std::ostream& out, const PointSource& p) {
  return out << p.timestamp << " " << p.source;
}

// One scenario with its expected outcome. An empty error means the call must succeed. What a row
// leaves unsaid is checked too: without asks_water_office() or asks_geomet() the row claims that
// the service was not contacted, so the defaults are expectations and not gaps.
struct Row {
  // Becomes part of the test's name, so it must be unique among the rows and hold only letters,
  // digits and underscores.
  std::string name;
  Source source;
  Type type;
  Archive archive;
  std::string station;
  std::string start = "2024-01-01";
  std::string end = "2024-06-30";
  std::optional<fake::Fault> fault = {};
  // The outcome: the error text, or the points, the label and the requests.
  std::string error = {};
  std::vector<PointSource> points = {};
  // Stored as a view, so gives() must be handed a literal or a constant that lives as long as the
  // rows, never a temporary string.
  std::string_view label = {};
  std::vector<std::string> water_office = {};
  bool geomet = false;

  // The outcome and the differences from the default period, one step each.
  Row& from(std::string date) {
    // The steps return the row itself so they can be chained on the temporary from row(). The
    // finished row is copied into the parameter list before that temporary ends.
    start = std::move(date);
    return *this;
  }
  Row& to(std::string date) {
    end = std::move(date);
    return *this;
  }
  Row& with(fake::Fault injected) {
    fault = std::move(injected);
    return *this;
  }
  Row& fails(std::string text) {
    error = std::move(text);
    return *this;
  }
  Row& gives(std::vector<PointSource> expected, std::string_view series_label) {
    points = std::move(expected);
    label = series_label;
    return *this;
  }
  Row& asks_water_office(std::vector<std::string> targets) {
    water_office = std::move(targets);
    return *this;
  }
  Row& asks_geomet() {
    geomet = true;
    return *this;
  }
};

// The arrangement every row has: the record type, its name, the source, the archive, the station.
Row row(Type type, std::string name, Source source, Archive archive, std::string station) {
  // Naming the fields lets the parameters start with the record type, although Row declares its
  // name first. Fields not named here keep their default, such as the first half of 2024 as the
  // period.
  return Row{.name = std::move(name),
             .source = source,
             .type = type,
             .archive = archive,
             .station = std::move(station)};
}

// GoogleTest finds this by the argument's type and prints the row's name in place of the bytes of
// the object.
void PrintTo(const Row& row, std::ostream* out) {
  *out << row.name;
}

// Joins the fixture with a row as its parameter, so each row runs as a separate test with its own
// servers, cache and clock.
class DecisionTable : public SeriesTest, public testing::WithParamInterface<Row> {};

// The archive and the fault are put in place before the call, and the outcome and the traffic are
// checked after it. The traffic is checked for failing rows as well and shows how far the call
// got: with GeoMet down, no Water Office request may have been sent.
TEST_P(DecisionTable, PicksTheSourcesAndLabelsTheSeries) {
  const Row& row = GetParam();
  install(row.archive);
  if (row.fault) upstream_.add_fault(*row.fault);
  const auto series =
      retrieve_series(state_, request(row.source, row.type, {row.station}, row.start, row.end));
  if (!row.error.empty()) {
    ASSERT_FALSE(series);
    // The fake's address is known only while the test runs, but the rows are written beforehand.
    // The 6 below is the length of "{base}", and only its first occurrence is replaced.
    std::string error = row.error;  // "{base}" stands for the fake's address
    if (const auto at = error.find("{base}"); at != std::string::npos) {
      error.replace(at, 6, upstream_.base_url());
    }
    EXPECT_EQ(series.error().message(), error);
  } else {
    ASSERT_TRUE(series) << series.error().message();
    // ASSERT stops the test here, because front() on an empty list would be undefined behaviour.
    ASSERT_EQ(series->size(), 1u);
    const StationSeries& one = series->front();
    EXPECT_EQ(one.station_number, row.station);
    std::vector<PointSource> points;
    for (const HydroPoint& p : one.points) {
      points.push_back({p.timestamp, p.source});
      // The flag and the source must agree on each point. The comparison needs "ECCC Water Office"
      // and not just "ECCC", since GeoMet's sources begin with that too and are not provisional.
      EXPECT_EQ(p.provisional, p.source.starts_with("ECCC Water Office")) << p.timestamp;
    }
    EXPECT_EQ(points, row.points);
    EXPECT_EQ(one.source, row.label);
  }
  EXPECT_EQ(water_office_targets(), row.water_office);
  EXPECT_EQ(geomet_asked(), row.geomet);
}

// The same fault has two outcomes below. With points already found, a failed top-up is dropped and
// the series keeps the label "WSC HYDAT"; with none, the failure becomes the failure of the call.
const fake::Fault kWaterOfficeDown{.path_prefix = std::string(kCsvPath), .status = 503};
// Hits each GeoMet collection, as they share this prefix. Its status differs from the Water Office
// fault, so the error text shows which service failed.
const fake::Fault kGeometDown{.path_prefix = "/collections/", .status = 502};

// GeoMet's day of 05BB001, then Water Office's days after it.
constexpr std::string_view kGeometAndProvisional =
    "ECCC GeoMet + ECCC Water Office provisional daily mean";
// 31 March comes from Water Office here although HYDAT has that day, because the archive was not
// read. The top-up starts on 2024-02-02, the day after GeoMet's last day, and the unit value of 29
// June is absent because daily codes were asked for.
const std::vector<PointSource> kGeometToppedUp = {{"2024-02-01T00:00:00Z", kGeometDaily},
                                                  {"2024-03-31T00:00:00Z", kProvisionalDaily},
                                                  {"2024-04-01T00:00:00Z", kProvisionalDaily},
                                                  {"2024-06-30T00:00:00Z", kProvisionalDaily}};

// The rows spell out the choice of source. "hydat" reads the archive alone and fails without one;
// "geoMet" never reads it; "auto" reads it if installed and turns to GeoMet if it is absent or has
// no rows for the station. A missing table is an error and not an absence of rows, so it does not
// lead to GeoMet. Daily means under "auto" and "geoMet" are then topped up to the end date, with
// no request when the last point is already on that date.
INSTANTIATE_TEST_SUITE_P(
    Rows, DecisionTable,
    testing::Values(
        // Daily means.
        row(Type::daily_means, "HydatDailyMeansAreNeverToppedUp", Source::hydat, Archive::full,
            "05BB001")
            .gives({{"2024-03-30T00:00:00Z", kHydat}, {"2024-03-31T00:00:00Z", kHydat}}, kHydat),
        row(Type::daily_means, "AutoTopsUpTheArchiveAfterItsLastDay", Source::automatic,
            Archive::full, "05BB001")
            .gives({{"2024-03-30T00:00:00Z", kHydat},
                    {"2024-03-31T00:00:00Z", kHydat},
                    {"2024-04-01T00:00:00Z", kProvisionalDaily},
                    {"2024-06-30T00:00:00Z", kProvisionalDaily}},
                   "WSC HYDAT + ECCC Water Office provisional daily mean")
            .asks_water_office({daily_top_up("05BB001", "2024-04-01", "2024-06-30")}),
        row(Type::daily_means, "AutoTopUpFailureKeepsTheArchivePoints", Source::automatic,
            Archive::full, "05BB001")
            .with(kWaterOfficeDown)
            .gives({{"2024-03-30T00:00:00Z", kHydat}, {"2024-03-31T00:00:00Z", kHydat}}, kHydat)
            .asks_water_office({daily_top_up("05BB001", "2024-04-01", "2024-06-30")}),
        row(Type::daily_means, "AutoSeriesEndingOnTheEndDateMakesNoTopUp", Source::automatic,
            Archive::full, "05BB001")
            .to("2024-03-31")
            .gives({{"2024-03-30T00:00:00Z", kHydat}, {"2024-03-31T00:00:00Z", kHydat}}, kHydat),
        row(Type::daily_means, "GeometIgnoresTheArchiveAndTopsUp", Source::geo_met, Archive::full,
            "05BB001")
            .gives(kGeometToppedUp, kGeometAndProvisional)
            .asks_water_office({daily_top_up("05BB001", "2024-02-02", "2024-06-30")})
            .asks_geomet(),
        row(Type::daily_means, "AutoWithoutArchiveAsksGeomet", Source::automatic, Archive::none,
            "05BB001")
            .gives(kGeometToppedUp, kGeometAndProvisional)
            .asks_water_office({daily_top_up("05BB001", "2024-02-02", "2024-06-30")})
            .asks_geomet(),
        row(Type::daily_means, "AutoWithoutArchiveNorProvisionalDaysIsGeomet", Source::automatic,
            Archive::none, "05AA002")
            .to("2024-05-01")
            .gives({{"2024-05-01T00:00:00Z", kGeometDaily}}, "ECCC GeoMet")
            .asks_geomet(),
        row(Type::daily_means, "AutoFallsBackToGeometAndTopsUp", Source::automatic, Archive::full,
            "05AA002")
            .gives({{"2024-05-01T00:00:00Z", kGeometDaily},
                    {"2024-05-02T00:00:00Z", kProvisionalDaily}},
                   kGeometAndProvisional)
            .asks_water_office({daily_top_up("05AA002", "2024-05-02", "2024-06-30")})
            .asks_geomet(),
        row(Type::daily_means, "AutoWithOnlyProvisionalDaysTopsUpFromTheStart", Source::automatic,
            Archive::full, "05CC003")
            .gives({{"2024-06-01T00:00:00Z", kProvisionalDaily}}, kProvisionalDaily)
            .asks_water_office({daily_top_up("05CC003", "2024-01-01", "2024-06-30")})
            .asks_geomet(),
        row(Type::daily_means, "AutoTopUpFailureWithoutPointsFailsTheCall", Source::automatic,
            Archive::full, "05CC003")
            .with(kWaterOfficeDown)
            .fails("network request failed: HTTP status server error (503 Service Unavailable) "
                   "for url (" +
                   std::string("{base}") + daily_top_up("05CC003", "2024-01-01", "2024-06-30") +
                   ")")
            .asks_water_office({daily_top_up("05CC003", "2024-01-01", "2024-06-30")})
            .asks_geomet(),
        row(Type::daily_means, "AutoWithNothingAnywhereIsAnEmptyFallback", Source::automatic,
            Archive::full, "05DD004")
            .gives({}, kFellBack)
            .asks_water_office({daily_top_up("05DD004", "2024-01-01", "2024-06-30")})
            .asks_geomet(),
        row(Type::daily_means, "HydatWithoutRowsStaysEmpty", Source::hydat, Archive::full,
            "05AA002")
            .gives({}, kHydat),
        row(Type::daily_means, "GeometWithoutRowsIsEmpty", Source::geo_met, Archive::none,
            "05DD004")
            .gives({}, "ECCC GeoMet")
            .asks_water_office({daily_top_up("05DD004", "2024-01-01", "2024-06-30")})
            .asks_geomet(),
        row(Type::daily_means, "HydatWithoutArchiveIsNotInstalled", Source::hydat, Archive::none,
            "05BB001")
            .fails("HYDAT is not installed"),
        row(Type::daily_means, "GeometFailureFailsTheCall", Source::geo_met, Archive::none,
            "05BB001")
            .with(kGeometDown)
            .fails("network request failed: HTTP status server error (502 Bad Gateway) for url "
                   "({base}/collections/hydrometric-daily-mean/items?f=json&limit=10000&"
                   "STATION_NUMBER=05BB001&datetime=2024-01-01%2F2024-06-30&sortby=DATE)")
            .asks_geomet(),
        // Monthly means.
        row(Type::monthly_means, "HydatMonthlyMeans", Source::hydat, Archive::full, "05BB001")
            .gives({{"2024-03-01T00:00:00Z", kHydatMonthly}}, kHydatMonthly),
        row(Type::monthly_means, "AutoMonthlyMeansFromTheArchive", Source::automatic, Archive::full,
            "05BB001")
            .gives({{"2024-03-01T00:00:00Z", kHydatMonthly}}, kHydatMonthly),
        row(Type::monthly_means, "AutoMonthlyMeansFallBack", Source::automatic, Archive::full,
            "05AA002")
            .gives({{"2024-05-01T00:00:00Z", kGeometMonthly}}, kFellBack)
            .asks_geomet(),
        row(Type::monthly_means, "AutoMonthlyMeansFallBackToNothing", Source::automatic,
            Archive::full, "05DD004")
            .gives({}, kFellBack)
            .asks_geomet(),
        row(Type::monthly_means, "GeometMonthlyMeans", Source::geo_met, Archive::full, "05BB001")
            .gives({{"2024-02-01T00:00:00Z", kGeometMonthly}}, kGeometMonthly)
            .asks_geomet(),
        row(Type::monthly_means, "AutoMonthlyMeansWithoutArchive", Source::automatic, Archive::none,
            "05BB001")
            .gives({{"2024-02-01T00:00:00Z", kGeometMonthly}}, kGeometMonthly)
            .asks_geomet(),
        // Annual peaks.
        row(Type::annual_peaks, "HydatAnnualPeaks", Source::hydat, Archive::full, "05BB001")
            .gives({{"2024-03-31T06:15:00Z", kHydatPeaks}}, kHydatPeaks),
        row(Type::annual_peaks, "AutoAnnualPeaksFallBack", Source::automatic, Archive::full,
            "05AA002")
            .gives({{"2024-05-10T00:00:00Z", kGeometPeaks}}, kFellBack)
            .asks_geomet(),
        row(Type::annual_peaks, "GeometAnnualPeaks", Source::geo_met, Archive::none, "05BB001")
            .gives({{"2024-04-15T00:00:00Z", kGeometPeaks}}, kGeometPeaks)
            .asks_geomet(),
        row(Type::annual_peaks, "AutoAnnualPeaksWithoutTheTableFailNotFallBack", Source::automatic,
            Archive::without_peaks, "05AA002")
            .fails("data source returned an unexpected response: HYDAT table "
                   "ANNUAL_INSTANT_PEAKS is missing from the installed archive"),
        // Annual statistics.
        row(Type::annual_statistics, "HydatAnnualStatistics", Source::hydat, Archive::full,
            "05BB001")
            .gives({{"2024-07-01T00:00:00Z", kHydatStatistics},
                    {"2024-03-31T00:00:00Z", kHydatStatistics},
                    {"2024-03-30T00:00:00Z", kHydatStatistics}},
                   kHydatStatistics),
        row(Type::annual_statistics, "GeometAnnualStatistics", Source::geo_met, Archive::full,
            "05BB001")
            .gives({{"2024-04-15T00:00:00Z", kGeometStatistics},
                    {"2024-01-10T00:00:00Z", kGeometStatistics}},
                   kGeometStatistics)
            .asks_geomet(),
        row(Type::annual_statistics, "AutoAnnualStatisticsFallBackToNothing", Source::automatic,
            Archive::full, "05AA002")
            .gives({}, kFellBack)
            .asks_geomet(),
        // Unit values come from Water Office under "auto" and "geoMet", archive or not.
        row(Type::unit_values, "AutoUnitValues", Source::automatic, Archive::full, "05BB001")
            .from("2024-06-01")
            .gives({{"2024-06-29T12:00:00Z", kProvisionalUnit}}, kProvisionalUnit)
            .asks_water_office({water_office_target("05BB001", "46,47", "2024-06-01",
                                                    "2024-06-30")}),
        row(Type::unit_values, "GeometUnitValues", Source::geo_met, Archive::none, "05BB001")
            .from("2024-06-01")
            .gives({{"2024-06-29T12:00:00Z", kProvisionalUnit}}, kProvisionalUnit)
            .asks_water_office({water_office_target("05BB001", "46,47", "2024-06-01",
                                                    "2024-06-30")}),
        row(Type::unit_values, "HydatUnitValuesAreRefused", Source::hydat, Archive::full, "05BB001")
            .fails("invalid input: Unit values come from Water Office, not the HYDAT archive. "
                   "Choose Auto or GeoMet.")),
    [](const auto& info) { return info.param.name; });

// A failure to read the cache would give another text than the ones below, so each case also
// proves that its check ran before the stored status was read.
TEST_F(SeriesTest, RequestChecksComeFirst) {
  // The cache path is a folder, so reading the stored status would fail.
  state_.cache_db_path = cache_.folder().path();
  // The first case breaks two rules and reports the stations, so the general checks precede the
  // one on unit values. The figure in the last case fits spans of 31 days: 0001-01-01 to
  // 9999-12-31 is 3652059 days, which takes 117809 spans, and two stations make 235618. It has to
  // be worked out beforehand, not found by sending requests.
  const struct {
    DataRequest request;
    std::string text;
  } cases[] = {
      {request(Source::hydat, Type::unit_values, {}), "invalid input: select at least one station"},
      {DataRequest{{"05BB001"}, "2024-01-01", "2024-06-30", {}, Source::geo_met},
       "invalid input: select at least one variable"},
      {request(Source::automatic, Type::daily_means, {"05BB001"}, "2024-1-01x"),
       "invalid input: trailing input"},
      {request(Source::automatic, Type::daily_means, {"05BB001"}, "2024-03-02", "2024-03-01"),
       "invalid input: start date must not be after end date"},
      {request(Source::hydat, Type::unit_values, {"05BB001"}),
       "invalid input: Unit values come from Water Office, not the HYDAT archive. Choose Auto or "
       "GeoMet."},
      {request(Source::automatic, Type::unit_values, {"05BB001", "05BB002"}, "0001-01-01",
               "9999-12-31"),
       "invalid input: unit values from 0001-01-01 to 9999-12-31 for 2 stations would take "
       "235618 Water Office requests, more than the 1000 one retrieval may make; narrow the date "
       "span (Water Office keeps about the last 18 months of unit values) or ask for fewer "
       "stations"},
  };
  for (const auto& c : cases) {
    const auto series = retrieve_series(state_, c.request);
    ASSERT_FALSE(series);
    EXPECT_EQ(series.error().message(), c.text);
  }
  // Requests pile up over the loop, so this single look covers all the cases.
  EXPECT_TRUE(upstream_.requests().empty());
}

// GeoMet data needs no archive, yet an unreadable cache still fails the call, and does so before a
// request goes out.
TEST_F(SeriesTest, TheStoredStatusIsReadForEverySource) {
  state_.cache_db_path = cache_.folder().path();
  const auto series = retrieve_series(state_, request(Source::geo_met, Type::daily_means, {"X"}));
  ASSERT_FALSE(series);
  EXPECT_TRUE(series.error().is<DatabaseError>()) << series.error().message();
  EXPECT_TRUE(upstream_.requests().empty());
}

// The order of the two calls matters. The "geoMet" call must leave no status behind, while the
// "auto" call looks for the archive and stores what it found; swapped, the first expectation would
// meet the row written by the other call.
TEST_F(SeriesTest, TheArchiveFoundIsStoredAsInstalled) {
  install(Archive::full);
  ASSERT_TRUE(retrieve_series(state_, request(Source::geo_met, Type::daily_means, {"05BB001"})));
  EXPECT_TRUE(cache_.rows("SELECT value FROM metadata WHERE key = 'hydat_status'").empty());

  ASSERT_TRUE(retrieve_series(state_, request(Source::automatic, Type::daily_means, {"05BB001"})));
  const auto stored = storage::read_stored_hydat_status(cache_.path());
  ASSERT_TRUE(stored) << stored.error().message();
  EXPECT_TRUE(stored->installed);
  EXPECT_EQ(stored->database_path, text::path_text(state_.hydat_dir / "Hydat.sqlite3"));
}

TEST_F(SeriesTest, TheAnswerIsTheArchiveTheRecordsWereReadFrom) {
  // read says whether an archive is returned. It is true even when the archive had no rows and
  // GeoMet supplied the points, because the archive was still consulted. It is false for unit
  // values under "auto", although an archive is installed.
  const struct {
    const char* name;
    Source source;
    Type type;
    Archive archive;
    std::string station;
    bool read;
  } cases[] = {
      // The first case installs none; the others install the same archive.
      {"auto without an archive", Source::automatic, Type::daily_means, Archive::none, "05BB001",
       false},
      {"hydat", Source::hydat, Type::monthly_means, Archive::full, "05BB001", true},
      {"auto with an archive", Source::automatic, Type::daily_means, Archive::full, "05BB001",
       true},
      {"auto, the archive had nothing", Source::automatic, Type::daily_means, Archive::full,
       "05AA002", true},
      {"auto unit values", Source::automatic, Type::unit_values, Archive::full, "05BB001", false},
      {"geoMet", Source::geo_met, Type::daily_means, Archive::full, "05BB001", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Nothing is removed between the cases, so the one without an archive has to stay first.
    install(c.archive);
    RecordingHost host;
    std::size_t taken = 0;
    // This form hands each finished station to the callback in place of building a list, and what
    // it returns is the archive that was read, if any.
    const auto archive = retrieve_series(
        state_, request(c.source, c.type, {c.station}),
        JobContext(host, "job-1", state_.cancelled_jobs, state_.now), [&](StationSeries&&) {
          ++taken;
          return Status{};
        });
    ASSERT_TRUE(archive) << archive.error().message();
    EXPECT_EQ(taken, 1u);
    ASSERT_EQ(archive->has_value(), c.read);
    if (c.read) {
      // The first star opens the result and the second the optional inside it. The returned status
      // must equal the one stored in the cache, not just describe the same file.
      EXPECT_EQ(**archive, storage::read_stored_hydat_status(cache_.path()).value());
      EXPECT_TRUE((*archive)->installed);
    }
  }
}

TEST_F(SeriesTest, StationsAreTrimmedUpperCasedRepeatedAndReportedBeforeTheirWork) {
  install(Archive::full);
  RecordingHost host;
  // The first two entries name the same station once trimmed and upper-cased. They are not merged:
  // three series come back and the first two are equal.
  const DataRequest asked =
      request(Source::hydat, Type::daily_means, {" 05bB001\t", "05BB001", "05AA002"});
  const JobContext job(host, "job-7", state_.cancelled_jobs, state_.now);
  // Turns the callback form into a list, so the job's progress events and the series can be
  // checked from one call.
  const auto series = collect_series<StationSeries>(
      3, [&](const SeriesSink& take) { return retrieve_series(state_, asked, job, take); });
  ASSERT_TRUE(series) << series.error().message();
  ASSERT_EQ(series->size(), 3u);
  EXPECT_EQ((*series)[0].station_number, "05BB001");
  EXPECT_EQ((*series)[0], (*series)[1]);
  EXPECT_EQ((*series)[0].points.size(), 2u);
  EXPECT_EQ((*series)[2].station_number, "05AA002");
  EXPECT_TRUE((*series)[2].points.empty());

  // The messages show the station as it was asked for, with its blank and tab, although the series
  // carries the cleaned number. completed counts the stations finished before this one, so it runs
  // 0, 1, 2 and no event reports 3.
  std::vector<std::string> payloads;
  for (const Emitted& e : host.events()) {
    EXPECT_EQ(e.event, "job-progress");
    payloads.push_back(e.payload);
  }
  EXPECT_EQ(payloads, (std::vector<std::string>{
                          R"({"jobId":"job-7","phase":"query","completed":0,"total":3,)"
                          R"("message":"Retrieving  05bB001\t"})",
                          R"({"jobId":"job-7","phase":"query","completed":1,"total":3,)"
                          R"("message":"Retrieving 05BB001"})",
                          R"({"jobId":"job-7","phase":"query","completed":2,"total":3,)"
                          R"("message":"Retrieving 05AA002"})",
                      }));
}

TEST_F(SeriesTest, UnrequestedVariablesAreMaskedAndPointsKept) {
  install(Archive::full);
  auto levels = request(Source::automatic, Type::daily_means, {"05BB001"});
  // Leaves out the discharge, so 30 March, which has no level in the archive, gives no point at
  // all and the series starts on 31 March.
  levels.variables = {HydrometricVariable::level};
  const auto series = retrieve_series(state_, levels);
  ASSERT_TRUE(series) << series.error().message();
  // The archive is read for levels only; Water Office's days keep their points without values.
  const auto& points = series->front().points;
  // One point from the archive and two from Water Office. The latter had a discharge only and are
  // left without values, but they stay in the list, and the label still names both sources.
  ASSERT_EQ(points.size(), 3u);
  // The symbol has to go along with its value: Water Office's 30 June carries "B", which would
  // otherwise describe a discharge that is no longer there.
  for (const HydroPoint& p : points) {
    EXPECT_FALSE(p.discharge) << p.timestamp;
    EXPECT_FALSE(p.discharge_symbol) << p.timestamp;
  }
  EXPECT_EQ(points[0].timestamp, "2024-03-31T00:00:00Z");
  EXPECT_EQ(points[0].level, 1.5);
  EXPECT_EQ(points[1].timestamp, "2024-04-01T00:00:00Z");
  EXPECT_FALSE(points[1].level);
  EXPECT_EQ(points[2].timestamp, "2024-06-30T00:00:00Z");
  EXPECT_FALSE(points[2].level);
  EXPECT_EQ(series->front().source, "WSC HYDAT + ECCC Water Office provisional daily mean");
}

// 05BB001 can be answered without GeoMet, while 05AA002 is not in the archive and needs it. The
// first station's finished series is not returned as a partial answer.
TEST_F(SeriesTest, OneFailingStationFailsTheWholeRequest) {
  install(Archive::full);
  upstream_.add_fault(kGeometDown);
  const auto series = retrieve_series(
      state_, request(Source::automatic, Type::daily_means, {"05BB001", "05AA002"}));
  ASSERT_FALSE(series);
  EXPECT_TRUE(series.error().is<NetworkError>()) << series.error().message();
}

TEST_F(SeriesTest, QuerySeriesRepliesWithTheSeriesAsJson) {
  install(Archive::full);
  const auto request_text =
      R"({"request":{"stationNumbers":["05BB001"],"startDate":"2024-03-31",)"
      R"("endDate":"2024-03-31","variables":["discharge"],"source":"hydat"}})";
  // The level is null because it was not requested, although the archive has 1.5 for that day.
  // Fields without a value are written as null and not left out, and 11.0 keeps its decimal.
  const std::string expected =
      R"([{"stationNumber":"05BB001","points":[{"timestamp":"2024-03-31T00:00:00Z",)"
      R"("localTimestamp":null,"level":null,"discharge":11.0,"levelSymbol":null,)"
      R"("dischargeSymbol":"B","provisional":false,"source":"WSC HYDAT"}],"source":"WSC HYDAT"}])";

  // Decodes the same text that is later sent through the dispatcher, so the direct call and the
  // command are held to one expected reply.
  const auto args = json::parse(request_text);
  ASSERT_TRUE(args);
  const auto decoded = json::record_from_value<DataRequest>(*args->find("request"));
  ASSERT_TRUE(decoded);
  const auto direct = query_series(state_, *decoded);
  ASSERT_TRUE(direct) << direct.error().message();
  EXPECT_EQ(*direct, expected);

  // Through the command table, as the page invokes it.
  app::TaskPool runtime;
  // Takes the pool declared above it. Locals are destroyed in reverse order, so the dispatcher
  // goes before the pool it was given.
  app::Dispatcher dispatcher(runtime);
  RecordingHost host;
  app::register_commands(dispatcher, false);
  dispatcher.attach(state_, host);
  // The reply arrives through a callback, so a promise carries it back. get() waits until the
  // callback has run, which also keeps the promise alive that the callback refers to.
  const auto call = [&](const std::string& args) {
    std::promise<std::string> answer;
    auto parsed = json::parse(args);
    // True means that the command was taken on, not that it succeeded: the two failing calls below
    // must pass this line too.
    EXPECT_TRUE(dispatcher.invoke(
        {"query_series", std::move(*parsed), shell::Responder([&](bool ok, std::string text) {
           answer.set_value((ok ? "ok " : "error ") + text);
         })}));
    return answer.get_future().get();
  };
  EXPECT_EQ(call(request_text), "ok " + expected);
  // Without "request" the call fails while its arguments are decoded. Errors arrive as JSON text,
  // hence the quotes inside the expected string.
  EXPECT_EQ(call(R"({})"),
            "error \"invalid args `request` for command `query_series`: command query_series "
            "missing required key request\"");
  EXPECT_EQ(call(R"({"request":{"stationNumbers":["05BB001"],"startDate":"2024-03-31",)"
                 R"("endDate":"2024-03-31","variables":["level"],"source":"hydat",)"
                 R"("recordType":"unitValues"}})"),
            "error \"invalid input: Unit values come from Water Office, not the HYDAT archive. "
            "Choose Auto or GeoMet.\"");
}

// A station's GeoMet walk holds at most what its dates can truly take (a day's item a day, with a
// month to spare): an answer past it stops the call, whatever the bound on the whole reply.
TEST_F(SeriesTest, AGeometWalkPastWhatItsDatesHoldIsStopped) {
  // Forty items for one and the same day, which differ only in their discharge. The count has to
  // trip the bound, since the dates alone look ordinary.
  std::vector<json::Value> items;
  for (int i = 0; i < 40; ++i)
    items.push_back(feature(R"({"STATION_NUMBER":"05AA002","DATE":"2024-01-01","DISCHARGE":)" +
                            std::to_string(i) + "}"));
  upstream_.geomet().set_features("hydrometric-daily-mean", items);
  // The bound is the days of the period plus 31. 1 to 2 January is two days, so 33, and 40 items
  // are too many; 1 to 10 January is ten days, so 41, and the same 40 items fit.
  const struct {
    std::string end;
    bool answers;
  } cases[] = {{"2024-01-02", false}, {"2024-01-10", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.end);
    const auto series = retrieve_series(
        state_, request(Source::geo_met, Type::daily_means, {"05AA002"}, "2024-01-01", c.end));
    if (c.answers) {
      ASSERT_TRUE(series) << series.error().message();
      // Points with equal timestamps are not merged, and Water Office has no record of this
      // station in the period, so the count stays at 40.
      EXPECT_EQ(series->front().points.size(), 40u);
      continue;
    }
    ASSERT_FALSE(series);
    EXPECT_NE(series.error().message().find("GeoMet sent more than 33 features for one query"),
              std::string::npos)
        << series.error().message();
  }
}

// A reply is written station by station under its value bound (two a point): within it the text
// is the whole list's, and past it the call fails as soon as a point would pass it, in the middle
// of a station's answer, without asking for the stations after it.
TEST_F(SeriesTest, QuerySeriesFailsAtOnceWhenItsReplyWouldPassTheValueBound) {
  // Three stations with five points each, at two values a point, make 30 values in all and 10 for
  // each station. The bounds tested below are chosen around these sums.
  std::vector<fake::WaterOfficeRecord> records;
  for (const char* station : {"05EE001", "05EE002", "05EE003"}) {
    for (int minute = 0; minute < 5; ++minute)
      records.push_back(
          {station, "2024-01-02T00:0" + std::to_string(minute) + ":00Z", "47", "1.5", ""});
  }
  upstream_.water_office().set_records(records);
  const DataRequest asked = request(Source::automatic, Type::unit_values,
                                    {"05EE001", "05EE002", "05EE003"}, "2024-01-01", "2024-01-31");
  // Fetched without a bound, as the reference for the reply that fits.
  const auto whole = retrieve_series(state_, asked);
  ASSERT_TRUE(whole) << whole.error().message();
  const std::string refusal =
      "These series hold more than {} values, more than one reply to the page may carry: narrow "
      "the dates or the stations, or export them";
  // At 30 everything fits exactly. At 29 the fifteenth point would make 30, so the third station
  // has been asked. At 12 the first station takes 10, the next point makes 12 and the one after it
  // 14, so the third is not asked. At 4 the third point of the first station would make 6.
  const struct {
    std::uint64_t most;
    std::size_t stations_asked;
    bool answers;
  } cases[] = {{30, 3, true}, {29, 3, false}, {12, 2, false}, {4, 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.most);
    // Drops the requests of the earlier calls, including the unbounded one, so that the count
    // below belongs to this case. January fits in one request per station, so requests and
    // stations can be counted alike.
    upstream_.clear_requests();
    const auto reply = query_series(state_, asked, c.most);
    EXPECT_EQ(water_office_targets().size(), c.stations_asked);
    if (c.answers) {
      ASSERT_TRUE(reply) << reply.error().message();
      // Writing the reply station by station must give the same text as writing the complete list
      // in one go.
      EXPECT_EQ(*reply, reply_text(*whole));
      continue;
    }
    ASSERT_FALSE(reply);
    std::string text = refusal;
    text.replace(text.find("{}"), 2, std::to_string(c.most));
    EXPECT_EQ(reply.error().message(), text);
  }

  // The page's calls are bound by the state's figure; an export has no such bound.
  state_.max_reply_values = 10;
  app::TaskPool runtime;
  app::Dispatcher dispatcher(runtime);
  RecordingHost host;
  app::register_commands(dispatcher, false);
  dispatcher.attach(state_, host);
  std::promise<std::string> answer;
  // The same request as above, in the form the page sends. The five points of the first station
  // use up the limit of 10 exactly, so the refusal comes with the second station's first point.
  auto args = json::parse(
      R"({"request":{"stationNumbers":["05EE001","05EE002","05EE003"],"startDate":"2024-01-01",)"
      R"("endDate":"2024-01-31","variables":["discharge","level"],"source":"auto",)"
      R"("recordType":"unitValues"}})");
  ASSERT_TRUE(args);
  ASSERT_TRUE(dispatcher.invoke(
      {"query_series", std::move(*args), shell::Responder([&](bool ok, std::string text) {
         answer.set_value((ok ? "ok " : "error ") + text);
       })}));
  std::string text = refusal;
  text.replace(text.find("{}"), 2, "10");
  // The dispatcher sends the message as a JSON string, so the expected text is encoded the same
  // way before it is compared.
  EXPECT_EQ(answer.get_future().get(), "error " + json::compact_text(json::Value(text)));
  std::size_t exported = 0;
  const JobContext job(host, "export", state_.cancelled_jobs, state_.now);
  // The limit of 10 is still set in the state, yet all 15 points get through: it binds the reply
  // of query_series and not the retrieval itself. The return type is written out because a bare {}
  // gives the lambda nothing to deduce it from.
  ASSERT_TRUE(retrieve_series(state_, asked, job, [&](StationSeries&& one) -> Status {
    exported += one.points.size();
    return {};
  }));
  EXPECT_EQ(exported, 15u);
}

}  // namespace
}  // namespace veltrane::commands
