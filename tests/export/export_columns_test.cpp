// Every export's header and its rows come from one list of columns: each row has as many fields
// as its header, each field stands under the name of the record field it shows, and a
// shapefile's attribute table is laid out from the same list as the CSV of its stations.

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "export/climate_export.hpp"
#include "export/export_files.hpp"
#include "export/hydrometric_export.hpp"
#include "export/shapefile_read_back.hpp"
#include "export/station_columns.hpp"
#include "export/station_metadata_export.hpp"
#include "platform/csv/csv_reader.hpp"
#include "support/recording_host.hpp"
#include "support/temp_folder.hpp"

namespace veltrane::exports {
namespace {

namespace fs = std::filesystem;
using namespace test_files;
using Fields = std::map<std::string, std::string>;

// The column lists follow the records' descriptions by member: a field no export shows is named,
// wherever it stands, and one with neither its line nor its name fails.
static_assert(shows_described_fields(kClimateStationColumns, kClimateStationFieldsNotExported));
// The same columns set against the hydrometric records' exception list must not pass. A check that
// came out true for every pair would satisfy the assert above and fail here.
static_assert(!shows_described_fields(kClimateStationColumns, kStationFieldsNotExported));

// The name holds a comma and quotes, so it needs CSV quoting. The vertical datum and the effective
// drainage area stay unset to give empty fields, and rhbn keeps its default, expected to read as
// false.
StationRecord hydrometric_station() {
  StationRecord s;
  s.station_number = "01AB001";
  s.name = "RIVER, \"NORTH\"";
  s.province = "ON";
  s.status = "active";
  s.contributor = "CONTRIB";
  s.real_time = true;
  // Comes out as 1660000.3 in the CSV and, in the shapefile's field of width 16 with 4 decimals,
  // as 1660000.3000 behind four blanks.
  s.drainage_area_gross = 1660000.3;
  s.longitude = -75.5;
  s.latitude = 45.25;
  return s;
}

// Covers the three states of an optional flag: hourly data is true, the monthly summary false, and
// normals stay unset, which must show as an empty field and not as false.
ClimateStationRecord climate_station() {
  ClimateStationRecord s;
  s.stn_id = 1234;
  s.climate_identifier = "7025250";
  s.tc_identifier = "YUL";
  s.name = "MONTREAL";
  s.elevation = 1234.5;
  s.daily_first_date = "1941-09-01";
  s.has_hourly_data = true;
  s.has_monthly_summary = false;
  s.longitude = -73.75;
  s.latitude = 45.47;
  return s;
}

StationSeries hydrometric_series() {
  StationSeries series{"01AB001", {}, "WSC HYDAT"};
  HydroPoint point;
  point.timestamp = "2020-01-01T00:00:00Z";
  point.discharge = 3.5;
  point.discharge_symbol = "B";
  point.level = 0.25;
  point.source = "WSC HYDAT";
  // Two points with discharge and level give 2 x 2 = 4 rows, the count the CSV test expects: one
  // row for each point and variable.
  series.points = {point, point};
  return series;
}

ClimateSeries climate_series() {
  ClimateSeries series;
  series.stn_id = 1234;
  series.climate_identifier = "7025250";
  series.source = "ECCC MSC GeoMet";
  ClimatePoint point;
  point.local_date = "2024-01-01";
  point.source = "ECCC MSC GeoMet";
  point[ClimateVariable::mean_temp] = {-4.5, "E"};
  point[ClimateVariable::total_precip] = {1.25, std::nullopt};
  series.points = {point, point};
  return series;
}

class ExportColumns : public ::testing::Test {
 protected:
  // Each call builds a new context over the same host and the same set of cancelled jobs. The
  // fixed clock keeps the job's time independent of when the test runs.
  JobContext job() {
    return JobContext(host_, "job-1", cancelled_, [] { return fixed_instant(); });
  }

