#include "core/replies.hpp"

#include <string_view>

namespace veltrane {
namespace {

// "meanTempFlag" and its kin, built once rather than per point.
const std::array<std::string, kClimateVariableCount>& climate_flag_keys() {
  static const auto keys = [] {
    std::array<std::string, kClimateVariableCount> out;
    for (const auto& [text, variable] : json::EnumTraits<ClimateVariable>::variants)
      out[static_cast<std::size_t>(variable)] = std::string(text) + "Flag";
    return out;
  }();
  return keys;
}

}  // namespace

void write_json(json::Writer& w, const ClimatePoint& p) {
  const auto& flag_keys = climate_flag_keys();
  w.begin_object();
  w.key("localDate");
  w.string(p.local_date);
  for (const auto& [text, variable] : json::EnumTraits<ClimateVariable>::variants) {
    const ClimateReading& reading = p[variable];
    w.key(text);
    w.optional(reading.value);
    w.key(flag_keys[static_cast<std::size_t>(variable)]);
    w.optional(reading.flag);
  }
  w.key("source");
  w.string(p.source);
  w.end_object();
}

}  // namespace veltrane
