/*
 * Ties each enumerator to the JSON text that stands for it, through one json::EnumTraits
 * specialization per enumeration. The text helpers at the end look a value up by way of
 * json::enum_text and are constexpr, so they also work in constant expressions. The climate
 * variables carry a further rule: their numeric values serve as indexes, so the enumeration, its
 * count and its table have to change together, and a compile-time check compares the table's order
 * with the values.
 */
#pragma once

// The enumerations that requests and replies carry, with their JSON texts. The variants are listed
// in declaration order, which is also the order of the accepted texts in an unknown-variant error.

#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

#include "platform/json/record.hpp"

namespace veltrane {

// "auto" is a keyword, so its variant is spelt `automatic`.
enum class SourcePreference { automatic, geo_met, hydat };

enum class RecordType { daily_means, unit_values, monthly_means, annual_peaks, annual_statistics };

// Hourly is 0 here but 1 in ClimateResolution, so the two must be converted by name and not by
// number.
enum class PreviewResolution { hourly, daily };

enum class ClimateResolution { daily, hourly };

enum class HydrometricVariable { discharge, level };

// The 13 daily variables, then the 10 hourly ones. The values index ClimatePoint::readings.
enum class ClimateVariable {
  // Numbering starts at 0 and follows the order below; inserting or moving a variable shifts the
  // index of those after it.
  mean_temp,
  max_temp,
  min_temp,
  total_precip,
  total_rain,
  total_snow,
  snow_on_ground,
  max_rel_humidity,
  min_rel_humidity,
  speed_max_gust,
  direction_max_gust,
  heating_degree_days,
  cooling_degree_days,
  // The first hourly variable, with value 13. The split between daily and hourly rests on this
  // position, so a new daily variable goes above it and a new hourly one below.
  temp,
  dew_point_temp,
  relative_humidity,
  precip_amount,
  wind_speed,
  wind_direction,
  station_pressure,
  visibility,
  windchill,
  humidex,
};

// Sizes the table of texts. With more rows than this the table does not compile; with fewer, the
// empty slots hold value 0 and fail the order check at the end. A variable added to the
// enumeration needs a row and a higher count here as well, as nothing derives this number from the
// enumeration.
inline constexpr std::size_t kClimateVariableCount = 23;

// Compares positions, not a list of names: cooling_degree_days is 12 and gives false, temp is 13
// and gives true, as does everything after it.
constexpr bool is_hourly_climate_variable(ClimateVariable variable) {
  return variable >= ClimateVariable::temp;
}

enum class MetadataExportFormat { csv, shapefile };

// How a climate station was linked to its SWOB observations.
enum class SwobLinkKind { climate, wmo, tc };

}  // namespace veltrane

template <>
struct veltrane::json::EnumTraits<veltrane::SourcePreference> {
  using E = veltrane::SourcePreference;
  // The texts are part of the format exchanged with the page, so an enumerator can be renamed
  // freely while a changed text changes what requests must send.
  static constexpr std::array<std::pair<std::string_view, E>, 3> variants = {{
      {"auto", E::automatic},
      {"geoMet", E::geo_met},
      {"hydat", E::hydat},
  }};
};

template <>
struct veltrane::json::EnumTraits<veltrane::RecordType> {
  using E = veltrane::RecordType;
  static constexpr std::array<std::pair<std::string_view, E>, 5> variants = {{
      {"dailyMeans", E::daily_means},
      {"unitValues", E::unit_values},
      {"monthlyMeans", E::monthly_means},
      {"annualPeaks", E::annual_peaks},
      {"annualStatistics", E::annual_statistics},
  }};
};

template <>
struct veltrane::json::EnumTraits<veltrane::PreviewResolution> {
  using E = veltrane::PreviewResolution;
  static constexpr std::array<std::pair<std::string_view, E>, 2> variants = {{
      {"hourly", E::hourly},
      {"daily", E::daily},
  }};
};

