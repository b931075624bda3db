// The catalog and HYDAT commands as the dispatcher serves them: argument texts,
// replies as compact JSON and error texts, on a real cache.

#include "commands/catalog_commands.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "app/command_table.hpp"
#include "app/dispatcher.hpp"
#include "platform/json/reader.hpp"
#include "storage/climate_catalog.hpp"
#include "storage/station_catalog.hpp"
#include "support/station_list.hpp"
#include "support/test_cache.hpp"

namespace veltrane::commands {
namespace {

using namespace std::chrono;
using test_support::TestCache;

// Serves both as the clock of the commands and as the stamp of the stored catalogs, so the times
// and the stale flags in the expected texts are constant.
const text::Instant kNow = text::Instant(sys_days{year{2025} / June / 15} + hours(12));

class QuietHost : public shell::Host {
 public:
  void emit(std::string_view, std::string) override {}
  // Runs the task at once on the calling thread. Nothing in these tests drains a queue, so a task
  // merely stored would not run and call() could wait for good.
  void post(std::function<void()> task) override { task(); }
  void grant_path(const std::string&) override {}
};

// Builds one station and one climate station in a cache of its own for each test, then registers
// the commands and attaches the dispatcher to that state. Tests go through call(), or use cache_
// and state_ directly.
class CatalogCommandsTest : public ::testing::Test {
 protected:
  CatalogCommandsTest() : dispatcher_(runtime_) {
    state_.cache_db_path = cache_.path();
    // Nothing is put in this folder, which is why hydat_status answers with installed false and
    // station_coverage with an error.
    state_.hydat_dir = cache_.folder().path() / "data" / "hydat";
    state_.cancelled_jobs = std::make_shared<CancelledJobs>();
    state_.now = [] { return kNow; };
    app::register_commands(dispatcher_, false);
    dispatcher_.attach(state_, host_);

    // The fields left unset here, such as the contributor, the vertical datum and the effective
    // drainage area, appear as null in the expected reply.
    StationRecord bow;
    bow.station_number = "05BH004";
    bow.name = "BOW RIVER AT CALGARY";
    bow.province = "AB";
    bow.status = "Active";
    bow.real_time = true;
    bow.drainage_area_gross = 7870.0;
    bow.longitude = -114.05;
    bow.latitude = 51.05;
    // Checked with EXPECT_TRUE because the ASSERT macros return from the function, which
    // GoogleTest does not allow in a constructor.
    EXPECT_TRUE(storage::replace_station_catalog(cache_.path(), std::vector{bow}, kNow));

    // Only daily dates are given, so the coverage reply has null for hourly and the query for
    // hourly data finds nothing.
    ClimateStationRecord ottawa;
    ottawa.stn_id = 4333;
    ottawa.climate_identifier = "6105976";
    ottawa.name = "OTTAWA CDA";
    ottawa.daily_first_date = "1889-11-01";
    ottawa.daily_last_date = "2025-06-14";
    ottawa.swob_link = SwobLink{SwobLinkKind::climate, "6105976"};
    // Eight days before the fixed clock, which gives 2025-06-07T12:00 and a stale catalog, while
    // the station catalog stamped at kNow is not stale.
    EXPECT_TRUE(
        storage::replace_climate_catalog(cache_.path(), std::vector{ottawa}, kNow - days(8)));
  }

  // "ok <reply>" or "error <text>", once the command has answered, on the main thread or as a
  // task.
  std::string call(const std::string& command, const std::string& args) {
    auto parsed = json::parse(args);
    EXPECT_TRUE(parsed) << args;
    // Shared between this function and the responder, so the promise lives until both have let go
    // of it, even when the answer is given on another thread.
    auto answer = std::make_shared<std::promise<std::string>>();
    std::future<std::string> answered = answer->get_future();
    const bool handled = dispatcher_.invoke(
        {command, std::move(*parsed), shell::Responder([answer](bool ok, std::string text) {
           // The text is kept as it comes. Error texts are JSON strings, so the expected answers
           // carry their quotes and escapes.
           answer->set_value((ok ? "ok " : "error ") + text);
         })});
    // get() blocks until the responder has run, so it is reached only when a handler has taken the
    // command.
    return handled ? answered.get() : "not handled";
  }

