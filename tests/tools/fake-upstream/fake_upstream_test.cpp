// The fake upstream itself: its GeoMet query rules, faults, routes, control endpoints and program.

#include "fake-upstream/fake_upstream.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "fake-upstream/generated_catalogs.hpp"
#include "platform/json/reader.hpp"

namespace veltrane::fake {
namespace {

// Starts a fake upstream in the test process, asks it over HTTP on loopback and compares what
// comes back. The fixture loads the default GeoMet features and ties a client to the server's
// port; its helpers boil an answer down to a status and body, one property's values, or the links
// of one kind. Faults, page sizes, set answers, routes and the request log belong to the fixture's
// server, so each test begins with fresh ones. The generator tests need no server, and the last
// test runs the fake as a child process, reads its address from a pipe and ends it with a signal.
struct Reply {
  int status = 0;
  std::string body;
};

class FakeUpstreamTest : public ::testing::Test {
 protected:
  // EXPECT, because gtest's ASSERT macros return from the function and do not compile in a
  // constructor. When loading fails the test is marked failed but its body still runs.
  FakeUpstreamTest() : client_("127.0.0.1", upstream_.port()) {
    EXPECT_TRUE(upstream_.geomet().load_folder(default_geomet_fixtures()));
  }

  Reply get(const std::string& target) {
    const auto result = client_.Get(target);
    // No answer at all reads as status 0, which no expected status equals, so a dropped connection
    // fails the comparison instead of crashing on an empty result.
    if (!result) return {};
    return {result->status, result->body};
  }
  // The values of one property over the features of a GeoMet answer.
  std::vector<std::string> property(const std::string& target, const std::string& key) {
    const Reply reply = get(target);
    // Checked here because an unparsable body gives an empty list below, which a case expecting no
    // features would otherwise take for a pass.
    EXPECT_EQ(reply.status, 200) << target << ": " << reply.body;
    std::vector<std::string> values;
    const auto page = json::parse(reply.body);
    if (!page) return values;
    for (const json::Value& feature : page->find("features")->as_array()) {
      values.push_back(feature.find("properties")->find(key)->as_string());
    }
    return values;
  }
  // The hrefs of one `rel`, in the order of the answer. The status is not checked, and a body that
  // does not parse gives an empty list, just as a page without such a link does.
  std::vector<std::string> links(const std::string& target, const std::string& rel) {
    std::vector<std::string> hrefs;
    const auto page = json::parse(get(target).body);
    if (!page) return hrefs;
    for (const json::Value& link : page->find("links")->as_array()) {
      if (link.find("rel")->as_string() == rel) hrefs.push_back(link.find("href")->as_string());
    }
    return hrefs;
  }

  // Declared before client_, since members are built in declaration order and client_ needs the
  // port of a running server.
  FakeUpstream upstream_;
  httplib::Client client_;
};

TEST_F(FakeUpstreamTest, RefusesQueriesTheServiceWouldNotServe) {
  // The first row is the accepted form and the 400 rows each spoil one part of it: `f` must be
  // json, `limit` must be given, and 0 and 10001 lie just outside its range. An unknown collection
  // or path is a 404 instead.
  const std::pair<std::string, int> cases[] = {
      {"/collections/hydrometric-stations/items?f=json&limit=10000", 200},
      {"/collections/hydrometric-stations/items?limit=10000", 400},
      {"/collections/hydrometric-stations/items?f=html&limit=10000", 400},
      {"/collections/hydrometric-stations/items?f=json", 400},
      {"/collections/hydrometric-stations/items?f=json&limit=0", 400},
      {"/collections/hydrometric-stations/items?f=json&limit=10001", 400},
      {"/collections/hydrometric-stations/items?f=json&limit=10&offset=x", 400},
      {"/collections/hydrometric-stations/items?f=json&limit=10&datetime=soon", 400},
      {"/collections/no-such-collection/items?f=json&limit=10", 404},
      {"/collections/hydrometric-stations", 404},
      {"/elsewhere", 404},
  };
  for (const auto& [target, status] : cases)
    EXPECT_EQ(get(target).status, status) << target;
}

TEST_F(FakeUpstreamTest, FiltersAndSortsLikeTheService) {
  const std::string items = "/collections/hydrometric-daily-mean/items?f=json&limit=10000";
  // %2F is an encoded slash, so a datetime reads as start/end, with `..` for an open side. Both
  // ends count: `2025-02-21/..` keeps the 21st and `../2025-02-20` keeps the 20th. A minus before
  // the sort key turns the order round. The lists are compared in order, so a wrong sort fails
  // too.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"&STATION_NUMBER=01AA001&datetime=2025-02-19%2F2025-03-05&sortby=DATE",
       {"2025-02-20", "2025-02-21", "2025-02-22", "2025-03-04"}},
      {"&STATION_NUMBER=01AA001&datetime=2025-02-21%2F..&sortby=-DATE",
       {"2025-03-04", "2025-02-22", "2025-02-21"}},
      {"&STATION_NUMBER=01AA001&datetime=..%2F2025-02-20", {"2025-02-18", "2025-02-20"}},
      {"&datetime=2025-03-01", {"2025-03-01"}},
      {"&STATION_NUMBER=99ZZ999", {}},
  };
  for (const auto& [query, dates] : cases)
    EXPECT_EQ(property(items + query, "DATE"), dates);

