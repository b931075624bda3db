/*
 * Pairs plain data structs with compile-time field tables that tell the JSON layer how to fill
 * them from a GeoMet feature's properties. A struct holds the values alone; its RecordTraits
 * specialization ties members to keys, presence and, where needed, an alias or a special codec.
 * The hydrometric tables call json::field directly, while the climate and SWOB ones inherit the
 * makers of DefaultedFields, which mark their fields as defaulted. StationProperties has no struct
 * of its own and fills a StationRecord through the StationKeys tag. A member added to a struct is
 * not read until its table names it too.
 */
#pragma once

// The property records of the GeoMet collections, keyed by the service's own names. The
// hydrometric ones read their numbers strictly, so a number sent as text fails the answer; the
// climate and SWOB ones read most numbers leniently and have no required field.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "core/replies.hpp"
#include "platform/json/lenient.hpp"
#include "platform/json/record.hpp"

namespace veltrane::geomet {

using OptionalText = std::optional<std::string>;

// hydrometric-stations: read straight into the station's record by its GeoMet keys (the table
// below); the coordinates come from the feature's geometry.
struct StationKeys {};
using StationProperties = json::Described<StationRecord, StationKeys>;

// hydrometric-realtime
struct RealtimeProperties {
  // A plain string, since the table marks DATETIME as required; the members below can be empty
  // instead.
  std::string datetime;
  OptionalText datetime_lst;
  // Empty when there is no reading, which stays distinct from a reading of 0.0, so test for a
  // value before using the number.
  std::optional<double> level;
  std::optional<double> discharge;
  // Held apart from the level it goes with: nothing here ties the two, so a symbol can be present
  // while the level is empty, and the other way round.
  OptionalText level_symbol_en;
  OptionalText discharge_symbol_en;
  // Compares member by member in declaration order. Two empty optionals are equal, but an empty
  // text differs from one that holds "", and a NaN number makes a record unequal even to itself.
  bool operator==(const RealtimeProperties&) const = default;
};

// hydrometric-daily-mean
struct DailyProperties {
  // The table marks DATE as required, so this needs no empty state. The text is stored as it came,
  // with no parsing or check of its form here.
  std::string date;
  std::optional<double> level;
  std::optional<double> discharge;
  OptionalText level_symbol_en;
  OptionalText discharge_symbol_en;
  bool operator==(const DailyProperties&) const = default;
};

// hydrometric-monthly-mean
struct MonthlyProperties {
  std::string date;
  // Either mean may be empty without the other. Unlike the daily record, this one keeps no symbol
  // beside its values.
  std::optional<double> monthly_mean_level;
  std::optional<double> monthly_mean_discharge;
  bool operator==(const MonthlyProperties&) const = default;
};

// hydrometric-annual-peaks; the service sends some records with a null DATE.
struct AnnualPeakProperties {
  // Optional where the daily and monthly dates are not, so that a null DATE does not fail the page
  // it comes in. Code that uses a peak has to handle the empty case itself.
  OptionalText date;
  OptionalText data_type_en;
  OptionalText peak_code_en;
  // Optional as well, so a record may decode with neither a date nor a value.
  std::optional<double> peak;
  OptionalText symbol_en;
  bool operator==(const AnnualPeakProperties&) const = default;
};

// hydrometric-annual-statistics; the year is the second "."-separated part of the identifier.
struct AnnualStatisticsProperties {
  // The first source of the year in collect_annual_statistics_observations. With a text such as
  // "A.1998.B" the year part is "1998"; when no year can be read from it, the year comes from
  // max_date and then min_date.
  OptionalText identifier;
  // Matched by words rather than as a fixed code: statistic_kind looks for "flow", "discharge",
  // "level" or "niveau" in it. A record where this is empty gives no points.
  OptionalText data_type_en;
  // May be empty while max_value is set; the collector then dates the maximum January 1 of the
  // record's year.
  OptionalText max_date;
  // Decides by itself whether the record gives a maximum point; the minimum is judged separately,
  // so one record gives up to two points.
  std::optional<double> max_value;
  OptionalText max_symbol_en;
  // The last place a year is looked for. When it is empty, the minimum is dated December 31 of the
  // record's year.
  OptionalText min_date;
  std::optional<double> min_value;
  OptionalText min_symbol_en;
  bool operator==(const AnnualStatisticsProperties&) const = default;
};

// climate-stations; the three HAS_ flags are texts such as "Y" or "N".
struct ClimateStationProperties {
  // Read with the lenient 64-bit codec, and defaulted, so a station without a number still
  // decodes.
  std::optional<std::int64_t> stn_id;
  OptionalText climate_identifier;
  // Kept as text, so any leading zeros survive; SwobStationProperties holds its wmo_id as an
  // integer, and the two need converting before they are compared.
  OptionalText wmo_identifier;
  OptionalText tc_identifier;
  OptionalText station_name;
  OptionalText prov_state_terr_code;
  OptionalText eng_prov_name;
  OptionalText country;
  OptionalText timezone;
  std::optional<double> elevation;
  OptionalText station_type;
  OptionalText eng_stn_operator_name;
  OptionalText first_date;
  OptionalText last_date;
  OptionalText dly_first_date;
  OptionalText dly_last_date;
  OptionalText hly_first_date;
  OptionalText hly_last_date;
  // Not turned into a bool, so an absent flag stays distinct from "N". Callers must compare the
  // text and must not take a present value as a yes.
  OptionalText has_hourly_data;
  OptionalText has_normals_data;
  OptionalText has_monthly_summary;
  bool operator==(const ClimateStationProperties&) const = default;
};

// climate-daily: thirteen lenient values, each followed by its flag.
struct ClimateDailyProperties {
  std::optional<std::int64_t> stn_id;
  OptionalText local_date;
  // The three date parts go through the strict maker, unlike the measured values below. They are
  // separate from local_date, and nothing here checks that they agree with it.
  std::optional<std::int32_t> local_year;
  std::optional<std::uint32_t> local_month;
  std::optional<std::uint32_t> local_day;
  std::optional<double> mean_temperature;
  // Has its own optional, so a flag can be kept for a value that is itself empty. This holds for
  // the other value and flag pairs too.
  OptionalText mean_temperature_flag;
  std::optional<double> max_temperature;
  OptionalText max_temperature_flag;
  std::optional<double> min_temperature;
  OptionalText min_temperature_flag;
  std::optional<double> total_precipitation;
  OptionalText total_precipitation_flag;
  std::optional<double> total_rain;
  OptionalText total_rain_flag;
  std::optional<double> total_snow;
  OptionalText total_snow_flag;
  std::optional<double> snow_on_ground;
  OptionalText snow_on_ground_flag;
  std::optional<double> max_rel_humidity;
  OptionalText max_rel_humidity_flag;
  std::optional<double> min_rel_humidity;
  OptionalText min_rel_humidity_flag;
  std::optional<double> speed_max_gust;
  OptionalText speed_max_gust_flag;
  std::optional<double> direction_max_gust;
  OptionalText direction_max_gust_flag;
  std::optional<double> heating_degree_days;
  OptionalText heating_degree_days_flag;
  std::optional<double> cooling_degree_days;
  OptionalText cooling_degree_days_flag;
  bool operator==(const ClimateDailyProperties&) const = default;
};

// climate-hourly: ten lenient values, each followed by its flag.
struct ClimateHourlyProperties {
  std::optional<std::int64_t> stn_id;
  OptionalText local_date;
  std::optional<std::int32_t> local_year;
  std::optional<std::uint32_t> local_month;
  std::optional<std::uint32_t> local_day;
  // Read leniently as a 64-bit integer, although the year, month and day beside it are strict. No
  // range is enforced here, so a caller that needs an hour of the day has to check it.
  std::optional<std::int64_t> local_hour;
  std::optional<double> temp;
  OptionalText temp_flag;
  std::optional<double> dew_point_temp;
  OptionalText dew_point_temp_flag;
  std::optional<double> relative_humidity;
  OptionalText relative_humidity_flag;
  std::optional<double> precip_amount;
  OptionalText precip_amount_flag;
  std::optional<double> wind_speed;
  OptionalText wind_speed_flag;
  std::optional<double> wind_direction;
  OptionalText wind_direction_flag;
  std::optional<double> station_pressure;
  OptionalText station_pressure_flag;
  std::optional<double> visibility;
  OptionalText visibility_flag;
  std::optional<double> windchill;
  OptionalText windchill_flag;
  std::optional<double> humidex;
  OptionalText humidex_flag;
  bool operator==(const ClimateHourlyProperties&) const = default;
};

// swob-realtime: four measured values, each followed by its unit; the air temperature also
// carries a quality flag.
struct SwobProperties {
  OptionalText obs_date_tm;
  OptionalText stn_nam_value;
  std::optional<double> air_temp;
  // The unit is stored as text and no conversion takes place here, so the number in air_temp means
  // nothing certain until this has been looked at.
  OptionalText air_temp_uom;
  // An integer rather than a text, unlike the climate flags, and empty when the key is absent even
  // if air_temp has a value.
  std::optional<std::int64_t> air_temp_qa;
  std::optional<double> rel_hum;
  OptionalText rel_hum_uom;
  std::optional<double> pcpn_amt_pst1hr;
  OptionalText pcpn_amt_pst1hr_uom;
  std::optional<double> snw_dpth;
  OptionalText snw_dpth_uom;
  bool operator==(const SwobProperties&) const = default;
};

// swob-stations: the three identifiers of a station that reports SWOB observations.
struct SwobStationProperties {
  OptionalText iata_id;
  // As an integer it cannot keep leading zeros. The other two identifiers are texts and keep
  // theirs.
  std::optional<std::int64_t> wmo_id;
  OptionalText msc_id;
  bool operator==(const SwobStationProperties&) const = default;
};

}  // namespace veltrane::geomet

