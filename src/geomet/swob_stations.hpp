#pragma once

// The swob-stations answer is read whole into a JSON value first, so that one feature that does
// not decode costs only itself. These decode its elements from that value; their errors carry no
// position.

#include <vector>

#include "geomet/features.hpp"
#include "geomet/properties.hpp"
#include "platform/json/error.hpp"
#include "platform/json/value.hpp"

namespace veltrane::geomet {

using SwobStationFeature = FlexibleFeature<SwobStationProperties>;

// One element of the answer's "features": an object, or an array of its members in order.
json::Result<SwobStationFeature> swob_station_feature_from_value(const json::Value& value);
json::Result<SwobStationProperties> swob_station_properties_from_value(const json::Value& value);
json::Result<FlexibleGeometry> flexible_geometry_from_value(const json::Value& value);

// The features of one answer, in order, leaving out every element that does not decode; an
// answer without a "features" array gives none.
std::vector<SwobStationFeature> swob_station_features(const json::Value& answer);

}  // namespace veltrane::geomet
