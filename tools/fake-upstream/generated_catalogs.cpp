/*
 * Builds GeoJSON features for station catalogs and observations by plain arithmetic on the item's
 * index, with no randomness and no clock, which is what makes the results repeatable. The station
 * generators share the same index functions for identifiers and coordinates, so a derived catalog
 * agrees with the one it is based on. The daily and hourly generators collect their readings in a
 * list and hand it to climate_item(), which puts the station and date properties in front. Nothing
 * is kept between calls, so changing a formula changes each catalog that uses it.
 */
#include "fake-upstream/generated_catalogs.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace veltrane::fake {
namespace {

using json::Value;

// Stations take these in turn by index modulo the table size, so index 12 gets "SK".
constexpr std::array<std::string_view, 10> kProvinces = {"BC", "AB", "SK", "MB", "ON",
                                                         "QC", "NB", "NS", "NL", "YT"};

// GeoJSON puts longitude first and latitude second.
Value point(double longitude, double latitude) {
  return Value::object({{"type", "Point"}, {"coordinates", Value::Array{longitude, latitude}}});
}

Value feature(std::string id, Value geometry, Value properties) {
  return Value::object({{"type", "Feature"},
                        {"id", std::move(id)},
                        {"geometry", std::move(geometry)},
                        {"properties", std::move(properties)}});
}

// Spread over the country's box, the same place for the same index. Worked in whole
// hundred-thousandths of a degree, so that each is the short decimal a real catalog gives.
double longitude_of(std::size_t i) {
  // 7919 shares no factor with 8000, so 8000 indexes in a row get 8000 different longitudes,
  // 0.00875 degrees apart, from -139 to -69.00875. Index 1 gives 7919 * 875 = 6929125, hence
  // -69.70875. The cast to a signed type is needed because the sum is negative.
  return static_cast<double>(-13900000 + static_cast<std::int64_t>(i * 7919 % 8000) * 875) / 1e5;
}
double latitude_of(std::size_t i) {
  // The same scheme with 5000 steps of 0.0044 degrees, from 42.5 to 64.4956; index 1 gives
  // 63.3076. As the two cycles differ in length, a pair of coordinates comes back only after
  // 40,000 indexes.
  return static_cast<double>(4250000 + static_cast<std::int64_t>(i * 104729 % 5000) * 440) / 1e5;
}

// Unique for the first 99 × 676 × 1000 indexes: a region, two letters, three digits.
std::string station_number(std::size_t i) {
  // The three digits run fastest, then the second letter, the first letter and the region. Index
  // 27005 has rest 27 and gives "01BB005"; index 676000 moves on to "02AA000".
  const std::size_t rest = i / 1000;
  char text[32];
  std::snprintf(text, sizeof text, "%02zu%c%c%03zu", 1 + rest / 676 % 99,
                static_cast<char>('A' + rest / 26 % 26), static_cast<char>('A' + rest % 26),
                i % 1000);
  return text;
}

// Unique because the index is simply added, and seven digits long for indexes below 9,000,000.
// Three generators rely on the same index giving the same text.
std::string climate_identifier(std::size_t i) {
  char text[32];
  std::snprintf(text, sizeof text, "%07zu", 1000000 + i);
  return text;
}

// Counts in base 26 with the last letter fastest: 0 is "AAA" and 27 is "ABB". It starts over after
// 17,576 indexes.
std::string tc_identifier(std::size_t i) {
  const char text[] = {static_cast<char>('A' + i / 676 % 26), static_cast<char>('A' + i / 26 % 26),
                       static_cast<char>('A' + i % 26), '\0'};
  return text;
}

// "2024-01-05 07:00:00", the service's local time form.
std::string local_time_text(text::Date date, int hour) {
  char clock[16];
  std::snprintf(clock, sizeof clock, " %02d:00:00", hour);
  return text::format_date(date) + clock;
}

// A measured value and its flag, as the climate collections pair them.
void add_reading(Value::Object& properties, const std::string& key, Value value,
                 Value flag = Value()) {
  properties.emplace_back(key, std::move(value));
  // Written even when null, so a reading has both keys in each item and a query may name either of
  // them.
  properties.emplace_back(key + "_FLAG", std::move(flag));
}

// The id joins station and local time, which keeps the items of one station apart: station 5 on
// 2024-01-05 at hour 7 becomes "5.2024-01-05 07:00:00". Daily items pass hour 0. The place is
// fixed, whatever the station.
Value climate_item(std::int64_t stn_id, text::Date date, int hour, Value::Object readings) {
  const std::string id = std::to_string(stn_id);
  Value::Object properties = {{"STN_ID", stn_id},
                              {"CLIMATE_IDENTIFIER", "70" + id},
                              {"STATION_NAME", "GENERATED CLIMATE STATION " + id},
                              {"PROVINCE_CODE", "ON"},
                              {"LOCAL_DATE", local_time_text(date, hour)},
                              {"LOCAL_YEAR", date.year},
                              {"LOCAL_MONTH", static_cast<int>(date.month)},
                              {"LOCAL_DAY", static_cast<int>(date.day)}};
  // Moves the readings in behind the common properties instead of copying them; `readings` is not
  // used again.
  properties.insert(properties.end(), std::make_move_iterator(readings.begin()),
                    std::make_move_iterator(readings.end()));
  return feature(id + "." + local_time_text(date, hour), point(-75.7, 45.4),
                 Value::object(std::move(properties)));
}

}  // namespace