namespace veltrane::geomet::detail {

// An integer that stands for a flag, as GeoMet sends REAL_TIME and RHBN: anything but 0 is true.
struct IntegerFlag {
  using type = bool;
  // Used when decoding directly from the text. The number is read as a 32-bit integer first, so
  // whatever that codec refuses is returned as its error and never becomes false. 0 gives false;
  // 1, 2 and -1 all give true.
  static json::Result<bool> from_text(json::Reader& reader) {
    VELTRANE_ASSIGN(std::int32_t value, json::codec::I32::from_text(reader));
    return value != 0;
  }
  // The same rule for a value that is already parsed. Keep it in step with from_text, or the same
  // input would give different flags by the two routes.
  static json::Result<bool> from_value(const json::Value& value) {
    VELTRANE_ASSIGN(std::int32_t integer, json::codec::I32::from_value(value));
    return integer != 0;
  }
  // Describes what is read, not what is stored: the input is a number although the member is a
  // bool.
  static constexpr json::Shape shape = json::Shape::of(json::Shape::Kind::number);
};

// Field makers of the climate and SWOB records, where every field may be absent, in an object or
// at the end of an array.
struct DefaultedFields {
  // Short name for the one presence these makers use. It is also named directly by SwobProperties,
  // for a field that the makers cannot express.
  static constexpr json::Presence kDefaulted = json::Presence::defaulted;

