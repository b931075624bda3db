/*
 * Runs the daily, monthly and annual queries against small archives built for the purpose and
 * checks the points or errors that come back. A test describes table rows with HydatFixture,
 * writes them into its temporary folder, and passes the path to from_file, which opens the archive
 * anew for each query. Expected points are built with point() and compared in order, so the
 * sequence of the results is checked as well as their content. The write must come before the
 * query, because the path is all that links the two.
 */
#include "hydat/hydat.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "support/date_periods.hpp"
#include "support/hydat_fixture.hpp"
#include "support/temp_folder.hpp"

namespace veltrane::hydat {
namespace {

using test_support::HydatFixture;
using test_support::period;
using test_support::TempFolder;
using Day = HydatFixture::DayValue;
using V = HydrometricVariable;

// A query as the series retrieval makes it: the archive opened, then read through.
template <auto query>
Result<std::vector<HydroPoint>> from_file(const std::filesystem::path& file,
                                          std::string_view station_number, const DatePeriod& period,
                                          Variables variables) {
  // Opening and querying report through the same Result, so a test that expects a failure has to
  // look at the error itself to tell which step produced it.
  VELTRANE_ASSIGN(auto archive, open_hydat_archive(file));
  return query(archive, station_number, period, variables);
}

// The order counts: with both variables asked, the flows table is read before the levels table,
// and that decides which error a query reports when both tables hold a bad row.
constexpr V kBoth[] = {V::discharge, V::level};
constexpr V kDischarge[] = {V::discharge};
constexpr V kLevel[] = {V::level};

// One variable's half of an expected point. Stored integers are expected as doubles, so a stored
// 11 is written here as 11.0.
struct Reading {
  Reading() = default;
  // Left implicit so that a braced pair such as {1.25, "E"} can be passed straight to point(). A
  // value given alone expects an empty symbol, not just an unchecked one.
  Reading(double v, std::optional<std::string> s = {}) : value(v), symbol(std::move(s)) {}
  std::optional<double> value;
  std::optional<std::string> symbol;
};

// Fields not set here, local_timestamp among them, keep their defaults. The default source is the
// one the daily query gives; the monthly and annual tests pass their own.
HydroPoint point(std::string timestamp, Reading discharge, Reading level,
                 std::string source = "WSC HYDAT") {
  HydroPoint p;
  p.timestamp = std::move(timestamp);
  p.discharge = discharge.value;
  p.discharge_symbol = discharge.symbol;
  p.level = level.value;
  p.level_symbol = level.symbol;
  p.source = std::move(source);
  return p;
}

// Stands for a variable with neither value nor symbol in the point.
const Reading kNone{};

// GoogleTest constructs a new object for each test, so every test starts with its own folder and
// no archive from another.
class HydatSeries : public testing::Test {
 protected:
  // The file name is fixed, so a second write in the same test takes the place of the first. Loops
  // over cases therefore finish their queries on one archive before writing the next.
  std::filesystem::path write(const HydatFixture& fixture) {
    return fixture.write(folder_.path() / "Hydat.sqlite3");
  }
  // A path in the same folder under a name that write() does not use, so the file does not exist.
  std::filesystem::path missing() const { return folder_.path() / "absent.sqlite3"; }