  test_support::TempFolder folder_;
  test_support::RecordingHost host_;
  std::shared_ptr<CancelledJobs> cancelled_ = std::make_shared<CancelledJobs>();
  ExportTargets targets_;
  ServiceSettings services_{"https://geomet.example/collections", "", "https://wo.example"};
};

// Runs four exports through one check: write the file, read it back with the CSV reader, then
// compare what was parsed. Quoting is thus checked by its effect, as with the station name that
// holds a comma.
TEST_F(ExportColumns, EveryRowOfEveryCsvExportHasItsHeadersFieldsUnderTheirNames) {
  const std::vector<StationRecord> stations = {hydrometric_station()};
  const std::vector<ClimateStationRecord> climate_stations = {climate_station(), {}};
  const struct {
    std::string name;
    std::function<Result<ExportResult>(const fs::path&)> write;
    std::vector<std::string_view> header;  // empty when the export has no column list
    std::size_t rows;
    Fields first_row;  // some fields of the first row, by header name
  } cases[] = {
      {"hydrometric series",
       [&](const fs::path& chosen) -> Result<ExportResult> {
         HydrometricCsvWriter writer(
             chosen,
             DataRequest{{"01AB001"},
                         "2020-01-01",
                         "2020-12-31",
                         {HydrometricVariable::discharge, HydrometricVariable::level},
                         SourcePreference::hydat,
                         RecordType::daily_means},
             targets_, job());
         VELTRANE_TRY(writer.write_series(hydrometric_series()));
         return writer.finish(HydatStatus{}, services_);
       },
       {},
       4,
       {{"variable", "discharge"}, {"value", "3.5"}, {"quality_symbol", "B"}}},
      {"climate series",
       [&](const fs::path& chosen) -> Result<ExportResult> {
         ClimateCsvWriter writer(
             chosen,
             ClimateDataRequest{{1234},
                                "2024-01-01",
                                "2024-01-31",
                                ClimateResolution::daily,
                                {ClimateVariable::mean_temp, ClimateVariable::total_precip}},
             targets_, job());
         VELTRANE_TRY(writer.write_series(climate_series()));
         return writer.finish(services_);
       },
       {},
       4,
       {{"climate_identifier", "7025250"}, {"value", "-4.5"}, {"quality_flag", "E"}}},
      {"hydrometric stations",
       [&](const fs::path& chosen) -> Result<ExportResult> {
         return write_station_metadata_export(chosen, stations, MetadataExportFormat::csv, targets_,
                                              job());
       },
       csv_header<StationRecord>(kStationColumns),
       1,
       {{"name", "RIVER, \"NORTH\""},
        {"contributor", "CONTRIB"},
        {"vertical_datum", ""},
        {"real_time", "true"},
        {"rhbn", "false"},
        {"drainage_area_gross_km2", "1660000.3"},
        {"drainage_area_effective_km2", ""},
        {"longitude", "-75.5"},
        {"latitude", "45.25"}}},
      {"climate stations",
       [&](const fs::path& chosen) -> Result<ExportResult> {
         // The second station is default-constructed, so a record with nothing set must still fill
         // every column; only the width of its row is compared.
         return write_climate_station_metadata_export(chosen, climate_stations,
                                                      MetadataExportFormat::csv, targets_, job());
       },
       csv_header<ClimateStationRecord>(kClimateStationColumns),
       2,
       {{"stn_id", "1234"},
        {"wmo_identifier", ""},
        {"tc_identifier", "YUL"},
        {"elevation_m", "1234.5"},
        {"first_date", ""},
        {"daily_first_date", "1941-09-01"},
        {"has_hourly_data", "true"},
        {"has_normals_data", ""},
        {"has_monthly_summary", "false"},
        {"longitude", "-73.75"}}},
  };
  // The cases share the fixture's folder, so their names must differ by more than an extension:
  // exports of one stem share a sidecar.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = c.write(folder_.path() / (c.name + ".csv"));
    ASSERT_TRUE(result) << result.error().message();
    const std::string text = read_file(result->path);
    csv::Reader reader(text);
    csv::Record row;
    std::vector<csv::Record> rows;
    while (reader.next(row).value())
      rows.push_back(row);
    ASSERT_TRUE(reader.header());
    const csv::Record& header = *reader.header();
    if (!c.header.empty()) {
      EXPECT_EQ(header, std::vector<std::string>(c.header.begin(), c.header.end()));
    }
    // Stops the test on a mismatch, because rows[0] is read below and must exist.
    ASSERT_EQ(rows.size(), c.rows);
    for (const csv::Record& each : rows)
      EXPECT_EQ(each.size(), header.size());
    // Pairs the header with the first row by position. The loop ends at the shorter of the two, so
    // a row of the wrong width is never read past its end.
    Fields first;
    for (std::size_t i = 0; i < header.size() && i < rows[0].size(); ++i)
      first[header[i]] = rows[0][i];
    for (const auto& [name, value] : c.first_row)
      EXPECT_EQ(first[name], value) << name;
  }
}

// A column can exist in the CSV alone: longitude, latitude and daily_first_date appear there but
// not in the tables expected here. The expected text also pins the order of the fields.
TEST_F(ExportColumns, TheShapefileTablesAreTheStationColumnsThatHaveAField) {
  const std::vector<StationRecord> stations = {hydrometric_station()};
  const std::vector<ClimateStationRecord> climate_stations = {climate_station()};
  const struct {
    std::string name;
    std::function<Result<ExportResult>(const fs::path&)> write;
    // Each field reads name:type:width:decimals, so DA_GROSS:F:16:4 is a number 16 characters wide
    // with four decimals. Names keep within the ten characters that a shapefile's attribute table
    // allows.
    std::string fields;
    // Numbers and flags stand in brackets to show their padding: station 1234 fills 12 characters
    // as eight blanks and four digits. An unset flag is a blank, [ ], while false is [f].
    std::string record;
  } cases[] = {
      {"hydrometric",
       [&](const fs::path& chosen) -> Result<ExportResult> {
         return write_station_metadata_export(chosen, stations, MetadataExportFormat::shapefile,
                                              targets_, job());
       },
       "fields STN_NUMBER:C:12:0 NAME:C:80:0 PROVINCE:C:8:0 STATUS:C:16:0 CONTRIB:C:40:0 "
       "VERT_DATUM:C:24:0 REAL_TIME:L:1:0 RHBN:L:1:0 DA_GROSS:F:16:4 DA_EFFECT:F:16:4",
       "record 1 20 STN_NUMBER=01AB001|NAME=RIVER, \"NORTH\"|PROVINCE=ON|STATUS=active|"
       "CONTRIB=CONTRIB|VERT_DATUM=|REAL_TIME=[t]|RHBN=[f]|DA_GROSS=[    1660000.3000]|"
       "DA_EFFECT=[                ]"},
      {"climate",
       [&](const fs::path& chosen) -> Result<ExportResult> {
         return write_climate_station_metadata_export(
             chosen, climate_stations, MetadataExportFormat::shapefile, targets_, job());
       },
       "fields STN_ID:N:12:0 CLIMATE_ID:C:20:0 WMO_ID:C:12:0 TC_ID:C:12:0 NAME:C:80:0 "
       "PROV_CODE:C:8:0 PROV_NAME:C:40:0 COUNTRY:C:24:0 TIMEZONE:C:32:0 ELEV_M:F:12:2 "
       "STN_TYPE:C:24:0 OPERATOR:C:40:0 FIRST_DATE:C:10:0 LAST_DATE:C:10:0 HAS_HOURLY:L:1:0 "
       "HAS_NORMAL:L:1:0 HAS_MONTH:L:1:0",
       "record 1 20 STN_ID=[        1234]|CLIMATE_ID=7025250|WMO_ID=|TC_ID=YUL|NAME=MONTREAL|"
       "PROV_CODE=|PROV_NAME=|COUNTRY=|TIMEZONE=|ELEV_M=[     1234.50]|STN_TYPE=|OPERATOR=|"
       "FIRST_DATE=|LAST_DATE=|HAS_HOURLY=[t]|HAS_NORMAL=[ ]|HAS_MONTH=[f]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = c.write(folder_.path() / (c.name + ".zip"));
    ASSERT_TRUE(result) << result.error().message();
    const std::vector<std::string> lines = read_back(result->path);
    // Returns the first line with this beginning, or a text saying there is none, so that the
    // comparison fails with a readable message. The blank that ends "record 1 " keeps record 10
    // from matching.
    const auto line_of = [&lines](std::string_view start) {
      for (const std::string& line : lines) {
        if (line.starts_with(start)) return line;
      }
      return std::string("no line ") + std::string(start);
    };
    EXPECT_EQ(line_of("fields "), c.fields);
    EXPECT_EQ(line_of("record 1 "), c.record);
  }
}

// A series' rows, laid out with the columns that hold for the series set once, read as every
// column laid out anew for each row would: quoted fields, numbers, flags and absent values alike,
// whichever kinds of column come first or last.
struct SampleRow {
  std::string series;
  std::string at;
  std::optional<double> value;
  bool flag = false;
  std::string label;
};

using Sample = const SampleRow&;
// A column marked per_series must have the same value in all rows of a series, because its text is
// laid out once and reused. Here such columns stand at both ends, with two that change between
// them.
constexpr std::array kSampleColumns = {
    csv_column<SampleRow>(
        "series", [](Sample r) { return detail::column_value(r.series); }, Varies::per_series),
    csv_column<SampleRow>("at", [](Sample r) { return detail::column_value(r.at); }),
    csv_column<SampleRow>("value", [](Sample r) { return detail::column_value(r.value); }),
    csv_column<SampleRow>(
        "flag", [](Sample r) { return detail::column_value(r.flag); }, Varies::per_series),
    csv_column<SampleRow>(
        "label", [](Sample r) { return detail::column_value(r.label); }, Varies::per_series),
};
// The per-series columns stand together in front and a changing one comes last, so the line break
// follows a field that is new for each row.
constexpr std::array kSampleRowColumnsLast = {kSampleColumns[0], kSampleColumns[3],
                                              kSampleColumns[1], kSampleColumns[2]};

TEST(SeriesCsvRows, LaysOutEachRowAsEveryColumnLaidOutAnewWould) {
  const std::vector<std::vector<SampleRow>> series = {
      {{"01AB001", "2020-01-01", 3.5, true, "plain"},
       {"01AB001", "2020-01-02", std::nullopt, true, "plain"},
       {"01AB001", "a \"quoted\", one", 1e-7, true, "plain"}},
      {{"RIVER, \"NORTH\"", "2020-01-01", -0.25, false, "two\nlines"},
       {"RIVER, \"NORTH\"", "", 1234567.0, false, "two\nlines"}},
  };
  // Feeds the same rows to the reusing layout and to append_csv_row, which lays out each row
  // afresh. One layout object serves both series, so text left over from the first would show in
  // the second.
  const auto check = [&series](std::span<const Column<SampleRow>> columns) {
    SeriesCsvRows<SampleRow> layout(columns);
    std::string laid_out;
    std::string expected;
    for (const auto& rows : series) {
      // Has to precede the first row of each series; without it the second would go on with
      // 01AB001 and plain.
      layout.restart();
      for (const SampleRow& row : rows) {
        layout.append(laid_out, row);
        append_csv_row<SampleRow>(expected, row, columns);
      }
    }
    EXPECT_EQ(laid_out, expected);
  };
  check(kSampleColumns);
  check(kSampleRowColumnsLast);
  // The check above only compares two ways of writing with each other. This fixes the actual text
  // for the first row of each series.
  const std::string first_rows = [&series] {
    SeriesCsvRows<SampleRow> layout(kSampleColumns);
    std::string out;
    for (const auto& rows : series) {
      layout.restart();
      layout.append(out, rows.front());
    }
    return out;
  }();
  // Quotes inside a field are doubled, and a field with a comma, quote or line break is quoted, so
  // the second record spans two lines.
  EXPECT_EQ(first_rows,
            "01AB001,2020-01-01,3.5,true,plain\n"
            "\"RIVER, \"\"NORTH\"\"\",2020-01-01,-0.25,false,\"two\nlines\"\n");
}

}  // namespace
}  // namespace veltrane::exports
