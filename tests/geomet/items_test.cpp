// Paging and failures of GeoMet item queries, against the in-process fake upstream.

#include "geomet/items.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake-upstream/fake_upstream.hpp"
#include "fake-upstream/generated_catalogs.hpp"
#include "geomet/collections.hpp"
#include "support/fake_services.hpp"
#include "version.hpp"

namespace veltrane::geomet {
namespace {

using fake::Answer;
using fake::FaultKind;

constexpr std::string_view kCollection = "hydrometric-stations";

// One station feature, `number`; `extra` goes into its properties.
std::string feature(const std::string& number, const std::string& extra = "") {
  // Both arguments are pasted in as JSON text without escaping. Tests use this to put escapes into
  // the number, and `extra` has to begin with its own comma.
  return R"({"type":"Feature","geometry":)"
         R"({"type":"Point","coordinates":[-75.5,45.25]},"properties":{"STATION_NUMBER":")" +
         number +
         R"(","STATION_NAME":"N","PROV_TERR_STATE_LOC":"ON","STATUS_EN":"Active",)"
         R"("REAL_TIME":1,"RHBN":0)" +
         extra + "}}";
}

// The features of `count` stations "S0".."S{count-1}", the one at `bad` (if any) without a name.
std::string features(std::size_t count, std::size_t bad = SIZE_MAX) {
  // The default for `bad` is the largest index there is, which `i` does not reach, so no feature
  // is broken unless a test asks for it.
  std::string text = "[";
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) text += ",";
    // This feature is valid JSON with a valid point; it fails because required properties are
    // absent, so the error arises while decoding the record and not in the syntax.
    text += i == bad ? R"({"type":"Feature","geometry":{"type":"Point","coordinates":[1,2]},)"
                       R"("properties":{"STATION_NUMBER":"X"}})"
                     : feature("S" + std::to_string(i));
  }
  return text + "]";
}

// A page of one station, `number`, with the given links (JSON array text).
std::string page(const std::string& number, const std::string& links = "[]") {
  // `links` goes in as text too, which lets a test pass a list that is longer than one link or has
  // odd relations.
  return R"({"type":"FeatureCollection","features":[)" + feature(number) + R"(],"links":)" + links +
         "}";
}

// One text for any page that cannot be decoded, whatever is wrong with it. It names no URL and no
// position, unlike the status and body failures.
constexpr std::string_view kUndecodable = "network request failed: error decoding response body";

// Hands nothing on: every task runs when the walk waits for it, after the next page downloaded.
void decode_when_waited_for(std::function<void()>) {}

// The list with a single next link. `{base}` in a target stands for the fake's own address, which
// is filled in when the answer is served, so a test can write its answers without knowing the
// port.
std::string next_to(const std::string& href) {
  return R"([{"rel":"next","href":")" + href + R"("}])";
}

// The walk runs against a real local server. Tests that need other decoding timing assign `run_`
// before they call `service()`, which passes on whatever runner is set at that moment.
class GeometItemsTest : public ::testing::Test {
 protected:
  GeometItemsTest() : client_(test_support::loopback_client()) {}

  GeometService service() const { return {*client_, geomet_url_, run_}; }
  std::string first_url() const { return catalog_items_url(geomet_url_, kCollection); }
  // The path and query alone, as the fake's answers are keyed; `first_url` is the full address
  // that the walk is given.
  std::string target(const std::string& query) const {
    return "/collections/" + std::string(kCollection) + "/items?" + query;
  }

  // Runs the complete walk with the station decoder and keeps the station numbers alone. That is
  // enough to show which pages arrived and in which order, and it leaves an error untouched.
  Result<std::vector<std::string>> fetch_numbers() {
    auto features = fetch_geomet_item_pages(service(), first_url(), parse_station_collection);
    if (!features) return unexpected(std::move(features).error());
    std::vector<std::string> numbers;
    for (const auto& feature : *features)
      numbers.push_back(feature.properties.record.station_number);
    return numbers;
  }