  TempFolder folder_{"hydat-series"};
};

std::string message(const AppError& error) {
  return error.message();
}

// Points are ordered by day, not by table: the level of day 1 comes first although flows are read
// before levels. Day 3 has both values, each with its own symbol or none. The 99.0 belongs to
// another station and must not show up as a fourth point.
TEST_F(HydatSeries, DailyMergesBothVariablesOfADayIntoOnePoint) {
  const auto archive =
      write(HydatFixture()
                .daily("DLY_FLOWS", "05BB001", 2024, 1, {{2, 10.5}, {3, std::int64_t{11}, "B"}})
                .daily("DLY_LEVELS", "05BB001", 2024, 1, {{1, 1.25, "E"}, {3, 1.5}})
                .daily("DLY_FLOWS", "05AA001", 2024, 1, {{4, 99.0}}));
  const auto points =
      from_file<hydat_daily_values>(archive, "05BB001", period("2024-01-01", "2024-01-31"), kBoth);
  ASSERT_TRUE(points) << message(points.error());
  EXPECT_EQ(*points, (std::vector<HydroPoint>{
                         point("2024-01-01T00:00:00Z", kNone, {1.25, "E"}),
                         point("2024-01-02T00:00:00Z", {10.5}, kNone),
                         point("2024-01-03T00:00:00Z", {11.0, "B"}, {1.5}),
                     }));
}

// Rows hold a whole month, so a row that overlaps the span still has days to drop. Both ends are
// inclusive: 15 January and 10 February stay, while 14 January and 11 February go. The December
// row lies wholly before the span.
TEST_F(HydatSeries, DailyKeepsOnlyCalendarDaysInsideTheSpan) {
  const auto archive =
      write(HydatFixture()
                .daily("DLY_FLOWS", "05BB001", 2024, 1, {{14, 1.0}, {15, 2.0}, {31, 3.0}})
                .daily("DLY_FLOWS", "05BB001", 2024, 2, {{10, 4.0}, {11, 5.0}, {29, 6.0}})
                .daily("DLY_FLOWS", "05BB001", 2023, 12, {{31, 7.0}}));
  const auto points =
      from_file<hydat_daily_values>(archive, "05BB001", period("2024-01-15", "2024-02-10"), kBoth);
  ASSERT_TRUE(points) << message(points.error());
  std::vector<std::string> days;
  for (const auto& p : *points)
    days.push_back(p.timestamp);
  EXPECT_EQ(days, (std::vector<std::string>{"2024-01-15T00:00:00Z", "2024-01-31T00:00:00Z",
                                            "2024-02-10T00:00:00Z"}));
}

// The value 9.0 marks each day that must not come back: 29 February exists in 2024 but not in
// 2023, April has no day 31, and months 0 and 13 hold no days. The span covers all of these years,
// so it is the calendar that removes them. Such rows are skipped without failing the query. The
// 2024 row is written first, yet the points come out by date.
TEST_F(HydatSeries, DailySkipsDaysTheCalendarDoesNotHave) {
  const auto archive =
      write(HydatFixture()
                .daily("DLY_FLOWS", "05BB001", 2024, 2, {{28, 1.0}, {29, 2.0}, {30, 9.0}})
                .daily("DLY_FLOWS", "05BB001", 2023, 2, {{28, 3.0}, {29, 9.0}, {31, 9.0}})
                .daily("DLY_FLOWS", "05BB001", 2023, 4, {{30, 4.0}, {31, 9.0}})
                .daily("DLY_FLOWS", "05BB001", 2023, 13, {{1, 9.0}})
                .daily("DLY_FLOWS", "05BB001", 2023, 0, {{1, 9.0}}));
  const auto points =
      from_file<hydat_daily_values>(archive, "05BB001", period("2022-01-01", "2024-12-31"), kBoth);
  ASSERT_TRUE(points) << message(points.error());
  EXPECT_EQ(*points, (std::vector<HydroPoint>{
                         point("2023-02-28T00:00:00Z", {3.0}, kNone),
                         point("2023-04-30T00:00:00Z", {4.0}, kNone),
                         point("2024-02-28T00:00:00Z", {1.0}, kNone),
                         point("2024-02-29T00:00:00Z", {2.0}, kNone),
                     }));
}

// Numbers may be stored as integer, real or text. Text is trimmed and then parsed as a whole, so
// "12,5" gives no value instead of 12. Infinity is kept here, whereas the monthly means leave it
// out.
TEST_F(HydatSeries, DailyReadsValuesByTheirStorageClass) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    test_support::SqlValue stored;
    // Empty when the stored value must yield no point at all.
    std::optional<double> read;
  } cases[] = {
      {std::int64_t{12}, 12.0},
      {12.25, 12.25},
      {std::string(" 12.5 "), 12.5},
      {std::string("\u00A012.5\u2003"), 12.5},  // Unicode white space is trimmed too
      {std::string("-3e2"), -300.0},
      {std::string("Infinity"), inf},
      {std::string("abc"), std::nullopt},
      {std::string(""), std::nullopt},
      {std::string("12,5"), std::nullopt},
      {nullptr, std::nullopt},
  };
  for (const auto& c : cases) {
    // The cases have no names, so the distance from the start of the array gives the index shown
    // on a failure.
    SCOPED_TRACE(testing::Message() << "case " << (&c - cases));
    const auto archive =
        write(HydatFixture().daily("DLY_LEVELS", "05BB001", 2024, 3, {{5, c.stored, "A"}}));
    const auto points = from_file<hydat_daily_values>(archive, "05BB001",
                                                      period("2024-03-01", "2024-03-31"), kLevel);
    ASSERT_TRUE(points) << message(points.error());
    if (!c.read) {
      // No value: the day is left out, its symbol with it.
      EXPECT_TRUE(points->empty());
      continue;
    }
    ASSERT_EQ(points->size(), 1u);
    EXPECT_EQ(points->front().level, c.read);
    EXPECT_EQ(points->front().level_symbol, "A");
    EXPECT_FALSE(points->front().discharge);
  }
}

