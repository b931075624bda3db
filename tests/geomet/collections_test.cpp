// Decoding whole answers: the reading rules every entry shares, the two envelopes and the links.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "geomet/collections.hpp"

namespace veltrane::geomet {
namespace {

using json::Position;

// One expected outcome of a parse. The message is compared without its position, so a row can fix
// the wording alone; `{"ok"}` leaves the position empty through its default initializer.
struct Expected {
  std::string message;                 // "ok" for success
  std::optional<Position> position{};  // asserted when given
};

// A template so that the same check serves the result type of each collection parser. The body is
// streamed into every assertion, because the tables run in loops and a failure must show which row
// it came from.
template <class T>
void expect_outcome(const json::Result<T>& result, const Expected& expected,
                    const std::string& body) {
  // A parse that succeeds where an error was expected fails here, with "ok" set against the
  // expected message. The return keeps the lines below from asking a successful result for its
  // error.
  if (result) {
    EXPECT_EQ("ok", expected.message) << body;
    return;
  }
  EXPECT_EQ(result.error().message, expected.message) << body;
  // The text path always knows where it stopped.
  EXPECT_TRUE(result.error().position.has_value()) << body;
  // Rows without a position still have the presence of one checked above; this compares line and
  // column where the row fixes them.
  if (expected.position) {
    EXPECT_EQ(result.error().position, expected.position) << body;
  }
}

// The rules are checked through the strict daily-mean parser, then a few through the flexible one,
// to show that the same rules name another struct in their messages.
TEST(EntryPoints, ReadOneValueWithNothingButWhiteSpaceAfterIt) {
  struct Case {
    std::string body;
    Expected expected;
  };
  // Lines count from 1 and columns count the characters read on the line, so empty input stops at
  // column 0. `{"features":[]}` is 15 characters long, so a second value is refused at column 16.
  // A missing field is reported at the closing brace, a repeated one at the end of its second key:
  // `{"features":[],"features"` is 25 characters. An array stands for the struct's fields in
  // order, features first; `[[]]` is enough because the links may be absent, though the message
  // for `[]` speaks of two elements.
  const Case cases[] = {
      {R"({"type":"FeatureCollection","features":[]})", {"ok"}},
      {"{\"features\":[]}\n", {"ok"}},
      {" \t\r\n{\"features\":[]} \r\n", {"ok"}},
      {"", {"EOF while parsing a value", Position{1, 0}}},
      {"  \n ", {"EOF while parsing a value", Position{2, 1}}},
      {R"({"features":[]}{"features":[]})", {"trailing characters", Position{1, 16}}},
      {"{\"features\":[]}\n\n  x", {"trailing characters", Position{3, 3}}},
      {R"({"code":"NotFound","description":"Collection not found"})",
       {"missing field `features`", Position{1, 56}}},
      {"null", {"invalid type: null, expected struct FeatureCollection", Position{1, 4}}},
      {"[]", {"invalid length 0, expected struct FeatureCollection with 2 elements"}},
      {"[[]]", {"ok"}},
      {R"({"features":[],})", {"trailing comma", Position{1, 16}}},
      {R"({"features":[)", {"EOF while parsing a list", Position{1, 13}}},
      {R"({"features":[], "numberMatched" 3})", {"expected `:`", Position{1, 33}}},
      {R"({"features":null})", {"invalid type: null, expected a sequence"}},
      {R"({"features":[],"links":null})", {"invalid type: null, expected a sequence"}},
      {R"({"features":{}})", {"invalid type: map, expected a sequence"}},
      {R"({"features":[null]})", {"invalid type: null, expected struct Feature"}},
      {R"({"features":[],"features":[]})", {"duplicate field `features`", Position{1, 25}}},
      {R"({"links":[],"features":[],"links":[]})", {"duplicate field `links`"}},
  };
  for (const auto& c : cases)
    expect_outcome(parse_daily_mean_collection(c.body), c.expected, c.body);

  // The same kinds of mistake as above; the expected texts differ in the struct they name, so a
  // parser wired to the wrong envelope shows up here.
  const Case flexible[] = {
      {"[]", {"invalid length 0, expected struct FlexibleFeatureCollection with 2 elements"}},
      {"true", {"invalid type: boolean `true`, expected struct FlexibleFeatureCollection"}},
      {R"({"features":[null]})", {"invalid type: null, expected struct FlexibleFeature"}},
  };
  for (const auto& c : flexible)
    expect_outcome(parse_climate_daily_collection(c.body), c.expected, c.body);
}

TEST(EntryPoints, KeyOrderAndUnnamedKeysDoNotMatter) {
  // 200 levels are more than the nesting budget at the end of these tests allows for a value that
  // is read, so the second body passes only while values under unnamed keys are skipped without
  // being counted.
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  const std::string bodies[] = {
      R"({"links":[],"features":[{"properties":{"DATE":"2021-06-01"},"geometry":{"coordinates":[-75,45]}}]})",
      R"({"type":"FeatureCollection","numberMatched":1,"extra":)" + deep +
          R"(,"features":[{"geometry":{"coordinates":[-75,45],"type":"Point"},"id":"x",)"
          R"("properties":{"DATE":"2021-06-01","STATION_NUMBER":{"a":[1,{"b":null}]}}}]})",
      R"({"features":[{"type":"Feature","properties":{"D\u0041TE":"2021-06-01"},"geometry":[[-75,45]]}]})",
  };
  for (const auto& body : bodies) {
    auto page = parse_daily_mean_collection(body);
    // Fatal, since the lines below dereference the page; the same holds for the size check before
    // `features[0]`.
    ASSERT_TRUE(page) << page.error().text();
    ASSERT_EQ(page->features.size(), 1u);
    EXPECT_EQ(page->features[0].properties.date, "2021-06-01");
    // Integer coordinates read as floats.
    EXPECT_EQ(page->features[0].geometry.coordinates, (std::array<double, 2>{-75.0, 45.0}));
    // Holds for an empty list of links and for a body with no `links` key: both read as no links.
    EXPECT_TRUE(page->links.empty());
  }
}

// The outcome of one feature in each envelope: its coordinates, "none", or the error message.
std::string coordinates_text(const std::vector<double>& coordinates) {
  // An empty vector gives "[]", which the flexible outcomes need to be distinct from "none".
  std::string out = "[";
  for (std::size_t i = 0; i < coordinates.size(); ++i) {
    if (i) out += ",";
    char buffer[32];
    // `%g` drops trailing zeros and the decimal point, so -75.0 is written "-75" and -75.7 stays
    // "-75.7". The expected texts in the tables depend on this form.
    std::snprintf(buffer, sizeof buffer, "%g", coordinates[i]);
    out += buffer;
  }
  return out + "]";
}

// Wraps the feature in a minimal collection and sends it through a strict parser. An error comes
// back as its bare message, without the position, so the rows need not count the wrapper's
// columns.
std::string strict_outcome(const std::string& feature) {
  auto page = parse_daily_mean_collection(R"({"features":[)" + feature + "]}");
  if (!page) return page.error().message;
  // The strict geometry holds exactly two numbers, so both can be indexed without a check of the
  // size.
  const auto& point = page->features.at(0).geometry.coordinates;
  return coordinates_text({point[0], point[1]});
}

// The same wrapping for a flexible parser, so one feature text can be compared across both
// envelopes.
std::string flexible_outcome(const std::string& feature) {
  auto page = parse_climate_daily_collection(R"({"features":[)" + feature + "]}");
  if (!page) return page.error().message;
  const auto& geometry = page->features.at(0).geometry;
  // An absent geometry and a geometry without coordinates are different outcomes: the first gives
  // "none", the second "[]".
  return geometry ? coordinates_text(geometry->coordinates) : "none";
}

// Each geometry text goes through both envelopes, so a row shows at once where they agree and
// where they part.
TEST(Envelopes, StrictNeedsAPointAndFlexibleTakesWhatComes) {
  struct Case {
    std::string geometry;  // the feature's members after "properties"
    std::string strict;
    std::string flexible;
  };
  // The geometry's `type` does not decide anything: a "Polygon" with a flat pair reads like a
  // point, and a "GeometryCollection" fails or gives "[]" for its lack of coordinates. A third
  // number is "trailing characters" to the strict reader, which has its two and expects the list
  // to close. With `null` followed by a second geometry, the strict reader stops at the null,
  // while the flexible one accepts it and then refuses the repeated key; a null therefore counts
  // as the field having been given.
  const Case cases[] = {
      {R"(,"geometry":{"type":"Point","coordinates":[-75.7,45.4]})", "[-75.7,45.4]",
       "[-75.7,45.4]"},
      {"", "missing field `geometry`", "none"},
      {R"(,"geometry":null)", "invalid type: null, expected struct Geometry", "none"},
      {R"(,"geometry":{"type":"GeometryCollection","geometries":[]})",
       "missing field `coordinates`", "[]"},
      {R"(,"geometry":{"coordinates":null})", "invalid type: null, expected an array of length 2",
       "invalid type: null, expected a sequence"},
      {R"(,"geometry":{"coordinates":[]})", "invalid length 0, expected an array of length 2",
       "[]"},
      {R"(,"geometry":{"coordinates":[-75]})", "invalid length 1, expected an array of length 2",
       "[-75]"},
      {R"(,"geometry":{"coordinates":[-75.7,45.4,70.5]})", "trailing characters",
       "[-75.7,45.4,70.5]"},
      {R"(,"geometry":{"coordinates":[-75.7,45.4,]})", "trailing comma", "trailing comma"},
      {R"(,"geometry":{"type":"LineString","coordinates":[[-75,45],[-76,46]]})",
       "invalid type: sequence, expected f64", "invalid type: sequence, expected f64"},
      {R"(,"geometry":{"coordinates":["-75",45]})", "invalid type: string \"-75\", expected f64",
       "invalid type: string \"-75\", expected f64"},
      {R"(,"geometry":{"type":"Polygon","coordinates":[-75,45]})", "[-75,45]", "[-75,45]"},
      {R"(,"geometry":5)", "invalid type: integer `5`, expected struct Geometry",
       "invalid type: integer `5`, expected struct FlexibleGeometry"},
      {R"(,"geometry":nul)", "expected ident", "expected ident"},
      {R"(,"geometry":[])", "invalid length 0, expected struct Geometry with 1 element", "[]"},
      {R"(,"geometry":null,"geometry":{"coordinates":[1,2]})",
       "invalid type: null, expected struct Geometry", "duplicate field `geometry`"},
      {R"(,"geometry":{"coordinates":[1,2]},"geometry":{"coordinates":[1,2]})",
       "duplicate field `geometry`", "duplicate field `geometry`"},
      {R"(,"geometry":{"coordinates":[1,2],"coordinates":[1,2]})", "duplicate field `coordinates`",
       "duplicate field `coordinates`"},
  };
  for (const auto& c : cases) {
    // The row's text is appended after the properties, so it has to bring its own leading comma;
    // an empty text leaves the geometry out altogether.
    const std::string strict_feature =
        R"({"type":"Feature","properties":{"DATE":"2021-06-01"})" + c.geometry + "}";
    const std::string flexible_feature = R"({"type":"Feature","properties":{})" + c.geometry + "}";
    EXPECT_EQ(strict_outcome(strict_feature), c.strict) << c.geometry;
    EXPECT_EQ(flexible_outcome(flexible_feature), c.flexible) << c.geometry;
  }
}

// The flexible envelope relaxes the geometry, not the properties: without them, or with null in
// their place, the feature fails in both.
TEST(Envelopes, FeaturesNeedTheirPropertiesInBothEnvelopes) {
  struct Case {
    std::string feature;
    std::string strict;
    std::string flexible;
  };
  // Features given as arrays take the properties first and the geometry second. With the
  // properties alone, `[{"DATE":"d"}]` is one element short for the strict reader and a feature
  // without geometry for the flexible one. `{}` lacks both fields, and the strict message names
  // the properties, which are looked for first.
  const Case cases[] = {
      {R"({"geometry":{"coordinates":[1,2]}})", "missing field `properties`",
       "missing field `properties`"},
      {"{}", "missing field `properties`", "missing field `properties`"},
      {R"({"properties":null,"geometry":{"coordinates":[1,2]}})",
       "invalid type: null, expected struct DailyProperties",
       "invalid type: null, expected struct ClimateDailyProperties"},
      {R"([{"DATE":"d"}])", "invalid length 1, expected struct Feature with 2 elements", "none"},
      {"[]", "invalid length 0, expected struct Feature with 2 elements",
       "invalid length 0, expected struct FlexibleFeature with 2 elements"},
      {R"([{"DATE":"d"},[[3,4]]])", "[3,4]", "[3,4]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(strict_outcome(c.feature), c.strict) << c.feature;
    EXPECT_EQ(flexible_outcome(c.feature), c.flexible) << c.feature;
  }
}

// Three stations, the second without a point.
const char* kStationsWithoutOnePoint = R"({"type":"FeatureCollection","features":[
{"type":"Feature","id":"01AD002","geometry":{"type":"Point","coordinates":[-68.58,47.26]},
 "properties":{"STATION_NAME":"SAINT JOHN RIVER AT FORT KENT","STATION_NUMBER":"01AD002",
 "PROV_TERR_STATE_LOC":"NB","STATUS_EN":"Active","REAL_TIME":1,"RHBN":1}},
{"type":"Feature","id":"01AD003","geometry":null,
 "properties":{"STATION_NAME":"ST. FRANCIS RIVER","STATION_NUMBER":"01AD003",
 "PROV_TERR_STATE_LOC":"NB","STATUS_EN":"Active","REAL_TIME":0,"RHBN":0}},
{"type":"Feature","id":"01AD004","geometry":{"type":"Point","coordinates":[-68.2,47.1]},
 "properties":{"STATION_NAME":"SAINT JOHN RIVER AT EDMUNDSTON","STATION_NUMBER":"01AD004",
 "PROV_TERR_STATE_LOC":"NB","STATUS_EN":"Discontinued","REAL_TIME":0,"RHBN":0}}
]})";

