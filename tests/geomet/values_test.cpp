/*
 * Checks the helpers that clean and derive station and climate values: trimmed texts, flags,
 * identifiers, local dates and timestamps, and the candidates for a SWOB link. Most tests are
 * tables of input and expected output run through one loop. The helpers that return an optional
 * answer nullopt for unusable input just as for absent input. No state is shared between the
 * tests, so their order does not matter.
 */
#include "geomet/values.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace veltrane::geomet {
namespace {

using Text = std::optional<std::string>;

TEST(GeometValues, TrimToOptionDropsBlankTexts) {
  const std::pair<Text, Text> cases[] = {
      {std::nullopt, std::nullopt}, {" \t ", std::nullopt}, {"", std::nullopt}, {" a b ", "a b"},
      {"\u00a0M\u2003", "M"},  // no-break and em spaces are white space too
  };
  for (const auto& [input, expected] : cases)
    EXPECT_EQ(trim_to_option(input), expected);
}

// The text is trimmed and then compared with fixed spellings, not folded: "TRUE" and "true" count
// but "True" does not. An unknown spelling gives nullopt, which a caller can tell from false.
TEST(GeometValues, ParseFlagTextKnowsTheServiceSpellingsOnly) {
  const std::pair<Text, std::optional<bool>> cases[] = {
      {" Y ", true},         {"TRUE", true},
      {"true", true},        {"1", true},
      {"y", true},           {"N", false},
      {"n", false},          {"0", false},
      {"FALSE", false},      {"True", std::nullopt},
      {"yes", std::nullopt}, {"T", std::nullopt},
      {"", std::nullopt},    {std::nullopt, std::nullopt},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(parse_flag_text(input), expected) << input.value_or("(absent)");
  }
}

// Trims, drops leading zeros and upper-cases. An identifier made of zeros keeps them, since
// dropping them would leave nothing: " 000 " becomes "000". Upper-casing follows Unicode and can
// lengthen the text, as ß becoming SS shows.
TEST(GeometValues, NormalizeIdentifierDropsLeadingZerosAndUpperCases) {
  const std::pair<std::string, std::string> cases[] = {
      {" 0071234a ", "71234A"}, {"5102", "5102"}, {"00", "00"},     {" 0a0 ", "A0"},
      {"0\u00df", "SS"},        {"", ""},         {" 000 ", "000"},
  };
  for (const auto& [input, expected] : cases)
    EXPECT_EQ(normalize_identifier(input), expected);
}

TEST(GeometValues, ClimateDailyLocalDate) {
  struct Case {
    Text local_date;
    std::optional<std::int32_t> year;
    std::optional<std::uint32_t> month;
    std::optional<std::uint32_t> day;
    Text expected;
  };
  // A given text is cut to its first ten bytes, so the time after the date falls away. Without a
  // text the three fields must form a real calendar date: February 29 passes for 2024 and fails
  // for 2023. The year is padded to four digits.
  const Case cases[] = {
      {"2024-01-05 00:00:00", 1999, 1, 1, "2024-01-05"},
      {"2024-1-5", 2024, 1, 5, std::nullopt},  // the text alone decides when it is given
      {"2024-01-0\u00e9", std::nullopt, std::nullopt, std::nullopt, std::nullopt},  // cut in é
      {std::nullopt, 2024, 2, 29, "2024-02-29"},
      {std::nullopt, 2023, 2, 29, std::nullopt},
      {std::nullopt, 2024, 13, 1, std::nullopt},
      {std::nullopt, 987, 3, 4, "0987-03-04"},
      {std::nullopt, 2024, std::nullopt, 4, std::nullopt},
  };
  for (const Case& c : cases) {
    ClimateDailyProperties p;
    p.local_date = c.local_date;
    p.local_year = c.year;
    p.local_month = c.month;
    p.local_day = c.day;
    EXPECT_EQ(climate_daily_local_date(p), c.expected) << c.local_date.value_or("(fields)");
  }
}

TEST(GeometValues, ClimateHourlyLocalTimestamp) {
  struct Case {
    Text local_date;
    std::optional<std::int64_t> hour;
    bool fields;  // 2024-02-29 in the year, month and day fields
    Text expected;
  };
  // The hour is used where the text holds a date alone, and is held to 0 to 23: 30 becomes 23, -3
  // becomes 0, and an absent hour is 0. A time in the text wins over the hour field. Unlike the
  // daily date, a text that is too short falls back to the fields.
  const Case cases[] = {
      {"2024-01-05", 7, false, "2024-01-05T07:00:00"},
      {"2024-01-05", 30, false, "2024-01-05T23:00:00"},
      {"2024-01-05", -3, false, "2024-01-05T00:00:00"},
      {"2024-01-05", std::nullopt, false, "2024-01-05T00:00:00"},
      {" 2024-01-05 13:00:00 ", 2, false, "2024-01-05T13:00:00"},
      {"2024-01-05T13:00:00", 2, false, "2024-01-05T13:00:00"},
      {"2024-1-5", 6, true, "2024-02-29T06:00:00"},  // too short: the fields
      {"2024-1-5", 6, false, std::nullopt},
      // Byte 10 inside "é": the fields, as for a short text, never a split character.
      {"2024-01-0\u00e9", 6, true, "2024-02-29T06:00:00"},
      {"2024-01-0\u00e9", 6, false, std::nullopt},
      {std::nullopt, 8, true, "2024-02-29T08:00:00"},
  };
  for (const Case& c : cases) {
    ClimateHourlyProperties p;
    p.local_date = c.local_date;
    p.local_hour = c.hour;
    // Rows without the fields show that an unusable text then gives nullopt.
    if (c.fields) {
      p.local_year = 2024;
      p.local_month = 2;
      p.local_day = 29;
    }
    EXPECT_EQ(climate_hourly_local_timestamp(p), c.expected) << c.local_date.value_or("(none)");
  }
}

TEST(GeometValues, PushSwobCandidateSkipsBlankAndRepeatedValues) {
  // A repeat needs the same kind and the same value, so "yvr" enters once as tc and once as
  // climate. The first member of an entry follows from its kind; the caller does not pass it.
  std::vector<SwobCandidate> list;
  push_swob_candidate(list, SwobLinkKind::tc, "yvr");
  push_swob_candidate(list, SwobLinkKind::tc, "YVR");  // exact comparison: a new value
  push_swob_candidate(list, SwobLinkKind::tc, "yvr");
  push_swob_candidate(list, SwobLinkKind::climate, "yvr");
  push_swob_candidate(list, SwobLinkKind::wmo, " \t");
  const std::vector<SwobCandidate> expected = {{"tc_id-value", SwobLinkKind::tc, "yvr"},
                                               {"tc_id-value", SwobLinkKind::tc, "YVR"},
                                               {"clim_id-value", SwobLinkKind::climate, "yvr"}};
  EXPECT_EQ(list, expected);
}

TEST(GeometValues, SwobLinkCandidatesInTheOrderThePreviewTriesThem) {
  struct Case {
    ClimateStationRecord station;
    std::vector<SwobCandidate> expected;
  };
  const auto with = [](Text climate, Text wmo, Text tc, std::optional<SwobLink> link = {}) {
    ClimateStationRecord station;
    station.climate_identifier = climate;
    station.wmo_identifier = wmo;
    station.tc_identifier = tc;
    station.swob_link = link;
    return station;
  };
  // The order is climate, wmo, tc, with each identifier as given before its variant. Climate and
  // wmo identifiers add a form without leading zeros, if that differs. For tc, "yvr" adds "CYVR"
  // and "CYVR" adds "YVR", while "ABCDE" has no variant. A stored link equal to the climate
  // identifier adds no second entry.
  const Case cases[] = {
      {with("1234567", "12345", "yvr"),
       {{"clim_id-value", SwobLinkKind::climate, "1234567"},
        {"wmo_synop_id-value", SwobLinkKind::wmo, "12345"},
        {"tc_id-value", SwobLinkKind::tc, "yvr"},
        {"tc_id-value", SwobLinkKind::tc, "CYVR"}}},
      {with(std::nullopt, std::nullopt, "CYVR"),
       {{"tc_id-value", SwobLinkKind::tc, "CYVR"}, {"tc_id-value", SwobLinkKind::tc, "YVR"}}},
      {with("0071234", "071", std::nullopt),
       {{"clim_id-value", SwobLinkKind::climate, "0071234"},
        {"clim_id-value", SwobLinkKind::climate, "71234"},
        {"wmo_synop_id-value", SwobLinkKind::wmo, "071"},
        {"wmo_synop_id-value", SwobLinkKind::wmo, "71"}}},
      {with("1234567", std::nullopt, std::nullopt, SwobLink{SwobLinkKind::climate, "1234567"}),
       {{"clim_id-value", SwobLinkKind::climate, "1234567"}}},
      {with(std::nullopt, std::nullopt, "ABCDE"), {{"tc_id-value", SwobLinkKind::tc, "ABCDE"}}},
      {with(std::nullopt, std::nullopt, std::nullopt), {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(swob_link_candidates(c.station), c.expected);
}

TEST(GeometValues, IdentifierYearIsTheSecondPiece) {
  // The year is the text between the first dot and the next one or the end. It may carry a sign,
  // must be a number throughout and must fit 32 bits: 2147483648 is one too many, while
  // -2147483648 just fits. That lowest value is written as a subtraction because the literal
  // 2147483648 does not fit an int.
  const std::pair<Text, std::optional<std::int32_t>> cases[] = {
      {"05BB001.1975", 1975},
      {"05BB001.1975.1", 1975},
      {"05BB001.+1975", 1975},
      {"05BB001.-12", -12},
      {"05BB001.", std::nullopt},
      {"1975", std::nullopt},
      {"05BB001.19a5", std::nullopt},
      {"05BB001.+", std::nullopt},
      {"05BB001.2147483648", std::nullopt},
      {"05BB001.-2147483648", -2147483647 - 1},
      {std::nullopt, std::nullopt},
  };
  for (const auto& [input, expected] : cases) {
    EXPECT_EQ(identifier_year(input), expected) << input.value_or("(absent)");
  }
}

TEST(GeometValues, JoinCodeAndSymbol) {
  EXPECT_EQ(join_code_and_symbol("MAX", "B"), "MAX;B");
  // The symbol is tested for blankness but joined untrimmed, so its spaces stay.
  EXPECT_EQ(join_code_and_symbol("MAX", " B "), "MAX; B ");
  EXPECT_EQ(join_code_and_symbol("MIN", " "), "MIN");
  EXPECT_EQ(join_code_and_symbol("MIN", std::nullopt), "MIN");
}

TEST(GeometValues, NormalizeGeometTimestamp) {
  // A text without a time gets midnight in UTC, even the empty one, so the date itself is not
  // checked. An existing offset is kept as written, not converted. The hyphens of the date must
  // not pass for an offset: "1975-06-12T14:30" still gets its seconds and a Z.
  const std::pair<std::string, std::string> cases[] = {
      {"1975-06-12", "1975-06-12T00:00:00Z"},
      {"", "T00:00:00Z"},
      {"1975-06-12T14:30:00Z", "1975-06-12T14:30:00Z"},
      {"1975-06-12T14:30:00+00:00", "1975-06-12T14:30:00+00:00"},
      {"1975-06-12T14:30:00-06:00", "1975-06-12T14:30:00-06:00"},
      {"1975-06-12T14:30", "1975-06-12T14:30:00Z"},
      // Already to the second: only the zone is missing.
      {"1975-06-12T14:30:00", "1975-06-12T14:30:00Z"},
  };
  for (const auto& [input, expected] : cases)
    EXPECT_EQ(normalize_geomet_timestamp(input), expected);
}

}  // namespace
}  // namespace veltrane::geomet