  // Instants with offsets compare on the time line.
  EXPECT_EQ(property("/collections/hydrometric-realtime/items?f=json&limit=10000&STATION_NUMBER="
                     "02BB002&datetime=2025-03-04T00%3A00%3A00-05%3A00%2F..",
                     "DATETIME"),
            (std::vector<std::string>{"2025-03-04T18:00:00Z", "2025-03-05T06:00:00Z"}));
}

TEST_F(FakeUpstreamTest, PagesLinkToTheSameQueryWithTheNextOffset) {
  const std::string first = "/collections/hydrometric-stations/items?f=json&limit=3&lang=en";
  EXPECT_EQ(links(first, "next"),
            std::vector<std::string>{upstream_.base_url() + first + "&offset=3"});
  // The second page starts at 3 and has no next link, so the first page and this one hold all the
  // stations.
  EXPECT_EQ(links(first + "&offset=3", "next"), std::vector<std::string>{});
  EXPECT_EQ(links(first, "self"), std::vector<std::string>{upstream_.base_url() + first});

  // A page size below the asked limit caps the page, and the next offset follows what was served:
  // 2 + 1 = 3, not 2 + 3 = 5. The link keeps limit=3 and moves offset to the end of the query.
  upstream_.geomet().set_page_size("hydrometric-stations", 1);
  EXPECT_EQ(links("/collections/hydrometric-stations/items?offset=2&f=json&limit=3", "next"),
            std::vector<std::string>{upstream_.base_url() +
                                     "/collections/hydrometric-stations/items?f=json&limit=3&"
                                     "offset=3"});
}

TEST_F(FakeUpstreamTest, FaultsStrikeAfterTheirSkipForTheirCount) {
  // With skip 1 and times 2 the first matching request passes, the second and third get 429, and
  // the fourth passes because the fault is used up.
  upstream_.add_fault({.path_prefix = "/collections/", .status = 429, .skip = 1, .times = 2});
  const std::string target = "/collections/hydrometric-stations/items?f=json&limit=1";
  std::vector<int> statuses;
  for (int i = 0; i < 4; ++i)
    statuses.push_back(get(target).status);
  EXPECT_EQ(statuses, (std::vector<int>{200, 429, 429, 200}));
  EXPECT_EQ(get("/elsewhere").status, 404);  // another prefix is not counted

  upstream_.add_fault({.path_prefix = "/collections/", .kind = FaultKind::html});
  // Asked through the client itself, as Reply drops the headers. The status stays 200, so only the
  // content type shows that this is not the JSON asked for.
  const auto html = client_.Get(target);
  ASSERT_TRUE(html);
  EXPECT_EQ(html->status, 200);
  EXPECT_EQ(html->get_header_value("Content-Type"), "text/html");
}