TEST(Envelopes, OneStationWithoutAPointFailsTheWholeStrictPage) {
  auto page = parse_station_collection(kStationsWithoutOnePoint);
  ASSERT_FALSE(page);
  EXPECT_EQ(page.error().text(),
            "invalid type: null, expected struct Geometry at line 5 column 48");
}

// Reads the very text that the strict parser refuses, so the two tests have to keep sharing one
// constant.
TEST(Envelopes, TheSameFeatureStaysInAFlexiblePage) {
  // The climate record skips the hydrometric keys, so only the envelopes differ.
  auto page = parse_climate_station_collection(kStationsWithoutOnePoint);
  ASSERT_TRUE(page) << page.error().text();
  ASSERT_EQ(page->features.size(), 3u);
  // The outer parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(page->features[0].geometry, (FlexibleGeometry{{-68.58, 47.26}}));
  EXPECT_EQ(page->features[1].geometry, std::nullopt);
  EXPECT_EQ(page->features[1].properties.station_name, "ST. FRANCIS RIVER");
  EXPECT_EQ(page->features[2].geometry, (FlexibleGeometry{{-68.2, 47.1}}));
}

// A null geometry and a missing one both end as an empty optional, and a third coordinate is kept
// rather than dropped.
TEST(Envelopes, FlexiblePageKeepsNullAndThreeNumberGeometries) {
  const char* body = R"({"type":"FeatureCollection","features":[
{"type":"Feature","geometry":null,"properties":{"STN_ID":"6789"}},
{"type":"Feature","geometry":{"type":"Point","coordinates":[-114.02,51.11,1084.1]},
 "properties":{"STN_ID":2205,"STATION_NAME":"CALGARY INTL A"}},
{"type":"Feature","properties":{"STN_ID":null}}
]})";
  auto page = parse_climate_station_collection(body);
  ASSERT_TRUE(page) << page.error().text();
  ASSERT_EQ(page->features.size(), 3u);
  EXPECT_EQ(page->features[0].geometry, std::nullopt);
  // `STN_ID` comes as the string "6789" here and as the number 2205 in the next feature; both read
  // as integers, and a null reads as no value.
  EXPECT_EQ(page->features[0].properties.stn_id, 6789);
  EXPECT_EQ(page->features[1].geometry, (FlexibleGeometry{{-114.02, 51.11, 1084.1}}));
  EXPECT_EQ(page->features[1].properties.stn_id, 2205);
  EXPECT_EQ(page->features[2].geometry, std::nullopt);
  EXPECT_EQ(page->features[2].properties.stn_id, std::nullopt);
}