  // The member pointer is a template argument, so a maker can only be used with a member known at
  // compile time. The codec is spelled out as an optional string, so the member has to be an
  // OptionalText. An alias left out is an empty view.
  template <auto Member>
  static constexpr json::FieldDescription text(std::string_view key, std::string_view alias = {}) {
    return json::field<Member, json::codec::Optional<json::codec::String>>(key, kDefaulted, alias);
  }
  // For optional doubles whose number may arrive in a looser form than a JSON number; the codec
  // named here replaces the one the member's type would pick.
  template <auto Member>
  static constexpr json::FieldDescription lenient_f64(std::string_view key,
                                                      std::string_view alias = {}) {
    return json::field<Member, json::codec::LenientF64>(key, kDefaulted, alias);
  }
  // The integer counterpart of lenient_f64. The members it is used with are optional 64-bit
  // integers, so a 32-bit member such as local_year goes through strict instead.
  template <auto Member>
  static constexpr json::FieldDescription lenient_i64(std::string_view key,
                                                      std::string_view alias = {}) {
    return json::field<Member, json::codec::LenientI64>(key, kDefaulted, alias);
  }
  // Names no codec, so the member's own type decides how the value is read: the 32-bit date parts
  // keep their width and signedness. It takes no alias either, so such a field has a single key.
  template <auto Member>
  static constexpr json::FieldDescription strict(std::string_view key) {
    return json::field<Member>(key, kDefaulted);
  }
};

}  // namespace veltrane::geomet::detail