// Two rows for one month are merged day by day, and a day's value and symbol travel together. Day
// 1 goes from 1.0 with "B" to 10.0 with no symbol. On day 2 the later row holds NULL, so 2.0 stays
// with its "E" and the later "A" is ignored.
TEST_F(HydatSeries, DailyLaterRowReplacesOnlyTheDaysItHolds) {
  const auto archive =
      write(HydatFixture()
                .daily("DLY_FLOWS", "05BB001", 2024, 5, {{1, 1.0, "B"}, {2, 2.0, "E"}})
                .daily("DLY_FLOWS", "05BB001", 2024, 5, {{1, 10.0}, {2, nullptr, "A"}}));
  const auto points =
      from_file<hydat_daily_values>(archive, "05BB001", period("2024-05-01", "2024-05-31"), kBoth);
  ASSERT_TRUE(points) << message(points.error());
  EXPECT_EQ(*points, (std::vector<HydroPoint>{
                         point("2024-05-01T00:00:00Z", {10.0}, kNone),
                         point("2024-05-02T00:00:00Z", {2.0, "E"}, kNone),
                     }));
}

// The station number is given with a leading space and a trailing tab and must still match. Asking
// for discharge twice gives one point, and the level stored for the same day stays out because it
// was not asked. The span of a single day also shows that start and end may be equal.
TEST_F(HydatSeries, DailyBindsTheStationTrimmedAndReadsEachVariableOnce) {
  const auto archive = write(HydatFixture()
                                 .daily("DLY_FLOWS", "05BB001", 2024, 6, {{7, 3.0}})
                                 .daily("DLY_LEVELS", "05BB001", 2024, 6, {{7, 0.5}}));
  const V twice[] = {V::discharge, V::discharge};
  const auto points = from_file<hydat_daily_values>(archive, " 05BB001\t",
                                                    period("2024-06-07", "2024-06-07"), twice);
  ASSERT_TRUE(points) << message(points.error());
  EXPECT_EQ(*points, (std::vector<HydroPoint>{point("2024-06-07T00:00:00Z", {3.0}, kNone)}));
}

// An empty list of variables is a valid question with an empty answer. It does not hide a missing
// archive, since the file is opened before the query looks at the variables.
TEST_F(HydatSeries, DailyWithoutVariablesStillOpensTheArchive) {
  const auto archive = write(HydatFixture().daily("DLY_FLOWS", "05BB001", 2024, 6, {{7, 3.0}}));
  const auto none =
      from_file<hydat_daily_values>(archive, "05BB001", period("2024-01-01", "2024-12-31"), {});
  ASSERT_TRUE(none) << message(none.error());
  EXPECT_TRUE(none->empty());

  const auto absent =
      from_file<hydat_daily_values>(missing(), "05BB001", period("2024-01-01", "2024-12-31"), {});
  ASSERT_FALSE(absent);
  EXPECT_TRUE(absent.error().is<DatabaseError>()) << message(absent.error());
}

