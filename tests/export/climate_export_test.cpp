/*
 * Runs climate series through ClimateCsvWriter into a temporary folder, then reads the CSV and its
 * JSON sidecar back and compares them with texts built in the tests. The helpers point, series and
 * request_of make the input. The fixture's write goes through write_with, which creates the
 * writer, passes it each station in turn and calls finish once at the end, as finish completes the
 * files and returns the result. The clock is fixed, so the timestamps in rows and sidecars are
 * known in advance.
 */
#include "export/climate_export.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "export/export_files.hpp"
#include "platform/json/reader.hpp"
#include "platform/json/writer.hpp"
#include "support/export_rows.hpp"
#include "support/recording_host.hpp"
#include "support/temp_folder.hpp"

namespace veltrane::exports {
namespace {

namespace fs = std::filesystem;
using namespace test_files;
using test_support::TempFolder;
using V = ClimateVariable;
using R = ClimateResolution;

// The newline belongs to the header: a CSV without rows must equal this text exactly.
constexpr std::string_view kHeader =
    "stn_id,climate_identifier,wmo_identifier,tc_identifier,local_date,variable,value,unit,"
    "quality_flag,source,retrieved_at_utc\n";
constexpr std::string_view kDaily = "ECCC GeoMet climate-daily";
constexpr std::string_view kHourly = "ECCC GeoMet climate-hourly";

// A reading is a value and a flag, and either may be missing. Variables not listed keep their
// default reading, and one listed twice would keep the last.
ClimatePoint point(std::string local_date, std::string_view source,
                   std::vector<std::pair<V, ClimateReading>> readings) {
  ClimatePoint p;
  p.local_date = std::move(local_date);
  p.source = std::string(source);
  for (auto& [variable, reading] : readings)
    p[variable] = std::move(reading);
  return p;
}

// Identifiers are derived from the id, so a row can be foretold: 7 gives "11007", "717" and "T7".
// With `cached` false they stay unset, which shows as empty cells in the CSV and as null in the
// sidecar. The source of the series goes to the station outcomes, while each point brings its own
// source for the rows.
ClimateSeries series(std::int64_t stn_id, bool cached, std::string_view source,
                     std::vector<ClimatePoint> points) {
  ClimateSeries s;
  s.stn_id = stn_id;
  if (cached) {
    s.climate_identifier = "1100" + std::to_string(stn_id);
    s.wmo_identifier = "71" + std::to_string(stn_id);
    s.tc_identifier = "T" + std::to_string(stn_id);
  }
  s.source = std::string(source);
  s.points = std::move(points);
  return s;
}

// The dates are the same for all requests and end up in the sidecar's `dateRange`.
ClimateDataRequest request_of(std::vector<std::int64_t> ids, R resolution,
                              std::vector<V> variables) {
  return ClimateDataRequest{std::move(ids), "2024-01-01", "2024-01-31", resolution,
                            std::move(variables)};
}

// GoogleTest builds a new fixture for each test, so the folder, the cancelled jobs and the targets
// start fresh and no test sees another's files.
class ClimateExport : public ::testing::Test {
 protected:
  // The job shares `cancelled_` with the fixture, so a test can cancel it by its id from outside.
  JobContext job(std::string job_id = "job-1") {
    return JobContext(host_, std::move(job_id), cancelled_, [] { return fixed_instant(); });
  }
  // As the export command writes: each station as it is retrieved, then the sidecar.
  Result<ExportResult> write(const fs::path& chosen, const ClimateDataRequest& request,
                             const std::vector<ClimateSeries>& retrieved) {
    return write_with(job(), chosen, request, retrieved);
  }
  // Apart from write so that a test can bring its own job, for instance one whose clock does
  // something. If a station fails, VELTRANE_TRY returns at once: finish is not reached and the
  // writer is destroyed on the way out.
  Result<ExportResult> write_with(const JobContext& job, const fs::path& chosen,
                                  const ClimateDataRequest& request,
                                  const std::vector<ClimateSeries>& retrieved) {
    ClimateCsvWriter writer(chosen, request, targets_, job);
    for (const ClimateSeries& station : retrieved)
      VELTRANE_TRY(writer.write_series(station));
    return writer.finish(services_);
  }