  // A function that returns a value cannot use a fatal assertion, so an unexpected success is
  // recorded and a placeholder text returned, which then fails the caller's comparison too.
  std::string fetch_error() {
    auto numbers = fetch_numbers();
    EXPECT_FALSE(numbers.has_value());
    return numbers ? std::string("(no error)") : numbers.error().message();
  }

  fake::FakeUpstream upstream_;
  // Asks `upstream_` for its address, so it has to be declared after it.
  std::string geomet_url_ = upstream_.geomet_url();
  std::shared_ptr<http::Client> client_;
  // By default decoding goes to a thread of its own, and so may overlap the download of the next
  // page.
  BlockingRunner run_ = run_on_own_thread;
};

TEST_F(GeometItemsTest, ItemsUrlsEncodeTheQueryPairsInOrder) {
  // Query values are form-encoded: a blank becomes `+`, a real plus `%2B`, and slash, colon and
  // brackets are escaped. The pairs follow `f` and `limit` in the order given.
  const auto url = items_url(
      geomet_url_, "hydrometric-daily-mean",
      {{"STATION_NUMBER", "05 BB001"}, {"datetime", "2024-01-01/2024-01-31"}, {"odd", "a+b:c[d]"}});
  ASSERT_TRUE(url) << url.error().message();
  EXPECT_EQ(*url, geomet_url_ +
                      "/hydrometric-daily-mean/items?f=json&limit=10000&STATION_NUMBER=05+BB001&"
                      "datetime=2024-01-01%2F2024-01-31&odd=a%2Bb%3Ac%5Bd%5D");

  // A base address that does not parse is reported as invalid input when the URL is built, before
  // anything is sent.
  const auto unparsable = items_url("no scheme here", "hydrometric-daily-mean", {});
  ASSERT_FALSE(unparsable);
  EXPECT_TRUE(unparsable.error().is<AppError::InvalidInput>());
  EXPECT_TRUE(upstream_.requests().empty());
}

// Five stations in pages of two need offsets 0, 2 and 4; the last page holds one station and ends
// the walk.
TEST_F(GeometItemsTest, FollowsNextLinksThroughEveryPageInOrder) {
  upstream_.geomet().set_features(std::string(kCollection),
                                  fake::generated_hydrometric_stations(5));
  upstream_.geomet().set_page_size(std::string(kCollection), 2);  // three pages: 2, 2 and 1

  const auto numbers = fetch_numbers();
  ASSERT_TRUE(numbers) << numbers.error().message();
  EXPECT_EQ(*numbers,
            (std::vector<std::string>{"01AA000", "01AA001", "01AA002", "01AA003", "01AA004"}));
  EXPECT_EQ(upstream_.request_urls(),
            (std::vector<std::string>{first_url(), first_url() + "&offset=2",
                                      first_url() + "&offset=4"}));
  // The headers are checked on the followed pages as well as on the first one.
  for (const auto& request : upstream_.requests()) {
    EXPECT_EQ(request.accept, "application/geo+json, application/json");
    EXPECT_EQ(request.user_agent, veltrane::kUserAgent);
  }
}

// 10000 stations fill the requested limit exactly. The end is decided by the missing link and not
// by the number of features, so no extra request is made to look for more.
TEST_F(GeometItemsTest, AFullPageWithoutANextLinkEndsTheQuery) {
  upstream_.geomet().set_features(std::string(kCollection),
                                  fake::generated_hydrometric_stations(10000));
  const auto numbers = fetch_numbers();
  ASSERT_TRUE(numbers) << numbers.error().message();
  EXPECT_EQ(numbers->size(), 10000u);
  EXPECT_EQ(upstream_.requests().size(), 1u);
}

