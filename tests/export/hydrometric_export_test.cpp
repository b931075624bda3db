/*
 * Drives the CSV export from retrieved station series to the finished CSV and its JSON sidecar,
 * then compares the files on disk and the returned result with literal text. The tests build
 * points, series and a request, and most pass them to the fixture, which creates a writer, feeds
 * it one series at a time and then asks it to finish. A fixed clock makes timestamps, and so
 * digests, repeatable. Writers within one test share a set of claimed targets and a set of
 * cancelled jobs, which is how the refusal and cancellation tests influence an export from
 * outside.
 */
#include "export/hydrometric_export.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "export/export_files.hpp"
#include "export/staged_csv.hpp"
#include "platform/digest/sha256.hpp"
#include "platform/json/reader.hpp"
#include "platform/json/writer.hpp"
#include "platform/shell/host.hpp"
#include "platform/text/hex.hpp"
#include "support/export_rows.hpp"
#include "support/files.hpp"
#include "support/temp_folder.hpp"
#include "version.hpp"

namespace veltrane::exports {
namespace {

namespace fs = std::filesystem;
using namespace test_files;
using test_support::TempFolder;
using V = HydrometricVariable;

// The full header row with its newline, so an export without rows must equal this text byte for
// byte.
constexpr std::string_view kHeader =
    "station_number,timestamp_utc,variable,value,unit,quality_symbol,provisional,source,"
    "retrieved_at_utc\n";
// Must stay the instant that fixed_instant() yields in this spelling, because the expected rows
// built in the last test carry it as their retrieval time.
constexpr std::string_view kGeneratedAt = "2026-01-02T03:04:05+00:00";

// Symbols and the provisional flag keep their defaults here; tests that need them set them through
// points.back() after adding the point. An absent optional means the variable has no value at that
// time and should give no row.
HydroPoint point(std::string timestamp, std::optional<double> discharge,
                 std::optional<double> level, std::string source) {
  HydroPoint p;
  p.timestamp = std::move(timestamp);
  p.discharge = discharge;
  p.level = level;
  p.source = std::move(source);
  return p;
}

// The date range is fixed and the points are not filtered against it by these helpers, so a test
// controls its rows through the points and the variables alone.
DataRequest request_of(std::vector<std::string> stations, std::vector<V> variables,
                       SourcePreference source = SourcePreference::automatic,
                       RecordType record_type = RecordType::daily_means) {
  return DataRequest{std::move(stations),  "2020-01-01", "2020-12-31",
                     std::move(variables), source,       record_type};
}

// Two stations: the first from the archive alone, the second topped up from Water Office.
std::vector<StationSeries> two_stations() {
  // Gives three rows when both variables are requested: discharge and level on the first day, then
  // discharge alone on the second. The value 1e21 checks that large numbers are written in plain
  // digits, without an exponent.
  StationSeries first{"01AB001", {}, "WSC HYDAT"};
  first.points.push_back(point("2020-01-01T00:00:00Z", 3.17300009727478, 0.1, "WSC HYDAT"));
  first.points.back().discharge_symbol = "B";
  first.points.push_back(point("2020-01-02T00:00:00Z", 1e21, std::nullopt, "WSC HYDAT"));
  // The series source describes the whole station and ends up in the sidecar, while each point's
  // own source fills the CSV column, so the two texts differ on purpose here.
  StationSeries second{"02CD002", {}, "WSC HYDAT + ECCC Water Office provisional daily mean"};
  // A point with neither value must vanish from the CSV, leaving this station with the two rows of
  // its second point.
  second.points.push_back(point("2020-01-03T00:00:00Z", std::nullopt, std::nullopt, "WSC HYDAT"));
  second.points.push_back(
      point("2020-01-04T00:00:00Z", 12.0, 250.0, "ECCC Water Office provisional daily mean"));
  second.points.back().level_symbol = "E";
  second.points.back().provisional = true;
  return {first, second};
}

// Default archive for the fixture's writes. Its path, release date and digest reappear literally
// in the expected sidecars, so a change here has to be repeated there.
HydatStatus installed_hydat() {
  return HydatStatus{true, "/data/hydat/Hydat.sqlite3", "2025-10-15",
                     "7c1e4f0a9b2d3c4e5f60718293a4b5c6d7e8f90112233445566778899aabbccd", 1024};
}

// The writer emits nothing; its job's events are the command's.
class SilentHost : public shell::Host {
 public:
  void emit(std::string_view, std::string) override {}
  // Runs the task at once on the calling thread, so nothing is still pending when a test looks at
  // the folder.
  void post(std::function<void()> task) override { task(); }
  void grant_path(const std::string&) override {}
};

// GoogleTest builds a new fixture for each test, so folder, cancellations and claimed targets
// start out empty and do not carry over from one test to the next.
class HydrometricExport : public ::testing::Test {
 protected:
  // Each context made here shares cancelled_, so cancelling an id before or during a write reaches
  // the context that carries this id. The default id is the one the early cancellation test
  // cancels.
  JobContext job(std::string job_id = "job-1") {
    return JobContext(host_, std::move(job_id), cancelled_, [] { return fixed_instant(); });
  }