template <>
struct veltrane::json::EnumTraits<veltrane::ClimateResolution> {
  using E = veltrane::ClimateResolution;
  static constexpr std::array<std::pair<std::string_view, E>, 2> variants = {{
      {"daily", E::daily},
      {"hourly", E::hourly},
  }};
};

template <>
struct veltrane::json::EnumTraits<veltrane::HydrometricVariable> {
  using E = veltrane::HydrometricVariable;
  static constexpr std::array<std::pair<std::string_view, E>, 2> variants = {{
      {"discharge", E::discharge},
      {"level", E::level},
  }};
};

template <>
struct veltrane::json::EnumTraits<veltrane::ClimateVariable> {
  using E = veltrane::ClimateVariable;
  // Rows follow the enumeration's order, so that row 13, "temp", holds the enumerator of value 13.
  static constexpr std::array<std::pair<std::string_view, E>, veltrane::kClimateVariableCount>
      variants = {{
          {"meanTemp", E::mean_temp},
          {"maxTemp", E::max_temp},
          {"minTemp", E::min_temp},
          {"totalPrecip", E::total_precip},
          {"totalRain", E::total_rain},
          {"totalSnow", E::total_snow},
          {"snowOnGround", E::snow_on_ground},
          {"maxRelHumidity", E::max_rel_humidity},
          {"minRelHumidity", E::min_rel_humidity},
          {"speedMaxGust", E::speed_max_gust},
          {"directionMaxGust", E::direction_max_gust},
          {"heatingDegreeDays", E::heating_degree_days},
          {"coolingDegreeDays", E::cooling_degree_days},
          {"temp", E::temp},
          {"dewPointTemp", E::dew_point_temp},
          {"relativeHumidity", E::relative_humidity},
          {"precipAmount", E::precip_amount},
          {"windSpeed", E::wind_speed},
          {"windDirection", E::wind_direction},
          {"stationPressure", E::station_pressure},
          {"visibility", E::visibility},
          {"windchill", E::windchill},
          {"humidex", E::humidex},
      }};
};

template <>
struct veltrane::json::EnumTraits<veltrane::MetadataExportFormat> {
  using E = veltrane::MetadataExportFormat;
  static constexpr std::array<std::pair<std::string_view, E>, 2> variants = {{
      {"csv", E::csv},
      {"shapefile", E::shapefile},
  }};
};

template <>
struct veltrane::json::EnumTraits<veltrane::SwobLinkKind> {
  using E = veltrane::SwobLinkKind;
  static constexpr std::array<std::pair<std::string_view, E>, 3> variants = {{
      {"climate", E::climate},
      {"wmo", E::wmo},
      {"tc", E::tc},
  }};
};

namespace veltrane {

// The JSON texts of the enumerations, as requests send them and sidecars record them.
constexpr std::string_view source_preference_text(SourcePreference value) {
  // Has to come after the specializations above, because the call instantiates EnumTraits for its
  // type and a specialization must be declared before that.
  return json::enum_text(value);
}
constexpr std::string_view record_type_text(RecordType value) {
  return json::enum_text(value);
}
constexpr std::string_view climate_variable_text(ClimateVariable value) {
  return json::enum_text(value);
}
constexpr std::string_view climate_resolution_text(ClimateResolution value) {
  return json::enum_text(value);
}

// ClimatePoint::readings and the reply keys are indexed by the enumerator, so the table must list
// each variable at its own index.
static_assert([] {
  // Runs while compiling: if the "temp" and "dewPointTemp" rows were swapped, row 13 would hold
  // value 14 and the build would stop here.
  const auto& variants = json::EnumTraits<ClimateVariable>::variants;
  for (std::size_t i = 0; i < variants.size(); ++i) {
    if (static_cast<std::size_t>(variants[i].second) != i) return false;
  }
  return true;
}());

}  // namespace veltrane