// The varying properties repeat with different periods (2, 3, 4, 5 and 7), so a catalog of some
// size holds many combinations of flags and nulls. Index 9, for example, is "Discontinued", has
// REAL_TIME 1 and a vertical datum, and lies in "YT".
std::vector<Value> generated_hydrometric_stations(std::size_t count) {
  std::vector<Value> features;
  features.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string number = station_number(i);
    const std::string_view province = kProvinces[i % kProvinces.size()];
    features.push_back(feature(
        number, point(longitude_of(i), latitude_of(i)),
        Value::object({{"IDENTIFIER", number},
                       {"STATION_NUMBER", number},
                       {"STATION_NAME", "GENERATED CREEK NEAR POINT " + std::to_string(i)},
                       {"PROV_TERR_STATE_LOC", std::string(province)},
                       {"STATUS_EN", i % 5 == 4 ? "Discontinued" : "Active"},
                       {"CONTRIBUTOR_EN", "WATER SURVEY OF CANADA (DOE) (CANADA)"},
                       {"VERTICAL_DATUM", i % 3 == 0 ? Value("ASSUMED DATUM") : Value()},
                       {"REAL_TIME", static_cast<int>(i % 2)},
                       {"RHBN", static_cast<int>(i % 7 == 0)},
                       {"DRAINAGE_AREA_GROSS", 10.0 + static_cast<double>(i % 5000) * 1.5},
                       {"DRAINAGE_AREA_EFFECT", i % 4 == 0 ? Value() : Value(8.25 + i % 3000)},
                       {"STATION_ID", static_cast<std::uint64_t>(1000 + i)}})));
  }
  return features;
}