  TestCache cache_;
  AppState state_;
  QuietHost host_;
  app::TaskPool runtime_;
  // Declared last, so it is built after the pool it refers to and destroyed before the pool, the
  // host and the state.
  app::Dispatcher dispatcher_;
};

TEST_F(CatalogCommandsTest, AnswersWithRepliesAndTexts) {
  struct Case {
    std::string command, args, answer;
  };
  // Some rows fix less obvious rules: a command name must match in case, an stnId of -0 is read as
  // 0, a negative one is looked up like others, and a number given as a string is refused with the
  // key and the expected type.
  const Case cases[] = {
      {"list_stations", R"({"query":{}})",
       R"(ok [{"stationNumber":"05BH004","name":"BOW RIVER AT CALGARY","province":"AB",)"
       R"("status":"Active","contributor":null,"verticalDatum":null,"realTime":true,)"
       R"("rhbn":false,"drainageAreaGross":7870.0,"drainageAreaEffective":null,)"
       R"("longitude":-114.05,"latitude":51.05}])"},
      {"list_stations", R"({"query":{"search":"elbow"}})", "ok []"},
      {"list_stations", R"({})",
       "error \"invalid args `query` for command `list_stations`: command list_stations missing "
       "required key query\""},
      {"catalog_status", R"({})",
       R"(ok {"stationCount":1,"lastUpdated":"2025-06-15T12:00:00+00:00",)"
       R"("source":"ECCC GeoMet","stale":false,"notice":null})"},
      {"list_climate_stations", R"({"query":{"recentOnly":true,"hasHourlyData":true}})", "ok []"},
      {"climate_catalog_status", R"({})",
       R"(ok {"stationCount":1,"lastUpdated":"2025-06-07T12:00:00+00:00",)"
       R"("source":"ECCC GeoMet climate-stations","stale":true,"notice":null})"},
      {"climate_station_coverage", R"({"stnId":4333})",
       R"(ok {"stnId":4333,"climateIdentifier":"6105976",)"
       R"("daily":{"firstDate":"1889-11-01","lastDate":"2025-06-14"},"hourly":null})"},
      {"climate_station_coverage", R"({"stnId":0})",
       R"(error "climate station STN_ID 0 is not in the local catalog")"},
      {"climate_station_coverage", R"({"stnId":-0})",
       R"(error "climate station STN_ID 0 is not in the local catalog")"},
      {"climate_station_coverage", R"({"stnId":-12})",
       R"(error "climate station STN_ID -12 is not in the local catalog")"},
      {"climate_station_coverage", R"({"stnId":"5051"})",
       "error \"invalid args `stnId` for command `climate_station_coverage`: invalid type: "
       "string \\\"5051\\\", expected i64\""},
      {"station_coverage", R"({"stationNumber":"05BH004"})", R"(error "HYDAT is not installed")"},
      {"hydat_status", R"({})",
       R"(ok {"installed":false,"databasePath":null,"releaseDate":null,"sha256":null,)"
       R"("sizeBytes":null})"},
      {"List_stations", R"({"query":{}})", "not handled"},
      {"import_hydat", R"({"path":"/x","jobId":"j"})",
       R"(error "invalid input: /x does not exist")"},
      {"load_watershed_boundary", R"({"path":"/x"})",
       "error \"invalid input: Unsupported boundary format. Use GeoJSON, a .shp (with companions "
       "in the same folder), a zipped Shapefile, or GeoPackage.\""},
      {"load_watershed_boundary", R"({"path":"/missing/basin.geojson"})",
       R"(error "file operation failed: No such file or directory")"},
  };
  // The cases share one cache and run in table order, so a case that changed the catalogs would
  // alter the answers of those after it.
  for (const auto& c : cases)
    EXPECT_EQ(call(c.command, c.args), c.answer) << c.command << " " << c.args;
}

// The lists write their reply while they read; the text is the list's own JSON form.
TEST_F(CatalogCommandsTest, WritesTheListsAsTheirRecordsJsonForms) {
  std::vector<StationRecord> stations;
  for (int i = 0; i < 300; ++i) {
    StationRecord r;
    r.station_number = "S" + std::to_string(1000 + i);
    // Odd rows carry a non-ASCII letter and even rows double quotes, so both UTF-8 text and
    // escaping pass through the writer.
    r.name = i % 2 ? "Rivière " + std::to_string(i) : "River \"" + std::to_string(i) + "\"";
    r.province = "QC";
    r.status = "Active";
    // Every third row has no area and gives null. The others include values such as 7 * 0.1, which
    // is not exactly 0.7 in a double, so the number formatting has to agree to the last digit.
    if (i % 3) r.drainage_area_gross = i * 0.1;
    r.longitude = -70 - i * 0.01;
    r.latitude = 45;
    stations.push_back(r);
  }
  ASSERT_TRUE(storage::replace_station_catalog(cache_.path(), stations, kNow));
  std::vector<ClimateStationRecord> climate;
  for (int i = 0; i < 300; ++i) {
    ClimateStationRecord r;
    // Runs from -5 to 294, so negative identifiers and 0 are written too.
    r.stn_id = i - 5;
    if (i % 2) r.name = "Station " + std::to_string(i);
    if (i % 3) r.swob_link = SwobLink{SwobLinkKind::wmo, std::to_string(71000 + i)};
    r.elevation = i * 1.5;
    climate.push_back(r);
  }
  ASSERT_TRUE(storage::replace_climate_catalog(cache_.path(), climate, kNow));

  StationQuery searched, none, seven;
  // In lower case, while the stored names begin with a capital, and with an accented letter in the
  // search itself.
  searched.search = "rivière";
  none.limit = 0;
  seven.limit = 7;
  for (const auto& query : {StationQuery{}, searched, none, seven}) {
    auto reply = list_stations(storage::cache_file(state_), query);
    ASSERT_TRUE(reply);
    // Compared as whole strings, so key order, nulls, number format and separators must all agree
    // with the form made from the records. The rows are read from the same cache with the same
    // query, so no expected list has to be kept here.
    EXPECT_EQ(*reply, reply_text(*test_support::listed_stations(cache_.path(), query)));
  }
  ClimateStationQuery recent, no_climate;
  recent.recent_only = true;
  no_climate.limit = 0;
  // The command takes its time from state_.now and the expected list gets kNow directly. Both are
  // the same instant, so a query for recent stations draws its line at the same date on both
  // sides.
  for (const auto& query : {ClimateStationQuery{}, recent, no_climate}) {
    auto reply = list_climate_stations(state_, query);
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply,
              reply_text(*test_support::listed_climate_stations(cache_.path(), query, kNow)));
  }
}

}  // namespace
}  // namespace veltrane::commands
