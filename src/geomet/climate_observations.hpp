#pragma once

// The climate observation fetchers of GeoMet: the daily or hourly climate items of one station
// over a date range, every page, and one page of the SWOB real-time observations of one
// identifier.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "core/enums.hpp"
#include "core/replies.hpp"
#include "geomet/geomet.hpp"
#include "geomet/items.hpp"
#include "geomet/values.hpp"

namespace veltrane::geomet {

// The "properties" a climate query asks for: the keys the resolution's property record decodes,
// in declaration order, comma-separated; never their aliases.
std::string climate_property_list(ClimateResolution resolution);

// The first items address of one station: STN_ID, the dates as received ("{start}/{end}", or
// at hourly resolution from the start's midnight to the end's last second), sorted by LOCAL_DATE.
Result<std::string> climate_items_url(std::string_view base_url, std::int64_t stn_id,
                                      std::string_view start_date, std::string_view end_date,
                                      ClimateResolution resolution);

}  // namespace veltrane::geomet
