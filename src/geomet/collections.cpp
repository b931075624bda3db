/*
 * Each function binds one GeoMet collection to its property record and passes the body to the
 * shared record decoder, which follows the RecordTraits tables. The hydrometric collections use
 * the strict envelope, the SWOB and climate ones the flexible envelope. No state is kept between
 * calls, and the common signature lets the page walkers take these functions as plain pointers.
 */
#include "geomet/collections.hpp"

#include "platform/json/record.hpp"

namespace veltrane::geomet {

json::Result<FeatureCollection<DailyProperties>> parse_daily_mean_collection(
    std::string_view body) {
  return json::record_from_text<FeatureCollection<DailyProperties>>(body);
}

json::Result<FeatureCollection<MonthlyProperties>> parse_monthly_mean_collection(
    std::string_view body) {
  return json::record_from_text<FeatureCollection<MonthlyProperties>>(body);
}

// The strict envelope is what lets station_records_from_features read both coordinates without
// checking them.
json::Result<FeatureCollection<StationProperties>> parse_station_collection(std::string_view body) {
  return json::record_from_text<FeatureCollection<StationProperties>>(body);
}

json::Result<FeatureCollection<RealtimeProperties>> parse_realtime_collection(
    std::string_view body) {
  return json::record_from_text<FeatureCollection<RealtimeProperties>>(body);
}

json::Result<FeatureCollection<AnnualPeakProperties>> parse_annual_peak_collection(
    std::string_view body) {
  return json::record_from_text<FeatureCollection<AnnualPeakProperties>>(body);
}

json::Result<FeatureCollection<AnnualStatisticsProperties>> parse_annual_statistics_collection(
    std::string_view body) {
  return json::record_from_text<FeatureCollection<AnnualStatisticsProperties>>(body);
}

json::Result<FlexibleFeatureCollection<SwobProperties>> parse_swob_observation_collection(
    std::string_view body) {
  return json::record_from_text<FlexibleFeatureCollection<SwobProperties>>(body);
}

json::Result<FlexibleFeatureCollection<ClimateDailyProperties>> parse_climate_daily_collection(
    std::string_view body) {
  return json::record_from_text<FlexibleFeatureCollection<ClimateDailyProperties>>(body);
}

json::Result<FlexibleFeatureCollection<ClimateHourlyProperties>> parse_climate_hourly_collection(
    std::string_view body) {
  return json::record_from_text<FlexibleFeatureCollection<ClimateHourlyProperties>>(body);
}

// A station may arrive here with no geometry or a short one, so climate_station_record reads its
// position through a checked lookup.
json::Result<FlexibleFeatureCollection<ClimateStationProperties>> parse_climate_station_collection(
    std::string_view body) {
  return json::record_from_text<FlexibleFeatureCollection<ClimateStationProperties>>(body);
}

}  // namespace veltrane::geomet
