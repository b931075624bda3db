// SWOB station features decoded one by one from a parsed answer; errors carry no position.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "geomet/swob_stations.hpp"
#include "platform/json/reader.hpp"

namespace veltrane::geomet {
namespace {

// A text that does not parse records a failure without ending the test, because gtest's ASSERT
// macros cannot be used in a function that returns a value. The caller then gets a default Value,
// so a decoding failure printed after this one may only be its consequence.
json::Value parsed(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value) << text;
  return value ? *value : json::Value();
}

TEST(SwobStationFeature, DecodesIdentifiersAndGeometry) {
  struct Case {
    std::string feature;
    SwobStationFeature expected;
  };
  // Objects are read by key and arrays by position: in [["YOW",71628], [[1,2]]] the first element
  // is the properties, with msc_id absent because the array ends early, and the second is a
  // geometry whose first element is the coordinates. A wmo_id text is trimmed, and an empty one
  // counts as absent, while iata_id keeps its blanks. A null geometry gives none, but [] and an
  // object without coordinates give an empty geometry.
  const Case cases[] = {
      {R"({"type":"Feature","id":"CYOW","geometry":{"type":"Point","coordinates":[-75.67,45.32]},
          "properties":{"iata_id":"YOW","wmo_id":71628,"msc_id":"6106000","name":"Ottawa"}})",
       {{"YOW", 71628, "6106000"}, FlexibleGeometry{{-75.67, 45.32}}}},
      {R"({"properties":{"wmo_id":"71628"}})", {{std::nullopt, 71628, std::nullopt}, std::nullopt}},
      {R"({"properties":{"wmo_id":" 71628 "},"geometry":null})",
       {{std::nullopt, 71628, std::nullopt}, std::nullopt}},
      {R"({"properties":{"wmo_id":"","iata_id":" YOW ","IATA_ID":"X"},
          "geometry":{"coordinates":[-75.67,45.32,114]}})",
       {{" YOW ", std::nullopt, std::nullopt}, FlexibleGeometry{{-75.67, 45.32, 114.0}}}},
      {R"({"properties":{},"geometry":[]})", {{}, FlexibleGeometry{}}},
      {R"({"properties":{},"geometry":{"type":"Point"}})", {{}, FlexibleGeometry{}}},
      {R"([{"msc_id":"6106000"}])", {{std::nullopt, std::nullopt, "6106000"}, std::nullopt}},
      {R"([["YOW",71628], [[1,2]]])", {{"YOW", 71628, std::nullopt}, FlexibleGeometry{{1, 2}}}},
  };
  for (const auto& c : cases) {
    auto feature = swob_station_feature_from_value(parsed(c.feature));
    ASSERT_TRUE(feature) << c.feature << ": " << feature.error().text();
    EXPECT_TRUE(*feature == c.expected) << c.feature;
  }
}