  TempFolder folder_;
  test_support::RecordingHost host_;
  std::shared_ptr<CancelledJobs> cancelled_ = std::make_shared<CancelledJobs>();
  // The port and the extra `/base` segment make the sidecar's `url` telling: the expected one
  // keeps the host and port but has `/collections` directly after them.
  ServiceSettings services_{"https://geomet.example:8443/base/collections", "", ""};
  ExportTargets targets_;
};

// Three stations: 10 has no requested value, 20 has rows (one flag without a value, one value
// without a flag), 30 was not retrieved (a skipped hourly station).
TEST_F(ClimateExport, WritesTheExactCsvAndSidecarWithTheOmittedOrder) {
  // The same pattern of readings runs at both resolutions; only the variables, the form of the
  // local dates, the source and the collection change.
  const struct {
    R resolution;
    std::string_view source;
    std::vector<V> variables;
    std::string date_1, date_2;
    std::string_view collection;
  } cases[] = {
      {R::daily,
       kDaily,
       {V::mean_temp, V::total_precip},
       "2024-01-01",
       "2024-01-02",
       "climate-daily"},
      {R::hourly,
       kHourly,
       {V::temp, V::precip_amount},
       "2024-01-01 00:00",
       "2024-01-01 01:00",
       "climate-hourly"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(climate_resolution_text(c.resolution));
    const V first = c.variables[0], second = c.variables[1];
    // Stations arrive as 10 and 20 while the request says 30, 10, 20, so the lists in the sidecar
    // can be told apart by their order.
    const std::vector<ClimateSeries> retrieved = {
        series(10, true, c.source, {point(c.date_1, c.source, {{first, {std::nullopt, "M"}}})}),
        series(20, false, c.source,
               {point(c.date_1, c.source, {{first, {-2.5, "E"}}, {second, {0.1, std::nullopt}}}),
                point(c.date_2, c.source, {{first, {std::nullopt, "M"}}, {second, {5.0, "T"}}})}),
    };
    const auto request = request_of({30, 10, 20}, c.resolution, c.variables);
    const std::string name = std::string(climate_resolution_text(c.resolution));
    // The chosen name has no extension; the export adds `.csv` for the data and `.metadata.json`
    // for the sidecar.
    auto result = write(folder_.path() / name, request, retrieved);
    ASSERT_TRUE(result) << result.error().message();

    const std::string f = std::string(climate_variable_text(first));
    const std::string s = std::string(climate_variable_text(second));
    const std::string uf = std::string(climate_variable_unit(first));
    const std::string us = std::string(climate_variable_unit(second));
    const std::string src = std::string(c.source);
    const std::string at = "2026-01-02T03:04:05+00:00";
    const std::string csv = read_file(folder_.path() / (name + ".csv"));
    // Station 20 has four readings, but the one with just the flag "M" writes no row, which leaves
    // three. A missing flag is an empty cell, 5.0 is written as "5", and the four commas after the
    // id are the three unset identifiers.
    EXPECT_EQ(csv, std::string(kHeader) +  //
                       "20,,,," + c.date_1 + "," + f + ",-2.5," + uf + ",E," + src + "," + at +
                       "\n" + "20,,,," + c.date_1 + "," + s + ",0.1," + us + ",," + src + "," + at +
                       "\n" + "20,,,," + c.date_2 + "," + s + ",5," + us + ",T," + src + "," + at +
                       "\n");

    EXPECT_EQ(result->path, (folder_.path() / (name + ".csv")).string());
    EXPECT_EQ(result->metadata_path, (folder_.path() / (name + ".metadata.json")).string());
    EXPECT_EQ(result->row_count, 3u);
    // The hash is taken anew from the bytes on disk, so it proves that the reported one covers the
    // finished file, header included.
    EXPECT_EQ(result->sha256, sha256_of(csv));
    EXPECT_EQ(result->exported_stations, std::vector<std::string>{"20"});
    // Being omitted covers both ways of having no rows: 10 was retrieved without values and 30 was
    // not retrieved. The list reads 10, 30 although the request has 30 first.
    EXPECT_EQ(result->omitted_stations, (std::vector<std::string>{"10", "30"}));
    EXPECT_EQ(result->warnings,
              std::vector<std::string>{"2 station(s) returned no rows for the selected variables "
                                       "and date range: 10, 30"});

    // The keys are in alphabetical order, and the text stops where `units` opens, since its
    // content is checked in a test of its own. `requestedStnIds` keeps the request's order.
    // `stationOutcomes` covers all three stations, with a null source for 30, which was not
    // retrieved, whereas `stations` has just the one with rows.
    const std::string sidecar = read_file(folder_.path() / (name + ".metadata.json"));
    const std::string expected_head =
        "{\n"
        "  \"application\": \"Veltrane\",\n"
        "  \"applicationVersion\": \"1.0.12\",\n"
        "  \"attribution\": \"Data Source: Environment and Climate Change Canada\",\n"
        "  \"csvSha256\": \"" +
        result->sha256 +
        "\",\n"
        "  \"dateRange\": {\n"
        "    \"end\": \"2024-01-31\",\n"
        "    \"start\": \"2024-01-01\"\n"
        "  },\n"
        "  \"formatVersion\": 1,\n"
        "  \"generatedAtUtc\": \"2026-01-02T03:04:05+00:00\",\n"
        "  \"identifierNotice\": \"STN_ID, Climate ID, WMO ID, and Transport Canada ID are "
        "distinct identifiers and are not interchangeable.\",\n"
        "  \"licenceNotice\": \"Contains information licensed under the Open Government Licence "
        "\u2013 Canada. GeoMet services are also subject to the ECCC Data Servers End-use "
        "Licence 2.1.\",\n"
        "  \"omittedStnIds\": [\n"
        "    10,\n"
        "    30\n"
        "  ],\n"
        "  \"provisionalWarning\": \"Linked SWOB preview observations are provisional and may "
        "be revised.\",\n"
        "  \"requestedStnIds\": [\n"
        "    30,\n"
        "    10,\n"
        "    20\n"
        "  ],\n"
        "  \"resolution\": \"" +
        name +
        "\",\n"
        "  \"rowCount\": 3,\n"
        "  \"source\": {\n"
        "    \"collection\": \"" +
        std::string(c.collection) +
        "\",\n"
        "    \"kind\": \"geomet\",\n"
        "    \"name\": \"ECCC MSC GeoMet\",\n"
        "    \"url\": \"https://geomet.example:8443/collections/" +
        std::string(c.collection) +
        "\"\n"
        "  },\n"
        "  \"stationOutcomes\": [\n"
        "    {\n"
        "      \"rowCount\": 0,\n"
        "      \"source\": \"" +
        src +
        "\",\n"
        "      \"stnId\": 10\n"
        "    },\n"
        "    {\n"
        "      \"rowCount\": 3,\n"
        "      \"source\": \"" +
        src +
        "\",\n"
        "      \"stnId\": 20\n"
        "    },\n"
        "    {\n"
        "      \"rowCount\": 0,\n"
        "      \"source\": null,\n"
        "      \"stnId\": 30\n"
        "    }\n"
        "  ],\n"
        "  \"stations\": [\n"
        "    {\n"
        "      \"climateIdentifier\": null,\n"
        "      \"stnId\": 20,\n"
        "      \"tcIdentifier\": null,\n"
        "      \"wmoIdentifier\": null\n"
        "    }\n"
        "  ],\n"
        "  \"units\": {\n";
    ASSERT_EQ(sidecar.substr(0, expected_head.size()), expected_head);
    const std::string expected_tail =
        "  },\n"
        "  \"variables\": [\n"
        "    \"" +
        f +
        "\",\n"
        "    \"" +
        s +
        "\"\n"
        "  ]\n"
        "}";
    // Without this check a sidecar shorter than the tail would make the unsigned subtraction below
    // wrap round, and substr would throw.
    ASSERT_GE(sidecar.size(), expected_tail.size());
    EXPECT_EQ(sidecar.substr(sidecar.size() - expected_tail.size()), expected_tail);
    // The head and the tail leave the middle unread. Together they name 19 top-level keys, so the
    // count shows that no other key hides between them.
    const auto parsed = json::parse(sidecar);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->as_object().size(), 19u);
  }
}

// The function takes the resolution alone, so a sidecar has units for variables nobody asked for.
// Daily gives 13 and hourly 10, which add up to the 23 climate variables.
TEST_F(ClimateExport, TheUnitsAreThoseOfTheResolutionWhateverWasRequested) {
  const auto daily = json::pretty_text(climate_variable_units(R::daily));
  EXPECT_EQ(daily,
            "{\n"
            "  \"coolingDegreeDays\": \"degC-days\",\n"
            "  \"directionMaxGust\": \"deg\",\n"
            "  \"heatingDegreeDays\": \"degC-days\",\n"
            "  \"maxRelHumidity\": \"%\",\n"
            "  \"maxTemp\": \"degC\",\n"
            "  \"meanTemp\": \"degC\",\n"
            "  \"minRelHumidity\": \"%\",\n"
            "  \"minTemp\": \"degC\",\n"
            "  \"snowOnGround\": \"cm\",\n"
            "  \"speedMaxGust\": \"km/h\",\n"
            "  \"totalPrecip\": \"mm\",\n"
            "  \"totalRain\": \"mm\",\n"
            "  \"totalSnow\": \"cm\"\n"
            "}");
  // Keys are sorted bytewise, so `windSpeed` comes before `windchill`: a capital "S" sorts before
  // a small "c".
  const auto hourly = json::pretty_text(climate_variable_units(R::hourly));
  EXPECT_EQ(hourly,
            "{\n"
            "  \"dewPointTemp\": \"degC\",\n"
            "  \"humidex\": \"index\",\n"
            "  \"precipAmount\": \"mm\",\n"
            "  \"relativeHumidity\": \"%\",\n"
            "  \"stationPressure\": \"kPa\",\n"
            "  \"temp\": \"degC\",\n"
            "  \"visibility\": \"km\",\n"
            "  \"windDirection\": \"deg\",\n"
            "  \"windSpeed\": \"km/h\",\n"
            "  \"windchill\": \"degC\"\n"
            "}");
}

// Station 7 is retrieved twice with one point, and maxTemp is asked for twice, so 2 x 1 x 2 gives
// 4 equal rows. Station 8 is asked for twice and never retrieved, so it is omitted twice.
TEST_F(ClimateExport, RepeatsAreWrittenAndCountedAgain) {
  const std::vector<ClimateSeries> retrieved = {
      series(7, true, kDaily, {point("2024-01-01", kDaily, {{V::max_temp, {1.5, std::nullopt}}})}),
      series(7, true, kDaily, {point("2024-01-01", kDaily, {{V::max_temp, {1.5, std::nullopt}}})}),
  };
  // "temp" is hourly: a daily export writes no row for it, yet lists it among the variables.
  const auto request = request_of({7, 7, 8, 8}, R::daily, {V::max_temp, V::temp, V::max_temp});
  auto result = write(folder_.path() / "repeats.csv", request, retrieved);
  ASSERT_TRUE(result) << result.error().message();
  const std::string row =
      "7,11007,717,T7,2024-01-01,maxTemp,1.5,degC,,ECCC GeoMet climate-daily,"
      "2026-01-02T03:04:05+00:00\n";
  EXPECT_EQ(read_file(result->path), std::string(kHeader) + row + row + row + row);
  EXPECT_EQ(result->row_count, 4u);
  EXPECT_EQ(result->exported_stations, (std::vector<std::string>{"7", "7"}));
  EXPECT_EQ(result->omitted_stations, (std::vector<std::string>{"8", "8"}));

  const auto sidecar = json::parse(read_file(result->metadata_path));
  ASSERT_TRUE(sidecar);
  EXPECT_EQ(sidecar->find("stations")->as_array().size(), 2u);
  EXPECT_EQ(sidecar->find("variables")->as_array().size(), 3u);
  // Each of the two outcomes for station 7 must count its own 2 rows, and those for 8 count none,
  // for a sum of 4. If both carried the total of the id, the sum would be 8 and disagree with
  // `rowCount`.
  std::uint64_t outcome_rows = 0;
  for (const json::Value& outcome : sidecar->find("stationOutcomes")->as_array())
    outcome_rows += outcome.find("rowCount")->as_unsigned();
  EXPECT_EQ(outcome_rows, 4u);
  EXPECT_EQ(sidecar->find("rowCount")->as_unsigned(), 4u);
  EXPECT_EQ(sidecar->find("stationOutcomes")->as_array().size(), 4u);
}

// A retrieved station without points is no error. The header and sidecar are still written, the
// station is omitted with one warning, and `stations` stays empty because it holds only stations
// that gave rows.
TEST_F(ClimateExport, NothingToWriteStillGivesTheHeaderAndTheSidecar) {
  const std::vector<ClimateSeries> retrieved = {series(5, true, kDaily, {})};
  auto result =
      write(folder_.path() / "empty", request_of({5}, R::daily, {V::mean_temp}), retrieved);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(read_file(folder_.path() / "empty.csv"), kHeader);
  EXPECT_EQ(result->row_count, 0u);
  EXPECT_EQ(result->omitted_stations, std::vector<std::string>{"5"});
  EXPECT_EQ(result->warnings.size(), 1u);
  const auto sidecar = json::parse(read_file(folder_.path() / "empty.metadata.json"));
  ASSERT_TRUE(sidecar);
  EXPECT_TRUE(sidecar->find("stations")->as_array().empty());
}

TEST_F(ClimateExport, ACancellationWhileWritingLeavesNoFileAndTouchesNothingOlder) {
  // Files of an earlier export already stand under both target names, so an export that replaced
  // them before it was complete would be seen.
  const fs::path target = folder_.write("climate.csv", "an earlier export\n");
  folder_.write("climate.metadata.json", "{\"earlier\": true}");
  // The clock cancels the job when it is asked for the time. The cancellation thus lands in the
  // middle of the export, at the same point in each run and without a second thread.
  const JobContext cancelling(host_, "job-2", cancelled_, [this] {
    cancelled_->cancel("job-2");
    return fixed_instant();
  });
  const std::vector<ClimateSeries> retrieved = {
      series(5, true, kDaily, {point("2024-01-01", kDaily, {{V::mean_temp, {1.0, "E"}}})})};
  auto result =
      write_with(cancelling, target, request_of({5}, R::daily, {V::mean_temp}), retrieved);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "job was cancelled");
  // By now the writer inside write_with has been destroyed, so the listing also shows that no
  // partly written file is left beside the older two.
  EXPECT_EQ(folder_entries(folder_.path()),
            (std::vector<std::string>{"climate.csv", "climate.metadata.json"}));
  EXPECT_EQ(read_file(target), "an earlier export\n");
  EXPECT_EQ(read_file(folder_.path() / "climate.metadata.json"), "{\"earlier\": true}");
}

// Many distinct flags, and values of two and one decimal places.
ClimateSeries many_flags_series() {
  std::vector<ClimatePoint> points;
  // meanTemp runs from -1.5 to 1.49 in steps of a hundredth, each with its own flag from "F0" to
  // "F299". maxTemp is i x 1000.5, so odd i end in .5, as 1000.5 does for i = 1, and even i are
  // whole. The number after the date only keeps the labels distinct.
  for (int i = 0; i < 300; ++i) {
    points.push_back(
        point("2024-01-01 " + std::to_string(i), kHourly,
              {{V::mean_temp, {static_cast<double>(i - 150) / 100, "F" + std::to_string(i)}},
               {V::max_temp, {static_cast<double>(i * 2001) / 2, "E"}}}));
  }
  return series(30, true, kHourly, std::move(points));
}

// Every requested reading with a value reaches its row, each time its variable is asked for,
// with its flag, the point's own date and source, and the very same double; readings without a
// value and variables not asked for write nothing.
TEST_F(ClimateExport, EveryRequestedReadingReachesItsRow) {
  // Station 30 carries an hourly source in a daily export, and one point of station 10 has a label
  // unlike its series. Rows must take the point's source, not one worked out from the resolution
  // or the series.
  const std::vector<ClimateSeries> retrieved = {
      many_flags_series(),
      series(10, true, kDaily,
             {point("2024-01-01", kDaily,
                    {{V::mean_temp, {-2.5, "E"}},
                     {V::max_temp, {std::nullopt, "M"}},
                     {V::total_precip, {0.25, "T"}}}),
              point("2024-01-02", "another label",
                    {{V::mean_temp, {-0.0, "E"}}, {V::max_temp, {3.0, std::nullopt}}}),
              point("2024-01-03", kDaily, {{V::mean_temp, {1e-300, "A"}}})}),
      series(20, false, kHourly, {}),
  };
  // Asking for maxTemp on both sides of meanTemp fixes the order of the rows within a point.
  // Station 30 gives 300 x 3 = 900 rows. Station 10 gives 1, 3 and 1, as its first and third
  // points have no maxTemp value.
  const std::vector<V> asked = {V::max_temp, V::mean_temp, V::max_temp};
  auto result =
      write(folder_.path() / "every", request_of({30, 10, 20}, R::daily, asked), retrieved);
  ASSERT_TRUE(result) << result.error().message();
  std::string expected(kHeader);
  for (const ClimateSeries& station : retrieved) {
    expected += test_support::climate_export_rows(station, asked, "2026-01-02T03:04:05+00:00",
                                                  climate_variable_unit);
  }
  const std::string csv = read_file(result->path);
  EXPECT_EQ(csv, expected);
  // Negative zero compares equal to zero as a number, so only the text can show that its sign was
  // kept.
  EXPECT_NE(csv.find("10,110010,7110,T10,2024-01-02,meanTemp,-0,degC,E,another label,"),
            std::string::npos);
  // totalPrecip has a value in the data but was not asked for, so its name must not occur at all.
  EXPECT_EQ(csv.find("totalPrecip"), std::string::npos);
}

// Each station is written as it is given and may be dropped at once; the files are those of
// the export of every station held together.
TEST_F(ClimateExport, TheWriterTakesEachStationAsItComesAndHoldsNoneOfThem) {
  // Station 7 is requested but never passed to the writer, so finish has to work out from the
  // request that it was omitted.
  const ClimateDataRequest request = request_of({5, 6, 7}, R::daily, {V::mean_temp, V::max_temp});
  // Each station gives two rows, one for each variable, so two stations give 4. Only 6 is without
  // identifiers, so the two entries under `stations` differ in kind.
  const auto station = [](std::int64_t id) {
    return series(id, id != 6, kDaily,
                  {point("2024-01-01", kDaily, {{V::mean_temp, {1.5 * id, "E"}}}),
                   point("2024-01-02", kDaily, {{V::max_temp, {2.5 * id, ""}}})});
  };
  ClimateCsvWriter writer(folder_.path() / "streamed", request, targets_, job());
  // Each series is destroyed at the end of its pass, before finish runs. What the sidecar needs
  // from it must therefore be copied while it is written; a kept reference would dangle.
  for (std::int64_t id : {5, 6}) {
    const ClimateSeries retrieved = station(id);
    ASSERT_TRUE(writer.write_series(retrieved));
  }
  auto streamed = writer.finish(services_);
  ASSERT_TRUE(streamed) << streamed.error().message();

  auto held = write(folder_.path() / "held", request, {station(5), station(6)});
  ASSERT_TRUE(held) << held.error().message();
  EXPECT_EQ(read_file(streamed->path), read_file(held->path));
  EXPECT_EQ(streamed->sha256, held->sha256);
  EXPECT_EQ(streamed->row_count, 4u);
  EXPECT_EQ(streamed->omitted_stations, std::vector<std::string>{"7"});
  // The sidecars can be equal byte for byte, although the exports have different names, because
  // they hold no file name and the clock is fixed.
  EXPECT_EQ(read_file(streamed->metadata_path), read_file(held->metadata_path));
}

}  // namespace
}  // namespace veltrane::exports
