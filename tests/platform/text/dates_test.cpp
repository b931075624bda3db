/*
 * Pins down date parsing, formatting and calendar arithmetic. Two parameterised suites feed
 * parse_date with texts it accepts and texts it refuses, the latter with the expected message. The
 * remaining tests loop over local tables or a range of day numbers. Inverse functions check one
 * another: format_date output is parsed back, and civil_from_days is paired with days_from_civil.
 * Some traces are built with format_date, so a fault there also garbles the labels of other tests.
 */
#include "platform/text/dates.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace veltrane::text {

// GoogleTest finds this printer by argument-dependent lookup, so it stays outside the unnamed
// namespace below. It writes the raw fields without format_date, which keeps failure messages
// independent of the code under test.
void PrintTo(const Date& date, std::ostream* os) {
  *os << date.year << "/" << date.month << "/" << date.day;
}

namespace {

// The four messages are compared with parse_date's errors, so rewording one there means changing
// it here too.
constexpr const char* kInvalid = "input contains invalid characters";
constexpr const char* kTooShort = "premature end of input";
constexpr const char* kTooLong = "trailing input";
constexpr const char* kOutOfRange = "input is out of range";

struct AcceptedCase {
  const char* text;
  Date date;
};

class ParseDateAccepts : public testing::TestWithParam<AcceptedCase> {};

TEST_P(ParseDateAccepts, GivesTheDate) {
  const auto parsed = parse_date(GetParam().text);
  // Stops this case before the dereference below, which needs a value, and prints the parser's
  // message.
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(*parsed, GetParam().date);
}

// In "-0044-03-15" the first hyphen is the sign and the later two are separators, which gives year
// -44.
INSTANTIATE_TEST_SUITE_P(
    Dates, ParseDateAccepts,
    testing::Values(
        AcceptedCase{"2024-01-05", {2024, 1, 5}},
        // Month and day take one or two digits.
        AcceptedCase{"2024-1-5", {2024, 1, 5}}, AcceptedCase{"0001-01-01", {1, 1, 1}},
        AcceptedCase{"1-01-01", {1, 1, 1}},
        // A sign lifts the four-digit limit of the year.
        AcceptedCase{"+12345-06-07", {12345, 6, 7}}, AcceptedCase{"-0044-03-15", {-44, 3, 15}},
        AcceptedCase{"2024-02-29", {2024, 2, 29}}, AcceptedCase{"2000-02-29", {2000, 2, 29}},
        AcceptedCase{"2024-12-31", {2024, 12, 31}},
        // White space may precede each numeric field, never follow the day.
        AcceptedCase{" 2024-01-05", {2024, 1, 5}}, AcceptedCase{"2024- 1-\t5", {2024, 1, 5}}));

struct RejectedCase {
  const char* text;
  // Several inputs have more than one fault, so this also fixes which fault is reported first.
  const char* message;
};

class ParseDateRejects : public testing::TestWithParam<RejectedCase> {};

TEST_P(ParseDateRejects, WithTheMessage) {
  const auto parsed = parse_date(GetParam().text);
  ASSERT_FALSE(parsed);
  EXPECT_EQ(parsed.error(), GetParam().message);
}

// The message shows where reading stopped. "20245-01-01" yields year 2024 and then meets 5 instead
// of a hyphen, so it is invalid. "2024-001-05" takes 00 as the month and is out of range before
// the third digit matters. "2024-01-051" takes 05 as the day and leaves 1 as trailing input.
INSTANTIATE_TEST_SUITE_P(
    Dates, ParseDateRejects,
    testing::Values(
        RejectedCase{"", kTooShort}, RejectedCase{"2024", kTooShort},
        RejectedCase{"2024-01", kTooShort}, RejectedCase{"2024-01-", kTooShort},
        RejectedCase{"-", kTooShort}, RejectedCase{"2024/01/05", kInvalid},
        RejectedCase{"20x4-01-01", kInvalid}, RejectedCase{"x2024-01-01", kInvalid},
        RejectedCase{"2024-x1-01", kInvalid},
        // Full-width digits are not ASCII digits.
        RejectedCase{"\xEF\xBC\x92\xEF\xBC\x90\xEF\xBC\x92\xEF\xBC\x94-01-01", kInvalid},
        // Without a sign the year stops after four digits.
        RejectedCase{"20245-01-01", kInvalid}, RejectedCase{"2024-01-05T00", kTooLong},
        RejectedCase{"2024-01-01x", kTooLong}, RejectedCase{"2024-01-051", kTooLong},
        RejectedCase{"2024-01-05 ", kTooLong}, RejectedCase{"2024-13-01", kOutOfRange},
        RejectedCase{"2024-00-10", kOutOfRange}, RejectedCase{"2024-001-05", kOutOfRange},
        RejectedCase{"2024-01-00", kOutOfRange}, RejectedCase{"2024-01-32", kOutOfRange},
        RejectedCase{"2024-02-30", kOutOfRange}, RejectedCase{"2023-02-29", kOutOfRange},
        RejectedCase{"1900-02-29", kOutOfRange}, RejectedCase{"2024-04-31", kOutOfRange},
        // A month out of range is refused at once, a day that its month lacks only at the end.
        RejectedCase{"2024-13-01x", kOutOfRange}, RejectedCase{"2024-02-30x", kTooLong},
        RejectedCase{"+300000-01-01", kOutOfRange},
        RejectedCase{"+99999999999999999999-01-01", kOutOfRange}));

// Year 12345 needs its plus sign because parse_date stops an unsigned year after four digits.
// Shorter years are padded with zeros, and a minus sign comes before the padding, as in -0044.
TEST(FormatDate, WritesFourDigitYearsOrASign) {
  const struct {
    Date date;
    const char* text;
  } cases[] = {
      {{2024, 1, 5}, "2024-01-05"}, {{1, 1, 1}, "0001-01-01"},       {{9999, 12, 31}, "9999-12-31"},
      {{0, 3, 1}, "0000-03-01"},    {{12345, 6, 7}, "+12345-06-07"}, {{-44, 3, 15}, "-0044-03-15"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(format_date(c.date), c.text);
    const auto back = parse_date(c.text);
    // A failed ASSERT leaves the whole test, so the rows after it are not run.
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, c.date);
  }
}

// The Gregorian rule also runs backwards through year 0: 0 is divisible by 400 and is a leap year,
// while -100 is divisible by 100 but not by 400 and is not.
TEST(Calendar, LeapYearsAndMonthLengths) {
  const struct {
    int year;
    bool leap;
  } years[] = {{2024, true}, {2023, false}, {2000, true}, {1900, false},
               {0, true},    {-4, true},    {-100, false}};
  for (const auto& y : years) {
    SCOPED_TRACE(y.year);
    EXPECT_EQ(is_leap_year(y.year), y.leap);
    EXPECT_EQ(days_in_month(y.year, 2), y.leap ? 29u : 28u);
  }
  EXPECT_EQ(days_in_month(2024, 4), 30u);
  EXPECT_EQ(days_in_month(2024, 12), 31u);
  // A month outside 1 to 12 has zero days, so no day number can fit in it.
  EXPECT_EQ(days_in_month(2024, 0), 0u);
  EXPECT_EQ(days_in_month(2024, 13), 0u);
}

TEST(Calendar, MakeDateOnlyForCalendarDays) {
  const struct {
    // Wider than the fields of Date, as make_date takes its values unchecked; the casts below lose
    // nothing for the accepted rows, whose years run from -262143 to 262142.
    std::int64_t year, month, day;
    bool exists;
  } cases[] = {{2024, 2, 29, true},     {2023, 2, 29, false},  {2024, 4, 31, false},
               {2024, 13, 1, false},    {2024, 0, 1, false},   {2024, 1, 0, false},
               {262142, 12, 31, true},  {262143, 1, 1, false}, {-262143, 1, 1, true},
               {-262144, 12, 31, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
    const std::optional<Date> date = make_date(c.year, c.month, c.day);
    ASSERT_EQ(date.has_value(), c.exists);
    if (date) {
      // The parentheses around Date keep the preprocessor from splitting the macro argument at the
      // commas inside the braces.
      EXPECT_EQ(*date, (Date{static_cast<int>(c.year), static_cast<unsigned>(c.month),
                             static_cast<unsigned>(c.day)}));
    }
  }
}

TEST(Calendar, DaysFromCivilKnownDays) {
  const struct {
    Date date;
    // Days counted from 1970-01-01, negative before it. 2000-03-01 is 11017: 10957 days up to
    // 2000-01-01, then 31 for January and 29 for the leap February.
    std::int64_t days;
  } cases[] = {
      {{1970, 1, 1}, 0},       {{1969, 12, 31}, -1}, {{2000, 3, 1}, 11017},
      {{2024, 2, 29}, 19782},  {{0, 3, 1}, -719468}, {{1600, 1, 1}, -135140},
      {{2262, 4, 11}, 106751},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(format_date(c.date));
    EXPECT_EQ(days_from_civil(c.date), c.days);
    EXPECT_EQ(civil_from_days(c.days), c.date);
  }
}

TEST(Calendar, EveryDayFollowsTheOneBefore) {
  // Over eight 400-year cycles either side of the epoch, each day count maps to the calendar
  // successor of the previous one.
  Date expected = civil_from_days(-1'200'000);
  for (std::int64_t days = -1'200'000; days <= 1'200'000; ++days) {
    const Date date = civil_from_days(days);
    // ASSERT ends the walk at the first wrong day; with EXPECT, a single fault could print a
    // message for a great many of the 2,400,001 steps.
    ASSERT_EQ(date, expected) << days;
    ASSERT_EQ(days_from_civil(date), days);
    // The successor comes from days_in_month rather than from civil_from_days, so the two are
    // checked against each other. For 2023-02-28 the day is not below 28 and the month is below
    // 12, which gives 2023-03-01.
    expected = date.day < days_in_month(date.year, date.month)
                   ? Date{date.year, date.month, date.day + 1}
               : date.month < 12 ? Date{date.year, date.month + 1, 1}
                                 : Date{date.year + 1, 1, 1};
  }
}

// A negative count steps back. Adding 146097 days, which is 400 times 365 plus 97 leap days, moves
// 2000-02-29 exactly 400 years on to another leap day.
TEST(Calendar, AddDaysAcrossMonthAndYearEnds) {
  const struct {
    Date from;
    std::int64_t days;
    Date to;
  } cases[] = {
      {{2024, 1, 31}, 1, {2024, 2, 1}},       {{2024, 2, 28}, 1, {2024, 2, 29}},
      {{2023, 2, 28}, 1, {2023, 3, 1}},       {{2024, 12, 31}, 1, {2025, 1, 1}},
      {{2025, 1, 1}, -1, {2024, 12, 31}},     {{2024, 3, 1}, -1, {2024, 2, 29}},
      {{2024, 1, 1}, 366, {2025, 1, 1}},      {{2023, 1, 1}, 365, {2024, 1, 1}},
      {{2024, 5, 17}, 0, {2024, 5, 17}},      {{1970, 1, 1}, -719468, {0, 3, 1}},
      {{2000, 2, 29}, 146097, {2400, 2, 29}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(format_date(c.from) + " + " + std::to_string(c.days));
    EXPECT_EQ(add_days(c.from, c.days), c.to);
  }
}

// The larger unit decides first: 2023-12-31 sorts before 2024-01-01 although its month and day are
// greater.
TEST(Calendar, DatesOrderChronologically) {
  EXPECT_LT((Date{2023, 12, 31}), (Date{2024, 1, 1}));
  EXPECT_LT((Date{2024, 1, 31}), (Date{2024, 2, 1}));
  EXPECT_LT((Date{2024, 2, 1}), (Date{2024, 2, 2}));
  EXPECT_EQ((Date{2024, 2, 2}), (Date{2024, 2, 2}));
}

// Unlike parse_date, parse_year refuses leading white space and takes more than four digits
// without a sign. The limits are those of a 32-bit integer, so 2147483647 passes and 2147483648
// gives no value.
TEST(ParseYear, ReadsASignedWholeYear) {
  const struct {
    std::string text;
    std::optional<std::int32_t> year;
  } cases[] = {
      {"2024", 2024},
      {"+12", 12},
      {"-0044", -44},
      {"0", 0},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483648LL},
      {"2147483648", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {" 2024", std::nullopt},
      {"20a4", std::nullopt},
      {"+-1", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Compares the optionals themselves, so a refused text matches std::nullopt without being
    // dereferenced.
    EXPECT_EQ(parse_year(c.text), c.year);
  }
}

}  // namespace
}  // namespace veltrane::text
