/*
 * Checks the Water Office CSV parsers and the date and merge helpers on texts and values held in
 * memory, without a server. Parser cases are tables: a body goes in, and the points that come out
 * are compared with points built by unit() and daily(). The helper tests loop over small tables of
 * their own or compare whole merged lists, so the order of the results is checked along with their
 * content.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "wateroffice/client.hpp"

namespace veltrane::wateroffice {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kHeader =
    " ID,Date,Parameter/Param\u00E8tre,Value/Valeur,Qualifier/Qualificatif,Symbol/Symbole,"
    "Approval/Approbation\r\n";

// Rows bring their own line ends, which lets a case mix CRLF and LF.
std::string body(std::string_view rows) {
  return std::string(kBom) + std::string(kHeader) + std::string(rows);
}

// Builds an expected unit-value point. A value or symbol that is left out stays unset, which
// differs from zero or an empty text.
HydroPoint unit(std::string timestamp, std::optional<double> level, std::optional<double> discharge,
                std::optional<std::string> level_symbol = {},
                std::optional<std::string> discharge_symbol = {}) {
  HydroPoint p;
  p.timestamp = std::move(timestamp);
  p.level = level;
  p.discharge = discharge;
  p.level_symbol = std::move(level_symbol);
  p.discharge_symbol = std::move(discharge_symbol);
  p.provisional = true;
  p.source = std::string(kUnitValueSource);
  return p;
}

// Reuses unit() and then changes the source. The date is not checked, so a case can pass a
// malformed key and get it back with the midnight time attached.
HydroPoint daily(std::string date, std::optional<double> level, std::optional<double> discharge,
                 std::optional<std::string> level_symbol = {},
                 std::optional<std::string> discharge_symbol = {}) {
  HydroPoint p = unit(std::move(date) + "T00:00:00Z", level, discharge, std::move(level_symbol),
                      std::move(discharge_symbol));
  p.source = std::string(kDailyMeanSource);
  return p;
}

// The name becomes part of the test name, so it must be unique within its suite and hold only
// letters, digits and underscores.
struct ParseCase {
  std::string name;
  std::string body;
  std::vector<HydroPoint> points;
};

// GoogleTest finds this by the type's namespace; without it a failing case would be shown as raw
// bytes.
void PrintTo(const ParseCase& c, std::ostream* out) {
  *out << c.name;
}

class UnitValueCsv : public testing::TestWithParam<ParseCase> {};

TEST_P(UnitValueCsv, ReadsTheRowsOfTheStation) {
  // The station is fixed, so rows that should count must carry 08MF005, in upper or lower case.
  const auto points = parse_water_office_unit_csv(GetParam().body, "08MF005");
  ASSERT_TRUE(points) << points.error().message();
  EXPECT_EQ(*points, GetParam().points);
}

// Points come out in time order: the 00:00 row stands last in the first body but leads the result.
// A row with a missing, unreadable or non-finite value leaves no trace, whereas code 5 with a
// readable value creates its instant with neither level nor discharge. A later row without a
// symbol clears the earlier one. Quoted "1,5" is one field and not a number, so its row is
// dropped; the comma in "x,y" does not shift the symbol that follows.
INSTANTIATE_TEST_SUITE_P(
    Bodies, UnitValueCsv,
    testing::Values(
        ParseCase{"LevelAndDischargeOfOneInstantMerge",
                  body("08MF005,2024-03-01T00:05:00-08:00,46,4.512,,,Provisional/Provisoire\r\n"
                       "08MF005,2024-03-01T00:05:00-08:00,47,1210,,B,Provisional/Provisoire\r\n"
                       "08MF005,2024-03-01T00:00:00-08:00,47,1205.5,,,Provisional/Provisoire\r\n"),
                  {unit("2024-03-01T00:00:00-08:00", std::nullopt, 1205.5),
                   unit("2024-03-01T00:05:00-08:00", 4.512, 1210.0, std::nullopt, "B")}},
        ParseCase{"HeaderOnly", body(""), {}}, ParseCase{"Empty", "", {}},
        ParseCase{"OtherStationsOnly", body("08MF003,2024-03-01T00:00:00Z,46,1.0\r\n"), {}},
        ParseCase{"StationCaseAndSpaces",
                  body("08mf005,2024-03-01T01:00:00Z,46,1.0\n"
                       " 08MF005 , 2024-03-01T02:00:00Z ,46, 2.0 ,, E \n"),
                  {unit("2024-03-01T01:00:00Z", 1.0, std::nullopt),
                   unit("2024-03-01T02:00:00Z", 2.0, std::nullopt, "E")}},
        ParseCase{"ShortAndBadRowsSkipped",
                  body("08MF005\n"
                       "08MF005,2024-03-01\n"
                       "08MF005,2024-03-01,46,1.0\n"            // a bare date has no "T"
                       "08MF005,2024-03-01T03:00:00Z,46\n"      // no value
                       "08MF005,2024-03-01T04:00:00Z,46,\n"     // empty value
                       "08MF005,2024-03-01T05:00:00Z,46,n/a\n"  // not a number
                       "08MF005,2024-03-01T06:00:00Z,46,inf,,B\n"
                       "08MF005,2024-03-01T07:00:00Z,46,NaN,,B\n"
                       "08MF005,2024-03-01T08:00:00Z,46,3.5,\n"  // five fields: no symbol
                       "08MF005,2024-03-01T09:00:00Z,47,7.25,,\n"),
                  {unit("2024-03-01T08:00:00Z", 3.5, std::nullopt),
                   unit("2024-03-01T09:00:00Z", std::nullopt, 7.25)}},
        ParseCase{"OtherCodeKeepsItsInstant",
                  body("08MF005,2024-03-01T10:00:00Z,5,12.0,,A\n"),
                  {unit("2024-03-01T10:00:00Z", std::nullopt, std::nullopt)}},
        ParseCase{"LaterRowReplacesValueAndSymbol",
                  body("08MF005,2024-03-01T11:00:00Z,46,1.0,,B\n"
                       "08MF005,2024-03-01T11:00:00Z,46,2.0\n"),
                  {unit("2024-03-01T11:00:00Z", 2.0, std::nullopt)}},
        ParseCase{"QuotedFields",
                  body("\"08MF005\",\"2024-03-01T12:00:00Z\",\"46\",\"1,5\",,\"B\"\n"
                       "\"08MF005\",\"2024-03-01T13:00:00Z\",\"46\",\"1.5\",\"x,y\",\"B\"\n"),
                  {unit("2024-03-01T13:00:00Z", 1.5, std::nullopt, "B")}}),
    [](const auto& info) { return info.param.name; });

// Kept apart from the unit-value fixture because GoogleTest runs each instantiation through every
// test of its fixture, and these bodies suit only the daily parser.
class DailyMeanCsv : public testing::TestWithParam<ParseCase> {};

TEST_P(DailyMeanCsv, ReadsTheDatesOfTheStation) {
  const auto points = parse_water_office_daily_csv(GetParam().body, "08MF005");
  ASSERT_TRUE(points) << points.error().message();
  EXPECT_EQ(*points, GetParam().points);
}

// The key is the first ten bytes of the date field, so "2024-03-10 00:00:00" becomes 2024-03-10.
// Nothing is trimmed: " 2024-03-12" is cut to " 2024-03-1", and sorts first because a space comes
// before a digit. A field of nine bytes is skipped, and so is one where the cut would split the
// two-byte character. Code 46 has a readable value, so its date stays with both values unset,
// while "abc" drops the row.
INSTANTIATE_TEST_SUITE_P(
    Bodies, DailyMeanCsv,
    testing::Values(ParseCase{"DatedAtMidnight",
                              body("08MF005,2024-03-11,6,980.5,,,Provisional/Provisoire\r\n"
                                   "08MF005,2024-03-11,3,4.01,,B,Provisional/Provisoire\r\n"
                                   "08MF005,2024-03-10 00:00:00,6,990\r\n"),
                              {daily("2024-03-10", std::nullopt, 990.0),
                               daily("2024-03-11", 4.01, 980.5, "B")}},
                    ParseCase{"DateFieldIsNotTrimmed",
                              body("08MF005, 2024-03-12,6,1.0\n"      // the key keeps the space
                                   "08MF005,2024-03-1,6,1.0\n"        // shorter than 10 bytes
                                   "08MF005,2024-03-1\u00E9,6,1.0\n"  // byte 10 inside a character
                                   "08MF005,2024-03-13,46,1.0\n"  // a unit-value code sets nothing
                                   "08MF005,2024-03-14,6,abc\n"),
                              {daily(" 2024-03-1", std::nullopt, 1.0),
                               daily("2024-03-13", std::nullopt, std::nullopt)}},
                    ParseCase{
                        "HeaderOnly", std::string(kBom) + " ID,Date,Parameter,Value\r\n", {}}),
    [](const auto& info) { return info.param.name; });

TEST(WaterOfficeCsv, UnterminatedQuoteIsACsvError) {
  // The quote opens in the date field and swallows the rest of the text. The message names the
  // line where the record starts, not the end of the text where the fault is noticed.
  const auto points =
      parse_water_office_unit_csv(body("08MF005,\"2024-03-01T00:00:00Z,46,1\n"), "08MF005");
  ASSERT_FALSE(points);
  EXPECT_TRUE(points.error().is<CsvError>());
  EXPECT_EQ(points.error().message(),
            "CSV operation failed: unterminated quoted field in the record starting on line 2");
}

// Windows follow one another without gap or overlap, and the last is cut at the end date.
TEST(SplitDateRange, WindowsOfSpanPlusOneDates) {
  using text::Date;
  const struct {
    Date start, end;
    // Days added to the first date of a window, so 30 gives 31 dates: from 2024-02-01 it reaches
    // 2024-03-02, across the leap day. A negative span acts as 0 and gives one date per window.
    // The largest value must not overflow when added to a date; it yields one window up to the
    // end. An end before the start gives no windows.
    std::int64_t span;
    std::vector<DateWindow> windows;
  } cases[] = {
      {{2024, 1, 1}, {2024, 1, 31}, 30, {{{2024, 1, 1}, {2024, 1, 31}}}},
      {{2024, 1, 1},
       {2024, 2, 1},
       30,
       {{{2024, 1, 1}, {2024, 1, 31}}, {{2024, 2, 1}, {2024, 2, 1}}}},
      {{2024, 1, 1},
       {2024, 3, 15},
       30,
       {{{2024, 1, 1}, {2024, 1, 31}},
        {{2024, 2, 1}, {2024, 3, 2}},
        {{2024, 3, 3}, {2024, 3, 15}}}},
      {{2024, 5, 5}, {2024, 5, 5}, 30, {{{2024, 5, 5}, {2024, 5, 5}}}},
      {{2024, 5, 6}, {2024, 5, 5}, 30, {}},
      {{2024, 5, 1},
       {2024, 5, 2},
       -4,
       {{{2024, 5, 1}, {2024, 5, 1}}, {{2024, 5, 2}, {2024, 5, 2}}}},
      {{2023, 12, 30},
       {2024, 1, 2},
       std::numeric_limits<std::int64_t>::max(),
       {{{2023, 12, 30}, {2024, 1, 2}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(text::format_date(c.start) + " " + text::format_date(c.end));
    // Whole lists are compared, so a surplus empty window would fail too.
    EXPECT_EQ(split_date_range(c.start, c.end, c.span), c.windows);
  }
}

// The whole text must be a date: "2024-03-10T00" begins with a valid one and still gives nothing.
// An absent date and an empty text also give nothing rather than an error.
TEST(NextDayText, TheFollowingCalendarDay) {
  const struct {
    std::optional<std::string_view> date;
    std::optional<std::string> next;
  } cases[] = {
      {"2024-03-10", "2024-03-11"}, {"2024-02-28", "2024-02-29"},    {"2023-02-28", "2023-03-01"},
      {"2024-12-31", "2025-01-01"}, {"2024-03-10T00", std::nullopt}, {"", std::nullopt},
      {std::nullopt, std::nullopt}, {"+262142-12-31", std::nullopt},
  };
  for (const auto& c : cases) {
    // The date may be absent, and reading it directly would then be undefined, so the trace needs
    // a substitute.
    SCOPED_TRACE(c.date.value_or("(none)"));
    EXPECT_EQ(next_day_text(c.date), c.next);
  }
}

TEST(MergeProvisionalDailyMeans, AddsOnlyTheDatesTheSeriesLacks) {
  HydroPoint archived;
  archived.timestamp = "2024-03-10T00:00:00Z";
  archived.discharge = 5.0;
  archived.source = "WSC HYDAT";
  HydroPoint early = archived;
  early.timestamp = "2024-03-01T00:00:00Z";
  // Out of order on purpose, with one date the archive has and one date given twice.
  const std::vector<HydroPoint> provisional = {
      daily("2024-03-12", std::nullopt, 7.0), daily("2024-03-10", std::nullopt, 6.0),
      daily("2024-03-11", std::nullopt, 6.5), daily("2024-03-11", std::nullopt, 6.6)};
  HydroPoint shortened = daily("2024-03-13", std::nullopt, 1.0);
  // Too short to hold a full date, so the point must be left out of the merge.
  shortened.timestamp = "2024-03";

  // A copy, because the second check below needs the list without the short point.
  auto with_short = provisional;
  with_short.push_back(shortened);
  const auto merged = merge_provisional_daily_means({archived, early}, with_short);
  // The archive is passed out of order as well and comes back sorted. Both points of 2024-03-11
  // are kept in their given order: a date counts as lacking by the archived series, not by what
  // the merge has already added.
  EXPECT_EQ(merged, (std::vector<HydroPoint>{early, archived, provisional[2], provisional[3],
                                             provisional[0]}));

  // With no archive every provisional point is kept, sorted by date, including the one of
  // 2024-03-10 that was dropped above.
  EXPECT_EQ(
      merge_provisional_daily_means({}, provisional),
      (std::vector<HydroPoint>{provisional[1], provisional[2], provisional[3], provisional[0]}));
}

}  // namespace
}  // namespace veltrane::wateroffice