  // As the export command writes: each series as it is retrieved, then the sidecar.
  Result<ExportResult> write(const fs::path& chosen, const DataRequest& request,
                             const std::vector<StationSeries>& series,
                             const std::optional<HydatStatus>& archive = installed_hydat()) {
    // The temporary context lives until the end of this full expression, which covers the whole
    // write, so passing it by reference is sound.
    return write_with(job(), chosen, request, series, archive);
  }
  // Takes the context from the caller, for tests that need their own job id or clock.
  Result<ExportResult> write_with(const JobContext& job, const fs::path& chosen,
                                  const DataRequest& request,
                                  const std::vector<StationSeries>& series,
                                  const std::optional<HydatStatus>& archive = installed_hydat()) {
    // The constructor returns no result, so a refused target or an early cancellation shows up as
    // an error from a later call. The writer is destroyed before this method returns, which lets
    // tests check the folder for leftovers straight after a failure.
    HydrometricCsvWriter writer(chosen, request, targets_, job);
    for (const StationSeries& station : series)
      VELTRANE_TRY(writer.write_series(station));
    // Reached when every series was accepted. With an empty list it is the sole call after
    // construction and must still produce a sidecar.
    return writer.finish(archive, services_);
  }

  // The station outcomes the sidecar records, in compact JSON.
  std::string station_outcomes(const ExportResult& result) {
    auto sidecar = json::parse(read_file(result.metadata_path));
    // Returned as ordinary text so that the caller's comparison fails with a readable message
    // instead of using a missing value.
    if (!sidecar) return "unreadable sidecar";
    return json::compact_text(*sidecar->find("stationOutcomes"));
  }

