#pragma once

// The entry points that decode the body of one GeoMet items answer into its collection, in one
// pass straight from the bytes. The body is one JSON value with nothing but white space after
// it; one feature that does not decode fails the whole answer. Errors carry the line and column
// where reading stopped.

#include <string_view>

#include "geomet/features.hpp"
#include "geomet/properties.hpp"
#include "platform/json/error.hpp"

namespace veltrane::geomet {

// hydrometric-daily-mean
json::Result<FeatureCollection<DailyProperties>> parse_daily_mean_collection(std::string_view body);
// hydrometric-monthly-mean
json::Result<FeatureCollection<MonthlyProperties>> parse_monthly_mean_collection(
    std::string_view body);
// hydrometric-stations
json::Result<FeatureCollection<StationProperties>> parse_station_collection(std::string_view body);
// hydrometric-realtime
json::Result<FeatureCollection<RealtimeProperties>> parse_realtime_collection(
    std::string_view body);
// hydrometric-annual-peaks
json::Result<FeatureCollection<AnnualPeakProperties>> parse_annual_peak_collection(
    std::string_view body);
// hydrometric-annual-statistics
json::Result<FeatureCollection<AnnualStatisticsProperties>> parse_annual_statistics_collection(
    std::string_view body);
// swob-realtime
json::Result<FlexibleFeatureCollection<SwobProperties>> parse_swob_observation_collection(
    std::string_view body);
// climate-daily
json::Result<FlexibleFeatureCollection<ClimateDailyProperties>> parse_climate_daily_collection(
    std::string_view body);
// climate-hourly
json::Result<FlexibleFeatureCollection<ClimateHourlyProperties>> parse_climate_hourly_collection(
    std::string_view body);
// climate-stations
json::Result<FlexibleFeatureCollection<ClimateStationProperties>> parse_climate_station_collection(
    std::string_view body);

}  // namespace veltrane::geomet
