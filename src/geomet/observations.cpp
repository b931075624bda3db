/*
 * Maps decoded GeoMet features to observation rows by moving their texts out, so each mapper takes
 * its features by value and leaves them spent. Daily means and real-time values share one template
 * that gives a point per feature and differ just in how their times are made. The other kinds go
 * through a mapper that may decline an item, and a shared loop keeps the rows that come out, in
 * feature order. Climate rows are filled from tables that pair each value with its flag, so one
 * function serves both the daily and the hourly records.
 */
#include "geomet/observations.hpp"

#include <optional>
#include <string>
#include <utility>

#include "geomet/values.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/unicode.hpp"

namespace veltrane::geomet {
namespace {

using V = ClimateVariable;

// Where one climate variable and its flag sit in a property record.
template <class P>
struct Reading {
  // Pointers to members, so a table row names a field of the record type and is applied to a given
  // record later with `.*`.
  std::optional<double> P::*value;
  OptionalText P::*flag;
  ClimateVariable variable;
};

using D = ClimateDailyProperties;
// The value, the flag and the variable of a row must belong together: the compiler accepts any
// optional number beside any flag, so a mixed row would go unnoticed. A variable without a row
// here is not filled in for daily points.
constexpr Reading<D> kDailyReadings[] = {
    {&D::mean_temperature, &D::mean_temperature_flag, V::mean_temp},
    {&D::max_temperature, &D::max_temperature_flag, V::max_temp},
    {&D::min_temperature, &D::min_temperature_flag, V::min_temp},
    {&D::total_precipitation, &D::total_precipitation_flag, V::total_precip},
    {&D::total_rain, &D::total_rain_flag, V::total_rain},
    {&D::total_snow, &D::total_snow_flag, V::total_snow},
    {&D::snow_on_ground, &D::snow_on_ground_flag, V::snow_on_ground},
    {&D::max_rel_humidity, &D::max_rel_humidity_flag, V::max_rel_humidity},
    {&D::min_rel_humidity, &D::min_rel_humidity_flag, V::min_rel_humidity},
    {&D::speed_max_gust, &D::speed_max_gust_flag, V::speed_max_gust},
    {&D::direction_max_gust, &D::direction_max_gust_flag, V::direction_max_gust},
    {&D::heating_degree_days, &D::heating_degree_days_flag, V::heating_degree_days},
    {&D::cooling_degree_days, &D::cooling_degree_days_flag, V::cooling_degree_days},
};

using H = ClimateHourlyProperties;
// The same pairing for hourly records. Adding a variable takes one row; the loop in climate_point
// picks up the table's length by itself.
constexpr Reading<H> kHourlyReadings[] = {
    {&H::temp, &H::temp_flag, V::temp},
    {&H::dew_point_temp, &H::dew_point_temp_flag, V::dew_point_temp},
    {&H::relative_humidity, &H::relative_humidity_flag, V::relative_humidity},
    {&H::precip_amount, &H::precip_amount_flag, V::precip_amount},
    {&H::wind_speed, &H::wind_speed_flag, V::wind_speed},
    {&H::wind_direction, &H::wind_direction_flag, V::wind_direction},
    {&H::station_pressure, &H::station_pressure_flag, V::station_pressure},
    {&H::visibility, &H::visibility_flag, V::visibility},
    {&H::windchill, &H::windchill_flag, V::windchill},
    {&H::humidex, &H::humidex_flag, V::humidex},
};

// Takes the properties by mutable reference and moves their flags out, so a record can be mapped
// once. The date comes in ready-made, which lets the daily and hourly callers derive it in their
// own way.
template <class P, std::size_t N>
std::optional<ClimatePoint> climate_point(std::int64_t stn_id, P& properties,
                                          std::optional<std::string> local_date,
                                          const Reading<P> (&readings)[N],
                                          std::string_view source) {
  // An item that names no station passes; just one that names a different station is dropped.
  if (properties.stn_id && *properties.stn_id != stn_id) return std::nullopt;
  if (!local_date) return std::nullopt;
  ClimatePoint point;
  point.local_date = std::move(*local_date);
  point.source = source;
  for (const Reading<P>& reading : readings) {
    // The entry is written even when the value is absent, so a flag that stands without a number
    // still reaches the row.
    point[reading.variable] = {properties.*reading.value,
                               trim_to_option(std::move(properties.*reading.flag))};
  }
  return point;
}

// `Mapped` comes first because it cannot be deduced and callers must name it, while the other two
// follow from the arguments. `map` receives each feature as an rvalue and answers with an optional
// row.
template <class Mapped, class Features, class Map>
std::vector<Mapped> collect(Features features, const Map& map) {
  std::vector<Mapped> rows;
  // The feature count is an upper bound, as declined items leave the result shorter.
  rows.reserve(features.size());
  for (auto& feature : features) {
    if (auto row = map(std::move(feature))) rows.push_back(std::move(*row));
  }
  return rows;
}

// What tells a daily mean point from a real-time one; the rest of both is their level and
// discharge.
struct PointTimes {
  std::string timestamp;
  std::optional<std::string> local_timestamp;
  bool provisional;
  // A view is enough here since the labels passed in are constants that live as long as the
  // program.
  std::string_view source;
};

// Gives exactly one point per feature, so the result has the same length and order as the input.
// `times_of` gets the properties by mutable reference because it moves the time texts out of them.
template <class Properties, class TimesOf>
std::vector<HydroPoint> level_and_discharge_points(std::vector<Feature<Properties>> features,
                                                   const TimesOf& times_of) {
  std::vector<HydroPoint> points;
  points.reserve(features.size());
  for (auto& feature : features) {
    Properties& p = feature.properties;
    // Runs before the point is built and may empty the time fields; the level, discharge and
    // symbol fields read below must be left alone by it.
    PointTimes times = times_of(p);
    points.push_back({.timestamp = std::move(times.timestamp),
                      .local_timestamp = std::move(times.local_timestamp),
                      .level = p.level,
                      .discharge = p.discharge,
                      .level_symbol = std::move(p.level_symbol_en),
                      .discharge_symbol = std::move(p.discharge_symbol_en),
                      .provisional = times.provisional,
                      .source = std::string(times.source)});
  }
  return points;
}

}  // namespace

std::vector<HydroPoint> map_daily_mean_features(std::vector<Feature<DailyProperties>> features) {
  return level_and_discharge_points(std::move(features), [](DailyProperties& p) {
    // The date gets midnight UTC appended, "2024-03-05" becoming "2024-03-05T00:00:00Z". No local
    // time is given, and the point is marked as not provisional.
    return PointTimes{std::move(p.date) + "T00:00:00Z", std::nullopt, false, kDailyMeanSource};
  });
}

std::vector<HydroPoint> map_realtime_features(std::vector<Feature<RealtimeProperties>> features) {
  return level_and_discharge_points(std::move(features), [](RealtimeProperties& p) {
    // Both times are moved through unchanged; a missing local time stays missing, and daily
    // averaging then falls back to the UTC text.
    return PointTimes{std::move(p.datetime), std::move(p.datetime_lst), true, kRealtimeSource};
  });
}

std::optional<HydroPoint> monthly_mean_observations(std::string_view first_month,
                                                    std::string_view last_month,
                                                    Feature<MonthlyProperties> feature) {
  const MonthlyProperties& p = feature.properties;
  // Seven bytes are the year and month: "2024-03" from "2024-03-01". The view points into
  // `p.date`, so the feature must stay intact until the timestamp is built.
  const auto month = text::first_bytes_at_boundary(p.date, 7);
  // Comparing text works as comparing months because the parts have fixed widths and the year
  // leads: "2023-12" < "2024-01". Bounds in another form would break this.
  if (!month || *month < first_month || *month > last_month) return std::nullopt;
  // One value is enough: a month with a level but no discharge is kept with the discharge absent.
  if (!p.monthly_mean_level && !p.monthly_mean_discharge) return std::nullopt;
  return HydroPoint{.timestamp = std::string(*month) + "-01T00:00:00Z",
                    .local_timestamp = std::nullopt,
                    .level = p.monthly_mean_level,
                    .discharge = p.monthly_mean_discharge,
                    .level_symbol = std::nullopt,
                    .discharge_symbol = std::nullopt,
                    .provisional = false,
                    .source = std::string(kMonthlyMeanSource)};
}

std::optional<HydroPoint> annual_peak_observations(bool discharge_requested, bool level_requested,
                                                   Feature<AnnualPeakProperties> feature) {
  AnnualPeakProperties& p = feature.properties;
  // A peak without a date has no instant to stand at.
  if (!p.peak || !p.date) return std::nullopt;
  // A view of the text inside `p`, which must not be moved away while `has` is in use. A missing
  // type becomes an empty text, matches no word and drops the item.
  const std::string_view data_type = p.data_type_en ? std::string_view(*p.data_type_en) : "";
  const auto has = [data_type](std::string_view word) {
    return text::contains_ascii_ignoring_case(data_type, word);
  };
  // The type is recognized by words inside free text, in any letter case, so both flags may be
  // true at once.
  const bool is_discharge = has("flow") || has("discharge");
  const bool is_level = has("level") || has("niveau");
  // Each variable the text names must have been requested. A text naming both "flow" and "level"
  // passes when both are requested and is dropped when either is not; one naming neither is
  // dropped too.
  if ((is_discharge && !discharge_requested) || (is_level && !level_requested) ||
      (!is_discharge && !is_level)) {
    return std::nullopt;
  }
  // "MAX" is the fallback: a missing code, or one without "min" in it, counts as a maximum.
  const std::string_view code =
      text::contains_ascii_ignoring_case(p.peak_code_en.value_or(""), "min") ? "MIN" : "MAX";
  // Kept as a constant and copied below, since an item that names both variables needs the symbol
  // twice.
  const std::string symbol = join_code_and_symbol(code, std::move(p.symbol_en));
  HydroPoint point;
  point.timestamp = normalize_geomet_timestamp(*p.date);
  point.source = kAnnualPeakSource;
  // Two separate tests rather than an else, so that a text naming both variables fills both with
  // the same peak.
  if (is_level) {
    point.level = p.peak;
    point.level_symbol = symbol;
  }
  if (is_discharge) {
    point.discharge = p.peak;
    point.discharge_symbol = symbol;
  }
  return point;
}

std::optional<ClimatePoint> climate_daily_observations(
    std::int64_t stn_id, FlexibleFeature<ClimateDailyProperties> feature) {
  auto& p = feature.properties;
  // The local date is worked out as an argument, before climate_point starts moving the flags out
  // of the same record.
  return climate_point(stn_id, p, climate_daily_local_date(p), kDailyReadings, kClimateDailySource);
}

std::optional<ClimatePoint> climate_hourly_observations(
    std::int64_t stn_id, FlexibleFeature<ClimateHourlyProperties> feature) {
  auto& p = feature.properties;
  // Same path as the daily row, but the point's `local_date` field receives the hourly local
  // timestamp.
  return climate_point(stn_id, p, climate_hourly_local_timestamp(p), kHourlyReadings,
                       kClimateHourlySource);
}

std::vector<SwobPoint> swob_points(std::vector<FlexibleFeature<SwobProperties>> features) {
  return collect<SwobPoint>(
      std::move(features), [](FlexibleFeature<SwobProperties> feature) -> std::optional<SwobPoint> {
        SwobProperties& p = feature.properties;
        // This test must come first, as the next statement dereferences the time to move it out. A
        // missing measurement, by contrast, does not drop the point and stays absent in it.
        if (!p.obs_date_tm) return std::nullopt;
        return SwobPoint{.timestamp = std::move(*p.obs_date_tm),
                         .station_name = trim_to_option(std::move(p.stn_nam_value)),
                         .air_temperature = p.air_temp,
                         .air_temperature_unit = trim_to_option(std::move(p.air_temp_uom)),
                         .air_temperature_quality = p.air_temp_qa,
                         .relative_humidity = p.rel_hum,
                         .relative_humidity_unit = trim_to_option(std::move(p.rel_hum_uom)),
                         .precipitation_1h = p.pcpn_amt_pst1hr,
                         .precipitation_1h_unit = trim_to_option(std::move(p.pcpn_amt_pst1hr_uom)),
                         .snow_depth = p.snw_dpth,
                         .snow_depth_unit = trim_to_option(std::move(p.snw_dpth_uom)),
                         .source = std::string(kSwobSource)};
      });
}

std::vector<HydroPoint> collect_monthly_mean_observations(
    std::string_view first_month, std::string_view last_month,
    std::vector<Feature<MonthlyProperties>> features) {
  // Capturing by reference is fine because collect() calls the lambda before it returns and does
  // not keep it.
  return collect<HydroPoint>(std::move(features), [&](Feature<MonthlyProperties> feature) {
    return monthly_mean_observations(first_month, last_month, std::move(feature));
  });
}

std::vector<HydroPoint> collect_annual_peak_observations(
    bool discharge_requested, bool level_requested,
    std::vector<Feature<AnnualPeakProperties>> features) {
  return collect<HydroPoint>(std::move(features), [&](Feature<AnnualPeakProperties> feature) {
    // The two request switches apply to every item alike; with both false no peak can pass.
    return annual_peak_observations(discharge_requested, level_requested, std::move(feature));
  });
}

std::vector<ClimatePoint> collect_climate_daily_observations(
    std::int64_t stn_id, std::vector<FlexibleFeature<ClimateDailyProperties>> features) {
  return collect<ClimatePoint>(std::move(features),
                               [&](FlexibleFeature<ClimateDailyProperties> feature) {
                                 // The station test is made per item, so items of another station
                                 // are left out without affecting the rest.
                                 return climate_daily_observations(stn_id, std::move(feature));
                               });
}

std::vector<ClimatePoint> collect_climate_hourly_observations(
    std::int64_t stn_id, std::vector<FlexibleFeature<ClimateHourlyProperties>> features) {
  return collect<ClimatePoint>(std::move(features),
                               [&](FlexibleFeature<ClimateHourlyProperties> feature) {
                                 // An item without a local timestamp is skipped here in the same
                                 // way, so the result may be shorter than the input or empty.
                                 return climate_hourly_observations(stn_id, std::move(feature));
                               });
}

}  // namespace veltrane::geomet
