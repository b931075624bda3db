// The export commands as jobs: a real cache, the fake GeoMet for the climate series, and a host
// that records the events and can cancel the job when one goes out, as the page's button would.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <ranges>
#include <string>
#include <type_traits>
#include <vector>

#include "commands/export_commands.hpp"
#include "export/export_files.hpp"
#include "export/export_paths.hpp"
#include "fake-upstream/fake_upstream.hpp"
#include "fake-upstream/generated_catalogs.hpp"
#include "platform/json/reader.hpp"
#include "storage/climate_catalog.hpp"
#include "storage/station_catalog.hpp"
#include "support/fake_services.hpp"
#include "support/kill_at_clock.hpp"
#include "support/recording_host.hpp"
#include "support/temp_folder.hpp"
#include "support/test_cache.hpp"

namespace veltrane::commands {
namespace {

namespace fs = std::filesystem;
using namespace exports::test_files;
using test_support::progress;
using V = ClimateVariable;

// Derives the three identifiers from the id, so a CSV row can be checked against its station: 101
// gives 70101, 71101 and T101. The other fields keep their defaults, and MetadataExports fills
// them in itself for station 201.
ClimateStationRecord climate_station(std::int64_t stn_id) {
  ClimateStationRecord r;
  r.stn_id = stn_id;
  r.climate_identifier = "70" + std::to_string(stn_id);
  r.wmo_identifier = "71" + std::to_string(stn_id);
  r.tc_identifier = "T" + std::to_string(stn_id);
  return r;
}

// The upstream has daily items for 101 and 102, while this constructor caches 101 and 103. So 101
// is known to both, 102 only to the upstream, and 104, which some tests ask for, to neither. The
// tests rely on these differences, so adding a station on either side can change their expected
// rows and identifiers.
class ExportJobs : public ::testing::Test {
 protected:
  // Runs after the members are built, so folder_, cache_ and state_ are ready for use. Failures
  // are recorded with EXPECT, because ASSERT returns from the function and a constructor does not
  // allow that.
  ExportJobs() {
    fs::create_directories(out());
    auto& geomet = upstream_.geomet();
    std::vector<json::Value> daily;
    for (std::int64_t id : {101, 102}) {
      for (auto& item : fake::generated_climate_daily(id, {2024, 1, 1}, 10))
        daily.push_back(std::move(item));
    }
    geomet.set_features("climate-daily", daily);
    geomet.set_features("climate-hourly", {});
    EXPECT_TRUE(storage::replace_climate_catalog(
        cache_.path(), std::vector{climate_station(101), climate_station(103)}, state_.now()));
  }

  // The exports write into a subfolder, not the root of the temporary folder, so a test can delete
  // and remake it. Calls such as folder_.write("out/...") reach the same place and have to keep
  // using this name.
  fs::path out() const { return folder_.path() / "out"; }

  // The path has no extension, as the export adds it: the result is climate.csv. Both dates are
  // included, so 1 to 10 January covers ten days, the same ten the constructor generates.
  ClimateExportRequest climate_request(std::vector<std::int64_t> ids) const {
    return ClimateExportRequest{"job-1", (out() / "climate").string(),
                                ClimateDataRequest{std::move(ids),
                                                   "2024-01-01",
                                                   "2024-01-10",
                                                   ClimateResolution::daily,
                                                   {V::mean_temp, V::max_temp}}};
  }

  // Cancels job-1 when an event with `message` goes out.
  void cancel_on(std::string message) {
    // Matching the key and both quotes makes the message match as a whole, so a text that merely
    // begins with it does not trigger. The hook runs while the export is still emitting, so the
    // cancel is in place when the export next looks for one. Setting it replaces the hook of an
    // earlier case.
    host_.on_emit = [this, message](const std::string& payload) {
      if (payload.find("\"message\":\"" + message + "\"") != std::string::npos)
        state_.cancelled_jobs->cancel("job-1");
    };
  }

