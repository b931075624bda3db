/*
 * Drives the Water Office fetch functions over real HTTP against a fake server on loopback, and
 * checks both the requests sent and the points or error that come back. A test first puts records,
 * a fixed answer, a fault or a route on the fake, then fetches, then compares the result and often
 * the list of recorded requests. The fixture holds one fake, one client and one service for each
 * test; tests that need other limits or another address build their own service. Error texts are
 * compared whole, so a change of wording in the client shows up here.
 */
#include "wateroffice/client.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "fake-upstream/fake_upstream.hpp"
#include "support/date_periods.hpp"
#include "support/fake_services.hpp"

namespace veltrane::wateroffice {
namespace {

using test_support::period;

// Shared by the expected targets and by the routes that tests add, so both name the same endpoint.
constexpr std::string_view kPath = "/services/real_time_data/csv/inline";

// The query of one request as the client must send it.
std::string target(std::string_view station, std::string_view codes, std::string_view first,
                   std::string_view last) {
  // The codes must be exactly two with a comma between: "46,47" gives one parameter 46 and one
  // parameter 47, in that order. Without a comma, find returns npos, npos + 1 wraps to 0, and the
  // same code would be written twice. The text is compared as sent, so brackets and colons stand
  // here percent-encoded and the space before the time as a plus sign.
  return std::string(kPath) + "?stations%5B%5D=" + std::string(station) +
         "&parameters%5B%5D=" + std::string(codes.substr(0, codes.find(','))) +
         "&parameters%5B%5D=" + std::string(codes.substr(codes.find(',') + 1)) +
         "&start_date=" + std::string(first) + "+00%3A00%3A00&end_date=" + std::string(last) +
         "+23%3A59%3A59";
}

// Members are initialized in the order they are declared, and that order matters: service_
// dereferences client_, and base_ asks upstream_ for its address.
class WaterOfficeClient : public testing::Test {
 protected:
  // Comparing this whole list with the expected one checks the number, the order and the text of
  // the requests in one step.
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& request : upstream_.requests())
      out.push_back(request.target);
    return out;
  }

  fake::FakeUpstream upstream_;
  std::shared_ptr<http::Client> client_ = test_support::loopback_client();
  // Built before base_ exists, so its address is filled in by SetUp, ahead of each test body.
  WaterOfficeService service_{*client_, ""};
  std::string base_ = upstream_.wateroffice_url();

  void SetUp() override { service_.base_url = base_; }
};

// The period has 32 dates, one more than a window holds, so it splits into 31 dates and a single
// one.
TEST_F(WaterOfficeClient, UnitValuesAreAskedForInWindowsOf31Dates) {
  // The first record lies five minutes before the end of the first window and the next ones on the
  // first instant of the second, so a gap or an overlap at the seam would show. Discharge comes
  // before level for the same instant, and both must end up in one point. The record with code 5
  // must change neither value.
  upstream_.water_office().set_records({
      {"08MF005", "2024-01-31T23:55:00Z", "46", "4.5", ""},
      {"08MF005", "2024-02-01T00:00:00Z", "47", "1200", "B"},
      {"08MF005", "2024-02-01T00:00:00Z", "46", "4.6", ""},
      {"08MF005", "2024-02-01T00:00:00Z", "5", "7", ""},
  });
  const auto points =
      fetch_water_office_unit_values(service_, "08MF005", period("2024-01-01", "2024-02-01"));
  ASSERT_TRUE(points) << points.error().message();
  EXPECT_EQ(targets(), (std::vector<std::string>{
                           target("08MF005", "46,47", "2024-01-01", "2024-01-31"),
                           target("08MF005", "46,47", "2024-02-01", "2024-02-01"),
                       }));
  // Four records, but only two distinct instants.
  ASSERT_EQ(points->size(), 2u);
  EXPECT_EQ(points->at(0).timestamp, "2024-01-31T23:55:00Z");
  EXPECT_EQ(points->at(0).level, 4.5);
  EXPECT_EQ(points->at(1).timestamp, "2024-02-01T00:00:00Z");
  EXPECT_EQ(points->at(1).level, 4.6);
  EXPECT_EQ(points->at(1).discharge, 1200.0);
  EXPECT_EQ(points->at(1).discharge_symbol, "B");
  for (const HydroPoint& p : *points) {
    EXPECT_TRUE(p.provisional);
    EXPECT_EQ(p.source, "ECCC Water Office provisional unit value");
    EXPECT_FALSE(p.local_timestamp);
  }
}