TEST_F(GeometItemsTest, OnlyTheFirstExactNextLinkIsFollowed) {
  const std::string second = "{base}" + target("f=json&limit=10000&page=2");
  const std::string third = "{base}" + target("f=json&limit=10000&page=3");
  // The relation is compared exactly: "prev", "Next" and "next " with a trailing blank are passed
  // over. Of the two exact ones the first wins, so page 2 is requested and page 3 is not.
  upstream_.set_answer(
      target("f=json&limit=10000"),
      {page("01AA001", R"([{"rel":"prev","href":")" + third + R"("},{"rel":"Next","href":")" +
                           third + R"("},{"rel":"next ","href":")" + third +
                           R"("},{"rel":"next","href":")" + second +
                           R"("},{"rel":"next","href":")" + third + R"("}])")});
  // The second page offers a link whose relation differs in its capital letter alone, which has to
  // end the walk: two requests in all.
  upstream_.set_answer(target("f=json&limit=10000&page=2"),
                       {R"({"type":"FeatureCollection","features":[],"links":[{"rel":"Next",)"
                        R"("href":")" +
                        third + R"("}]})"});
  const auto numbers = fetch_numbers();
  ASSERT_TRUE(numbers) << numbers.error().message();
  EXPECT_EQ(*numbers, std::vector<std::string>{"01AA001"});
  EXPECT_EQ(upstream_.requests().size(), 2u);
}

// The mirror of the full page without a link: having no features does not end the query while a
// next link is there.
TEST_F(GeometItemsTest, AnEmptyPageWithANextLinkIsFollowed) {
  const std::string second = target("f=json&limit=10000&page=2");
  upstream_.set_answer(
      target("f=json&limit=10000"),
      {R"({"type":"FeatureCollection","features":[],"links":)" + next_to("{base}" + second) + "}"});
  // No `links` key at all, which counts as no next page.
  upstream_.set_answer(second, {R"({"type":"FeatureCollection","features":[]})"});
  const auto numbers = fetch_numbers();
  ASSERT_TRUE(numbers) << numbers.error().message();
  EXPECT_TRUE(numbers->empty());
  EXPECT_EQ(upstream_.requests().size(), 2u);
}

TEST_F(GeometItemsTest, ARepeatedLinkIsRefusedBeforeItIsRequested) {
  const std::string repeated =
      "data source returned an unexpected response: GeoMet pagination returned a repeated next "
      "link";
  // A page that names itself as the next one.
  upstream_.set_answer(target("f=json&limit=10000"),
                       {page("01AA001", next_to("{base}" + target("f=json&limit=10000")))});
  EXPECT_EQ(fetch_error(), repeated);
  // The first URL counts as visited from the start, so a page that names itself is refused after a
  // single request.
  EXPECT_EQ(upstream_.requests().size(), 1u);

  // Two pages that name each other.
  upstream_.clear_requests();
  // A loop of two pages: both are downloaded once, and the link back to the first is refused.
  // Comparing a link with the current page alone would miss this.
  const std::string other = target("f=json&limit=10000&page=2");
  upstream_.set_answer(target("f=json&limit=10000"), {page("01AA001", next_to("{base}" + other))});
  upstream_.set_answer(other, {page("02BB002", next_to("{base}" + target("f=json&limit=10000")))});
  EXPECT_EQ(fetch_error(), repeated);
  EXPECT_EQ(upstream_.requests().size(), 2u);
}

TEST_F(GeometItemsTest, ANextLinkOutsideTheServiceIsNotFollowed) {
  // A second server on a port of its own, there to receive a request if the walk ever followed the
  // first of the links below.
  fake::FakeUpstream elsewhere;
  const std::string foreign_links[] = {
      elsewhere.geomet_url() + "/hydrometric-stations/items?f=json&limit=10000",  // other port
      "http://localhost:" + std::to_string(upstream_.port()) + "/collections/x/items",
      "https://127.0.0.1:" + std::to_string(upstream_.port()) + "/collections/x/items",
      "http://127.0.0.2:" + std::to_string(upstream_.port()) + "/collections/x/items",
      "/collections/hydrometric-stations/items?f=json&limit=10000&page=2",  // relative
      "not a url at all",
  };
  for (const std::string& link : foreign_links) {
    upstream_.clear_requests();
    upstream_.set_answer(target("f=json&limit=10000"), {page("01AA001", next_to(link))});
    EXPECT_EQ(fetch_error(),
              "data source returned an unexpected response: GeoMet pagination returned a next "
              "link outside the GeoMet service")
        << link;
    // The first page was downloaded and nothing after it; a refused link ends the query with an
    // error instead of giving the pages read so far.
    EXPECT_EQ(upstream_.requests().size(), 1u) << link;
  }
  EXPECT_TRUE(elsewhere.requests().empty());
}

