// A station number typed in small letters or with white space around it is read once, where the
// command table reads the arguments, and every command that takes one then queries, replies,
// exports and warns with the number as the archives and services write it.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "app/command_table.hpp"
#include "app/dispatcher.hpp"
#include "app/task_pool.hpp"
#include "fake-upstream/fake_upstream.hpp"
#include "platform/json/reader.hpp"
#include "platform/json/writer.hpp"
#include "storage/station_catalog.hpp"
#include "support/fake_services.hpp"
#include "support/files.hpp"
#include "support/hydat_fixture.hpp"
#include "support/patience.hpp"
#include "support/recording_host.hpp"
#include "support/test_cache.hpp"

namespace veltrane::commands {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;

// The station each case types, in one of its spellings.
const char* const kTyped[] = {"08mf005", " 08MF005 ", "\t08mF005\u00a0"};

// GoogleTest builds a fresh fixture for each test, so the two tests share no cache, database or
// request log, while the calls inside one test do. The member order matters: dispatcher_ is
// constructed from runtime_, so the pool has to be declared first, and it is then destroyed after
// the dispatcher.
class StationNumbers : public ::testing::Test {
 protected:
  StationNumbers() {
    EXPECT_TRUE(upstream_.geomet().load_folder(fake::default_geomet_fixtures()));
    // This assignment replaces the whole state, so hydat_dir has to be set after it or the folder
    // would be lost.
    state_ = test_support::fake_state(upstream_, cache_.path(),
                                      test_support::instant("2025-03-05T10:15:30Z"));
    state_.hydat_dir = cache_.folder().path() / "data" / "hydat";
    fs::create_directories(state_.hydat_dir);
    // These rows fix the numbers the tests expect. 08MF005 has three flows in January 2020, hence
    // a rowCount of 3, and its range of 1912 to 2023 counts both end years: 2023 - 1912 + 1 = 112.
    // 05AA008 gets a single flow so that a second station can be exported too.
    test_support::HydatFixture()
        .daily("DLY_FLOWS", "08MF005", 2020, 1, {{1, 100.5}, {2, 101.0}, {3, 102.5}})
        .daily("DLY_FLOWS", "05AA008", 2020, 1, {{1, 7.5}})
        .data_range("08MF005", "Q", 1912, 2023, 112)
        .write(state_.hydat_dir / "Hydat.sqlite3");
    // The catalogue holds this one station, under its number in capitals, so a metadata export
    // finds its row only if the typed number was normalised before the lookup.
    StationRecord hope;
    hope.station_number = "08MF005";
    hope.name = "FRASER RIVER AT HOPE";
    hope.province = "BC";
    hope.status = "active";
    EXPECT_TRUE(storage::replace_station_catalog(cache_.path(), std::vector{hope},
                                                 test_support::instant("2025-03-01T00:00:00Z")));
    app::register_commands(dispatcher_, false);
    // Attaching comes last, once the state has its folders, its database and its catalogue.
    dispatcher_.attach(state_, host_);
  }

  // "ok <reply>" or "error <text>", once the command has answered.
  std::string call(const std::string& command, const std::string& args) {
    // The responder fulfils this promise and the caller waits on its future, which turns the
    // answer into a plain return value. The arguments must be valid JSON, since the parsed result
    // is dereferenced unchecked.
    std::promise<std::string> answer;
    auto future = answer.get_future();
    const bool handled = dispatcher_.invoke(
        {command, *json::parse(args), shell::Responder([&answer](bool ok, std::string text) {
           // An error arrives as a JSON string and is parsed to drop its quotes and escapes. A
           // successful reply stays raw, so the checks can compare its exact JSON.
           answer.set_value(ok ? "ok " + text : "error " + json::parse(text)->as_string());
         })});
    if (!handled) return "not handled";
    // The wait is bounded, so a command that stays silent shows up as a text that matches no
    // expected reply instead of hanging the run.
    return future.wait_for(test_support::patient(std::chrono::seconds(20))) ==
                   std::future_status::ready
               ? future.get()
               : std::string("no answer");
  }

  fs::path out() const { return cache_.folder().path() / "out"; }