  // Members are built in the order they are declared. state_ takes the upstream and the cache
  // path, so both have to stay above it.
  fake::FakeUpstream upstream_;
  test_support::TestCache cache_;
  // The clock is fixed, so generatedAtUtc in a sidecar can be compared as exact text.
  AppState state_ = test_support::fake_state(upstream_, cache_.path(),
                                             test_support::instant("2026-01-02T03:04:05Z"));
  test_support::RecordingHost host_;
  test_support::TempFolder folder_;
};

// Asks for a station known to both sides, one known to neither and one known only upstream. The
// query phase counts stations already finished, so the second request goes out with 1 of 3. The
// write phase has no total, and the last event gives the row count both as progress and as total.
TEST_F(ExportJobs, ClimateExportReportsEachPhaseAndItsCountsAgree) {
  auto result = export_climate_data(state_, host_, climate_request({101, 104, 102}));
  ASSERT_TRUE(result) << result.error().message();
  const std::uint64_t rows = result->row_count;
  EXPECT_EQ(
      host_.lines(),
      (std::vector<std::string>{
          progress("job-1", "query", 0, "3", "Retrieving climate station records"),
          progress("job-1", "query", 0, "3", "Retrieving climate STN_ID 101"),
          progress("job-1", "query", 1, "3", "Retrieving climate STN_ID 104"),
          progress("job-1", "query", 2, "3", "Retrieving climate STN_ID 102"),
          progress("job-1", "query", 3, "3", "Climate records retrieved"),
          progress("job-1", "write", 0, "null", "Writing climate CSV and provenance metadata"),
          progress("job-1", "complete", rows, std::to_string(rows), "Climate export complete"),
      }));
  EXPECT_EQ(result->path, (out() / "climate.csv").string());
  const std::string csv = read_file(result->path);
  EXPECT_EQ(result->sha256, sha256_of(csv));
  // Ten days of two variables, but every seventh mean temperature is missing.
  EXPECT_EQ(rows, 2u * (10 + 9));
  // Each record ends in a line feed, the header included: 38 rows give 39 line feeds. This holds
  // only while no field contains a line break.
  EXPECT_EQ(static_cast<std::uint64_t>(std::count(csv.begin(), csv.end(), '\n')), rows + 1);
  EXPECT_EQ(result->exported_stations, (std::vector<std::string>{"101", "102"}));
  // 104 is retrieved but has no items: omitted, with its outcome after the others.
  EXPECT_EQ(result->omitted_stations, std::vector<std::string>{"104"});

  const auto sidecar = json::parse(read_file(result->metadata_path));
  ASSERT_TRUE(sidecar);
  EXPECT_EQ(sidecar->find("csvSha256")->as_string(), result->sha256);
  EXPECT_EQ(sidecar->find("rowCount")->as_unsigned(), rows);
  // The sidecar breaks the row count down by station, and the parts have to add up to the same 38
  // rows.
  std::uint64_t outcome_rows = 0;
  for (const json::Value& outcome : sidecar->find("stationOutcomes")->as_array())
    outcome_rows += outcome.find("rowCount")->as_unsigned();
  EXPECT_EQ(outcome_rows, rows);
  // Rebuilds the scheme and host of the fake service without its path. Position 7 is where the
  // host starts; if host:8080 follows and then a slash at 16, substr takes 16 - 7 = 9 characters.
  // Without a slash, find gives npos and substr runs to the end of the text.
  EXPECT_EQ(sidecar->find("source")->find("url")->as_string(),
            "http://" + upstream_.geomet_url().substr(7, upstream_.geomet_url().find('/', 7) - 7) +
                "/collections/climate-daily");
  // A station missing from the cache is retrieved all the same, without identifiers.
  EXPECT_NE(csv.find("\n102,,,,2024-01-01,"), std::string::npos);
  // The leading line feed ties the match to the start of a row. Station 101 is in the cache, so
  // its three identifiers are filled, whereas 102 above has three empty fields.
  EXPECT_NE(csv.find("\n101,70101,71101,T101,2024-01-01,"), std::string::npos);
}

// The event counts show where each run stopped. With two stations the events are the opening one,
// one for each station, "retrieved" and "writing", so a cancel on them stops the run after 2, 4 or
// 5 events. With one station the writing event is the fourth.
TEST_F(ExportJobs, ACancelledClimateExportLeavesNoFile) {
  const struct {
    std::string_view when;
    std::string message;
    std::size_t events;
    // The default serves the first three cases; the last one overrides it with 104, which has no
    // items and so gives no rows.
    std::vector<std::int64_t> ids = {101, 102};
  } cases[] = {
      {"during the query", "Retrieving climate STN_ID 101", 2},
      {"after the query", "Climate records retrieved", 4},
      {"during the write", "Writing climate CSV and provenance metadata", 5},
      // No row is written after the event: only the last test sees the cancel.
      {"during the write of an export without rows",
       "Writing climate CSV and provenance metadata",
       4,
       {104}},
  };
  // From the second case on, job-1 is still cancelled from the case before, yet the run is
  // expected to get as far as its own event. So an export must not obey a cancel that was there
  // before it began.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.when);
    host_.clear();
    cancel_on(c.message);
    auto result = export_climate_data(state_, host_, climate_request(c.ids));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "job was cancelled");
    EXPECT_EQ(host_.lines().size(), c.events);
    // No data file, sidecar or partial file may remain, whichever phase the cancel came in.
    EXPECT_TRUE(folder_entries(out()).empty());
    // The id stays cancelled after a failure.
    EXPECT_TRUE(state_.cancelled_jobs->contains("job-1"));
  }
}

// Builds a GeoJSON feature as text and parses it. The strings are inserted without escaping, so
// they must not contain quotes or backslashes. std::to_string writes six decimals, so 1.5 becomes
// 1.500000, still a valid JSON number. If parsing fails, the test is marked as failed and a
// default value is returned, because ASSERT cannot be used in a function that returns a value.
json::Value hydrometric_day(std::string_view station, std::string_view date, double discharge) {
  auto parsed =
      json::parse(R"({"type":"Feature","geometry":{"type":"Point","coordinates":[-114.0,51.0]},)"
                  R"("properties":{"STATION_NUMBER":")" +
                  std::string(station) + R"(","DATE":")" + std::string(date) + R"(","DISCHARGE":)" +
                  std::to_string(discharge) + "}}");
  EXPECT_TRUE(parsed);
  return parsed ? *parsed : json::Value();
}

