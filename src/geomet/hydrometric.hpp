#pragma once

// The hydrometric fetchers of GeoMet: the daily means of one station between two dates, its
// real-time observations of the last days, and the daily means that real-time observations make
// when a station has no daily means yet.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "core/replies.hpp"
#include "geomet/geomet.hpp"
#include "geomet/items.hpp"
#include "platform/text/instants.hpp"

namespace veltrane::geomet {

// The point of one day from its sums and counts; none when both counts are 0.
std::optional<HydroPoint> realtime_daily_mean_observations(std::string_view day_key,
                                                           double discharge_sum,
                                                           std::uint64_t discharge_count,
                                                           double level_sum,
                                                           std::uint64_t level_count);

}  // namespace veltrane::geomet
