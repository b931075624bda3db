#pragma once

// Station catalogs and climate observations of any size, made up on the spot, so that no large
// fixture is kept: the same arguments always give the same items.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/json/value.hpp"
#include "platform/text/dates.hpp"
#include "platform/text/instants.hpp"

namespace veltrane::fake {

// hydrometric-stations features with unique numbers ("01AA000", "02AA001", ...), spread over
// Canada, every other one real-time.
std::vector<json::Value> generated_hydrometric_stations(std::size_t count);

// climate-stations features with STN_ID 1 to `count` and unique climate, WMO and TC identifiers.
std::vector<json::Value> generated_climate_stations(std::size_t count);

// swob-stations features for every fourth of those climate stations, by their climate identifier.
std::vector<json::Value> generated_swob_stations(std::size_t climate_count);

// climate-daily items of one station as the service shapes them, one a day from `first` on; every
// seventh day's mean temperature is missing and flagged "M".
std::vector<json::Value> generated_climate_daily(std::int64_t stn_id, text::Date first,
                                                 std::size_t days);

// climate-hourly items of one station, one an hour from midnight of `first` on.
std::vector<json::Value> generated_climate_hourly(std::int64_t stn_id, text::Date first,
                                                  std::size_t hours);

// swob-realtime items whose identifier property `key` ("clim_id-value", "wmo_synop_id-value",
// "tc_id-value") is `value`, one an hour back from `latest`, carrying both obs_date_tm and
// date_tm-value as the service does; snow depth is the service's -1 sentinel on every fourth.
std::vector<json::Value> generated_swob_observations(const std::string& key,
                                                     const std::string& value, text::Instant latest,
                                                     std::size_t count);

}  // namespace veltrane::fake