// The third station's request fails after two stations were written: the folders made for the
// target go with the partial file, and the folder is as it was.
TEST_F(ExportJobs, ARetrievalThatFailsOnTheThirdStationLeavesTheFolderAsItWas) {
  upstream_.geomet().set_features(
      "hydrometric-daily-mean",
      {hydrometric_day("05AA001", "2024-01-01", 1.5), hydrometric_day("05AA002", "2024-01-01", 2.5),
       hydrometric_day("05AA003", "2024-01-01", 3.5)});
  // Neither newdir nor sub exists yet, so the export has to make both, and remove both again when
  // it fails.
  const fs::path chosen = out() / "newdir" / "sub" / "flows";
  const struct {
    std::string_view why;
    std::string collection;
    std::function<Result<ExportResult>()> run;
  } cases[] = {
      {"hydrometric series", "hydrometric-daily-mean",
       [&] {
         return export_data(state_, host_,
                            ExportRequest{"job-1", chosen.string(),
                                          DataRequest{{"05AA001", "05AA002", "05AA003"},
                                                      "2024-01-01",
                                                      "2024-01-10",
                                                      {HydrometricVariable::discharge},
                                                      SourcePreference::geo_met,
                                                      RecordType::daily_means}});
       }},
      {"climate series", "climate-daily",
       [&] {
         // The repeated 101 makes a third retrieval, the one the fault is meant for. This needs
         // the export to keep duplicate ids: if it merged them, only two requests would go out and
         // the run would succeed.
         ClimateExportRequest request = climate_request({101, 102, 101});
         request.path = chosen.string();
         return export_climate_data(state_, host_, request);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    // Drops the fault of the case before, so that only this case's collection is affected.
    upstream_.clear_faults();
    // The last number lets two requests through, so the 400 meets the third station, when the
    // export already has rows to discard.
    upstream_.add_fault({"/collections/" + c.collection, fake::FaultKind::status, 400, 2});
    auto result = c.run();
    ASSERT_FALSE(result);
    // A failed retrieval must be told apart from a cancel, since both end the job early and both
    // leave an empty folder.
    EXPECT_FALSE(result.error().is<AppError::Cancelled>()) << result.error().message();
    EXPECT_TRUE(folder_entries(out()).empty());
  }
}

// The series export reports its first event, here with a total of 0, before it checks the list.
// The metadata exports refuse an empty list without any event, so the two orders differ and each
// is pinned by its own test.
TEST_F(ExportJobs, AnInvalidClimateRequestAnswersAfterTheFirstEvent) {
  auto result = export_climate_data(state_, host_, climate_request({}));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "invalid input: select at least one climate station");
  EXPECT_EQ(host_.lines(), std::vector<std::string>{progress(
                               "job-1", "query", 0, "0", "Retrieving climate station records")});
  EXPECT_TRUE(folder_entries(out()).empty());
}

TEST_F(ExportJobs, APathWithANulIsRefusedBeforeAnythingHappens) {
  auto request = climate_request({101});
  // The NUL is added as a string of length one, because a C string literal would end at it and
  // lose the rest. System calls also stop at the NUL: they would see only victim.txt, although the
  // string as a whole ends in .csv.
  request.path = (out() / "victim.txt").string() + std::string(1, '\0') + ".csv";
  auto result = export_climate_data(state_, host_, request);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is<AppError::InvalidInput>());
  EXPECT_TRUE(host_.lines().empty());
}

// The two flags are set opposite to each other, so a row with the columns swapped would not match.
// The contributor has a comma and quotes to force CSV quoting, and 5.0 and 0.1 show how numbers
// are shortened: they are written as 5 and 0.1.
StationRecord hydro_station(std::string number, std::string name, bool with_extras) {
  StationRecord r;
  r.station_number = std::move(number);
  r.name = std::move(name);
  r.province = "ON";
  r.status = "active";
  r.real_time = with_extras;
  r.rhbn = !with_extras;
  if (with_extras) {
    r.contributor = "Ontario, Ministry of \"Natural\" Resources";
    r.vertical_datum = "CGVD28";
    r.drainage_area_gross = 5.0;
    r.drainage_area_effective = 0.1;
  }
  r.longitude = -75.5;
  r.latitude = 45.25;
  return r;
}

// Adds stations with metadata to the base fixture, whose constructor runs first. The upstream
// series for 101 and 102 therefore remain available, and tests here can run both the series and
// the metadata exports.
class MetadataExports : public ExportJobs {
 protected:
  MetadataExports() {
    EXPECT_TRUE(storage::replace_station_catalog(
        cache_.path(),
        std::vector{hydro_station("01AB001", "OTTAWA RIVER, AT \"BRITANNIA\"", true),
                    hydro_station("02CD002", "PLAIN CREEK", false)},
        state_.now()));
    // Fills each field but has_monthly_summary. With has_hourly_data true and has_normals_data
    // false, one row shows the three forms a flag can take: true, false and an empty field.
    ClimateStationRecord full = climate_station(201);
    full.name = "OTTAWA CDA, \"RCS\"";
    full.province_code = "ON";
    full.province_name = "ONTARIO";
    full.country = "CAN";
    full.timezone = "EST";
    full.elevation = 79.2;
    full.station_type = "Climate-Auto";
    full.operator_name = "ECCC - MSC";
    full.first_date = "2000-01-01 00:00:00";
    full.last_date = "2025-12-31 00:00:00";
    full.daily_first_date = "2000-01-01 00:00:00";
    full.daily_last_date = "2025-12-31 00:00:00";
    full.hourly_first_date = "2000-01-01 00:00:00";
    full.hourly_last_date = "2025-12-31 23:00:00";
    full.has_hourly_data = true;
    full.has_normals_data = false;
    full.longitude = -75.72;
    full.latitude = 45.38;
    // Only the id is set, so this station shows how each of the other columns is written when its
    // value is absent.
    ClimateStationRecord bare;
    bare.stn_id = 202;
    EXPECT_TRUE(
        storage::replace_climate_catalog(cache_.path(), std::vector{full, bare}, state_.now()));
  }

  // The name has no extension by default. The form is CSV, and tests that want the shapefile
  // change the format on the returned request.
  StationMetadataExportRequest hydro_request(std::vector<std::string> numbers,
                                             std::string name = "stations") const {
    return {"job-1", (out() / name).string(), std::move(numbers), MetadataExportFormat::csv};
  }
  // This hides the base method of the same name, even though the request types differ. Tests in
  // this fixture that want a climate series have to call ExportJobs::climate_request.
  ClimateStationMetadataExportRequest climate_request(std::vector<std::int64_t> ids,
                                                      std::string name = "climate") const {
    return {"job-1", (out() / name).string(), std::move(ids), MetadataExportFormat::csv};
  }
};

// Ends in a line feed, so the expected rows can be appended to it directly.
constexpr std::string_view kHydroHeader =
    "station_number,name,province,status,contributor,vertical_datum,real_time,rhbn,"
    "drainage_area_gross_km2,drainage_area_effective_km2,longitude,latitude\n";