// Year, month and symbol must have the expected storage class; a mismatch fails the whole query
// instead of dropping the row. Each case needs a row that is really read, or the query would
// succeed with no points.
TEST_F(HydatSeries, DailyWrongStorageFailsTheQuery) {
  const struct {
    const char* name;
    HydatFixture fixture;
    // Last day of a span that starts on 2024-01-01. Taken as year * 100 + month, the rows for
    // "year" and "month" come to about 202401.5, between January and February, so their spans must
    // reach into February. The row for "month out of range" comes to 202500 - 99 = 202401, which
    // is January 2024 itself.
    const char* end;
  } cases[] = {
      // A symbol is checked even on a day whose value is NULL.
      {"symbol", HydatFixture().daily("DLY_FLOWS", "X", 2024, 1, {{3, nullptr, 5.0}}),
       "2024-01-31"},
      // Both pass the month filter of the statement, so the row is read.
      {"year",
       HydatFixture().row(
           "DLY_FLOWS",
           {{"STATION_NUMBER", std::string("X")}, {"YEAR", 2024.005}, {"MONTH", std::int64_t{1}}}),
       "2024-02-29"},
      {"month",
       HydatFixture().row(
           "DLY_FLOWS",
           {{"STATION_NUMBER", std::string("X")}, {"YEAR", std::int64_t{2024}}, {"MONTH", 1.5}}),
       "2024-02-29"},
      {"month out of range",
       HydatFixture().row("DLY_FLOWS", {{"STATION_NUMBER", std::string("X")},
                                        {"YEAR", std::int64_t{2025}},
                                        {"MONTH", std::int64_t{-99}}}),
       "2024-01-31"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto archive = write(c.fixture);
    const auto points =
        from_file<hydat_daily_values>(archive, "X", period("2024-01-01", c.end), kDischarge);
    ASSERT_FALSE(points);
    EXPECT_TRUE(points.error().is<DatabaseError>()) << message(points.error());
  }
  // Outside the span the bad symbol is never read.
  const auto archive = write(HydatFixture().daily("DLY_FLOWS", "X", 2024, 1, {{3, nullptr, 5.0}}));
  // The January row still overlaps this span, so the row filter alone does not explain the
  // success: day 3 is passed over because the span starts on day 4.
  EXPECT_TRUE(
      from_file<hydat_daily_values>(archive, "X", period("2024-01-04", "2024-01-31"), kDischarge));
}

// A table is needed only when its variable is asked: levels can be read without the flows table,
// but asking for both fails. The message must name the absent table.
TEST_F(HydatSeries, DailyMissingTableIsADatabaseError) {
  const auto archive = write(HydatFixture().without("DLY_FLOWS"));
  const auto levels =
      from_file<hydat_daily_values>(archive, "X", period("2024-01-01", "2024-01-31"), kLevel);
  EXPECT_TRUE(levels) << message(levels.error());
  const auto flows =
      from_file<hydat_daily_values>(archive, "X", period("2024-01-01", "2024-01-31"), kBoth);
  ASSERT_FALSE(flows);
  EXPECT_TRUE(flows.error().is<DatabaseError>());
  EXPECT_NE(message(flows.error()).find("DLY_FLOWS"), std::string::npos) << message(flows.error());
}

// A long span gives, in order, the points of its years read one at a time: days on both sides
// of the year ends and of the span's own ends, a month given twice, one variable alone.
TEST_F(HydatSeries, DailySpanIsItsYearsOneAfterAnother) {
  // Kept as a named object because more rows are added below and the fixture is written a second
  // time.
  HydatFixture fixture;
  for (int year = 1990; year <= 2029; ++year) {
    // Values that contain the year make a point that lands in the wrong year visible in the
    // comparison.
    fixture.daily("DLY_FLOWS", "X", year, 1, {{1, year + 0.25, "B"}, {15, 2.0}});
    fixture.daily("DLY_FLOWS", "X", year, 12, {{30, 3.0}, {31, year + 0.5}});
    fixture.daily("DLY_LEVELS", "X", year, 12, {{31, 0.75, "E"}});
    // Odd years have no January levels, so the two tables do not cover the same months.
    if (year % 2 == 0) fixture.daily("DLY_LEVELS", "X", year, 1, {{1, 1.5}, {2, 1.0}});
  }
  // Only day 31 is replaced, 1999.5 becoming 99.0 with "A"; day 30 keeps its 3.0 from the first
  // December row.
  fixture.daily("DLY_FLOWS", "X", 1999, 12, {{31, 99.0, "A"}});  // the later row's day stays
  fixture.daily("DLY_LEVELS", "X", 2000, 2, {{29, 4.0}});
  const auto archive = write(fixture);
  // The whole range, then a span cut inside its first and last years, then one whose first and
  // last years contribute a single day each.
  const DatePeriod spans[] = {period("1990-01-01", "2029-12-31"),
                              period("1990-03-15", "2029-10-02"),
                              period("1999-12-31", "2020-01-01")};
  const Variables asked[] = {kBoth, kLevel, kDischarge};
  for (const DatePeriod& span : spans) {
    for (const Variables variables : asked) {
      const auto whole = from_file<hydat_daily_values>(archive, "X", span, variables);
      ASSERT_TRUE(whole) << message(whole.error());
      // Guards against two empty results comparing equal. The smallest combination is levels over
      // the last span: 1 day in 1999, 20 December days and 20 January days from 2000 to 2019, the
      // leap day of 2000, and 1 January 2020, which makes 43.
      ASSERT_GT(whole->size(), 40u);
      std::vector<HydroPoint> years;
      for (int year = span.start.year; year <= span.end.year; ++year) {
        // The first and last pieces keep the span's own ends and the years between run from 1
        // January to 31 December, so the pieces neither overlap nor leave a gap.
        const DatePeriod one{year == span.start.year ? span.start : text::Date{year, 1, 1},
                             year == span.end.year ? span.end : text::Date{year, 12, 31}};
        const auto points = from_file<hydat_daily_values>(archive, "X", one, variables);
        ASSERT_TRUE(points) << message(points.error());
        years.insert(years.end(), points->begin(), points->end());
      }
      EXPECT_EQ(*whole, years);
    }
  }

  // Each table is read in the order asked: a fault in the flows meets the query first, wherever
  // in the span the levels' own fault lies.
  fixture.daily("DLY_FLOWS", "X", 2025, 6, {{3, nullptr, 5.0}});
  // This row lies 34 years before the bad flow row, so reading both tables together in date order
  // would report the level symbol first.
  fixture.daily("DLY_LEVELS", "X", 1991, 6, {{3, nullptr, std::int64_t{7}}});
  const auto faulty = write(fixture);
  const auto flows_first = from_file<hydat_daily_values>(faulty, "X", spans[0], kBoth);
  // Asking for levels alone shows that the level row does fail a query, which the first result
  // cannot show because it stops at the flows.
  const auto levels_alone = from_file<hydat_daily_values>(faulty, "X", spans[0], kLevel);
  ASSERT_FALSE(flows_first);
  ASSERT_FALSE(levels_alone);
  EXPECT_NE(message(flows_first.error()).find("FLOW_SYMBOL"), std::string::npos)
      << message(flows_first.error());
  EXPECT_NE(message(levels_alone.error()).find("LEVEL_SYMBOL"), std::string::npos)
      << message(levels_alone.error());
}

// Two tables of months, one given by one table alone, then one irregular row added to the
// levels only: the flows keep every day, and the levels follow their own rules.
TEST_F(HydatSeries, DailyIrregularRowsOfOneTableLeaveTheOtherWhole) {
  // A function, so that each case starts from fresh rows; daily() adds to the fixture it is called
  // on.
  const auto base = [] {
    return HydatFixture()
        .daily("DLY_FLOWS", "X", 2024, 1, {{1, 1.0, "B"}, {2, 2.0}})
        .daily("DLY_LEVELS", "X", 2024, 1, {{2, 0.5}})
        .daily("DLY_FLOWS", "X", 2024, 2, {{1, 3.0}})
        .daily("DLY_LEVELS", "X", 2024, 3, {{1, 0.75, "E"}});
  };
  // The cases differ only in the level of 1 March. The other three points must come out the same
  // whatever is added to the levels table.
  const auto points_with = [](Reading march_level) {
    return std::vector<HydroPoint>{
        point("2024-01-01T00:00:00Z", {1.0, "B"}, kNone),
        point("2024-01-02T00:00:00Z", {2.0}, {0.5}),
        point("2024-02-01T00:00:00Z", {3.0}, kNone),
        point("2024-03-01T00:00:00Z", kNone, march_level),
    };
  };
  // The second March row replaces 0.75 with 0.8 and takes the "E" away with it. Month 13 of 2023
  // falls between the span's first and last months when months are counted as numbers, but it adds
  // no point. A symbol of the wrong storage class in April fails everything, the flows included.
  const struct {
    const char* name;
    HydatFixture fixture;
    std::optional<std::vector<HydroPoint>> points;  // none: the query fails
  } cases[] = {
      {"regular", base(), points_with({0.75, "E"})},
      {"month twice", base().daily("DLY_LEVELS", "X", 2024, 3, {{1, 0.8}}), points_with({0.8})},
      {"month 13", base().daily("DLY_LEVELS", "X", 2023, 13, {{1, 9.0}}), points_with({0.75, "E"})},
      {"bad symbol", base().daily("DLY_LEVELS", "X", 2024, 4, {{2, nullptr, std::int64_t{7}}}),
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto archive = write(c.fixture);
    const auto points =
        from_file<hydat_daily_values>(archive, "X", period("2023-06-01", "2024-12-31"), kBoth);
    if (!c.points) {
      ASSERT_FALSE(points);
      EXPECT_NE(message(points.error()).find("LEVEL_SYMBOL"), std::string::npos)
          << message(points.error());
      continue;
    }
    ASSERT_TRUE(points) << message(points.error());
    EXPECT_EQ(*points, *c.points);
  }
}

// The span is widened to whole months, so 1 January and 31 March count although they lie outside
// it. January flows give (1 + 2) / 2 = 1.5. March flows leave out the infinity and give 4.0.
// February has only an infinity and a NaN, so it yields no point, and April is beyond the last
// month.
TEST_F(HydatSeries, MonthlyMeansAverageWholeMonthsOfFiniteValues) {
  const auto archive =
      write(HydatFixture()
                .daily("DLY_FLOWS", "05BB001", 2024, 1, {{1, 1.0}, {31, 2.0}})
                .daily("DLY_FLOWS", "05BB001", 2024, 2, {{1, std::string("inf")}})
                .daily("DLY_LEVELS", "05BB001", 2024, 2, {{2, std::string("NaN")}})
                .daily("DLY_FLOWS", "05BB001", 2024, 3, {{31, 4.0}, {30, std::string("inf")}})
                .daily("DLY_LEVELS", "05BB001", 2024, 3, {{1, 0.5}, {2, 1.0}, {3, 2.0}})
                .daily("DLY_FLOWS", "05BB001", 2024, 4, {{1, 9.0}}));
  const auto points =
      from_file<hydat_monthly_means>(archive, "05BB001", period("2024-01-15", "2024-03-10"), kBoth);
  ASSERT_TRUE(points) << message(points.error());
  const std::string source = "WSC HYDAT monthly mean";
  // Doubles are compared exactly. The sum 0.5 + 1.0 + 2.0 is exactly 3.5 in binary, so dividing it
  // by the count gives the same double as the expected expression.
  EXPECT_EQ(*points, (std::vector<HydroPoint>{
                         point("2024-01-01T00:00:00Z", {1.5}, kNone, source),
                         point("2024-03-01T00:00:00Z", {4.0}, {3.5 / 3}, source),
                     }));
}

// A span ending in this December is refused as invalid input, whereas the month before it is
// accepted and succeeds even with no rows. Years of more than four digits carry a sign, as in ISO
// 8601.
TEST_F(HydatSeries, MonthlyMeansAtTheEndOfTheCalendar) {
  const auto archive = write(HydatFixture());
  const auto points =
      from_file<hydat_monthly_means>(archive, "X", period("+262142-12-01", "+262142-12-15"), kBoth);
  ASSERT_FALSE(points);
  EXPECT_EQ(message(points.error()), "invalid input: end date is not a calendar month");
  EXPECT_TRUE(from_file<hydat_monthly_means>(archive, "X", period("+262142-11-01", "+262142-11-15"),
                                             kBoth));
}

// Adds one peak row for a fixed station. Most columns take an SqlValue so that a test can store
// NULL or the wrong type in them. TIME_ZONE is not set, so the times come back unshifted.
HydatFixture& peak(HydatFixture& f, test_support::SqlValue year, test_support::SqlValue month,
                   test_support::SqlValue day, test_support::SqlValue hour,
                   test_support::SqlValue minute, const char* type, const char* code,
                   test_support::SqlValue value, test_support::SqlValue symbol = nullptr) {
  return f.row("ANNUAL_INSTANT_PEAKS", {{"STATION_NUMBER", std::string("05BB001")},
                                        {"YEAR", year},
                                        {"MONTH", month},
                                        {"DAY", day},
                                        {"HOUR", hour},
                                        {"MINUTE", minute},
                                        {"DATA_TYPE", std::string(type)},
                                        {"PEAK_CODE", std::string(code)},
                                        {"PEAK", value},
                                        {"SYMBOL", symbol}});
}

// Rows are chosen by their year alone: the peak of May 1998 is returned although the span starts
// on 31 December. Code "H" in either case gives MAX and the other codes used here give MIN, with a
// symbol appended after a semicolon.
TEST_F(HydatSeries, AnnualPeaksClampTheirTimeAndTagTheirCode) {
  HydatFixture f;
  using I = std::int64_t;
  peak(f, I{1998}, I{5}, I{7}, I{14}, I{5}, "Q", "H", 350.0, std::string("B"));
  // Each part is clamped on its own: month 0 to 1, day 40 to 31, hour 24 to 23, minute -5 to 0,
  // giving 1999-01-31T23:00. The blank symbol adds nothing to the tag.
  peak(f, I{1999}, I{0}, I{40}, I{24}, I{-5}, "q", "h", I{12}, std::string("  "));
  // Day 30 is within 1 to 31 but February does not have it, so the date falls back to 1 January.
  // The missing hour and minute become midnight.
  peak(f, I{2000}, I{2}, I{30}, nullptr, nullptr, "H", "L", 2.5);
  // Without month and day the date is 1 January, while the stored time of 06:30 is kept. An empty
  // code counts as MIN.
  peak(f, I{2001}, nullptr, nullptr, I{6}, I{30}, "H", "", 1.5);
  // The code must be exactly one "H" to mean a maximum, so "HH" gives MIN.
  peak(f, I{2002}, I{3}, I{3}, I{3}, I{3}, "Q", "HH", 7.0);
  peak(f, I{2002}, I{3}, I{3}, I{3}, I{3}, "H", "H", 1.0);
  peak(f, I{2003}, I{1}, I{1}, I{0}, I{0}, "QR", "H", 9.0);  // not a kind
  // A peak without a value gives no point. Its year is inside the span, so the NULL is what leaves
  // it out.
  peak(f, I{2003}, I{1}, I{1}, I{0}, I{0}, "Q", "H", nullptr);
  const auto archive = write(f);
  const auto points =
      from_file<hydat_annual_peaks>(archive, "05BB001", period("1998-12-31", "2003-01-01"), kBoth);
  ASSERT_TRUE(points) << message(points.error());
  const std::string source = "WSC HYDAT annual peaks";
  EXPECT_EQ(*points, (std::vector<HydroPoint>{
                         point("1998-05-07T14:05:00Z", {350.0, "MAX;B"}, kNone, source),
                         point("1999-01-31T23:00:00Z", {12.0, "MAX"}, kNone, source),
                         point("2000-01-01T00:00:00Z", kNone, {2.5, "MIN"}, source),
                         point("2001-01-01T06:30:00Z", kNone, {1.5, "MIN"}, source),
                         point("2002-03-03T03:03:00Z", {7.0, "MIN"}, kNone, source),
                         point("2002-03-03T03:03:00Z", kNone, {1.0, "MAX"}, source),
                     }));

  // The span starts in June 2000, yet the peak dated 1 January 2000 is returned because the whole
  // year counts. With 2001 that makes two levels; the only discharge peaks belong to other years.
  const auto levels =
      from_file<hydat_annual_peaks>(archive, "05BB001", period("2000-06-01", "2001-02-01"), kLevel);
  ASSERT_TRUE(levels) << message(levels.error());
  EXPECT_EQ(levels->size(), 2u);
  const auto flows = from_file<hydat_annual_peaks>(archive, "05BB001",
                                                   period("2000-06-01", "2001-02-01"), kDischarge);
  ASSERT_TRUE(flows) << message(flows.error());
  EXPECT_TRUE(flows->empty());
}

// Peak times are stored in the zone the row names; the timestamp is the UTC instant.
TEST_F(HydatSeries, AnnualPeaksStandInUtcWithTheirLocalTimeBeside) {
  struct Case {
    const char* station;
    std::int64_t month, day, hour, minute;
    test_support::SqlValue zone;
    const char* utc;
    // Empty when the zone is not recognised, in which case the stored time is taken as UTC.
    std::optional<std::string> local;
  };
  // Offsets are standard time all year: a July peak in PST moves by 8 hours, from 15:20 to 23:20.
  // Zone names are trimmed and matched in any case. NST has a half hour, so 01:00 becomes 04:30.
  // The CST peak passes into 2021 in UTC but still answers a query for 2020, as the stored year
  // selects it. A row marked UTC gets a local time with +00:00, unlike an unknown zone.
  const Case cases[] = {
      {"08MF005", 7, 6, 15, 20, std::string("PST"), "2020-07-06T23:20:00Z",
       "2020-07-06T15:20:00-08:00"},
      {"05BB001", 5, 1, 20, 0, std::string("MST"), "2020-05-02T03:00:00Z",
       "2020-05-01T20:00:00-07:00"},
      {"05OJ010", 12, 31, 22, 15, std::string("cst "), "2021-01-01T04:15:00Z",
       "2020-12-31T22:15:00-06:00"},
      {"02HA003", 4, 2, 9, 45, std::string("EST"), "2020-04-02T14:45:00Z",
       "2020-04-02T09:45:00-05:00"},
      {"01AP004", 3, 15, 0, 30, std::string("AST"), "2020-03-15T04:30:00Z",
       "2020-03-15T00:30:00-04:00"},
      {"02ZK001", 6, 1, 1, 0, std::string("NST"), "2020-06-01T04:30:00Z",
       "2020-06-01T01:00:00-03:30"},
      {"09AB001", 2, 29, 18, 0, std::string("YST"), "2020-03-01T03:00:00Z",
       "2020-02-29T18:00:00-09:00"},
      {"10AA001", 8, 8, 8, 8, std::string("UTC"), "2020-08-08T08:08:00Z",
       "2020-08-08T08:08:00+00:00"},
      {"07AA001", 8, 8, 8, 8, std::string("XYZ"), "2020-08-08T08:08:00Z", std::nullopt},
      {"07AA002", 8, 8, 8, 8, std::string(""), "2020-08-08T08:08:00Z", std::nullopt},
      {"07AA003", 8, 8, 8, 8, nullptr, "2020-08-08T08:08:00Z", std::nullopt},
  };
  HydatFixture f;
  // All rows share one archive and one year, and the station is different in each, so every query
  // below must find exactly one.
  for (const Case& c : cases) {
    f.row("ANNUAL_INSTANT_PEAKS", {{"STATION_NUMBER", std::string(c.station)},
                                   {"YEAR", std::int64_t{2020}},
                                   {"MONTH", c.month},
                                   {"DAY", c.day},
                                   {"HOUR", c.hour},
                                   {"MINUTE", c.minute},
                                   {"TIME_ZONE", c.zone},
                                   {"DATA_TYPE", std::string("Q")},
                                   {"PEAK_CODE", std::string("H")},
                                   {"PEAK", 1.0}});
  }
  const auto archive = write(f);
  for (const Case& c : cases) {
    const auto points = from_file<hydat_annual_peaks>(
        archive, c.station, period("2020-01-01", "2020-12-31"), kDischarge);
    ASSERT_TRUE(points) << message(points.error());
    ASSERT_EQ(points->size(), 1u) << c.station;
    EXPECT_EQ(points->front().timestamp, c.utc) << c.station;
    EXPECT_EQ(points->front().local_timestamp, c.local) << c.station;
  }
}

// The kind "QR" would make this row skipped, but text in the month column still fails the query:
// storage is checked before the row is judged.
TEST_F(HydatSeries, AnnualPeaksWrongStorageFailsEvenOnASkippedRow) {
  HydatFixture f;
  peak(f, std::int64_t{2000}, std::string("May"), nullptr, nullptr, nullptr, "QR", "H", 1.0);
  const auto points =
      from_file<hydat_annual_peaks>(write(f), "05BB001", period("2000-01-01", "2000-12-31"), kBoth);
  ASSERT_FALSE(points);
  EXPECT_TRUE(points.error().is<DatabaseError>());
}

// Each row can give up to three points, with the mean dated 1 July. A minimum on 30 February falls
// back to 1 January, while month 14 is clamped to 12 and a missing day becomes 1, giving
// 2021-12-01. The 2021 row has no mean or minimum and gives one point. The span selects whole
// years, so the maximum of May 2020 stays and 2019 is left out.
TEST_F(HydatSeries, AnnualStatisticsGiveMeanMaximumAndMinimum) {
  using I = std::int64_t;
  const auto archive =
      write(HydatFixture()
                .row("ANNUAL_STATISTICS", {{"STATION_NUMBER", std::string("05BB001")},
                                           {"YEAR", I{2020}},
                                           {"DATA_TYPE", std::string("Q")},
                                           {"MEAN", 12.5},
                                           {"MAX", I{40}},
                                           {"MAX_MONTH", I{5}},
                                           {"MAX_DAY", I{17}},
                                           {"MAX_SYMBOL", std::string("B")},
                                           {"MIN", 1.5},
                                           {"MIN_MONTH", I{2}},
                                           {"MIN_DAY", I{30}},
                                           {"MIN_SYMBOL", std::string(" ")}})
                .row("ANNUAL_STATISTICS", {{"STATION_NUMBER", std::string("05BB001")},
                                           {"YEAR", I{2021}},
                                           {"DATA_TYPE", std::string("h")},
                                           {"MAX", 3.0},
                                           {"MAX_MONTH", I{14}},
                                           {"MAX_DAY", nullptr}})
                .row("ANNUAL_STATISTICS", {{"STATION_NUMBER", std::string("05BB001")},
                                           {"YEAR", I{2019}},
                                           {"DATA_TYPE", std::string("Q")},
                                           {"MEAN", 1.0}}));
  const auto points = from_file<hydat_annual_statistics>(archive, "05BB001",
                                                         period("2020-06-01", "2021-02-01"), kBoth);
  ASSERT_TRUE(points) << message(points.error());
  const std::string source = "WSC HYDAT annual statistics";
  // Within a year the order is mean, maximum, minimum, not time: July stands before May and
  // January.
  EXPECT_EQ(*points, (std::vector<HydroPoint>{
                         point("2020-07-01T00:00:00Z", {12.5, "MEAN"}, kNone, source),
                         point("2020-05-17T00:00:00Z", {40.0, "MAX;B"}, kNone, source),
                         point("2020-01-01T00:00:00Z", {1.5, "MIN"}, kNone, source),
                         point("2021-12-01T00:00:00Z", kNone, {3.0, "MAX"}, source),
                     }));
}

// Both tables are removed, so each message has to name the table its own query needs. The full
// text is compared, and the error arises even though no rows exist for the station.
TEST_F(HydatSeries, AnnualTablesMustExist) {
  const auto archive =
      write(HydatFixture().without("ANNUAL_INSTANT_PEAKS").without("ANNUAL_STATISTICS"));
  const auto peaks =
      from_file<hydat_annual_peaks>(archive, "X", period("2020-01-01", "2020-12-31"), kBoth);
  ASSERT_FALSE(peaks);
  EXPECT_EQ(message(peaks.error()),
            "data source returned an unexpected response: HYDAT table ANNUAL_INSTANT_PEAKS is "
            "missing from the installed archive");
  const auto statistics =
      from_file<hydat_annual_statistics>(archive, "X", period("2020-01-01", "2020-12-31"), kBoth);
  ASSERT_FALSE(statistics);
  EXPECT_EQ(message(statistics.error()),
            "data source returned an unexpected response: HYDAT table ANNUAL_STATISTICS is "
            "missing from the installed archive");
}

}  // namespace
}  // namespace veltrane::hydat