TEST_F(FakeUpstreamTest, ExactAnswersAndRoutesComeBeforeTheCollections) {
  // The key is the whole target with its query. `{base}` in the body is replaced by the server's
  // own address, whose port is known only at run time.
  upstream_.set_answer("/collections/x/items?f=json", {R"({"next":"{base}/y"})", 201});
  const Reply exact = get("/collections/x/items?f=json");
  EXPECT_EQ(exact.status, 201);
  EXPECT_EQ(exact.body, R"({"next":")" + upstream_.base_url() + R"(/y"})");

  // The shorter prefix is added first and also matches /cmc/hydrometrics/www/, so a search that
  // stopped at the first match would answer "short" there.
  upstream_.add_route({"GET", "/cmc/", [](const httplib::Request&, httplib::Response& response) {
                         response.set_content("short", "text/plain");
                       }});
  upstream_.add_route(
      {"GET", "/cmc/hydrometrics/", [](const httplib::Request&, httplib::Response& response) {
         response.set_content("longest", "text/plain");
       }});
  EXPECT_EQ(get("/cmc/hydrometrics/www/").body, "longest");
  EXPECT_EQ(get("/cmc/other").body, "short");
}

TEST_F(FakeUpstreamTest, RecordsRequestsAndTakesFaultsOverItsControlEndpoints) {
  get("/collections/hydrometric-stations/items?f=json&limit=1&q=%2F");
  const Reply listed = get("/__fake/requests");
  EXPECT_EQ(listed.status, 200);
  const auto requests = json::parse(listed.body);
  ASSERT_TRUE(requests);
  ASSERT_EQ(requests->as_array().size(), 1u);  // control requests are not recorded
  // The target is kept as it was sent: %2F is not decoded to a slash.
  EXPECT_EQ(requests->as_array()[0].find("target")->as_string(),
            "/collections/hydrometric-stations/items?f=json&limit=1&q=%2F");

  const auto added = client_.Post(
      "/__fake/faults?pathPrefix=%2Fcollections%2F&kind=status&"
      "status=502&times=1");
  ASSERT_TRUE(added);
  EXPECT_EQ(added->status, 204);
  // This request uses up the fault's single strike, so the same request passes on the next line.
  EXPECT_EQ(get("/collections/hydrometric-stations/items?f=json&limit=1").status, 502);
  EXPECT_EQ(get("/collections/hydrometric-stations/items?f=json&limit=1").status, 200);
  EXPECT_EQ(client_.Post("/__fake/faults?kind=sideways")->status, 400);

  EXPECT_EQ(client_.Delete("/__fake/requests")->status, 204);
  EXPECT_TRUE(upstream_.requests().empty());
}

TEST_F(FakeUpstreamTest, TakesAPostedCollectionOverItsControlEndpoint) {
  const auto posted = client_.Post(
      "/__fake/collections/swob-realtime",
      R"({"type":"FeatureCollection","features":[{"type":"Feature","geometry":null,)"
      R"("properties":{"obs_date_tm":"2025-03-05T09:00:00Z","clim_id-value":"1012345"}}]})",
      "application/json");
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->status, 204);
  EXPECT_EQ(property("/collections/swob-realtime/items?f=json&limit=10&clim_id-value=1012345&"
                     "datetime=2025-03-05T00%3A00%3A00Z%2F..",
                     "obs_date_tm"),
            std::vector<std::string>{"2025-03-05T09:00:00Z"});
  // Valid JSON that is not a feature collection is refused, and the collection posted before
  // stays: the property lists below are still checked against it.
  EXPECT_EQ(client_.Post("/__fake/collections/swob-realtime", "[]", "application/json")->status,
            400);
  // A property list may name only properties the collection has.
  EXPECT_EQ(get("/collections/swob-realtime/items?f=json&limit=10&properties=obs_date_tm%2C"
                "clim_id-value")
                .status,
            200);
  EXPECT_EQ(
      get("/collections/swob-realtime/items?f=json&limit=10&properties=obs_date_tm%2Cair").status,
      400);
  // The three are the property query and the two property lists; a request refused with 400 is
  // recorded as well.
  EXPECT_EQ(upstream_.requests().size(), 3u);  // control requests are not recorded
}