// Four numbers are asked for and three rows come out: the unknown 99ZZ999 is dropped, while the
// repeated 02CD002 is written twice. Rows follow the request and not the catalogue, where 01AB001
// was stored first.
TEST_F(MetadataExports, TheHydrometricCsvHasARowPerCachedStationInRequestOrder) {
  auto result = export_station_metadata(
      state_, host_, hydro_request({"02CD002", "99ZZ999", "01AB001", "02CD002"}));
  ASSERT_TRUE(result) << result.error().message();
  const std::string plain = "02CD002,PLAIN CREEK,ON,active,,,false,true,,,-75.5,45.25\n";
  const std::string csv = read_file(out() / "stations.csv");
  // A field with a comma or a quote is put in quotes, and each quote inside it is doubled. A space
  // alone, as in PLAIN CREEK, needs no quoting.
  EXPECT_EQ(csv, std::string(kHydroHeader) + plain +
                     "01AB001,\"OTTAWA RIVER, AT \"\"BRITANNIA\"\"\",ON,active,\"Ontario, Ministry "
                     "of \"\"Natural\"\" Resources\",CGVD28,true,false,5,0.1,-75.5,45.25\n" +
                     plain);
  EXPECT_EQ(result->row_count, 3u);
  EXPECT_EQ(result->sha256, sha256_of(csv));
  // The unmatched 99ZZ999 shows up neither as omitted nor as a warning. Only the counts tell: the
  // query event has a total of 4, the result has 3 rows.
  EXPECT_TRUE(result->exported_stations.empty());
  EXPECT_TRUE(result->omitted_stations.empty());
  EXPECT_TRUE(result->warnings.empty());
  EXPECT_EQ(host_.lines(),
            (std::vector<std::string>{
                progress("job-1", "query", 0, "4", "Loading station metadata"),
                progress("job-1", "write", 0, "null", "Writing station metadata export"),
                progress("job-1", "complete", 3, "3", "Station metadata export complete"),
            }));
  // Compares the whole text, so it fixes the alphabetical order of the keys, the indent of two
  // spaces and the missing line feed at the end. The stations are listed as written, with the
  // duplicate and without the unmatched number.
  EXPECT_EQ(read_file(out() / "stations.metadata.json"),
            "{\n"
            "  \"application\": \"Veltrane\",\n"
            "  \"applicationVersion\": \"1.0.12\",\n"
            "  \"attribution\": \"Data Source: Environment and Climate Change Canada\",\n"
            "  \"crs\": null,\n"
            "  \"exportKind\": \"hydrometric-station-metadata\",\n"
            "  \"fileSha256\": \"" +
                result->sha256 +
                "\",\n"
                "  \"format\": \"csv\",\n"
                "  \"formatVersion\": 1,\n"
                "  \"generatedAtUtc\": \"2026-01-02T03:04:05+00:00\",\n"
                "  \"licenceNotice\": \"Contains information licensed under the Open Government "
                "Licence \u2013 Canada. GeoMet services are also subject to the ECCC Data "
                "Servers End-use Licence 2.1.\",\n"
                "  \"rowCount\": 3,\n"
                "  \"stations\": [\n"
                "    \"02CD002\",\n"
                "    \"01AB001\",\n"
                "    \"02CD002\"\n"
                "  ]\n"
                "}");
}

// Id 5 is not in the cache and is skipped, so three requested stations give two rows, again in
// request order.
TEST_F(MetadataExports, TheClimateCsvWritesTriStateFlagsAndAbsentValuesAsEmptyFields) {
  auto result = export_climate_station_metadata(state_, host_, climate_request({202, 5, 201}));
  ASSERT_TRUE(result) << result.error().message();
  // There are 23 columns, so station 202 is written as its id followed by 22 commas. Its flags are
  // empty too, not false, and so are its coordinates, which are not written as 0.
  EXPECT_EQ(read_file(out() / "climate.csv"),
            "stn_id,climate_identifier,wmo_identifier,tc_identifier,name,province_code,"
            "province_name,country,timezone,elevation_m,station_type,operator_name,first_date,"
            "last_date,daily_first_date,daily_last_date,hourly_first_date,hourly_last_date,"
            "has_hourly_data,has_normals_data,has_monthly_summary,longitude,latitude\n"
            "202,,,,,,,,,,,,,,,,,,,,,,\n"
            "201,70201,71201,T201,\"OTTAWA CDA, \"\"RCS\"\"\",ON,ONTARIO,CAN,EST,79.2,"
            "Climate-Auto,ECCC - MSC,2000-01-01 00:00:00,2025-12-31 00:00:00,"
            "2000-01-01 00:00:00,2025-12-31 00:00:00,2000-01-01 00:00:00,2025-12-31 23:00:00,"
            "true,false,,-75.72,45.38\n");
  EXPECT_EQ(result->row_count, 2u);
  EXPECT_EQ(host_.lines().front(),
            progress("job-1", "query", 0, "3", "Loading climate station metadata"));
  EXPECT_EQ(host_.lines().back(),
            progress("job-1", "complete", 2, "2", "Climate station metadata export complete"));
  const std::string sidecar = read_file(out() / "climate.metadata.json");
  // The search text includes the indent and the line feed, so it matches only a key at the top
  // level of the sidecar.
  EXPECT_NE(sidecar.find("  \"exportKind\": \"climate-station-metadata\",\n"), std::string::npos);
  // Climate stations are listed as objects and not as plain ids. An absent identifier is null
  // here, while the CSV leaves the field empty.
  EXPECT_NE(sidecar.find("  \"stations\": [\n"
                         "    {\n"
                         "      \"climateIdentifier\": null,\n"
                         "      \"stnId\": 202\n"
                         "    },\n"
                         "    {\n"
                         "      \"climateIdentifier\": \"70201\",\n"
                         "      \"stnId\": 201\n"
                         "    }\n"
                         "  ]\n}"),
            std::string::npos);
}

