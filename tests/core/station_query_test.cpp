/*
 * Decodes JSON into the two station queries and checks the exact error sentences first, then the
 * values read. In both records a field may be absent or null, which leaves it without a value,
 * while the array form must still have its full length. Each test parses its own texts, so nothing
 * is shared.
 */
#include "core/station_query.hpp"

#include <gtest/gtest.h>

#include "platform/json/reader.hpp"

namespace veltrane {
namespace {

// A fixture that does not parse is marked as such, so it cannot match an expected decoding error
// by chance.
std::string outcome_of(const std::string& text) {
  auto value = json::parse(text);
  if (!value) return "bad fixture: " + value.error().text();
  auto query = json::record_from_value<StationQuery>(*value);
  return query ? "ok" : query.error().text();
}

// `limit` is an unsigned integer: -1 is out of range, `-0` counts as the integer zero, and `-0.0`
// or `5.0` is refused as floating point. Keys are visited in bytewise order, so `activeOnly` is
// reported before the equally wrong `search`. `Search` is an unknown key and is ignored.
TEST(StationQuery, DecodingErrorsUseTheReaderSentences) {
  struct Case {
    std::string text;
    std::string outcome;
  };
  const Case cases[] = {
      {"{}", "ok"},
      {R"({"activeOnly":null,"realTimeOnly":false})", "ok"},
      {R"({"limit":5.0})", "invalid type: floating point `5.0`, expected usize"},
      {R"({"limit":-1})", "invalid value: integer `-1`, expected usize"},
      {R"({"limit":-0})", "ok"},
      {R"({"limit":-0.0})", "invalid type: floating point `-0.0`, expected usize"},
      {R"({"limit":"5"})", "invalid type: string \"5\", expected usize"},
      {R"({"bbox":[-80,43,-79]})", "invalid length 3, expected an array of length 4"},
      {R"({"bbox":[-80,43,-79,44,1]})", "invalid length 5, expected fewer elements in array"},
      {R"({"bbox":["-80",43,-79,44]})", "invalid type: string \"-80\", expected f64"},
      {R"({"bbox":{}})", "invalid type: map, expected an array of length 4"},
      {R"({"provinces":["ON",5]})", "invalid type: integer `5`, expected a string"},
      {R"({"provinces":"ON"})", "invalid type: string \"ON\", expected a sequence"},
      {R"({"activeOnly":"yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"Search":5})", "ok"},
      {R"({"search":5,"activeOnly":"x"})", "invalid type: string \"x\", expected a boolean"},
      {R"(["x"])", "invalid length 1, expected struct StationQuery with 6 elements"},
      {R"([null,null,null,null,null,null,null])",
       "invalid length 7, expected fewer elements in array"},
      {"null", "invalid type: null, expected struct StationQuery"},
      {"\"q\"", "invalid type: string \"q\", expected struct StationQuery"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(outcome_of(c.text), c.outcome) << c.text;
}

// By position, "river" is the search, the third element `activeOnly` and the sixth `limit`. The
// nulls between them equal members that the object leaves out.
TEST(StationQuery, ObjectAndArrayFormsGiveTheSameRecord) {
  auto from_array =
      json::record_from_value<StationQuery>(*json::parse(R"(["river",null,true,null,null,100])"));
  ASSERT_TRUE(from_array);
  StationQuery expected;
  expected.search = "river";
  expected.active_only = true;
  expected.limit = 100;
  EXPECT_EQ(*from_array, expected);

  auto from_object = json::record_from_value<StationQuery>(
      *json::parse(R"({"limit":100,"activeOnly":true,"search":"river","other":[1,2]})"));
  ASSERT_TRUE(from_object);
  EXPECT_EQ(*from_object, expected);

  // Integers and fractions may be mixed in the box and all become doubles. A limit of 0 is kept as
  // a value, distinct from no limit given.
  auto boxed = json::record_from_value<StationQuery>(
      *json::parse(R"({"bbox":[-80,43.25,-79.0,44],"provinces":["ON","ON"],"limit":0})"));
  ASSERT_TRUE(boxed);
  EXPECT_EQ(boxed->bbox, (BoundingBox{-80.0, 43.25, -79.0, 44.0}));
  EXPECT_EQ(boxed->provinces, (std::vector<std::string>{"ON", "ON"}));
  EXPECT_EQ(boxed->limit, 0u);
  // The largest unsigned 64-bit number must arrive exactly; a detour through a double would round
  // it.
  EXPECT_EQ(json::record_from_value<StationQuery>(*json::parse(R"({"limit":18446744073709551615})"))
                ->limit,
            UINT64_MAX);
}

// Eight is the full length of the array form, so one null is too short although no field needs a
// value.
TEST(ClimateStationQuery, EightNullsEqualAnEmptyObject) {
  auto nulls = json::record_from_value<ClimateStationQuery>(
      *json::parse("[null,null,null,null,null,null,null,null]"));
  ASSERT_TRUE(nulls);
  EXPECT_EQ(*nulls, ClimateStationQuery{});
  auto short_array = json::record_from_value<ClimateStationQuery>(*json::parse("[null]"));
  EXPECT_EQ(short_array.error().text(),
            "invalid length 1, expected struct ClimateStationQuery with 8 elements");
  // False is a value of its own and must not be folded into "not given", which is what null means.
  auto flags = json::record_from_value<ClimateStationQuery>(
      *json::parse(R"({"hasDailyData":true,"hasHourlyData":false,"recentOnly":null})"));
  ASSERT_TRUE(flags);
  EXPECT_EQ(flags->has_daily_data, true);
  EXPECT_EQ(flags->has_hourly_data, false);
  EXPECT_EQ(flags->recent_only, std::nullopt);
}

}  // namespace
}  // namespace veltrane