namespace veltrane::json {

// A station's fields as hydrometric-stations names them, in the order of its array form.
template <>
struct RecordTraits<geomet::StationProperties> {
  using S = StationRecord;
  using Flag = geomet::detail::IntegerFlag;
  static constexpr std::string_view name = "StationProperties";
  // Reordering entries changes the array form, so append with care. Flag is named for the two
  // bools because the service sends integers there. The array's length is deduced from the
  // entries, so no count needs updating.
  static constexpr std::array fields = {
      field<&S::name>("STATION_NAME", Presence::required),
      field<&S::station_number>("STATION_NUMBER", Presence::required),
      field<&S::province>("PROV_TERR_STATE_LOC", Presence::required),
      field<&S::status>("STATUS_EN", Presence::required),
      field<&S::contributor>("CONTRIBUTOR_EN"),
      field<&S::vertical_datum>("VERTICAL_DATUM"),
      field<&S::real_time, Flag>("REAL_TIME", Presence::required),
      field<&S::rhbn, Flag>("RHBN", Presence::required),
      field<&S::drainage_area_gross>("DRAINAGE_AREA_GROSS"),
      field<&S::drainage_area_effective>("DRAINAGE_AREA_EFFECT"),
  };
};

// DATETIME is the one required key. The other entries state no presence and no codec, so
// json::field and the member's type settle both.
template <>
struct RecordTraits<geomet::RealtimeProperties> {
  using P = geomet::RealtimeProperties;
  static constexpr std::string_view name = "RealtimeProperties";
  static constexpr std::array fields = {
      field<&P::datetime>("DATETIME", Presence::required),
      field<&P::datetime_lst>("DATETIME_LST"),
      field<&P::level>("LEVEL"),
      field<&P::discharge>("DISCHARGE"),
      field<&P::level_symbol_en>("LEVEL_SYMBOL_EN"),
      field<&P::discharge_symbol_en>("DISCHARGE_SYMBOL_EN"),
  };
};

// Differs from the realtime table in its time key, DATE, and in having no second time; the level
// and discharge keys are the same.
template <>
struct RecordTraits<geomet::DailyProperties> {
  using P = geomet::DailyProperties;
  static constexpr std::string_view name = "DailyProperties";
  static constexpr std::array fields = {
      field<&P::date>("DATE", Presence::required),
      field<&P::level>("LEVEL"),
      field<&P::discharge>("DISCHARGE"),
      field<&P::level_symbol_en>("LEVEL_SYMBOL_EN"),
      field<&P::discharge_symbol_en>("DISCHARGE_SYMBOL_EN"),
  };
};

// The value keys carry the MONTHLY_MEAN_ prefix, so the LEVEL and DISCHARGE entries of the daily
// table cannot be reused here.
template <>
struct RecordTraits<geomet::MonthlyProperties> {
  using P = geomet::MonthlyProperties;
  static constexpr std::string_view name = "MonthlyProperties";
  static constexpr std::array fields = {
      field<&P::date>("DATE", Presence::required),
      field<&P::monthly_mean_level>("MONTHLY_MEAN_LEVEL"),
      field<&P::monthly_mean_discharge>("MONTHLY_MEAN_DISCHARGE"),
  };
};

// Nothing is marked required, DATE included. Marking it so would make the records with a null DATE
// fail.
template <>
struct RecordTraits<geomet::AnnualPeakProperties> {
  using P = geomet::AnnualPeakProperties;
  static constexpr std::string_view name = "AnnualPeakProperties";
  static constexpr std::array fields = {
      field<&P::date>("DATE"),
      field<&P::data_type_en>("DATA_TYPE_EN"),
      field<&P::peak_code_en>("PEAK_CODE_EN"),
      field<&P::peak>("PEAK"),
      field<&P::symbol_en>("SYMBOL_EN"),
  };
};

// No entry is required, because collect_annual_statistics_observations has a fallback for the year
// and for both dates, and skips what it cannot place.
template <>
struct RecordTraits<geomet::AnnualStatisticsProperties> {
  using P = geomet::AnnualStatisticsProperties;
  static constexpr std::string_view name = "AnnualStatisticsProperties";
  static constexpr std::array fields = {
      field<&P::identifier>("IDENTIFIER"),       field<&P::data_type_en>("DATA_TYPE_EN"),
      field<&P::max_date>("MAX_DATE"),           field<&P::max_value>("MAX_VALUE"),
      field<&P::max_symbol_en>("MAX_SYMBOL_EN"), field<&P::min_date>("MIN_DATE"),
      field<&P::min_value>("MIN_VALUE"),         field<&P::min_symbol_en>("MIN_SYMBOL_EN"),
  };
};

// Inheriting the makers lets the entries call text and lenient_f64 unqualified. An alias is a
// second key for the same member: some differ in case alone, as "stn_id" for STN_ID, others in
// wording, as PROVINCE_CODE for PROV_STATE_TERR_CODE or DAILY_FIRST_DATE for DLY_FIRST_DATE.
// Fields without one, such as COUNTRY, answer to a single key.
template <>
struct RecordTraits<geomet::ClimateStationProperties> : geomet::detail::DefaultedFields {
  using P = geomet::ClimateStationProperties;
  static constexpr std::string_view name = "ClimateStationProperties";
  static constexpr std::array fields = {
      lenient_i64<&P::stn_id>("STN_ID", "stn_id"),
      text<&P::climate_identifier>("CLIMATE_IDENTIFIER", "climate_identifier"),
      text<&P::wmo_identifier>("WMO_IDENTIFIER", "wmo_identifier"),
      text<&P::tc_identifier>("TC_IDENTIFIER", "tc_identifier"),
      text<&P::station_name>("STATION_NAME", "station_name"),
      text<&P::prov_state_terr_code>("PROV_STATE_TERR_CODE", "PROVINCE_CODE"),
      text<&P::eng_prov_name>("ENG_PROV_NAME", "PROVINCE_NAME"),
      text<&P::country>("COUNTRY"),
      text<&P::timezone>("TIMEZONE"),
      lenient_f64<&P::elevation>("ELEVATION"),
      text<&P::station_type>("STATION_TYPE"),
      text<&P::eng_stn_operator_name>("ENG_STN_OPERATOR_NAME"),
      text<&P::first_date>("FIRST_DATE"),
      text<&P::last_date>("LAST_DATE"),
      text<&P::dly_first_date>("DLY_FIRST_DATE", "DAILY_FIRST_DATE"),
      text<&P::dly_last_date>("DLY_LAST_DATE", "DAILY_LAST_DATE"),
      text<&P::hly_first_date>("HLY_FIRST_DATE", "HOURLY_FIRST_DATE"),
      text<&P::hly_last_date>("HLY_LAST_DATE", "HOURLY_LAST_DATE"),
      text<&P::has_hourly_data>("HAS_HOURLY_DATA"),
      text<&P::has_normals_data>("HAS_NORMALS_DATA"),
      text<&P::has_monthly_summary>("HAS_MONTHLY_SUMMARY"),
  };
};

// The measured values, STN_ID and LOCAL_DATE also accept their lower-case names, but the flags and
// the three date parts do not. An answer with lower-case keys throughout would therefore fill the
// values and leave the flags empty.
template <>
struct RecordTraits<geomet::ClimateDailyProperties> : geomet::detail::DefaultedFields {
  using P = geomet::ClimateDailyProperties;
  static constexpr std::string_view name = "ClimateDailyProperties";
  static constexpr std::array fields = {
      lenient_i64<&P::stn_id>("STN_ID", "stn_id"),
      text<&P::local_date>("LOCAL_DATE", "local_date"),
      strict<&P::local_year>("LOCAL_YEAR"),
      strict<&P::local_month>("LOCAL_MONTH"),
      strict<&P::local_day>("LOCAL_DAY"),
      lenient_f64<&P::mean_temperature>("MEAN_TEMPERATURE", "mean_temperature"),
      text<&P::mean_temperature_flag>("MEAN_TEMPERATURE_FLAG"),
      lenient_f64<&P::max_temperature>("MAX_TEMPERATURE", "max_temperature"),
      text<&P::max_temperature_flag>("MAX_TEMPERATURE_FLAG"),
      lenient_f64<&P::min_temperature>("MIN_TEMPERATURE", "min_temperature"),
      text<&P::min_temperature_flag>("MIN_TEMPERATURE_FLAG"),
      lenient_f64<&P::total_precipitation>("TOTAL_PRECIPITATION", "total_precipitation"),
      text<&P::total_precipitation_flag>("TOTAL_PRECIPITATION_FLAG"),
      lenient_f64<&P::total_rain>("TOTAL_RAIN", "total_rain"),
      text<&P::total_rain_flag>("TOTAL_RAIN_FLAG"),
      lenient_f64<&P::total_snow>("TOTAL_SNOW", "total_snow"),
      text<&P::total_snow_flag>("TOTAL_SNOW_FLAG"),
      lenient_f64<&P::snow_on_ground>("SNOW_ON_GROUND", "snow_on_ground"),
      text<&P::snow_on_ground_flag>("SNOW_ON_GROUND_FLAG"),
      lenient_f64<&P::max_rel_humidity>("MAX_REL_HUMIDITY", "max_rel_humidity"),
      text<&P::max_rel_humidity_flag>("MAX_REL_HUMIDITY_FLAG"),
      lenient_f64<&P::min_rel_humidity>("MIN_REL_HUMIDITY", "min_rel_humidity"),
      text<&P::min_rel_humidity_flag>("MIN_REL_HUMIDITY_FLAG"),
      lenient_f64<&P::speed_max_gust>("SPEED_MAX_GUST", "speed_max_gust"),
      text<&P::speed_max_gust_flag>("SPEED_MAX_GUST_FLAG"),
      lenient_f64<&P::direction_max_gust>("DIRECTION_MAX_GUST", "direction_max_gust"),
      text<&P::direction_max_gust_flag>("DIRECTION_MAX_GUST_FLAG"),
      lenient_f64<&P::heating_degree_days>("HEATING_DEGREE_DAYS", "heating_degree_days"),
      text<&P::heating_degree_days_flag>("HEATING_DEGREE_DAYS_FLAG"),
      lenient_f64<&P::cooling_degree_days>("COOLING_DEGREE_DAYS", "cooling_degree_days"),
      text<&P::cooling_degree_days_flag>("COOLING_DEGREE_DAYS_FLAG"),
  };
};

// Fewer aliases than in the daily table: STN_ID, LOCAL_DATE and TEMP have a lower-case one, and
// the remaining fields are known by their upper-case key alone.
template <>
struct RecordTraits<geomet::ClimateHourlyProperties> : geomet::detail::DefaultedFields {
  using P = geomet::ClimateHourlyProperties;
  static constexpr std::string_view name = "ClimateHourlyProperties";
  static constexpr std::array fields = {
      lenient_i64<&P::stn_id>("STN_ID", "stn_id"),
      text<&P::local_date>("LOCAL_DATE", "local_date"),
      strict<&P::local_year>("LOCAL_YEAR"),
      strict<&P::local_month>("LOCAL_MONTH"),
      strict<&P::local_day>("LOCAL_DAY"),
      lenient_i64<&P::local_hour>("LOCAL_HOUR"),
      lenient_f64<&P::temp>("TEMP", "temp"),
      text<&P::temp_flag>("TEMP_FLAG"),
      lenient_f64<&P::dew_point_temp>("DEW_POINT_TEMP"),
      text<&P::dew_point_temp_flag>("DEW_POINT_TEMP_FLAG"),
      lenient_f64<&P::relative_humidity>("RELATIVE_HUMIDITY"),
      text<&P::relative_humidity_flag>("RELATIVE_HUMIDITY_FLAG"),
      lenient_f64<&P::precip_amount>("PRECIP_AMOUNT"),
      text<&P::precip_amount_flag>("PRECIP_AMOUNT_FLAG"),
      lenient_f64<&P::wind_speed>("WIND_SPEED"),
      text<&P::wind_speed_flag>("WIND_SPEED_FLAG"),
      lenient_f64<&P::wind_direction>("WIND_DIRECTION"),
      text<&P::wind_direction_flag>("WIND_DIRECTION_FLAG"),
      lenient_f64<&P::station_pressure>("STATION_PRESSURE"),
      text<&P::station_pressure_flag>("STATION_PRESSURE_FLAG"),
      lenient_f64<&P::visibility>("VISIBILITY"),
      text<&P::visibility_flag>("VISIBILITY_FLAG"),
      lenient_f64<&P::windchill>("WINDCHILL"),
      text<&P::windchill_flag>("WINDCHILL_FLAG"),
      lenient_f64<&P::humidex>("HUMIDEX"),
      text<&P::humidex_flag>("HUMIDEX_FLAG"),
  };
};

// The keys are lower case and use a hyphen before a suffix, which a C++ name cannot contain, so
// "air_temp-uom" goes to air_temp_uom. The time field is built with json::field directly, since
// the text maker has no parameter for an alias policy.
template <>
struct RecordTraits<geomet::SwobProperties> : geomet::detail::DefaultedFields {
  using P = geomet::SwobProperties;
  static constexpr std::string_view name = "SwobProperties";
  static constexpr std::array fields = {
      // Real answers carry both the time and its alias, so the alias only stands in for it.
      field<&P::obs_date_tm, codec::Optional<codec::String>>(
          "obs_date_tm", kDefaulted, "date_tm-value", AliasPolicy::fallback),
      text<&P::stn_nam_value>("stn_nam-value"),
      lenient_f64<&P::air_temp>("air_temp"),
      text<&P::air_temp_uom>("air_temp-uom"),
      lenient_i64<&P::air_temp_qa>("air_temp-qa"),
      lenient_f64<&P::rel_hum>("rel_hum"),
      text<&P::rel_hum_uom>("rel_hum-uom"),
      lenient_f64<&P::pcpn_amt_pst1hr>("pcpn_amt_pst1hr"),
      text<&P::pcpn_amt_pst1hr_uom>("pcpn_amt_pst1hr-uom"),
      lenient_f64<&P::snw_dpth>("snw_dpth"),
      text<&P::snw_dpth_uom>("snw_dpth-uom"),
  };
};

// All three may be absent, so a station can decode with no identifier at all; callers have to cope
// with that.
template <>
struct RecordTraits<geomet::SwobStationProperties> : geomet::detail::DefaultedFields {
  using P = geomet::SwobStationProperties;
  static constexpr std::string_view name = "SwobStationProperties";
  static constexpr std::array fields = {
      text<&P::iata_id>("iata_id"),
      lenient_i64<&P::wmo_id>("wmo_id"),
      text<&P::msc_id>("msc_id"),
  };
};

}  // namespace veltrane::json