TEST(Links, PageKeepsItsLinksInOrderWithTheirTargetsAsGiven) {
  // The delimiter `x` is needed because the title "items (next)" puts `)"` inside the text, which
  // would end a plain raw string there.
  const char* body = R"x({"type":"FeatureCollection","features":[],
"links":[
 {"type":"application/geo+json","rel":"self","title":"This document as GeoJSON",
  "href":"https://geo.example/collections/hydrometric-stations/items?f=json&limit=2"},
 {"rel":"next","type":"application/geo+json","title":"items (next)",
  "href":"https:\/\/geo.example\/collections\/hydrometric-stations\/items?f=json\u0026limit=2&offset=2"},
 ["alternate","https://geo.example/items?f=html"]
]})x";
  auto page = parse_station_collection(body);
  ASSERT_TRUE(page) << page.error().text();
  const std::vector<Link> expected = {
      {"self", "https://geo.example/collections/hydrometric-stations/items?f=json&limit=2"},
      {"next",
       "https://geo.example/collections/hydrometric-stations/items?f=json&limit=2&offset=2"},
      {"alternate", "https://geo.example/items?f=html"},
  };
  EXPECT_EQ(page->links, expected);
}

// Links are not optional extras once present: a single bad one turns a page with a valid feature
// list into an error.
TEST(Links, BrokenLinksFailTheWholeAnswer) {
  struct Case {
    std::string link;
    std::string message;
  };
  // With both fields absent the message names `rel`, so `{}` and a link with a target alone give
  // the same text. An array of three is refused as trailing characters, unlike a too short one,
  // which is counted.
  const Case cases[] = {
      {R"({"href":"https://x"})", "missing field `rel`"},
      {"{}", "missing field `rel`"},
      {R"({"rel":"next"})", "missing field `href`"},
      {R"({"rel":1,"href":"https://x"})", "invalid type: integer `1`, expected a string"},
      {R"({"rel":"next","href":null})", "invalid type: null, expected a string"},
      {R"({"rel":"next","rel":"prev","href":"x"})", "duplicate field `rel`"},
      {R"({"rel":"next","href":"x","href":"y"})", "duplicate field `href`"},
      {R"(["next"])", "invalid length 1, expected struct Link with 2 elements"},
      {"[]", "invalid length 0, expected struct Link with 2 elements"},
      {R"(["next","x","y"])", "trailing characters"},
      {"null", "invalid type: null, expected struct Link"},
  };
  for (const auto& c : cases) {
    const std::string body = R"({"features":[],"links":[)" + c.link + "]}";
    // `{c.message}` sets no position, so the check asks for the message and for some position to
    // be there.
    expect_outcome(parse_swob_observation_collection(body), {c.message}, body);
  }
}

TEST(NestingBudget, ReadsOneHundredTwentySevenLevelsAndRefusesTheNext) {
  // The collection, its list, the feature and its properties take four levels before the value.
  auto hourly_page = [](int depth) {
    // The text before the value, `{"features":[{"properties":{"TEMP":`, is 35 characters long; the
    // column expected for the refused page is counted from it.
    return R"({"features":[{"properties":{"TEMP":)" + std::string(depth, '[') +
           std::string(depth, ']') + "}}]}";
  };
  // 4 levels around the value and 123 inside it make 127, the deepest that is read. The parse
  // still fails, but with the field's own complaint, which repeats the value in full and so proves
  // that the nest was read to its end.
  auto read = parse_climate_hourly_collection(hourly_page(123));
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message, "expected a number or numeric string, got " +
                                      std::string(123, '[') + std::string(123, ']'));
  auto refused = parse_climate_hourly_collection(hourly_page(124));
  ASSERT_FALSE(refused);
  // The 124th bracket is the one over the budget, and it stands at column 35 + 124 = 159. The
  // error is raised there and not at the end of the value.
  EXPECT_EQ(refused.error().text(), "recursion limit exceeded at line 1 column 159");

  // A skipped value is passed over whole and does not count.
  auto skipped =
      parse_climate_hourly_collection(R"({"features":[{"properties":{"OTHER":)" +
                                      std::string(200, '[') + std::string(200, ']') + "}}]}");
  // 200 levels under a key the record does not name, well past the 123 that a named key allows at
  // the same place.
  EXPECT_TRUE(skipped) << skipped.error().text();
}

}  // namespace
}  // namespace veltrane::geomet