  fake::FakeUpstream upstream_;
  test_support::TestCache cache_;
  AppState state_;
  test_support::RecordingHost host_;
  app::TaskPool runtime_;
  app::Dispatcher dispatcher_{runtime_};
};

// The result includes its own quotes, so callers splice it in bare. Escaping matters here: one
// typed number starts with a tab, which JSON forbids unescaped inside a string, and a path may
// hold backslashes.
std::string json_text(std::string_view text) {
  json::Writer writer;
  writer.string(text);
  return writer.take();
}

// The dates span January 2020, the month the fixture fills, and the source is HYDAT, so the rows
// come from the fixture's database. The numbers go in exactly as typed, because normalising them
// is the job of the code under test.
std::string data_request(const std::vector<std::string>& stations) {
  std::string list;
  for (const std::string& station : stations)
    list += (list.empty() ? std::string() : std::string(",")) + json_text(station);
  return R"({"stationNumbers":[)" + list +
         R"(],"startDate":"2020-01-01","endDate":"2020-01-31","variables":["discharge"],)"
         R"("source":"hydat","recordType":"dailyMeans"})";
}

// Five commands run with three spellings each, fifteen calls on one fixture. The checks never see
// the spelling, so all three must lead to the same reply.
TEST_F(StationNumbers, EveryCommandThatTakesOneNamesItTheWayTheArchivesDo) {
  struct Case {
    std::string command;
    std::function<std::string(const std::string& typed)> args;
    std::function<void(const std::string& reply)> check;
  };
  // The cases capture both paths by reference, so these strings have to outlive the table.
  const std::string csv = (out() / "flows.csv").string();
  const std::string metadata = (out() / "stations.csv").string();
  const Case cases[] = {
      {"station_coverage",
       [](const std::string& typed) { return R"({"stationNumber":)" + json_text(typed) + "}"; },
       [](const std::string& reply) {
         // The whole reply is compared. The level is null because the fixture writes a data range
         // for "Q" alone.
         EXPECT_EQ(reply, R"(ok {"stationNumber":"08MF005","discharge":{"yearFrom":1912,)"
                          R"("yearTo":2023,"recordLength":112},"level":null})");
       }},
      {"station_preview",
       [](const std::string& typed) {
         return R"({"stationNumber":)" + json_text(typed) + R"(,"days":1,"resolution":"hourly"})";
       },
       [this](const std::string& reply) {
         EXPECT_TRUE(reply.starts_with(R"(ok {"stationNumber":"08MF005","points":)")) << reply;
         const auto urls = upstream_.request_urls();
         // This is an ASSERT because the next line indexes the first URL.
         ASSERT_EQ(urls.size(), 1u);
         // The ampersands on both sides pin the whole value, so a leftover space, encoded or not,
         // would fail the match.
         EXPECT_NE(urls[0].find("&STATION_NUMBER=08MF005&"), std::string::npos) << urls[0];
       }},
      {"query_series",
       [](const std::string& typed) { return R"({"request":)" + data_request({typed}) + "}"; },
       [](const std::string& reply) {
         EXPECT_TRUE(reply.starts_with(R"(ok [{"stationNumber":"08MF005","points":[)")) << reply;
         // The closing brackets tie this to the end of the reply, so the number of series is fixed
         // while the points stay open.
         EXPECT_NE(reply.find(R"("source":"WSC HYDAT"}])"), std::string::npos) << reply;
       }},
      {"export_data",
       [&csv](const std::string& typed) {
         return R"({"request":{"jobId":"job-1","path":)" + json_text(csv) + R"(,"data":)" +
                data_request({typed}) + "}}";
       },
       [&csv](const std::string& reply) {
         EXPECT_NE(reply.find(R"("rowCount":3,)"), std::string::npos) << reply;
         EXPECT_NE(reply.find(R"("exportedStations":["08MF005"],"omittedStations":[],)"
                              R"("warnings":[]})"),
                   std::string::npos)
             << reply;
         // The sidecar sits beside the export: flows.csv leads to flows.metadata.json.
         const std::string sidecar = read_file(fs::path(csv).replace_extension("metadata.json"));
         EXPECT_NE(sidecar.find("\"omittedStations\": [],"), std::string::npos) << sidecar;
         EXPECT_NE(sidecar.find("\"requestedStations\": [\n    \"08MF005\"\n  ],"),
                   std::string::npos)
             << sidecar;
         EXPECT_NE(sidecar.find("\"stationOutcomes\": [\n    {\n      \"rowCount\": 3,\n"
                                "      \"source\": \"WSC HYDAT\",\n"
                                "      \"stationNumber\": \"08MF005\"\n    }\n  ],"),
                   std::string::npos)
             << sidecar;
       }},
      {"export_station_metadata",
       [&metadata](const std::string& typed) {
         return R"({"request":{"jobId":"job-2","path":)" + json_text(metadata) +
                R"(,"stationNumbers":[)" + json_text(typed) + R"(],"format":"csv"}})";
       },
       [&metadata](const std::string& reply) {
         EXPECT_NE(reply.find(R"("rowCount":1,)"), std::string::npos) << reply;
         // The leading line break requires the number to begin a row below the header, with no
         // white space before it.
         EXPECT_NE(read_file(metadata).find("\n08MF005,FRASER RIVER AT HOPE,"), std::string::npos);
       }},
  };
  for (const Case& c : cases) {
    // The spellings include a tab and a no-break space, so trimming plain spaces alone would not
    // pass.
    for (const char* typed : kTyped) {
      SCOPED_TRACE(c.command + " of \"" + typed + "\"");
      // The request log grows with each call, and the preview check expects exactly one entry, so
      // it is emptied before every spelling.
      upstream_.clear_requests();
      c.check(call(c.command, c.args(typed)));
    }
  }
}

// One number is typed properly and two in small letters, and the last has no rows in the fixture.
// Requested order is kept throughout.
TEST_F(StationNumbers, AnExportOfTwoStationsTellsEachOnceWhateverTheCase) {
  const std::string csv = (out() / "flows.csv").string();
  const std::string reply = call(
      "export_data", R"({"request":{"jobId":"job-1","path":)" + json_text(csv) + R"(,"data":)" +
                         data_request({"08MF005", "05aa008", "00xx000"}) + "}}");
  // The station without rows is left out of the export but still named in capitals, both in the
  // omitted list and in the warning.
  EXPECT_NE(reply.find(R"("exportedStations":["08MF005","05AA008"],"omittedStations":["00XX000"],)"
                       R"("warnings":["1 station(s) returned no rows for the selected variables )"
                       R"(and date range: 00XX000"]})"),
            std::string::npos)
      << reply;
  const std::string sidecar = read_file(out() / "flows.metadata.json");
  EXPECT_NE(sidecar.find("\"requestedStations\": [\n    \"08MF005\",\n    \"05AA008\",\n"
                         "    \"00XX000\"\n  ],"),
            std::string::npos)
      << sidecar;
  // The search is case-sensitive and covers the whole sidecar, so the typed spelling may not
  // survive in any field.
  EXPECT_EQ(sidecar.find("05aa008"), std::string::npos) << sidecar;
}

}  // namespace
}  // namespace veltrane::commands