TEST(GeneratedCatalogs, ClimateItemsAreDatedInOrderAndSwobItemsCarryBothTimes) {
  // 2024 is a leap year, so three days from 28 February are the 28th, the 29th and 1 March.
  const auto daily = generated_climate_daily(42, {2024, 2, 28}, 3);
  ASSERT_EQ(daily.size(), 3u);
  EXPECT_EQ(daily[2].find("properties")->find("LOCAL_DATE")->as_string(), "2024-03-01 00:00:00");
  // Item 0 is midnight, so item 24, the twenty-fifth, falls on the next midnight and shows the
  // date rolling over.
  const auto hourly = generated_climate_hourly(42, {2024, 1, 1}, 25);
  EXPECT_EQ(hourly[24].find("properties")->find("LOCAL_DATE")->as_string(), "2024-01-02 00:00:00");
  // SWOB times run backwards from the given instant: item 3 is at 07:00, three hours before 10:00.
  const auto swob = generated_swob_observations(
      "wmo_synop_id-value", "71101", text::parse_rfc3339("2025-03-05T10:00:00Z").value(), 4);
  const json::Value& last = *swob[3].find("properties");
  EXPECT_EQ(last.find("obs_date_tm")->as_string(), "2025-03-05T07:00:00+00:00");
  EXPECT_EQ(last.find("date_tm-value")->as_string(), "2025-03-05T07:00:00+00:00");
  EXPECT_EQ(last.find("wmo_synop_id-value")->as_string(), "71101");
  EXPECT_EQ(last.find("snw_dpth")->as_negative(), -1);
}

TEST(GeneratedCatalogs, StationsAreUniqueAndDecodable) {
  const auto stations = generated_hydrometric_stations(10000);
  // The set drops duplicates, so its size proves the numbers unique, and its order puts the lowest
  // first.
  std::set<std::string> numbers;
  for (const json::Value& station : stations) {
    numbers.insert(station.find("properties")->find("STATION_NUMBER")->as_string());
  }
  EXPECT_EQ(numbers.size(), 10000u);
  EXPECT_EQ(*numbers.begin(), "01AA000");

  const auto climate = generated_climate_stations(8);
  const auto swob = generated_swob_stations(8);
  // Eight climate stations go with two SWOB ones, and the second shares its identifier with
  // climate station 4.
  ASSERT_EQ(swob.size(), 2u);
  EXPECT_EQ(swob[1].find("properties")->find("msc_id")->as_string(),
            climate[4].find("properties")->find("CLIMATE_IDENTIFIER")->as_string());
}

TEST(FakeUpstreamProgram, PrintsItsAddressServesAndStopsOnSigterm) {
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Makes the pipe the program's standard output, where it prints its address.
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    execl(VELTRANE_FAKE_UPSTREAM_PROGRAM, VELTRANE_FAKE_UPSTREAM_PROGRAM, "--stations", "25",
          static_cast<char*>(nullptr));
    // Reached only if execl fails. _exit skips the exit handlers and buffered output copied from
    // the test process; the parent then reads end of file, gets an empty line and fails on the
    // address check.
    _exit(127);
  }
  // The parent must drop its own write end, or the read below would never see end of file from a
  // child that died.
  close(out[1]);
  std::string line;
  char c = 0;
  // Reads one byte at a time up to the newline, so it waits until the program has printed its
  // whole address line.
  while (read(out[0], &c, 1) == 1 && c != '\n')
    line += c;
  close(out[0]);
  ASSERT_TRUE(line.starts_with("http://127.0.0.1:")) << line;

  httplib::Client client(line);
  const auto page = client.Get("/collections/hydrometric-stations/items?f=json&limit=10000");
  ASSERT_TRUE(page);
  // The comma after 25 keeps a longer number such as 250 from matching.
  EXPECT_NE(page->body.find("\"numberMatched\":25,"), std::string::npos);

  kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // True only if the program ended by itself: one that left SIGTERM to its default action would be
  // killed by the signal and fail here.
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace veltrane::fake
