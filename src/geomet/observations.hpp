#pragma once

// Decoded GeoMet features as the observation rows the commands return and the exports write, each
// with the fixed provenance label of its collection. Mapping never fails and never reorders; the
// optional mappers drop the items that give no row, and each collector keeps the rows that come
// out, in feature order.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/replies.hpp"
#include "geomet/features.hpp"
#include "geomet/geomet.hpp"
#include "geomet/properties.hpp"

namespace veltrane::geomet {

inline constexpr std::string_view kDailyMeanSource = "ECCC GeoMet HYDAT daily mean";
inline constexpr std::string_view kRealtimeSource = "ECCC GeoMet real-time";
inline constexpr std::string_view kRealtimeDailyMeanSource = "ECCC GeoMet real-time (daily mean)";
inline constexpr std::string_view kMonthlyMeanSource = "ECCC GeoMet HYDAT monthly mean";
inline constexpr std::string_view kAnnualPeakSource = "ECCC GeoMet HYDAT annual peaks";
inline constexpr std::string_view kSwobSource = "ECCC GeoMet SWOB real-time";

// One point per feature, also when both values are absent: DATE followed by "T00:00:00Z".
std::vector<HydroPoint> map_daily_mean_features(std::vector<Feature<DailyProperties>> features);

// One provisional point per feature, DATETIME and DATETIME_LST as sent.
std::vector<HydroPoint> map_realtime_features(std::vector<Feature<RealtimeProperties>> features);

// The point of a month between the two "YYYY-MM" keys (both included) with at least one value,
// dated on the first of the month.
std::optional<HydroPoint> monthly_mean_observations(std::string_view first_month,
                                                    std::string_view last_month,
                                                    Feature<MonthlyProperties> feature);

// A peak of a requested variable, as its level or discharge, with "MAX" or "MIN" and the symbol.
std::optional<HydroPoint> annual_peak_observations(bool discharge_requested, bool level_requested,
                                                   Feature<AnnualPeakProperties> feature);

// The row of an item of the requested station (or of none) that has a local date.
std::optional<ClimatePoint> climate_daily_observations(
    std::int64_t stn_id, FlexibleFeature<ClimateDailyProperties> feature);
std::optional<ClimatePoint> climate_hourly_observations(
    std::int64_t stn_id, FlexibleFeature<ClimateHourlyProperties> feature);

// One point per feature that has an observation time.
std::vector<SwobPoint> swob_points(std::vector<FlexibleFeature<SwobProperties>> features);

std::vector<HydroPoint> collect_monthly_mean_observations(
    std::string_view first_month, std::string_view last_month,
    std::vector<Feature<MonthlyProperties>> features);
std::vector<HydroPoint> collect_annual_peak_observations(
    bool discharge_requested, bool level_requested,
    std::vector<Feature<AnnualPeakProperties>> features);
std::vector<ClimatePoint> collect_climate_daily_observations(
    std::int64_t stn_id, std::vector<FlexibleFeature<ClimateDailyProperties>> features);
std::vector<ClimatePoint> collect_climate_hourly_observations(
    std::int64_t stn_id, std::vector<FlexibleFeature<ClimateHourlyProperties>> features);

}  // namespace veltrane::geomet