  TempFolder folder_;
  SilentHost host_;
  // Shared ownership lets the contexts and the test's own clock callback work on the same set.
  std::shared_ptr<CancelledJobs> cancelled_ = std::make_shared<CancelledJobs>();
  ServiceSettings services_;
  // One set for all writers of a test, because a second export can be refused only if it sees the
  // claim of the first.
  ExportTargets targets_;
};

TEST_F(HydrometricExport, WritesOneRowPerValueAndTheSidecarBesideIt) {
  // Both variables are requested, so a point gives up to two rows, discharge before level.
  const auto request = request_of({"01AB001", "02CD002"}, {V::discharge, V::level});
  auto result = write(folder_.path() / "flows", request, two_stations());
  ASSERT_TRUE(result) << result.error().message();

  // The chosen name has no extension, and the export adds .csv. In the expected text an absent
  // symbol is an empty cell between two commas, and 12.0 and 250.0 lose their fraction.
  const std::string csv = read_file(folder_.path() / "flows.csv");
  EXPECT_EQ(csv,
            std::string(kHeader) +
                "01AB001,2020-01-01T00:00:00Z,discharge,3.17300009727478,m3/s,B,false,WSC HYDAT,"
                "2026-01-02T03:04:05+00:00\n"
                "01AB001,2020-01-01T00:00:00Z,level,0.1,m,,false,WSC HYDAT,"
                "2026-01-02T03:04:05+00:00\n"
                "01AB001,2020-01-02T00:00:00Z,discharge,1000000000000000000000,m3/s,,false,"
                "WSC HYDAT,2026-01-02T03:04:05+00:00\n"
                "02CD002,2020-01-04T00:00:00Z,discharge,12,m3/s,,true,"
                "ECCC Water Office provisional daily mean,2026-01-02T03:04:05+00:00\n"
                "02CD002,2020-01-04T00:00:00Z,level,250,m,E,true,"
                "ECCC Water Office provisional daily mean,2026-01-02T03:04:05+00:00\n");
  // Digests taken apart from the writer: of the text expected above, and of the bytes on disk.
  EXPECT_EQ(result->sha256, "262bcbc206c1b9f91480329a4890c5b1dc5db7f925bf60031e39d5699f43085b");
  EXPECT_EQ(result->sha256, sha256_of(csv));

  EXPECT_EQ(result->path, (folder_.path() / "flows.csv").string());
  EXPECT_EQ(result->metadata_path, (folder_.path() / "flows.metadata.json").string());
  // Three rows from the first station and two from the second; the point without values is not
  // counted.
  EXPECT_EQ(result->row_count, 5u);
  EXPECT_EQ(result->exported_stations, (std::vector<std::string>{"01AB001", "02CD002"}));
  EXPECT_TRUE(result->omitted_stations.empty());
  EXPECT_TRUE(result->warnings.empty());
  // The exact listing also proves that no working file stays behind after a successful export.
  EXPECT_EQ(folder_entries(folder_.path()),
            (std::vector<std::string>{"flows.csv", "flows.metadata.json"}));

  // Compared byte for byte: keys in alphabetical order, two spaces per level and no newline after
  // the last brace. The digest is taken from the result because it has been checked against a
  // literal above. The three escaped bytes are the UTF-8 form of an en dash.
  EXPECT_EQ(read_file(folder_.path() / "flows.metadata.json"),
            "{\n"
            "  \"application\": \"Veltrane\",\n"
            "  \"applicationVersion\": \"" +
                std::string(veltrane::kVersion) +
                "\",\n"
                "  \"attribution\": \"Data Source: Environment and Climate Change Canada\",\n"
                "  \"csvSha256\": \"" +
                result->sha256 +
                "\",\n"
                "  \"dateRange\": {\n"
                "    \"end\": \"2020-12-31\",\n"
                "    \"start\": \"2020-01-01\"\n"
                "  },\n"
                "  \"formatVersion\": 1,\n"
                "  \"generatedAtUtc\": \"2026-01-02T03:04:05+00:00\",\n"
                "  \"licenceNotice\": \"Contains information licensed under the Open "
                "Government Licence \xE2\x80\x93 Canada. GeoMet services are also subject to "
                "the ECCC Data Servers End-use Licence 2.1.\",\n"
                "  \"omittedStations\": [],\n"
                "  \"provisionalWarning\": \"Records marked provisional may be revised by Water "
                "Survey of Canada.\",\n"
                "  \"recordType\": \"dailyMeans\",\n"
                "  \"requestedStations\": [\n"
                "    \"01AB001\",\n"
                "    \"02CD002\"\n"
                "  ],\n"
                "  \"rowCount\": 5,\n"
                "  \"source\": {\n"
                "    \"databasePath\": \"/data/hydat/Hydat.sqlite3\",\n"
                "    \"kind\": \"hydat\",\n"
                "    \"name\": \"WSC HYDAT\",\n"
                "    \"releaseDate\": \"2025-10-15\",\n"
                "    \"sha256\": "
                "\"7c1e4f0a9b2d3c4e5f60718293a4b5c6d7e8f90112233445566778899aabbccd\"\n"
                "  },\n"
                "  \"sourcePreference\": \"auto\",\n"
                "  \"stationOutcomes\": [\n"
                "    {\n"
                "      \"rowCount\": 3,\n"
                "      \"source\": \"WSC HYDAT\",\n"
                "      \"stationNumber\": \"01AB001\"\n"
                "    },\n"
                "    {\n"
                "      \"rowCount\": 2,\n"
                "      \"source\": \"WSC HYDAT + ECCC Water Office provisional daily mean\",\n"
                "      \"stationNumber\": \"02CD002\"\n"
                "    }\n"
                "  ],\n"
                "  \"stations\": [\n"
                "    \"01AB001\",\n"
                "    \"02CD002\"\n"
                "  ],\n"
                "  \"units\": {\n"
                "    \"discharge\": \"m3/s\",\n"
                "    \"level\": \"m\"\n"
                "  },\n"
                "  \"variables\": [\n"
                "    \"discharge\",\n"
                "    \"level\"\n"
                "  ]\n"
                "}");
}

// Rows are grouped by point first and by variable second, and the request's list is followed as
// given, without sorting or removing duplicates.
TEST_F(HydrometricExport, RowsFollowTheRequestedVariablesInTheirOrder) {
  StationSeries series{"01AB001", {}, "WSC HYDAT"};
  series.points.push_back(point("2020-01-01T00:00:00Z", 1.5, 2.25, "WSC HYDAT"));
  series.points.back().discharge_symbol = "A";
  // Has no level, so with level and discharge requested the two points give three rows, not four.
  series.points.push_back(point("2020-01-02T00:00:00Z", 1.75, std::nullopt, "WSC HYDAT"));
  struct Case {
    const char* name;
    std::vector<V> variables;
    std::vector<std::string> rows;  // variable,value,unit,quality_symbol of each row
  };
  const Case cases[] = {
      {"level before discharge",
       {V::level, V::discharge},
       {"level,2.25,m,", "discharge,1.5,m3/s,A", "discharge,1.75,m3/s,"}},
      {"level alone", {V::level}, {"level,2.25,m,"}},
      {"a variable listed twice",
       {V::discharge, V::discharge},
       {"discharge,1.5,m3/s,A", "discharge,1.5,m3/s,A", "discharge,1.75,m3/s,",
        "discharge,1.75,m3/s,"}},
  };
  for (const Case& c : cases) {
    // Every case writes to the same path, so from the second case on a finished export is also
    // replaced by a new one.
    auto result =
        write(folder_.path() / "rows.csv", request_of({"01AB001"}, c.variables), {series});
    ASSERT_TRUE(result) << c.name << ": " << result.error().message();
    std::istringstream lines(read_file(folder_.path() / "rows.csv"));
    std::string line;
    // Drops the header line, so that rows holds data alone and can be compared with the case
    // directly.
    std::getline(lines, line);
    std::vector<std::string> rows;
    while (std::getline(lines, line)) {
      // Keep the four columns after the timestamp.
      std::vector<std::string> fields;
      // Splitting at bare commas works because no field in these rows is quoted; a source
      // containing a comma would shift the columns.
      std::istringstream cells(line);
      for (std::string cell; std::getline(cells, cell, ',');)
        fields.push_back(cell);
      // std::getline yields no cell after a final comma, so an empty last column has to be added
      // by hand. Empty cells in the middle, such as a missing symbol, already come out as empty
      // strings.
      if (line.ends_with(',')) fields.emplace_back();
      rows.push_back(fields[2] + "," + fields[3] + "," + fields[4] + "," + fields[5]);
    }
    EXPECT_EQ(rows, c.rows) << c.name;
    EXPECT_EQ(result->row_count, c.rows.size()) << c.name;
  }
}

// Covers the two ways to end up without rows: a series whose points lack the requested variable,
// and a requested station for which no series arrived.
TEST_F(HydrometricExport, StationsWithoutRowsAreOmittedAndNamedInTheWarning) {
  std::vector<StationSeries> series = {
      {"01AB001", {point("2020-01-01T00:00:00Z", 1.0, std::nullopt, "WSC HYDAT")}, "WSC HYDAT"},
      {"02CD002", {point("2020-01-01T00:00:00Z", std::nullopt, 3.0, "WSC HYDAT")}, "WSC HYDAT"},
      {"03EF003", {point("2020-01-01T00:00:00Z", 2.0, std::nullopt, "ECCC GeoMet")}, "ECCC GeoMet"},
  };
  // 02CD002 has a level but discharge is requested, and 04GH004 has no series. Both count as
  // omitted, listed in the order of the request.
  const auto request = request_of({"01AB001", "02CD002", "03EF003", "04GH004"}, {V::discharge});
  auto outcomes = write(folder_.path() / "outcomes.csv", request, series);
  ASSERT_TRUE(outcomes) << outcomes.error().message();
  EXPECT_EQ(outcomes->exported_stations, (std::vector<std::string>{"01AB001", "03EF003"}));
  EXPECT_EQ(outcomes->omitted_stations, (std::vector<std::string>{"02CD002", "04GH004"}));
  EXPECT_EQ(outcomes->warnings,
            std::vector<std::string>{"2 station(s) returned no rows for the selected variables "
                                     "and date range: 02CD002, 04GH004"});
  // The source tells the two omitted stations apart: 02CD002 keeps the source of its empty-handed
  // series, while 04GH004 has null because nothing was retrieved for it.
  EXPECT_EQ(station_outcomes(*outcomes),
            "[{\"rowCount\":1,\"source\":\"WSC HYDAT\",\"stationNumber\":\"01AB001\"},"
            "{\"rowCount\":0,\"source\":\"WSC HYDAT\",\"stationNumber\":\"02CD002\"},"
            "{\"rowCount\":1,\"source\":\"ECCC GeoMet\",\"stationNumber\":\"03EF003\"},"
            "{\"rowCount\":0,\"source\":null,\"stationNumber\":\"04GH004\"}]");
}

TEST_F(HydrometricExport, AnExportWithoutRowsStillWritesTheHeaderAndTheSidecar) {
  std::vector<StationSeries> series = {{"01AB001", {}, "ECCC GeoMet HYDAT daily mean"},
                                       {"02CD002", {}, "ECCC GeoMet HYDAT daily mean"}};
  // The fixture still passes an installed archive here, yet the provenance name expected below
  // comes from the series, not from the archive status.
  const auto request = request_of({"01AB001", "02CD002"}, {V::level}, SourcePreference::geo_met);
  auto result = write(folder_.path() / "empty.csv", request, series);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(read_file(folder_.path() / "empty.csv"), kHeader);
  EXPECT_EQ(result->row_count, 0u);
  EXPECT_EQ(result->sha256, sha256_of(kHeader));
  EXPECT_TRUE(result->exported_stations.empty());
  EXPECT_EQ(result->omitted_stations, (std::vector<std::string>{"01AB001", "02CD002"}));
  // One warning covers both omitted stations; they do not get one each.
  EXPECT_EQ(result->warnings.size(), 1u);
  const std::string text = read_file(folder_.path() / "empty.metadata.json");
  // With nothing exported the first series names the source.
  EXPECT_NE(text.find("    \"name\": \"ECCC GeoMet HYDAT daily mean\",\n"), std::string::npos);
  EXPECT_NE(text.find("  \"rowCount\": 0,\n"), std::string::npos);
  EXPECT_NE(text.find("  \"stations\": [],\n"), std::string::npos);
}

// The record type decides first: unit values describe Water Office even when an archive is given.
// For the other types tested, an archive gives a hydat descriptor, and without one the type
// selects the GeoMet collection.
TEST_F(HydrometricExport, TheSourceDescriptorFollowsTheRecordTypeAndTheArchiveRead) {
  struct Case {
    const char* name;
    RecordType record_type;
    std::optional<HydatStatus> archive;
    const char* descriptor;
  };
  // The fourth case passes a status that is present but empty, which must differ from
  // std::nullopt: the kind stays hydat and the unknown details become null.
  const Case cases[] = {
      {"unit values, also with an archive", RecordType::unit_values, installed_hydat(),
       R"({"kind":"wateroffice","name":"N","parameters":["46","47"],"retention":"about 18 months",)"
       R"("url":"https://wateroffice.ec.gc.ca/services/real_time_data/csv/inline"})"},
      {"daily means read from the archive", RecordType::daily_means, installed_hydat(),
       R"({"databasePath":"/data/hydat/Hydat.sqlite3","kind":"hydat","name":"N",)"
       R"("releaseDate":"2025-10-15","sha256":"7c1e4f0a9b2d3c4e5f60718293a4b5c6d7e8f90112233445566778899aabbccd"})"},
      {"daily means without an archive", RecordType::daily_means, std::nullopt,
       R"({"collection":"hydrometric-daily-mean","kind":"geomet","name":"N",)"
       R"("url":"https://api.weather.gc.ca/collections/hydrometric-daily-mean"})"},
      {"an archive whose status names nothing", RecordType::annual_peaks, HydatStatus{},
       R"({"databasePath":null,"kind":"hydat","name":"N","releaseDate":null,"sha256":null})"},
      {"monthly means from GeoMet", RecordType::monthly_means, std::nullopt,
       R"({"collection":"hydrometric-monthly-mean","kind":"geomet","name":"N",)"
       R"("url":"https://api.weather.gc.ca/collections/hydrometric-monthly-mean"})"},
      {"annual statistics from GeoMet", RecordType::annual_statistics, std::nullopt,
       R"({"collection":"hydrometric-annual-statistics","kind":"geomet","name":"N",)"
       R"("url":"https://api.weather.gc.ca/collections/hydrometric-annual-statistics"})"},
  };
  for (const Case& c : cases) {
    // The series is called N so that the name in each descriptor can be traced to the series and
    // not to a built-in text.
    std::vector<StationSeries> series = {
        {"01AB001", {point("2020-01-01T00:00:00Z", 1.0, 1.0, "N")}, "N"}};
    auto result =
        write(folder_.path() / "source.csv",
              request_of({"01AB001"}, {V::discharge}, SourcePreference::automatic, c.record_type),
              series, c.archive);
    ASSERT_TRUE(result) << c.name << ": " << result.error().message();
    auto sidecar = json::parse(read_file(folder_.path() / "source.metadata.json"));
    ASSERT_TRUE(sidecar) << c.name;
    // Comparing the parsed object in compact form keeps the check independent of the sidecar's
    // indentation, which the first test covers.
    EXPECT_EQ(json::compact_text(*sidecar->find("source")), c.descriptor) << c.name;
  }
}

TEST_F(HydrometricExport, SourceAddressesComeFromTheServiceSettings) {
  // The second address is a marker that must not turn up in either descriptor. The first is a base
  // to which the collection name is appended, and the third one to which the whole Water Office
  // path is appended.
  const ServiceSettings loopback{"http://127.0.0.1:41234/collections", "unused",
                                 "http://127.0.0.1:41235"};
  // Calls the descriptor function directly, since the fixture's own settings are left at their
  // defaults and no file is needed for this.
  EXPECT_EQ(json::compact_text(hydrometric_source_descriptor(RecordType::daily_means, std::nullopt,
                                                             "N", loopback)),
            R"({"collection":"hydrometric-daily-mean","kind":"geomet","name":"N",)"
            R"("url":"http://127.0.0.1:41234/collections/hydrometric-daily-mean"})");
  EXPECT_EQ(json::compact_text(hydrometric_source_descriptor(RecordType::unit_values, std::nullopt,
                                                             "N", loopback)),
            R"({"kind":"wateroffice","name":"N","parameters":["46","47"],)"
            R"("retention":"about 18 months",)"
            R"("url":"http://127.0.0.1:41235/services/real_time_data/csv/inline"})");
}

// Being first in the list is not enough: a station must have given a row to name the export,
// unless none did.
TEST_F(HydrometricExport, TheProvenanceNameIsThatOfTheFirstExportedStation) {
  const StationSeries empty{"01AB001", {}, "first, empty"};
  const StationSeries with_rows{"02CD002", {point("t", 1.0, std::nullopt, "p")}, "second"};
  // Discharge is requested below, so this series has a point but gives no row, which makes it
  // count as not exported.
  const StationSeries level_only{"03EF003", {point("t", std::nullopt, 2.0, "p")}, "third"};
  struct Case {
    const char* name;
    std::vector<StationSeries> series;
    std::string_view provenance;
  };
  // In the second case a station without rows and another exported one follow, and the name must
  // stay with the first exported station instead of moving to the last.
  const Case cases[] = {
      {"a station exported after one without rows", {empty, with_rows}, "second"},
      {"the first exported of several", {empty, with_rows, level_only, with_rows}, "second"},
      // With nothing exported, the first series retrieved names it.
      {"no station exported", {empty, level_only}, "first, empty"},
      {"no series at all", {}, "unknown"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = write(folder_.path() / "named.csv",
                        request_of({"01AB001", "02CD002", "03EF003"}, {V::discharge}), c.series);
    ASSERT_TRUE(result) << result.error().message();
    auto sidecar = json::parse(read_file(result->metadata_path));
    ASSERT_TRUE(sidecar);
    EXPECT_EQ(sidecar->find("source")->find("name")->as_string(), c.provenance);
  }
}

TEST_F(HydrometricExport, ACancellationWhileWritingLeavesNoFileAndTouchesNothingOlder) {
  // Both targets exist beforehand with known contents, so any early replacement or deletion would
  // show in the checks below.
  const fs::path target = folder_.write("flows.csv", "an earlier export\n");
  folder_.write("flows.metadata.json", "{\"earlier\": true}");
  // The clock is read right after the header; cancelling there stops the export at its first
  // point, with the header already in the twin.
  const JobContext cancelling(host_, "job-2", cancelled_, [this] {
    cancelled_->cancel("job-2");
    return fixed_instant();
  });
  // The id in the callback has to match the id of this context, otherwise the cancellation would
  // miss the running job.
  auto result = write_with(cancelling, target, request_of({"01AB001", "02CD002"}, {V::discharge}),
                           two_stations());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "job was cancelled");
  // The same two names as before mean that the partly written twin has been removed.
  EXPECT_EQ(folder_entries(folder_.path()),
            (std::vector<std::string>{"flows.csv", "flows.metadata.json"}));
  // Unchanged contents show that rows do not go to the target itself before the export is
  // complete.
  EXPECT_EQ(read_file(target), "an earlier export\n");
  EXPECT_EQ(read_file(folder_.path() / "flows.metadata.json"), "{\"earlier\": true}");
}

TEST_F(HydrometricExport, AJobCancelledBeforeItWritesCreatesNoFile) {
  // Comes before write(), which builds a context with the same default id, so the job is already
  // cancelled when the writer is constructed.
  cancelled_->cancel("job-1");
  auto result =
      write(folder_.path() / "flows.csv", request_of({"01AB001"}, {V::discharge}), two_stations());
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is<AppError::Cancelled>());
  EXPECT_TRUE(folder_entries(folder_.path()).empty());
}

TEST_F(HydrometricExport, ASecondExportOfTheSameTargetIsRefusedWhileTheFirstWrites) {
  // Opens the target through the same targets_ that the writer will use and holds it, standing in
  // for an export still under way.
  auto first = StagedCsvExport::open(targets_, folder_.path() / "flows.csv");
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->write_record({"first export"}));
  // Spells the same file through a folder that does not exist and without the extension. It must
  // still be recognised as the claimed target, while the message repeats the path as spelled, with
  // .csv added.
  auto second = write(folder_.path() / "sub" / ".." / "flows",
                      request_of({"01AB001"}, {V::discharge}), two_stations());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().message(), "file operation failed: another export is writing " +
                                          (folder_.path() / "sub" / ".." / "flows.csv").string());
  // Still empty even though the first export has accepted a record, and the refused one has added
  // nothing.
  EXPECT_TRUE(folder_entries(folder_.path()).empty());

  // Finishing is followed by a move into a local that is destroyed at its closing brace; first
  // itself would otherwise hold the export until the test ends. After both steps the same target
  // can be written again.
  ASSERT_TRUE(first->finish());
  { auto done = std::move(first); }
  EXPECT_TRUE(
      write(folder_.path() / "flows", request_of({"01AB001"}, {V::discharge}), two_stations()));
}

TEST_F(HydrometricExport, TheChosenFileIsNotWrittenWhenItsExtensionIsReplaced) {
  auto result =
      write(folder_.path() / "report.txt", request_of({"01AB001"}, {V::discharge}), two_stations());
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->path, (folder_.path() / "report.csv").string());
  EXPECT_EQ(result->metadata_path, (folder_.path() / "report.metadata.json").string());
  // No report.txt appears, neither as an empty file nor as a copy.
  EXPECT_EQ(folder_entries(folder_.path()),
            (std::vector<std::string>{"report.csv", "report.metadata.json"}));
}

TEST_F(HydrometricExport, AFolderAtTheTargetIsRefusedAndLeavesNoTwin) {
  // The nested folder makes the target a directory with contents, so the last check can tell that
  // it was neither replaced nor emptied.
  fs::create_directories(folder_.path() / "flows.csv" / "kept");
  auto result =
      write(folder_.path() / "flows.csv", request_of({"01AB001"}, {V::discharge}), two_stations());
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is<IoError>());
  EXPECT_EQ(folder_entries(folder_.path()), std::vector<std::string>{"flows.csv"});
  EXPECT_TRUE(fs::is_directory(folder_.path() / "flows.csv" / "kept"));
}

TEST_F(HydrometricExport, RequestedNumbersAreComparedTrimmedWithTheSeries) {
  // The dispatcher trims what it retrieves; the request keeps what the user typed.
  std::vector<StationSeries> series = {
      {"08MF005", {point("2020-01-01T00:00:00Z", 1.0, std::nullopt, "WSC HYDAT")}, "WSC HYDAT"}};
  // One number has spaces around it and the other a leading tab. Without trimming, 08MF005 would
  // be reported as omitted although its row was written; the results list both numbers in trimmed
  // form.
  auto outcomes = write(folder_.path() / "trimmed.csv",
                        request_of({" 08MF005 ", "\t09AB001"}, {V::discharge}), series);
  ASSERT_TRUE(outcomes) << outcomes.error().message();
  EXPECT_EQ(outcomes->exported_stations, std::vector<std::string>{"08MF005"});
  EXPECT_EQ(outcomes->omitted_stations, std::vector<std::string>{"09AB001"});
  EXPECT_EQ(station_outcomes(*outcomes),
            "[{\"rowCount\":1,\"source\":\"WSC HYDAT\",\"stationNumber\":\"08MF005\"},"
            "{\"rowCount\":0,\"source\":null,\"stationNumber\":\"09AB001\"}]");
}

// Every field of every point reaches its rows: symbols of either variable, sources that change
// from point to point and need quoting, values absent now and then, provisional runs, and more
// rows than the writer hands to the file in one piece.
TEST_F(HydrometricExport, EveryFieldOfThePointsReachesItsRows) {
  std::vector<StationSeries> series = two_stations();
  StationSeries varied{"03EF003", {}, "WSC HYDAT"};
  // The moduli are chosen to overlap. At d = 31 both values are absent and no row may appear; at d
  // = 10 discharge is absent although its symbol is set, and the symbol alone must not create a
  // row.
  for (int d = 0; d < 12000; ++d) {
    // The suffix makes each timestamp unique, so a lost, repeated or swapped row changes the text.
    // It also relies on timestamps being copied through without parsing.
    HydroPoint p = point("2020-01-01T00:00:00Z#" + std::to_string(d), std::nullopt, std::nullopt,
                         d % 3 == 0 ? "ECCC Water Office, provisional" : "WSC HYDAT");
    if (d % 7 != 3) p.discharge = 1.5 + d * 0.01;
    // Rounding to float and widening again leaves extra digits in many values, so longer decimals
    // are covered too.
    if (d % 5 != 1) p.level = static_cast<double>(static_cast<float>(0.25 + d * 0.001));
    if (d % 10 == 0) p.discharge_symbol = d % 20 == 0 ? "B" : "E";
    // The quotes belong to the symbol itself, so the CSV has to escape them as well as enclose the
    // cell.
    if (d % 4 == 0) p.level_symbol = "\"A\"";
    // Flags every third point at first and then the last 100 without a gap, so both frequent
    // changes and a long run occur.
    p.provisional = d % 3 == 0 || d >= 11900;
    varied.points.push_back(std::move(p));
  }
  series.push_back(std::move(varied));
  // With both variables the varied station gives 10286 discharge and 9600 level rows. The second
  // pass asks for level alone, where no discharge value or symbol may leak in.
  for (const std::vector<V>& variables :
       {std::vector<V>{V::discharge, V::level}, std::vector<V>{V::level}}) {
    // Only 01AB001 is requested, yet the rows of all three stations are expected: the CSV follows
    // the series handed over, and the request's station list does not filter them.
    auto result = write(folder_.path() / "varied.csv", request_of({"01AB001"}, variables), series);
    ASSERT_TRUE(result) << result.error().message();
    std::string expected(kHeader);
    for (const StationSeries& station : series)
      expected += test_support::hydrometric_export_rows(station, variables, kGeneratedAt);
    EXPECT_EQ(read_file(folder_.path() / "varied.csv"), expected);
  }
}

}  // namespace
}  // namespace veltrane::exports
