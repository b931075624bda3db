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

// Every page of the station's items, mapped once the last page is in: one point per item of the
// station (or of none) with a local date, in answer order, labelled with the collection.
Result<std::vector<ClimatePoint>> fetch_climate_points(const GeometService& service,
                                                       std::int64_t stn_id,
                                                       std::string_view start_date,
                                                       std::string_view end_date,
                                                       ClimateResolution resolution);

// The swob-realtime address of one candidate from `start` (RFC 3339) on, newest first.
Result<std::string> swob_items_url(std::string_view base_url, const SwobCandidate& candidate,
                                   std::string_view start);

// The first page only (its "next" link is not followed): none when it holds no feature, else
// the points of its features, which may be none.
Result<std::optional<std::vector<SwobPoint>>> fetch_swob_page(const GeometService& service,
                                                              const std::string& url);

}  // namespace veltrane::geomet