// An empty list is answered before the first event. A list without a match needs the cache to be
// read first, so the query event has already gone out.
TEST_F(MetadataExports, EmptyAndUnmatchedListsAreAnsweredWithTheirOwnTexts) {
  const struct {
    std::string_view why;
    std::function<Result<ExportResult>()> run;
    std::string reply;
    std::size_t events;
  } cases[] = {
      {"empty hydrometric list",
       [&] { return export_station_metadata(state_, host_, hydro_request({})); },
       "Add at least one station to the retrieval set.", 0},
      {"empty climate list",
       [&] { return export_climate_station_metadata(state_, host_, climate_request({})); },
       "Add at least one station to the retrieval set.", 0},
      {"no cached hydrometric station",
       [&] { return export_station_metadata(state_, host_, hydro_request({"99ZZ999"})); },
       "No matching stations found for metadata export", 1},
      {"no cached climate station",
       [&] {
         return export_climate_station_metadata(state_, host_, climate_request({9, 8}));
       },
       "No matching climate stations found for metadata export", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    host_.clear();
    // Sets a cancel before the run starts. It must not turn the answer into "job was cancelled",
    // and it must be gone afterwards, even when the list is refused before any event. A cancel
    // that arrives during a run is different: it stays, as the cancel tests check.
    state_.cancelled_jobs->cancel("job-1");
    auto result = c.run();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), c.reply);
    EXPECT_EQ(host_.lines().size(), c.events);
    EXPECT_FALSE(state_.cancelled_jobs->contains("job-1"));
    EXPECT_TRUE(folder_entries(out()).empty());
  }
}

// Another extension is replaced, so report.txt becomes report.csv, and a missing one is added.
// Data.CSV is kept as typed, because case does not matter when the extension is recognised. The
// sidecar takes the stem, so its name never contains the data file's extension.
TEST_F(MetadataExports, TheTargetTakesTheCsvExtensionUnlessItHasOne) {
  const struct {
    std::string chosen, target, sidecar;
  } cases[] = {
      {"report.txt", "report.csv", "report.metadata.json"},
      {"Data.CSV", "Data.CSV", "Data.metadata.json"},
      {"plain", "plain.csv", "plain.metadata.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen);
    // The folder is not made again here, so each run also has to create the folder of its target.
    fs::remove_all(out());
    auto result = export_station_metadata(state_, host_, hydro_request({"01AB001"}, c.chosen));
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(result->path, (out() / c.target).string());
    EXPECT_EQ(result->metadata_path, (out() / c.sidecar).string());
    EXPECT_EQ(folder_entries(out()), (std::vector<std::string>{c.target, c.sidecar}));
  }
}

TEST_F(MetadataExports, APathWithANulIsRefusedBeforeAnythingHappens) {
  const std::string path = (out() / "victim.txt").string() + std::string(1, '\0') + ".csv";
  auto request = hydro_request({"01AB001"});
  request.path = path;
  const auto hydrometric = export_station_metadata(state_, host_, request);
  auto climate = climate_request({201});
  climate.path = path;
  const auto climate_result = export_climate_station_metadata(state_, host_, climate);
  // The loop takes pointers because the two results are separate constants and need not be copied.
  for (const auto* result : {&hydrometric, &climate_result}) {
    ASSERT_FALSE(*result);
    // rfind with position 0 can match only at the start, so this tests for the prefix and leaves
    // the rest of the text open.
    EXPECT_EQ(result->error().message().rfind("invalid input: ", 0), 0u)
        << result->error().message();
  }
  EXPECT_TRUE(host_.lines().empty());
  EXPECT_TRUE(folder_entries(out()).empty());
}

// Each case puts an older data file and its sidecar in the folder and cancels on one event.
// Between them the cases cover both phases and both formats for each kind of station metadata. The
// older pair must keep its names and its contents.
TEST_F(MetadataExports, ACancelOnEitherPhaseOfEitherFormLeavesTheOlderPairAlone) {
  const struct {
    std::string_view why;
    std::string event;
    std::string target;
    std::function<Result<ExportResult>()> run;
  } cases[] = {
      {"stations as CSV, on the query", "Loading station metadata", "stations.csv",
       [&] { return export_station_metadata(state_, host_, hydro_request({"01AB001"})); }},
      {"stations as a shapefile, on the write", "Writing station metadata export", "stations.zip",
       [&] {
         auto request = hydro_request({"01AB001", "02CD002"});
         request.format = MetadataExportFormat::shapefile;
         return export_station_metadata(state_, host_, request);
       }},
      {"climate stations as CSV, on the write", "Writing climate station metadata export",
       "climate.csv",
       [&] { return export_climate_station_metadata(state_, host_, climate_request({201})); }},
      {"climate stations as a shapefile, on the query", "Loading climate station metadata",
       "climate.zip",
       [&] {
         auto request = climate_request({201});
         request.format = MetadataExportFormat::shapefile;
         return export_climate_station_metadata(state_, host_, request);
       }},
  };
  for (const auto& c : cases) {
    // The sidecar shares the stem of the target: stations.zip goes with stations.metadata.json.
    const fs::path sidecar = out() / exports::sidecar_path(c.target);
    folder_.write("out/" + c.target, "an earlier export\n");
    folder_.write("out/" + sidecar.filename().string(), "{}");
    cancel_on(c.event);
    // The hook stays in place, so each run is cancelled by its own event. Leftovers of one attempt
    // would show up in the folder listing of the next.
    for (int attempt = 0; attempt < 10; ++attempt) {
      SCOPED_TRACE(std::string(c.why) + ", attempt " + std::to_string(attempt + 1));
      auto result = c.run();
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message(), "job was cancelled");
      std::vector<std::string> older = {sidecar.filename().string(), c.target};
      // The order depends on the extension: .csv sorts before .metadata.json and .zip after it, so
      // the pair is sorted to match the listing.
      std::sort(older.begin(), older.end());
      EXPECT_EQ(folder_entries(out()), older);
      EXPECT_EQ(read_file(out() / c.target), "an earlier export\n");
      EXPECT_EQ(read_file(sidecar), "{}");
    }
    // The next case has another target, so files left from this one would make its folder listing
    // fail.
    fs::remove_all(out());
    fs::create_directories(out());
  }
}