// Points of successive windows are merged by instant, and within an instant the level and the
// discharge are replaced separately.
TEST_F(WaterOfficeClient, ALaterWindowReplacesOnlyTheValuesItCarries) {
  const std::string header = "\xEF\xBB\xBF ID,Date,Parameter,Value,Qualifier,Symbol\r\n";
  upstream_.set_answer(target("08MF005", "46,47", "2024-01-01", "2024-01-31"),
                       {header + "08MF005,2024-01-31T12:00:00Z,46,1.0,,A\r\n"
                                 "08MF005,2024-01-31T12:00:00Z,47,10.0,,E\r\n",
                        200, "text/csv"});
  // This answer carries a row dated in the first window, which makes the two answers meet on one
  // instant. The row stops after its fourth field, so it has a value but no symbol.
  upstream_.set_answer(target("08MF005", "46,47", "2024-02-01", "2024-02-01"),
                       {header + "08MF005,2024-01-31T12:00:00Z,46,2.0\r\n", 200, "text/csv"});
  const auto points =
      fetch_water_office_unit_values(service_, "08MF005", period("2024-01-01", "2024-02-01"));
  ASSERT_TRUE(points) << points.error().message();
  ASSERT_EQ(points->size(), 1u);
  EXPECT_EQ(points->front().level, 2.0);
  // A value is replaced together with its symbol: the "A" that belonged to 1.0 must not stay
  // beside 2.0. The discharge, absent from the second answer, keeps both 10.0 and "E".
  EXPECT_FALSE(points->front().level_symbol);
  EXPECT_EQ(points->front().discharge, 10.0);
  EXPECT_EQ(points->front().discharge_symbol, "E");
}

TEST_F(WaterOfficeClient, OneDayIsOneRequestFromMidnightToTheLastSecond) {
  const auto points =
      fetch_water_office_unit_values(service_, "08MF005", period("2024-05-05", "2024-05-05"));
  ASSERT_TRUE(points) << points.error().message();
  // The fake was given no records, and an answer without rows is a success with no points, not an
  // error.
  EXPECT_TRUE(points->empty());
  EXPECT_EQ(targets(),
            (std::vector<std::string>{target("08MF005", "46,47", "2024-05-05", "2024-05-05")}));
}

// Daily means are not split into windows: these 204 dates go out in a single request.
TEST_F(WaterOfficeClient, DailyMeansAreOneRequestForTheWholeSpan) {
  upstream_.water_office().set_records({
      {"08MF005", "2024-03-11", "6", "980.5", ""},
      {"08MF005", "2024-03-11", "3", "4.01", "B"},
      {"08MF005", "2024-09-30", "6", "700", ""},
      {"08MF005", "2024-03-12T00:00:00Z", "47", "1", ""},  // a unit value is not asked for
  });
  const auto points =
      fetch_water_office_daily_means(service_, "08MF005", "2024-03-11", "2024-09-30");
  ASSERT_TRUE(points) << points.error().message();
  EXPECT_EQ(targets(),
            (std::vector<std::string>{target("08MF005", "3,6", "2024-03-11", "2024-09-30")}));
  // The two records of 2024-03-11 merge into one point although discharge comes first, and the
  // bare dates become timestamps at midnight UTC.
  ASSERT_EQ(points->size(), 2u);
  EXPECT_EQ(points->at(0).timestamp, "2024-03-11T00:00:00Z");
  EXPECT_EQ(points->at(0).level, 4.01);
  EXPECT_EQ(points->at(0).level_symbol, "B");
  EXPECT_EQ(points->at(0).discharge, 980.5);
  EXPECT_EQ(points->at(1).timestamp, "2024-09-30T00:00:00Z");
  EXPECT_EQ(points->at(1).source, "ECCC Water Office provisional daily mean");
  EXPECT_TRUE(points->at(1).provisional);
}

