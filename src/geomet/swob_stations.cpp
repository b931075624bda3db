/*
 * Turns a parsed swob-stations answer into typed station features. The three single-value
 * functions leave the decoding to the JSON record reader and pass its result on unchanged, errors
 * included. The list function walks the array, calls the first of them on each element and keeps
 * the successes.
 */
#include "geomet/swob_stations.hpp"

#include "platform/json/record.hpp"

namespace veltrane::geomet {

json::Result<SwobStationFeature> swob_station_feature_from_value(const json::Value& value) {
  return json::record_from_value<SwobStationFeature>(value);
}

json::Result<SwobStationProperties> swob_station_properties_from_value(const json::Value& value) {
  return json::record_from_value<SwobStationProperties>(value);
}

json::Result<FlexibleGeometry> flexible_geometry_from_value(const json::Value& value) {
  return json::record_from_value<FlexibleGeometry>(value);
}

std::vector<SwobStationFeature> swob_station_features(const json::Value& answer) {
  std::vector<SwobStationFeature> features;
  // Tested before find, so that an answer of another kind, such as a bare array, gives an empty
  // list.
  if (answer.kind() != json::Value::Kind::object) return features;
  const json::Value* elements = answer.find("features");
  if (elements == nullptr || elements->kind() != json::Value::Kind::array) return features;
  for (const json::Value& element : elements->as_array()) {
    // A station that cannot be read takes no part in linking; the others still do.
    if (auto feature = swob_station_feature_from_value(element)) {
      features.push_back(std::move(*feature));
    }
  }
  return features;
}

}  // namespace veltrane::geomet
