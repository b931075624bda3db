#pragma once

// The `query` arguments of the two station lists. Every field is optional, so an empty object asks
// for the whole catalog up to the store's default limit.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/record.hpp"

namespace veltrane {

// A station number as the archives and services store it: without surrounding white space and
// with its ASCII letters upper case, so that "08mf005 " finds station 08MF005.
std::string canonical_station_number(std::string_view station_number);

// Minimum longitude, minimum latitude, maximum longitude, maximum latitude, in WGS 84 degrees.
using BoundingBox = std::array<double, 4>;

struct StationQuery {
  std::optional<std::string> search;
  std::optional<std::vector<std::string>> provinces;
  std::optional<bool> active_only;
  std::optional<bool> real_time_only;
  std::optional<BoundingBox> bbox;
  std::optional<std::uint64_t> limit;
  bool operator==(const StationQuery&) const = default;
};

struct ClimateStationQuery {
  std::optional<std::string> search;
  std::optional<std::vector<std::string>> provinces;
  std::optional<bool> active_only;
  std::optional<bool> has_daily_data;
  std::optional<bool> has_hourly_data;
  std::optional<bool> recent_only;
  std::optional<BoundingBox> bbox;
  std::optional<std::uint64_t> limit;
  bool operator==(const ClimateStationQuery&) const = default;
};

namespace codec {
// A station number as the page sends it, kept as canonical_station_number gives it: read once
// where a command reads its arguments, so that every query, reply, sidecar and warning names the
// station the one way.
struct StationNumber {
  using type = std::string;
  static json::Result<std::string> from_text(json::Reader& reader);
  static json::Result<std::string> from_value(const json::Value& value);
  static void write(json::Writer& writer, const std::string& value) { writer.string(value); }
  static constexpr json::Shape shape = json::Shape::of(json::Shape::Kind::string);
};
using StationNumbers = json::codec::List<StationNumber>;
using BoundingBox = json::codec::Optional<json::codec::FixedArray<json::codec::F64, 4>>;
using Limit = json::codec::Optional<json::codec::Usize>;
}  // namespace codec

}  // namespace veltrane

template <>
struct veltrane::json::RecordTraits<veltrane::StationQuery> {
  using Q = veltrane::StationQuery;
  static constexpr std::string_view name = "StationQuery";
  static constexpr std::array fields = {
      field<&Q::search>("search"),
      field<&Q::provinces>("provinces"),
      field<&Q::active_only>("activeOnly"),
      field<&Q::real_time_only>("realTimeOnly"),
      field<&Q::bbox, veltrane::codec::BoundingBox>("bbox"),
      field<&Q::limit, veltrane::codec::Limit>("limit"),
  };
};

template <>
struct veltrane::json::RecordTraits<veltrane::ClimateStationQuery> {
  using Q = veltrane::ClimateStationQuery;
  static constexpr std::string_view name = "ClimateStationQuery";
  static constexpr std::array fields = {
      field<&Q::search>("search"),
      field<&Q::provinces>("provinces"),
      field<&Q::active_only>("activeOnly"),
      field<&Q::has_daily_data>("hasDailyData"),
      field<&Q::has_hourly_data>("hasHourlyData"),
      field<&Q::recent_only>("recentOnly"),
      field<&Q::bbox, veltrane::codec::BoundingBox>("bbox"),
      field<&Q::limit, veltrane::codec::Limit>("limit"),
  };
};
