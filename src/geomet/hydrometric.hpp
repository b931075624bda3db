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
#include "geomet/items.hpp"
#include "platform/text/instants.hpp"

namespace veltrane::geomet {

// hydrometric-daily-mean of one station, `start` and `end` sent unchanged as "{start}/{end}",
// sorted by DATE.
Result<std::vector<HydroPoint>> fetch_geomet_daily_mean(const GeometService& service,
                                                        std::string_view station_number,
                                                        std::string_view start,
                                                        std::string_view end);

// hydrometric-realtime of one station from `days` × 86400 s before `now` onward, sorted by
// DATETIME. Callers pass 1 to 90 days.
Result<std::vector<HydroPoint>> fetch_geomet_realtime(const GeometService& service,
                                                      std::string_view station_number,
                                                      std::int64_t days, text::Instant now);

// One provisional point per local date of the real-time points that has a finite value, at noon,
// in ascending date order: the mean of the day's finite levels and of its finite discharges.
std::vector<HydroPoint> realtime_daily_means(const std::vector<HydroPoint>& points);

// The point of one day from its sums and counts; none when both counts are 0.
std::optional<HydroPoint> realtime_daily_mean_observations(std::string_view day_key,
                                                           double discharge_sum,
                                                           std::uint64_t discharge_count,
                                                           double level_sum,
                                                           std::uint64_t level_count);

}  // namespace veltrane::geomet