// Here the older CSV has no sidecar. The cancelled run must not replace the CSV, nor leave a new
// sidecar beside it.
TEST_F(MetadataExports, ACancelWhileRowsAreWrittenLeavesTheOlderFilesAlone) {
  folder_.write("out/stations.csv", "an earlier export\n");
  cancel_on("Writing station metadata export");
  auto result = export_station_metadata(state_, host_, hydro_request({"01AB001", "02CD002"}));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "job was cancelled");
  EXPECT_EQ(folder_entries(out()), std::vector<std::string>{"stations.csv"});
  EXPECT_EQ(read_file(out() / "stations.csv"), "an earlier export\n");
  EXPECT_TRUE(state_.cancelled_jobs->contains("job-1"));
}

// The writers read the clock once, right after they have opened their file and written its
// header: a kill there leaves the folder as it was.
TEST_F(MetadataExports, AKillOnceTheFileIsOpenLeavesTheFolderAsItWas) {
  const struct {
    std::string_view why;
    std::string target;
    // The results are discarded, because the run is meant to be killed before it can answer.
    std::function<void()> run;
  } cases[] = {
      {"climate series", "climate.csv",
       [&] {
         (void)export_climate_data(state_, host_, ExportJobs::climate_request({101, 102}));
       }},
      {"station metadata", "stations.csv",
       [&] { (void)export_station_metadata(state_, host_, hydro_request({"01AB001"})); }},
      {"climate station metadata", "climate.csv",
       [&] { (void)export_climate_station_metadata(state_, host_, climate_request({201})); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    fs::remove_all(out());
    const std::string sidecar = exports::sidecar_path(c.target).string();
    folder_.write("out/" + c.target, "an earlier export\n");
    folder_.write("out/" + sidecar, "{}");
    ASSERT_TRUE(test_support::killed_at_the_clock(state_, c.run));
    std::vector<std::string> older = {c.target, sidecar};
    std::sort(older.begin(), older.end());
    // The writer has already opened a new file by the time of the kill, yet the listing may show
    // only the two older names, without a partial file beside them.
    EXPECT_EQ(folder_entries(out()), older);
    EXPECT_EQ(read_file(out() / c.target), "an earlier export\n");
  }
}

// An export run as job `job` to the chosen path; gives its failure text, or none.
using ExportRun =
    std::function<std::optional<std::string>(const std::string& job, const std::string& chosen)>;

// No value means success, so a whole run can be checked with one comparison: equal to a text for a
// refusal, equal to nullopt for success.
std::optional<std::string> failure_text(const Result<ExportResult>& reply) {
  if (reply) return std::nullopt;
  return reply.error().message();
}

// Runs the second export from inside an event of the first, so the first is certain to be still at
// work on its target. Both are on one thread: the first cannot go on until the hook returns, so a
// second export that waited for the target would never end. It has to be refused straight away.
TEST_F(MetadataExports, ASecondExportOfATargetInUseIsRefusedAtOnceAndTheFirstGoesOn) {
  const ExportRun climate_series = [&](const std::string& job, const std::string& chosen) {
    ClimateExportRequest request = ExportJobs::climate_request({101, 102});
    request.job_id = job;
    request.path = chosen;
    return failure_text(export_climate_data(state_, host_, request));
  };
  // Makes a run for one format. The format is captured by value, because the parameter is gone by
  // the time the returned function is called.
  const auto station_metadata = [&](MetadataExportFormat format) -> ExportRun {
    return [&, format](const std::string& job, const std::string& chosen) {
      StationMetadataExportRequest request = hydro_request({"01AB001"});
      request.job_id = job;
      request.path = chosen;
      request.format = format;
      return failure_text(export_station_metadata(state_, host_, request));
    };
  };
  const auto climate_metadata = [&](MetadataExportFormat format) -> ExportRun {
    return [&, format](const std::string& job, const std::string& chosen) {
      ClimateStationMetadataExportRequest request = climate_request({201});
      request.job_id = job;
      request.path = chosen;
      request.format = format;
      return failure_text(export_climate_station_metadata(state_, host_, request));
    };
  };
  const auto csv = MetadataExportFormat::csv;
  const auto shapefile = MetadataExportFormat::shapefile;
  const struct {
    std::string_view why;
    ExportRun first;
    std::string first_event;  // the second export starts when the first reports this
    std::string first_chosen;
    ExportRun second;
    std::string second_chosen;
    // The target as the second export spells it after adding the extension. The refusal quotes
    // this spelling and not a resolved path, as in self/flows.csv or .//stations.zip.
    std::string second_target;
    // Once the first has ended: the file whose sidecar the second would replace, if any.
    std::string first_target = {};
  } cases[] = {
      {"climate series, same target", climate_series, "Retrieving climate STN_ID 102", "flows",
       climate_series, "flows.csv", "flows.csv"},
      {"climate series, a case twin", climate_series, "Retrieving climate STN_ID 101", "flows.csv",
       climate_series, "flows.CSV", "flows.CSV", "flows.csv"},
      // "self" is a link to the folder itself.
      {"climate series, through a linked folder", climate_series, "Retrieving climate STN_ID 102",
       "flows", climate_series, "self/flows.csv", "self/flows.csv"},
      {"station shapefile, another spelling", station_metadata(shapefile),
       "Loading station metadata", "stations.zip", station_metadata(shapefile), ".//stations.zip",
       ".//stations.zip"},
      {"station metadata", station_metadata(csv), "Loading station metadata", "stations",
       station_metadata(csv), "stations", "stations.csv"},
      {"climate metadata, shapefile", climate_metadata(shapefile),
       "Loading climate station metadata", "climate.zip", climate_metadata(shapefile), "climate",
       "climate.zip"},
      // The CSV and the archive of one stem share their sidecar.
      {"station shapefile, then a CSV", station_metadata(shapefile), "Loading station metadata",
       "stations", station_metadata(csv), "stations.csv", "stations.csv", "stations.zip"},
      {"climate series, then climate metadata", climate_series, "Retrieving climate STN_ID 101",
       "climate", climate_metadata(csv), "climate", "climate.csv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    fs::remove_all(out());
    fs::create_directories(out());
    // The link leads back to its own folder, so self/flows.csv and flows.csv are one file under
    // two paths. remove_all deletes the link itself and does not follow it, so the cleanup before
    // the next case comes to an end.
    fs::create_directory_symlink(out(), out() / "self");
    host_.clear();
    // The outer optional tells whether the second export has run at all, the inner one whether it
    // failed. A single optional could not tell "not run yet" from "succeeded".
    std::optional<std::optional<std::string>> second;
    host_.on_emit = [&](const std::string& payload) {
      // Lets the second export start only once, and only from an event of job-1. The job id
      // matters because second is still empty while the nested run is going on: an event of job-2
      // with the same message would otherwise start yet another run.
      if (second || payload.find("\"jobId\":\"job-1\"") == std::string::npos ||
          payload.find("\"message\":\"" + c.first_event + "\"") == std::string::npos) {
        return;
      }
      second.emplace(c.second("job-2", (out() / c.second_chosen).string()));
    };
    const std::optional<std::string> first = c.first("job-1", (out() / c.first_chosen).string());
    EXPECT_EQ(first, std::nullopt);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(*second, "file operation failed: another export is writing " +
                           (out() / c.second_target).string());
    // Refused before it reported anything.
    for (const std::string& line : host_.lines())
      EXPECT_EQ(line.find("\"jobId\":\"job-2\""), std::string::npos) << line;
    // Once the first has ended, the target is free again, unless its sidecar is the first's.
    std::optional<std::string> later;
    if (!c.first_target.empty()) {
      // When first_target is set, the two data files differ but share a sidecar. For stations.zip
      // and then stations.csv, writing stations.metadata.json for the CSV would take it away from
      // the archive, so the refusal goes on after the first has ended. In the other cases the
      // second run now succeeds.
      later = "file operation failed: the export file " + (out() / c.second_target).string() +
              " would replace the sidecar " +
              exports::with_extension(out() / c.second_target, "metadata.json").string() + " of " +
              (out() / c.first_target).string() +
              ", which still stands beside it; choose another name for this export";
    }
    // The hook is still set, but does nothing now that second has a value.
    EXPECT_EQ(c.second("job-2", (out() / c.second_chosen).string()), later);
  }
}

// Every export, each form of each: the target checks are the same for all of them.
class EveryExport : public MetadataExports {
 protected:
  // These hydrometric items serve the first entry of kinds(). The data for the others come from
  // the two base constructors.
  EveryExport() {
    upstream_.geomet().set_features("hydrometric-daily-mean",
                                    {hydrometric_day("05AA001", "2024-01-01", 1.5),
                                     hydrometric_day("05AA002", "2024-01-01", 2.5)});
  }

  struct Kind {
    std::string_view why;
    std::string extension;
    ExportRun run;
  };

  // The order matters: the two series come first, and a later test picks them with take(2). The
  // functions hold this fixture's pointer, so they must not outlive the test.
  std::vector<Kind> kinds() {
    const auto csv = MetadataExportFormat::csv;
    const auto shapefile = MetadataExportFormat::shapefile;
    const auto stations = [this](MetadataExportFormat format) -> ExportRun {
      return [this, format](const std::string& job, const std::string& chosen) {
        StationMetadataExportRequest request = hydro_request({"01AB001"});
        request.job_id = job;
        request.path = chosen;
        request.format = format;
        return failure_text(export_station_metadata(state_, host_, request));
      };
    };
    const auto climate_stations = [this](MetadataExportFormat format) -> ExportRun {
      return [this, format](const std::string& job, const std::string& chosen) {
        ClimateStationMetadataExportRequest request = climate_request({201});
        request.job_id = job;
        request.path = chosen;
        request.format = format;
        return failure_text(export_climate_station_metadata(state_, host_, request));
      };
    };
    return {
        {"hydrometric series", "csv",
         [this](const std::string& job, const std::string& chosen) {
           return failure_text(
               export_data(state_, host_,
                           ExportRequest{job, chosen,
                                         DataRequest{{"05AA001", "05AA002"},
                                                     "2024-01-01",
                                                     "2024-01-10",
                                                     {HydrometricVariable::discharge},
                                                     SourcePreference::geo_met,
                                                     RecordType::daily_means}}));
         }},
        {"climate series", "csv",
         [this](const std::string& job, const std::string& chosen) {
           ClimateExportRequest request = ExportJobs::climate_request({101, 102});
           request.job_id = job;
           request.path = chosen;
           return failure_text(export_climate_data(state_, host_, request));
         }},
        {"station metadata", "csv", stations(csv)},
        {"station shapefile", "zip", stations(shapefile)},
        {"climate station metadata", "csv", climate_stations(csv)},
        {"climate station shapefile", "zip", climate_stations(shapefile)},
    };
  }
};

// Each refusal has to come before the first event and leave the folder untouched. The expected
// texts quote the target with its extension already added: an empty path is reported as ".csv" or
// ".zip", and "flows" as "flows.csv" or "flows.zip".
TEST_F(EveryExport, AnOddTargetIsRefusedBeforeAnythingIsRetrievedOrWritten) {
  const fs::path working = fs::current_path();
  fs::current_path(out());
  for (const Kind& kind : kinds()) {
    SCOPED_TRACE(kind.why);
    const fs::path target = out() / ("flows." + kind.extension);
    const struct {
      std::string_view why;
      std::string chosen;
      // Prepares the folder for the case. An ASSERT inside one of these functions leaves only that
      // function, not the test, so the working directory is still restored at the end.
      std::function<void()> make;
      std::string refusal;
    } cases[] = {
        {"an empty path", "", [] {},
         "invalid input: the export file must be named by an absolute path, not \"." +
             kind.extension + "\""},
        {"a relative path", "flows", [] {},
         "invalid input: the export file must be named by an absolute path, not \"flows." +
             kind.extension + "\""},
        {"a pipe at the target", target.string(),
         [&] { ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0); },
         "file operation failed: the export file " + target.string() + " is not a regular file"},
        {"a link at the target", target.string(), [&] { fs::create_symlink("/dev/null", target); },
         "file operation failed: the export file " + target.string() +
             " is a link; choose the file it links to"},
        {"a folder", out().string() + "/", [] {},
         "invalid input: the export file must be named, not only the folder \"" + out().string() +
             "/\""},
        {"the sidecar of the other kind's file", target.string(),
         [&] {
           // Sets up the pair of the other format. For a CSV export this is flows.zip with a
           // sidecar that says shapefile-zip, so flows.metadata.json belongs to the archive. The
           // new flows.csv would need the same sidecar name and is refused.
           const std::string other = kind.extension == "csv" ? "flows.zip" : "flows.csv";
           const std::string format = kind.extension == "csv" ? "shapefile-zip" : "csv";
           folder_.write("out/" + other, "an earlier export\n");
           folder_.write("out/flows.metadata.json",
                         "{\"fileSha256\": \"\", \"format\": \"" + format + "\"}");
         },
         "file operation failed: the export file " + target.string() +
             " would replace the sidecar " + (out() / "flows.metadata.json").string() + " of " +
             (out() / (kind.extension == "csv" ? "flows.zip" : "flows.csv")).string() +
             ", which still stands beside it; choose another name for this export"},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.why);
      fs::remove_all(out());
      fs::create_directories(out());
      c.make();
      // Taken after make(), so the pipe, the link or the older pair is part of what has to remain.
      const auto before = folder_entries(out());
      host_.clear();
      EXPECT_EQ(kind.run("job-1", c.chosen), c.refusal);
      EXPECT_TRUE(host_.lines().empty());
      EXPECT_EQ(folder_entries(out()), before);
    }
  }
  // The working directory belongs to the whole process, so tests that run later would otherwise
  // inherit the change.
  fs::current_path(working);
}

// The twins a killed export left beside its target: the new data is in place, the old sidecar
// still beside it.
TEST_F(EveryExport, TheNextExportOfATargetClearsWhatAKilledOneLeftEvenWhenItIsCancelled) {
  // Each round leaves a data file, a sidecar and a partial twin of each, then starts an export of
  // the same target. The two partial files must go although that export is itself cancelled, while
  // the two finished names stay.
  for (const Kind& kind : kinds()) {
    SCOPED_TRACE(kind.why);
    fs::remove_all(out());
    const std::string target = "flows." + kind.extension;
    folder_.write("out/" + target, "the killed export's data\n");
    folder_.write("out/flows.metadata.json", "{\"old\": true}");
    folder_.write("out/flows.metadata.json.partial", "{\"new\": true}");
    folder_.write("out/flows." + kind.extension + ".partial", "half");
    host_.clear();
    // Cancels on any event, so each kind is stopped at its first one without the test having to
    // know its message.
    host_.on_emit = [this](const std::string&) { state_.cancelled_jobs->cancel("job-1"); };
    EXPECT_EQ(kind.run("job-1", (out() / "flows").string()), "job was cancelled");
    host_.on_emit = nullptr;
    std::vector<std::string> kept = {target, "flows.metadata.json"};
    // For csv the data file sorts first, for zip the sidecar does.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(folder_entries(out()), kept);
  }
}

TEST_F(EveryExport, ASeriesWhoseFolderIsRemovedBeforeItIsPublishedFailsWithTheTargetsIoText) {
  // Takes the two series from the front of kinds(). The view takes over the returned vector, so
  // the entries live as long as the loop.
  for (const Kind& kind : kinds() | std::views::take(2)) {
    SCOPED_TRACE(kind.why);
    fs::remove_all(out());
    fs::create_directories(out());
    // The files are staged by the time the last phase begins.
    host_.on_emit = [this](const std::string& payload) {
      // Removes the folder between staging and the final move. The move then fails because its
      // destination folder is gone, and the error has to name the target the user chose.
      if (payload.find("\"phase\":\"write\"") != std::string::npos) fs::remove_all(out());
    };
    EXPECT_EQ(kind.run("job-1", (out() / "flows.csv").string()),
              "file operation failed: cannot move the finished file to " +
                  (out() / "flows.csv").string() + ": No such file or directory");
    host_.on_emit = nullptr;
    // The failed export must not bring the folder back.
    EXPECT_FALSE(fs::exists(out()));
  }
}

}  // namespace
}  // namespace veltrane::commands