// Both the kind and the text are checked, because several failures share a text and differ in
// kind.
TEST_F(GeometItemsTest, FailuresGiveTheClientsTexts) {
  ASSERT_TRUE(
      upstream_.geomet().load_file(fake::default_geomet_fixtures() / "hydrometric-stations.json"));
  const std::string url = first_url();
  struct Case {
    FaultKind fault;
    int status;
    NetworkErrorKind kind;
    std::string message;
  };
  // A body cut short and a body that stalls read the same to the user, but the kinds are `body`
  // and `timeout`. Decoding failures leave out the URL. Rows whose fault is not a status pass 0
  // there.
  const Case cases[] = {
      {FaultKind::status, 503, NetworkErrorKind::status,
       "network request failed: HTTP status server error (503 Service Unavailable) for url (" +
           url + ")"},
      {FaultKind::status, 404, NetworkErrorKind::status,
       "network request failed: HTTP status client error (404 Not Found) for url (" + url + ")"},
      {FaultKind::cut_body, 0, NetworkErrorKind::body,
       "network request failed: request or response body error for url (" + url + ")"},
      {FaultKind::stall, 0, NetworkErrorKind::timeout,
       "network request failed: request or response body error for url (" + url + ")"},
      {FaultKind::html, 0, NetworkErrorKind::decode,
       "network request failed: error decoding response body"},
      {FaultKind::bad_json, 0, NetworkErrorKind::decode,
       "network request failed: error decoding response body"},
  };
  for (const Case& c : cases) {
    // Leaves exactly one fault in place for the row.
    upstream_.clear_faults();
    upstream_.add_fault({.path_prefix = "/collections/", .kind = c.fault, .status = c.status});
    auto numbers = fetch_numbers();
    ASSERT_FALSE(numbers) << c.message;
    // Fatal, because the next line dereferences the pointer that `get` returns.
    ASSERT_TRUE(numbers.error().is<NetworkError>());
    EXPECT_EQ(numbers.error().get<NetworkError>()->kind, c.kind) << c.message;
    EXPECT_EQ(numbers.error().message(), c.message);
  }
}