TEST_F(WaterOfficeClient, FailedAnswers) {
  // Error texts name the full address, so the cases need the base address in front of the target.
  const auto url = [&](const char* first, const char* last) {
    return base_ + target("08MF005", "46,47", first, last);
  };
  const struct {
    const char* name;
    fake::FaultKind kind;
    int status;
    // Matching requests to let through before the fault strikes. With 1, the January window is
    // answered normally and the February window fails.
    std::size_t skip;
    std::string text;
  } cases[] = {
      {"status", fake::FaultKind::status, 503, 0,
       "network request failed: HTTP status server error (503 Service Unavailable) for url (" +
           url("2024-01-01", "2024-01-31") + ")"},
      {"not found", fake::FaultKind::status, 404, 0,
       "network request failed: HTTP status client error (404 Not Found) for url (" +
           url("2024-01-01", "2024-01-31") + ")"},
      {"html with status 200", fake::FaultKind::html, 200, 0,
       "invalid input: Water Office returned a non-CSV response"},
      // The first window was read; the failure of the second still fails the whole fetch.
      {"second window", fake::FaultKind::status, 500, 1,
       "network request failed: HTTP status server error (500 Internal Server Error) for url (" +
           url("2024-02-01", "2024-02-01") + ")"},
  };
  // Gives the first window a point to read, so the last case shows that points already gathered
  // are dropped in favour of the error.
  upstream_.water_office().set_records({{"08MF005", "2024-01-05T00:00:00Z", "46", "1", ""}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Faults stay on the fake until cleared, so without this a case would also meet those of the
    // cases before it.
    upstream_.clear_faults();
    upstream_.add_fault(
        {.path_prefix = "/services/", .kind = c.kind, .status = c.status, .skip = c.skip});
    const auto points =
        fetch_water_office_unit_values(service_, "08MF005", period("2024-01-01", "2024-02-01"));
    // A 404 is an error like the others here, not a station without data.
    ASSERT_FALSE(points);
    EXPECT_EQ(points.error().message(), c.text);
  }
}

// An endless answer stops at the body cap, a record of too many fields at the record limits, and
// a span of too many windows is refused before any request.
TEST_F(WaterOfficeClient, AnswersAndSpansPastTheirLimitsFail) {
  // The cap is 65,536 bytes, small enough to be passed quickly and shown as 64 KiB in the message.
  auto small = http::Client::create({.read_timeout = test_support::patient(std::chrono::seconds(2)),
                                     .max_body_bytes = 64 * 1024});
  ASSERT_TRUE(small);
  const WaterOfficeService service{*small, base_};
  // A row is 36 bytes long, so about 1,821 of them pass the cap. They all repeat one instant,
  // which keeps the limit on the number of instants from ending the answer first.
  const fake::Handler endless_rows = [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/csv", [](size_t, httplib::DataSink& sink) {
      const std::string row = "08MF005,2024-01-05T00:00:00Z,46,1,,\n";
      return sink.write(row.data(), row.size());
    });
  };
  const fake::Handler wide_record = [](const httplib::Request&, httplib::Response& res) {
    res.set_content("header\n08MF005" + std::string(20'000, ','), "text/csv");
  };
  const std::string url = base_ + target("08MF005", "46,47", "2024-01-01", "2024-01-31");
  // The last case spans 45,656 dates; divided by 31 that is 1,472.8, so 1,473 windows, above the
  // 1,000 allowed.
  const struct {
    const char* name;
    fake::Handler answer;  // none: no request is expected
    const char* first;
    const char* last;
    std::string text;
  } cases[] = {
      {"endless rows", endless_rows, "2024-01-01", "2024-01-31",
       "network request failed: the Water Office answer is larger than 64 KiB for url (" + url +
           ")"},
      {"a record of 20,001 fields", wide_record, "2024-01-01", "2024-01-31",
       "CSV operation failed: the record starting on line 2 has more than 10000 fields"},
      {"years 1900 to 2024", nullptr, "1900-01-01", "2024-12-31",
       "invalid input: unit values from 1900-01-01 to 2024-12-31 for 1 station would take 1473 "
       "Water Office requests, more than the 1000 one retrieval may make; narrow the date span "
       "(Water Office keeps about the last 18 months of unit values) or ask for fewer stations"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Leaves only the requests of this case to be counted below.
    upstream_.clear_requests();
    if (c.answer) upstream_.add_route({"GET", std::string(kPath), c.answer});
    const auto points = fetch_water_office_unit_values(service, "08MF005", period(c.first, c.last));
    ASSERT_FALSE(points);
    EXPECT_EQ(points.error().message(), c.text);
    // One request also shows that an answer that broke a limit is not asked for again.
    EXPECT_EQ(upstream_.requests().size(), c.answer ? 1u : 0u);
  }
}

// An answer served a few bytes at a time, cut inside records, line ends and quotes.
fake::Handler trickled(std::string body, std::size_t piece) {
  // The provider runs after the handler has returned, so it keeps its own copy of the body instead
  // of referring to the handler's.
  return [body = std::move(body), piece](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider(
        "text/csv", [body, piece](size_t offset, httplib::DataSink& sink) {
          // The offset is the number of bytes already sent; once it reaches the size, done()
          // closes the chunked answer.
          if (offset >= body.size()) {
            sink.done();
            return true;
          }
          // The last piece may be shorter: a body of 10 bytes in pieces of 7 goes out as 7 and
          // then 3.
          return sink.write(body.data() + offset, std::min(piece, body.size() - offset));
        });
  };
}

// The row of minute `n` after 2024-01-01T00:00:00Z.
std::string minute_row(std::size_t n) {
  // For n = 1500 the day is 1 + 1, the hour 25 % 24 = 1 and the minute 0, giving
  // 2024-01-02T01:00:00Z with value 1500. n must stay below 31 * 1440 = 44,640, or the day would
  // run past January.
  char row[64];
  std::snprintf(row, sizeof row, "08MF005,2024-01-%02zuT%02zu:%02zu:00Z,46,%zu,,\r\n", 1 + n / 1440,
                n / 60 % 24, n % 60, n);
  return row;
}

// Each answer is read into the station's points as it arrives: pieces cut anywhere give what the
// whole text gives, rows behind the last keep their order, and the check hears each new point
// while the answer is still coming, so that its refusal ends an endless answer at once.
TEST_F(WaterOfficeClient, AnswersAreDecodedAsTheyArriveAndTheCheckStopsThem) {
  // Gathers the awkward spots in one text: a line end inside a quoted symbol, a row of another
  // station, mixed line ends, rows out of time order, a value given twice and a last record
  // without a line end.
  const std::string body =
      "\xEF\xBB\xBFID,Date,Parameter,Value,Qualifier,Symbol\r\n"
      "08MF005,2024-01-05T00:10:00Z,46,2.5,,\"A\r\nB\"\r\n"
      "08MF005,2024-01-05T00:20:00Z,46,2.6,,\r\n"
      "01AA001,2024-01-05T00:15:00Z,46,9,,\r\n"
      "08MF005,2024-01-05T00:00:00Z,47,100,,E\r\n"
      "08MF005,2024-01-05T00:10:00Z,47,110,,\r\n"
      "08MF005,2024-01-05T00:20:00Z,46,2.7,,\n"
      "08MF005,2024-01-04T23:55:00Z,46,2.4,,\r\n"
      "08MF005,2024-01-05T00:00:00Z,46,2.45,,";
  // The whole text parsed in one call is the reference for the pieces below; it is checked first,
  // so that the two cannot agree on a wrong result.
  const auto whole = parse_water_office_unit_csv(body, "08MF005");
  ASSERT_TRUE(whole) << whole.error().message();
  // Of the eight rows one belongs to another station, and the other seven fall on four instants.
  ASSERT_EQ(whole->size(), 4u);
  const std::vector<std::string> instants = {"2024-01-04T23:55:00Z", "2024-01-05T00:00:00Z",
                                             "2024-01-05T00:10:00Z", "2024-01-05T00:20:00Z"};
  for (std::size_t i = 0; i < instants.size(); ++i)
    EXPECT_EQ(whole->at(i).timestamp, instants[i]);
  EXPECT_EQ(whole->at(1).level, 2.45);
  EXPECT_EQ(whole->at(1).discharge_symbol, "E");
  EXPECT_EQ(whole->at(2).level_symbol, "A\r\nB");
  EXPECT_EQ(whole->at(3).level, 2.7);
  // Pieces of one byte split the byte order mark, each CRLF and each quoted field; 7 and 64 put
  // the cuts at shifting places inside records.
  for (const std::size_t piece : {1u, 7u, 64u}) {
    SCOPED_TRACE(piece);
    upstream_.add_route({"GET", std::string(kPath), trickled(body, piece)});
    const auto points =
        fetch_water_office_unit_values(service_, "08MF005", period("2024-01-01", "2024-01-31"));
    ASSERT_TRUE(points) << points.error().message();
    EXPECT_EQ(*points, *whole);
  }

  const fake::Handler endless_minutes = [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/csv",
                                     [n = std::size_t{0}](size_t, httplib::DataSink& sink) mutable {
                                       // The counter lives in the provider across calls, and the
                                       // remainder brings it back to the first of January before
                                       // the day number gets too large.
                                       const std::string row = minute_row(n++ % (31 * 1440));
                                       return sink.write(row.data(), row.size());
                                     });
  };
  upstream_.add_route({"GET", std::string(kPath), endless_minutes});
  upstream_.clear_requests();
  std::vector<std::uint64_t> heard;
  // The check is told the number of points so far and refuses the 501st, the row of 08:20 on the
  // first day. Its error comes back unchanged, without a prefix from the client.
  const auto points = fetch_water_office_unit_values(
      service_, "08MF005", period("2024-01-01", "2024-02-01"), [&](std::uint64_t count) -> Status {
        heard.push_back(count);
        if (count > 500) return unexpected(AppError::plain("too many"));
        return {};
      });
  ASSERT_FALSE(points);
  EXPECT_EQ(points.error().message(), "too many");
  // One call for each new instant, from 1 up to the refused 501, and none after the refusal.
  ASSERT_EQ(heard.size(), 501u);
  EXPECT_EQ(heard.front(), 1u);
  EXPECT_EQ(heard.back(), 501u);
  // The second window was never asked for.
  EXPECT_EQ(upstream_.requests().size(), 1u);

  // Without a check, an answer still holds at most an instant a minute of its dates and a day.
  const auto day =
      fetch_water_office_unit_values(service_, "08MF005", period("2024-01-05", "2024-01-05"));
  ASSERT_FALSE(day);
  EXPECT_EQ(day.error().message(),
            "invalid input: Water Office returned more than 2880 instants from 2024-01-05 to "
            "2024-01-05, more than one a minute");
}

// An answer that never leaves a read time-out without data still ends, by its deadline.
TEST_F(WaterOfficeClient, AnAnswerThatTricklesEndsByItsDeadline) {
  upstream_.add_fault({.path_prefix = "/services/", .kind = fake::FaultKind::trickle});
  // The third value limits the answer as a whole, while the client's read time-out only limits a
  // wait for data. It also appears in the message.
  const WaterOfficeService service{*client_, base_, std::chrono::milliseconds(300)};
  const auto points =
      fetch_water_office_daily_means(service, "08MF005", "2024-03-11", "2024-03-12");
  ASSERT_FALSE(points);
  EXPECT_EQ(points.error().message(),
            "network request failed: the Water Office answer did not end within 300 ms for url (" +
                base_ + target("08MF005", "3,6", "2024-03-11", "2024-03-12") + ")");
}

TEST_F(WaterOfficeClient, AnHtmlPageBehindAByteOrderMarkIsRefused) {
  // Status 200 means this cannot fail as an HTTP status error. The mark, a line end and two spaces
  // stand before the markup, and the page must still be told from CSV.
  upstream_.set_answer(
      target("08MF005", "3,6", "2024-03-11", "2024-03-12"),
      {"\xEF\xBB\xBF\r\n  <!DOCTYPE html><html><body>Error</body></html>", 200, "text/html"});
  const auto points =
      fetch_water_office_daily_means(service_, "08MF005", "2024-03-11", "2024-03-12");
  ASSERT_FALSE(points);
  EXPECT_EQ(points.error().message(), "invalid input: Water Office returned a non-CSV response");
}

TEST_F(WaterOfficeClient, BytesThatAreNotUtf8AreReplaced) {
  // A lone E9 byte is not valid UTF-8. Each one becomes a single U+FFFD, while the "t" and the
  // line end after them survive, so the row is still read.
  upstream_.set_answer(target("08MF005", "3,6", "2024-03-11", "2024-03-11"),
                       {"ID,Date,Parameter,Value,Qualifier,Symbol\n"
                        "08MF005,2024-03-11,6,5.5,,\xE9t\xE9\n",
                        200, "text/csv"});
  const auto points =
      fetch_water_office_daily_means(service_, "08MF005", "2024-03-11", "2024-03-11");
  ASSERT_TRUE(points) << points.error().message();
  ASSERT_EQ(points->size(), 1u);
  EXPECT_EQ(points->front().discharge_symbol, "\uFFFDt\uFFFD");
}

TEST_F(WaterOfficeClient, AnEmptyBodyHasNoPoints) {
  // Not even a header is required for a successful, empty result.
  upstream_.set_answer(target("08MF005", "3,6", "2024-03-11", "2024-03-11"), {"", 200, "text/csv"});
  const auto points =
      fetch_water_office_daily_means(service_, "08MF005", "2024-03-11", "2024-03-11");
  ASSERT_TRUE(points) << points.error().message();
  EXPECT_TRUE(points->empty());
}

TEST_F(WaterOfficeClient, AnAddressThatCannotBeBuiltIsInvalidInput) {
  // The address fails before anything is sent, so the error is invalid input rather than a network
  // failure.
  const WaterOfficeService broken{*client_, "not a url"};
  const auto points = fetch_water_office_daily_means(broken, "08MF005", "2024-03-11", "2024-03-11");
  ASSERT_FALSE(points);
  EXPECT_TRUE(points.error().is<AppError::InvalidInput>()) << points.error().message();
  EXPECT_TRUE(upstream_.requests().empty());
}

TEST_F(WaterOfficeClient, TheFixtureFilesOfTheFakeServiceRead) {
  // The counts and dates below come from the fixture files, so a change to the rows of 01AA001
  // there has to be followed here.
  ASSERT_TRUE(upstream_.water_office().load_folder(fake::default_wateroffice_fixtures()));
  const auto daily =
      fetch_water_office_daily_means(service_, "01AA001", "2025-03-01", "2025-03-31");
  ASSERT_TRUE(daily) << daily.error().message();
  ASSERT_EQ(daily->size(), 2u);
  EXPECT_EQ(daily->back().timestamp, "2025-03-06T00:00:00Z");
  EXPECT_EQ(daily->back().discharge_symbol, "B");
  const auto unit =
      fetch_water_office_unit_values(service_, "01AA001", period("2025-03-05", "2025-03-06"));
  ASSERT_TRUE(unit) << unit.error().message();
  EXPECT_EQ(unit->size(), 3u);
}

}  // namespace
}  // namespace veltrane::wateroffice