// STN_ID is the index plus one, while the other identifiers start from the index itself. Index 6
// has STN_ID 7, climate identifier "1000006", WMO identifier "71006" and TC identifier "AAG". The
// hourly dates and HAS_HOURLY_DATA use the same even-index test and must keep doing so to agree.
// ELEVATION is text, not a number.
std::vector<Value> generated_climate_stations(std::size_t count) {
  std::vector<Value> features;
  features.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string id = std::to_string(i + 1);
    const std::string_view province = kProvinces[i % kProvinces.size()];
    features.push_back(feature(
        climate_identifier(i), point(longitude_of(i), latitude_of(i)),
        Value::object({{"STN_ID", static_cast<std::uint64_t>(i + 1)},
                       {"CLIMATE_IDENTIFIER", climate_identifier(i)},
                       {"WMO_IDENTIFIER", i % 2 == 0 ? Value(std::to_string(71000 + i)) : Value()},
                       {"TC_IDENTIFIER", i % 3 == 0 ? Value(tc_identifier(i)) : Value()},
                       {"STATION_NAME", "GENERATED CLIMATE STATION " + id},
                       {"PROV_STATE_TERR_CODE", std::string(province)},
                       {"ENG_PROV_NAME", "PROVINCE " + std::string(province)},
                       {"COUNTRY", "CAN"},
                       {"TIMEZONE", "MST"},
                       {"ELEVATION", std::to_string(100 + i % 2000)},
                       {"STATION_TYPE", "Climate-Auto"},
                       {"ENG_STN_OPERATOR_NAME", "Environment and Climate Change Canada"},
                       {"FIRST_DATE", "1990-01-01 00:00:00"},
                       {"LAST_DATE", "2025-01-31 00:00:00"},
                       {"DLY_FIRST_DATE", "1990-01-01 00:00:00"},
                       {"DLY_LAST_DATE", "2025-01-31 00:00:00"},
                       {"HLY_FIRST_DATE", i % 2 == 0 ? Value("1994-01-01 00:00:00") : Value()},
                       {"HLY_LAST_DATE", i % 2 == 0 ? Value("2025-01-31 23:00:00") : Value()},
                       {"HAS_HOURLY_DATA", i % 2 == 0 ? "Y" : "N"},
                       {"HAS_NORMALS_DATA", i % 5 == 0 ? "Y" : "N"},
                       {"HAS_MONTHLY_SUMMARY", "Y"}})));
  }
  return features;
}

// Uses the climate station's own index, so msc_id and the coordinates equal those of the station
// it stands for, provided the climate catalog holds at least as many items. A count of 10 gives
// indexes 0, 4 and 8. These are all even, so the matching stations also have a WMO identifier and
// hourly data.
std::vector<Value> generated_swob_stations(std::size_t climate_count) {
  std::vector<Value> features;
  for (std::size_t i = 0; i < climate_count; i += 4) {
    features.push_back(
        feature("swob-" + climate_identifier(i), point(longitude_of(i), latitude_of(i)),
                Value::object({{"msc_id", climate_identifier(i)},
                               {"name", "GENERATED SWOB STATION " + std::to_string(i + 1)}})));
  }
  return features;
}

}  // namespace veltrane::fake

