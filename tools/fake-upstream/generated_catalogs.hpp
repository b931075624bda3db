#pragma once

// Station catalogs of any size, made up on the spot, so that no large fixture is kept: the same
// count always gives the same stations.

#include <cstddef>
#include <vector>

#include "platform/json/value.hpp"

namespace veltrane::fake {

// hydrometric-stations features with unique numbers ("01AA000", "02AA001", ...), spread over
// Canada, every other one real-time.
std::vector<json::Value> generated_hydrometric_stations(std::size_t count);

// climate-stations features with STN_ID 1 to `count` and unique climate, WMO and TC identifiers.
std::vector<json::Value> generated_climate_stations(std::size_t count);

// swob-stations features for every fourth of those climate stations, by their climate identifier.
std::vector<json::Value> generated_swob_stations(std::size_t climate_count);

}  // namespace veltrane::fake