TEST(SwobStationFeature, FailuresNameWhatWasFoundWithoutPosition) {
  struct Case {
    std::string feature;
    std::string message;
  };
  // 71628.0 is refused although its value is whole. Length errors count the array given:
  // [[1,2],"x"] has 2 elements where a geometry takes one. An empty array fails for a feature,
  // which needs its properties, though it passes for a geometry. A null properties and a missing
  // one give different messages.
  const Case cases[] = {
      {R"({"properties":{},"geometry":{"type":"Polygon","coordinates":[[[1,2],[3,4]]]}})",
       "invalid type: sequence, expected f64"},
      {R"({"properties":{},"geometry":{"coordinates":null}})",
       "invalid type: null, expected a sequence"},
      {R"({"properties":{},"geometry":{"coordinates":["1",2]}})",
       "invalid type: string \"1\", expected f64"},
      {R"({"properties":{},"geometry":5})",
       "invalid type: integer `5`, expected struct FlexibleGeometry"},
      {R"({"properties":{},"geometry":[[1,2],"x"]})",
       "invalid length 2, expected fewer elements in array"},
      {R"({"properties":{"wmo_id":71628.0}})", "integer is outside the i64 range"},
      {R"({"properties":{"wmo_id":"71 628"}})", "invalid digit found in string"},
      {R"({"properties":{"wmo_id":[1,2]}})", "expected an integer or integer string, got [1,2]"},
      {R"({"properties":{"iata_id":5}})", "invalid type: integer `5`, expected a string"},
      {R"({"properties":{"msc_id":true}})", "invalid type: boolean `true`, expected a string"},
      {R"({"properties":null})", "invalid type: null, expected struct SwobStationProperties"},
      {R"({"properties":"YOW"})",
       "invalid type: string \"YOW\", expected struct SwobStationProperties"},
      {R"({"geometry":null})", "missing field `properties`"},
      {R"("CYOW")", "invalid type: string \"CYOW\", expected struct FlexibleFeature"},
      {"5", "invalid type: integer `5`, expected struct FlexibleFeature"},
      {"null", "invalid type: null, expected struct FlexibleFeature"},
      {"[]", "invalid length 0, expected struct FlexibleFeature with 2 elements"},
      {"[{},null,null]", "invalid length 3, expected fewer elements in array"},
      {R"({"properties":["YOW",71628,"6106000","x"]})",
       "invalid length 4, expected fewer elements in array"},
  };
  for (const auto& c : cases) {
    auto feature = swob_station_feature_from_value(parsed(c.feature));
    ASSERT_FALSE(feature) << c.feature;
    EXPECT_EQ(feature.error().text(), c.message) << c.feature;
    EXPECT_FALSE(feature.error().position.has_value()) << c.feature;
  }
}

TEST(SwobStationFeature, PartsDecodeOnTheirOwn) {
  auto properties = swob_station_properties_from_value(parsed(R"(["YOW"," 42 "])"));
  ASSERT_TRUE(properties);
  EXPECT_EQ(*properties, (SwobStationProperties{"YOW", 42, std::nullopt}));
  // On its own null is an error; as the geometry of a feature it means that there is none.
  auto geometry = flexible_geometry_from_value(parsed("null"));
  ASSERT_FALSE(geometry);
  EXPECT_EQ(geometry.error().text(), "invalid type: null, expected struct FlexibleGeometry");
}

TEST(SwobStationFeatures, AFeatureThatFailsCostsOnlyItself) {
  // Two of the four features decode: 71627.0 is refused as an integer, and null is no feature. The
  // result is a plain list, so the failures show only as absences and the others keep their order.
  const json::Value answer = parsed(R"({"type":"FeatureCollection","features":[
    {"properties":{"iata_id":"YOW","wmo_id":71628,"msc_id":"6106000"},
     "geometry":{"coordinates":[-75.67,45.32]}},
    {"properties":{"iata_id":"YUL","wmo_id":71627.0,"msc_id":"7025251"}},
    {"properties":{"iata_id":"YVR","wmo_id":"71892"}},
    null
  ],"links":[]})");
  const std::vector<SwobStationFeature> features = swob_station_features(answer);
  // Fatal on a wrong count, since the lines below index the list.
  ASSERT_EQ(features.size(), 2u);
  EXPECT_EQ(features[0].properties.iata_id, "YOW");
  EXPECT_EQ(features[1].properties.iata_id, "YVR");
  EXPECT_EQ(features[1].properties.wmo_id, 71892);

  // A missing list, an object in its place and an answer that is itself an array give an empty
  // result, not an error.
  EXPECT_TRUE(swob_station_features(parsed(R"({"type":"FeatureCollection"})")).empty());
  EXPECT_TRUE(swob_station_features(parsed(R"({"features":{"a":1}})")).empty());
  EXPECT_TRUE(swob_station_features(parsed("[]")).empty());
}

}  // namespace
}  // namespace veltrane::geomet
