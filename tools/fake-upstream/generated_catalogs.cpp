#include "fake-upstream/generated_catalogs.hpp"

#include <array>
#include <cstdio>
#include <string>
#include <string_view>

namespace veltrane::fake {
namespace {

using json::Value;

constexpr std::array<std::string_view, 10> kProvinces = {"BC", "AB", "SK", "MB", "ON",
                                                         "QC", "NB", "NS", "NL", "YT"};

Value point(double longitude, double latitude) {
  return Value::object({{"type", "Point"}, {"coordinates", Value::Array{longitude, latitude}}});
}

Value feature(std::string id, Value geometry, Value properties) {
  return Value::object({{"type", "Feature"},
                        {"id", std::move(id)},
                        {"geometry", std::move(geometry)},
                        {"properties", std::move(properties)}});
}

// Spread over the country's box, the same place for the same index.
double longitude_of(std::size_t i) {
  return -139.0 + static_cast<double>(i * 7919 % 8000) * 0.00875;
}
double latitude_of(std::size_t i) {
  return 42.5 + static_cast<double>(i * 104729 % 5000) * 0.0044;
}

// Unique for the first 99 × 676 × 1000 indexes: a region, two letters, three digits.
std::string station_number(std::size_t i) {
  const std::size_t rest = i / 1000;
  char text[32];
  std::snprintf(text, sizeof text, "%02zu%c%c%03zu", 1 + rest / 676 % 99,
                static_cast<char>('A' + rest / 26 % 26), static_cast<char>('A' + rest % 26),
                i % 1000);
  return text;
}

std::string climate_identifier(std::size_t i) {
  char text[32];
  std::snprintf(text, sizeof text, "%07zu", 1000000 + i);
  return text;
}

std::string tc_identifier(std::size_t i) {
  const char text[] = {static_cast<char>('A' + i / 676 % 26), static_cast<char>('A' + i / 26 % 26),
                       static_cast<char>('A' + i % 26), '\0'};
  return text;
}

}  // namespace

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