// A server whose next links never repeat is stopped at the page limit, one whose pages hold too
// many features at the feature limit, and an endless page at the body cap.
TEST_F(GeometItemsTest, AQueryPastItsLimitsIsStopped) {
  // Page n holds `per_page` stations and links to page n + 1, without end.
  const auto endless_pages = [this](std::size_t per_page) -> fake::Handler {
    return [this, per_page](const httplib::Request& req, httplib::Response& res) {
      // The first request has no `n` and counts as page 0. Each page links to a number not used
      // before, so the check for repeated links does not step in and the limits have to.
      const std::string n = req.has_param("n") ? req.get_param_value("n") : "0";
      const std::string next = first_url() + "&n=" + std::to_string(std::stoul(n) + 1);
      res.set_content(R"({"type":"FeatureCollection","features":)" + features(per_page) +
                          R"(,"links":)" + next_to(next) + "}",
                      "application/geo+json");
    };
  };
  const fake::Handler endless_body = [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider(
        "application/geo+json", [](size_t offset, httplib::DataSink& sink) {
          // The opening text is exactly 40 bytes long, up to and including the `[`; it is written
          // as a counted block, so a change to the text needs a new count.
          if (offset == 0) sink.write(R"({"type":"FeatureCollection","features":[)", 40);
          const std::string more = feature("S") + ",";
          // The provider does not signal an end, so the body goes on until a write fails, as it
          // does once the client has hung up.
          return sink.write(more.data(), more.size());
        });
  };
  // A small cap keeps the test short: 64 * 1024 bytes is the 64 KiB that the message names. The
  // cap belongs to the client, not to the limits of the walk.
  auto capped =
      http::Client::create({.read_timeout = test_support::patient(std::chrono::seconds(2)),
                            .max_body_bytes = 64 * 1024});
  ASSERT_TRUE(capped);
  struct Case {
    std::string name;
    fake::Handler answer;
    std::size_t requests;
    std::string message;
  };
  // Pages without features run into the page limit alone: five are requested and the sixth is not.
  // With three stations a page the totals are 3, 6, 9 and 12, so the fourth page passes the limit
  // of 10, and by then the fifth has been requested.
  const std::vector<Case> cases = {
      {"next links without end", endless_pages(0), 5,
       "data source returned an unexpected response: GeoMet kept sending further pages past 5 "
       "pages; no real query has that many, so it was stopped"},
      // The fourth page is read while the fifth downloads.
      {"too many features", endless_pages(3), 5,
       "data source returned an unexpected response: GeoMet sent more than 10 features for one "
       "query; no real query has that many, so it was stopped"},
      {"an endless page", endless_body, 1,
       "network request failed: the GeoMet answer is larger than 64 KiB for url (" + first_url() +
           ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    upstream_.clear_requests();
    upstream_.add_route({"GET", "/collections/" + std::string(kCollection), c.answer});
    // The limits come with the service, so the test can set 5 pages and 10 features instead of
    // producing huge answers.
    const GeometService bounded{*capped, geomet_url_, run_, {.pages = 5, .features = 10}};
    const auto features = fetch_geomet_item_pages(bounded, first_url(), parse_station_collection);
    ASSERT_FALSE(features);
    EXPECT_EQ(features.error().message(), c.message);
    EXPECT_EQ(upstream_.requests().size(), c.requests);
  }
}

TEST_F(GeometItemsTest, AFailedLaterPageDropsThePagesBeforeIt) {
  ASSERT_TRUE(
      upstream_.geomet().load_file(fake::default_geomet_fixtures() / "hydrometric-stations.json"));
  upstream_.geomet().set_page_size(std::string(kCollection), 2);
  // `skip = 1` lets the first request through, so the fault meets the second page.
  upstream_.add_fault({.path_prefix = "/collections/", .status = 500, .skip = 1});
  // The caller gets the error alone, and its URL is that of the page that failed, not the one the
  // query started from.
  EXPECT_EQ(fetch_error(),
            "network request failed: HTTP status server error (500 Internal Server "
            "Error) for url (" +
                first_url() + "&offset=2)");
  EXPECT_EQ(upstream_.requests().size(), 2u);
}

// Every page shape gives what the collection decoder gives for it: the same features, the same
// next page, or the decoding error.
TEST_F(GeometItemsTest, EachPageGivesWhatItsDecoderGives) {
  const std::string second = target("f=json&limit=10000&page=2");
  const std::string links = next_to("{base}" + second);
  const std::string two = "[" + feature("S0") + "," + feature("S1") + "]";
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  // Valid pages in unusual shapes come first: links ahead of features, escaped keys, the
  // collection as an array, and quotes and braces inside strings, which would mislead a reader
  // that matched brackets without regard to strings. `REAL_TIME` or `RHBN` passed as `extra`
  // repeats a key that the feature already has. The broken feature at 4400 of 4500 fails late in a
  // long page.
  const std::string cases[] = {
      R"({"type":"FeatureCollection","features":)" + two + R"(,"links":)" + links + "}",
      R"({"links":)" + links + R"(,"type":"FeatureCollection","features":)" + two + "}",
      R"({"features":)" + two + "}",
      R"({"features":[]})",
      " \n{ \"features\" : [ " + feature("S0") + " , " + feature("S1") + " ] } \n",
      R"({"feat\u0075res":)" + two + R"(,"l\u0069nks":)" + links + "}",
      R"({"features":[)" + feature("S0", R"(,"DEEP":)" + deep) + R"(],"links":)" + links + "}",
      R"({"features":[)" + feature(R"(S\u00e9\"q\\)") + R"(],"links":)" + links + "}",
      "[" + two + "," + links + "]",  // the collection as an array of its fields
      R"({"features":[[{"STATION_NUMBER":"A","STATION_NAME":"N","PROV_TERR_STATE_LOC":"ON",)"
      R"("STATUS_EN":"Active","REAL_TIME":1,"RHBN":0},{"coordinates":[1,2]}]]})",
      R"({"features":[)" + feature(R"(S\"}{[)") + "," + feature("S1") + "]}",
      // Pages that fail, some after their links were read.
      R"({"links":)" + links + R"(,"features":)" + features(3, 2) + "}",
      R"({"features":)" + features(4500, 4400) + R"(,"links":)" + links + "}",
      R"({"features":)" + two + R"(,"links":)" + links + R"(,"links":[]})",
      R"({"features":)" + two + R"(,"features":)" + two + "}",
      R"({"features":null,"links":)" + links + "}",
      R"({"links":)" + links + "}",
      R"({"features":)" + two + R"(,"links":[{"rel":"next"}]})",
      R"({"features":[)" + feature("S0", R"(,"REAL_TIME":1)") + R"(],"links":)" + links + "}",
      R"({"features":[)" + feature("S0") + R"(,]})",
      R"({"features":)" + two + R"(} {)",
      R"({"features":[)" + feature("S0", R"(,"RHBN":"1")") + "]}",
      R"({"features":[)" + feature(R"(S\ud800)") + "]}",
  };
  // The bodies run once with decoding on its own thread and once with decoding put off until the
  // walk needs it; the timing must not change the result.
  for (const BlockingRunner& run :
       {BlockingRunner(run_on_own_thread), BlockingRunner(decode_when_waited_for)}) {
    run_ = run;
    for (const std::string& body : cases) {
      SCOPED_TRACE(body.substr(0, 200));
      upstream_.clear_requests();
      upstream_.set_answer(target("f=json&limit=10000"), {body});
      // Set for each body, though it is requested only when that body has a next link.
      upstream_.set_answer(second, {page("P2")});
      // Repeats the replacement of `{base}`, six characters, that the fake makes when serving, so
      // the plain decoder below sees the same text as the walk.
      std::string served = body;
      for (std::size_t at; (at = served.find("{base}")) != std::string::npos;)
        served.replace(at, 6, upstream_.base_url());
      // The decoder's own answer is the yardstick: no row has its result written out by hand, and
      // a change in the decoder moves both sides together.
      auto plain = parse_station_collection(served);
      auto walked = fetch_geomet_item_pages(service(), first_url(), parse_station_collection);
      // Some of these pages have a readable next link as well. The walk must still fail, and no
      // feature of a broken page may appear.
      if (!plain) {
        ASSERT_FALSE(walked);
        EXPECT_EQ(walked.error().message(), kUndecodable);
        continue;
      }
      ASSERT_TRUE(walked) << walked.error().message();
      auto expected = plain->features;
      // A next link adds the one station of page "P2" after the features of the first page, and
      // accounts for the second request.
      if (next_link(plain->links))
        expected.push_back(parse_station_collection(page("P2"))->features[0]);
      EXPECT_EQ(*walked, expected);
      EXPECT_EQ(upstream_.requests().size(), next_link(plain->links) ? 2u : 1u);
    }
  }
}

// Checks that thousands of features come back complete and in the order they were sent.
TEST_F(GeometItemsTest, ALargePageIsDecodedInOrder) {
  upstream_.set_answer(target("f=json&limit=10000"), {R"({"features":)" + features(9999) + "}"});
  const auto numbers = fetch_numbers();
  ASSERT_TRUE(numbers) << numbers.error().message();
  ASSERT_EQ(numbers->size(), 9999u);
  // Fatal inside the loop, so a shift in the order is reported once and not thousands of times.
  for (std::size_t i = 0; i < numbers->size(); ++i)
    ASSERT_EQ((*numbers)[i], "S" + std::to_string(i));
}

// A page is decoded while the next one downloads; its failure still comes before whatever the
// walk meets after it, and nothing of the pages before is given.
TEST_F(GeometItemsTest, APagesFailureComesBeforeWhatFollowsIt) {
  const std::string first = target("f=json&limit=10000");
  const std::string second = target("f=json&limit=10000&page=2");
  const std::string third = target("f=json&limit=10000&page=3");
  // Left open on purpose: the row adds the list of links and the closing brace. The broken feature
  // thus stands before the links, which are valid in themselves.
  const std::string bad_features = R"({"features":)" + features(3, 1) + R"(,"links":)";
  const std::string network_500 =
      "network request failed: HTTP status server error (500 Internal Server Error) for url (" +
      geomet_url_ + "/hydrometric-stations/items?f=json&limit=10000&page=3)";
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, fake::Answer>> answers;
    std::string error;
    std::size_t requests;  // when every page is decoded only once the walk waits for it
  };
  // In the first four rows the error must be the decoding failure, even where the next request
  // failed, the link is foreign or the page names itself. The last two have good pages, so the
  // walk's own error comes through.
  const Case cases[] = {
      {"a bad first page before a failed second request",
       {{first, {bad_features + next_to("{base}" + second) + "}"}},
        {second, {.body = "down", .status = 500}}},
       std::string(kUndecodable),
       2},
      {"a bad first page naming a foreign next page",
       {{first, {bad_features + next_to("http://example.invalid/x") + "}"}}},
       std::string(kUndecodable),
       1},
      {"a bad first page naming itself",
       {{first, {bad_features + next_to("{base}" + first) + "}"}}},
       std::string(kUndecodable),
       1},
      {"a bad second page, the last",
       {{first, {page("S0", next_to("{base}" + second))}}, {second, {bad_features + "[]}"}}},
       std::string(kUndecodable),
       2},
      {"a failed third request after two good pages",
       {{first, {page("S0", next_to("{base}" + second))}},
        {second, {page("S1", next_to("{base}" + third))}},
        {third, {.body = "down", .status = 500}}},
       network_500,
       3},
      {"a good second page naming the first",
       {{first, {page("S0", next_to("{base}" + second))}},
        {second, {page("S1", next_to("{base}" + first))}}},
       "data source returned an unexpected response: GeoMet pagination returned a repeated next "
       "link",
       2},
  };
  // Both timings must give the same error, whether decoding ends before the next download or
  // starts after it.
  for (const bool waited : {false, true}) {
    run_ = waited ? BlockingRunner(decode_when_waited_for) : BlockingRunner(run_on_own_thread);
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      upstream_.clear_requests();
      for (const auto& [path, answer] : c.answers)
        upstream_.set_answer(path, answer);
      EXPECT_EQ(fetch_error(), c.error);
      // With a thread of its own, decoding may report a bad page before or after the next request
      // goes out, so the number of requests is fixed only when decoding waits.
      if (waited) {
        EXPECT_EQ(upstream_.requests().size(), c.requests);
      }
    }
  }
}

// Calls the single download directly, without the paging around it.
TEST_F(GeometItemsTest, AServiceThatIsNotThereIsASendingError) {
  const std::string url = upstream_.geomet_url();
  // The address was taken before the stop, so the request goes to a port where the server no
  // longer listens. It fails while sending, which has a text apart from the failures of a body
  // that had begun.
  upstream_.stop();
  const auto answer = get_geomet_answer(service(), url);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().message(),
            "network request failed: error sending request for url (" + url + ")");
}

}  // namespace
}  // namespace veltrane::geomet