namespace veltrane::fake {

std::vector<Value> generated_climate_daily(std::int64_t stn_id, text::Date first,
                                           std::size_t days) {
  std::vector<Value> features;
  features.reserve(days);
  for (std::size_t i = 0; i < days; ++i) {
    // The date comes from the day offset, so month and year ends are left to add_days().
    const text::Date date = text::add_days(first, static_cast<std::int64_t>(i));
    // Climbs 0.1 a day from -10.0 to 26.4 and starts over after 365 days.
    const double mean = -10.0 + static_cast<double>(i % 365) * 0.1;
    // Indexes 6, 13, 20 and so on. Just the published mean goes null; maximum, minimum and degree
    // days are still worked out from the computed one.
    const bool missing = i % 7 == 6;
    Value::Object readings;
    add_reading(readings, "MEAN_TEMPERATURE", missing ? Value() : Value(mean),
                missing ? Value("M") : Value());
    add_reading(readings, "MAX_TEMPERATURE", mean + 5.0);
    add_reading(readings, "MIN_TEMPERATURE", mean - 5.0);
    add_reading(readings, "TOTAL_PRECIPITATION", static_cast<double>(i % 4) * 0.5);
    add_reading(readings, "TOTAL_RAIN", static_cast<double>(i % 3) * 0.5);
    // A zero amount that carries a flag, which gives a client a flagged reading whose value is not
    // null.
    add_reading(readings, "TOTAL_SNOW", 0.0, "T");
    add_reading(readings, "SNOW_ON_GROUND", static_cast<double>(i % 20));
    add_reading(readings, "MAX_REL_HUMIDITY", 90.0);
    add_reading(readings, "MIN_REL_HUMIDITY", 40.0);
    // Null value and null flag: a reading that is absent without a reason given.
    add_reading(readings, "SPEED_MAX_GUST", Value());
    add_reading(readings, "DIRECTION_MAX_GUST", Value());
    add_reading(readings, "HEATING_DEGREE_DAYS", 18.0 - mean);
    add_reading(readings, "COOLING_DEGREE_DAYS", 0.0);
    features.push_back(climate_item(stn_id, date, 0, std::move(readings)));
  }
  return features;
}

std::vector<Value> generated_climate_hourly(std::int64_t stn_id, text::Date first,
                                            std::size_t hours) {
  std::vector<Value> features;
  features.reserve(hours);
  for (std::size_t i = 0; i < hours; ++i) {
    // Whole days come from the division and the hour from the remainder: index 25 is 01:00 on the
    // second day, with a temperature of -4.5.
    const text::Date date = text::add_days(first, static_cast<std::int64_t>(i / 24));
    const double temp = -5.0 + static_cast<double>(i % 24) * 0.5;
    // The hour leads the readings, so it ends up right after the common date properties; it equals
    // the hour inside LOCAL_DATE.
    Value::Object readings = {{"LOCAL_HOUR", static_cast<int>(i % 24)}};
    add_reading(readings, "TEMP", temp);
    add_reading(readings, "DEW_POINT_TEMP", temp - 3.0);
    add_reading(readings, "RELATIVE_HUMIDITY", 75.0);
    add_reading(readings, "PRECIP_AMOUNT", 0.0);
    add_reading(readings, "WIND_SPEED", 12.0);
    add_reading(readings, "WIND_DIRECTION", 27.0);
    add_reading(readings, "STATION_PRESSURE", 100.1);
    add_reading(readings, "VISIBILITY", 24.1);
    add_reading(readings, "WINDCHILL", Value());
    add_reading(readings, "HUMIDEX", Value());
    features.push_back(climate_item(stn_id, date, static_cast<int>(i % 24), std::move(readings)));
  }
  return features;
}

// Runs backwards in time, newest first, so a test of sorting or of the latest item must not count
// on ascending order. The caller chooses which identifier property appears through `key`, and the
// id joins `value` and the time so that the hours stay distinct.
std::vector<Value> generated_swob_observations(const std::string& key, const std::string& value,
                                               text::Instant latest, std::size_t count) {
  std::vector<Value> features;
  features.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const text::Instant at = latest - std::chrono::hours(static_cast<std::int64_t>(i));
    const std::string time = text::format_rfc3339_utc(at);
    // Both time properties carry the same text. Index 3 has an air temperature of 0.5 and a snow
    // depth of -1, while indexes 0 to 2 have 12.
    features.push_back(feature(value + "-" + time, point(-75.7, 45.4),
                               Value::object({{"obs_date_tm", time},
                                              {"date_tm-value", time},
                                              {"stn_nam-value", "GENERATED SWOB STATION"},
                                              {key, value},
                                              {"air_temp", -2.5 + static_cast<double>(i % 10)},
                                              {"air_temp-uom", "°C"},
                                              {"air_temp-qa", 100},
                                              {"rel_hum", 80},
                                              {"rel_hum-uom", "%"},
                                              {"pcpn_amt_pst1hr", 0.2},
                                              {"pcpn_amt_pst1hr-uom", "mm"},
                                              {"snw_dpth", i % 4 == 3 ? -1 : 12},
                                              {"snw_dpth-uom", "cm"}})));
  }
  return features;
}

}  // namespace veltrane::fake
