#include "core/replies.hpp"

#include <cstring>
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

// The text before each value of a point, from its description: `{"timestamp":`,
// `,"localTimestamp":` and so on, and the bytes they take with the closing brace.
struct PointKeys {
  static constexpr const auto& kFields = json::RecordTraits<HydroPoint>::fields;
  std::array<std::string, kFields.size()> before;
  std::size_t bytes = 1;
};

const PointKeys& point_keys() {
  static const PointKeys keys = [] {
    PointKeys made;
    for (std::size_t i = 0; i < PointKeys::kFields.size(); ++i) {
      made.before[i] = (i == 0 ? "{\"" : ",\"") + std::string(PointKeys::kFields[i].key) + "\":";
      made.bytes += made.before[i].size();
    }
    return made;
  }();
  return keys;
}

char* put_text(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

char* put_optional(char* at, const std::optional<std::string>& text) {
  return text ? json::put_json_string(at, *text) : put_text(at, "null");
}

char* put_optional(char* at, const std::optional<double>& number) {
  return number ? json::put_json_number(at, *number) : put_text(at, "null");
}

std::size_t text_size(const std::optional<std::string>& text) {
  return text ? text->size() : 0;
}

}  // namespace

void write_json(json::Writer& w, const HydroPoint& p) {
  static_assert(PointKeys::kFields.size() == 8, "a point is written as its eight fields");
  const PointKeys& keys = point_keys();
  const std::size_t strings = p.timestamp.size() + text_size(p.local_timestamp) +
                              text_size(p.level_symbol) + text_size(p.discharge_symbol) +
                              p.source.size();
  // Five texts, each "null" or quoted and escaped at worst, two numbers and a boolean.
  const std::size_t most =
      keys.bytes + json::json_string_bytes(strings) + 5 * 4 + 2 * json::kNumberTextBytes + 5;
  constexpr std::size_t kComposed = 1024;
  if (most > kComposed) {
    json::write_record(w, p);
    return;
  }
  char text[kComposed];
  char* at = put_text(text, keys.before[0]);
  at = json::put_json_string(at, p.timestamp);
  at = put_optional(put_text(at, keys.before[1]), p.local_timestamp);
  at = put_optional(put_text(at, keys.before[2]), p.level);
  at = put_optional(put_text(at, keys.before[3]), p.discharge);
  at = put_optional(put_text(at, keys.before[4]), p.level_symbol);
  at = put_optional(put_text(at, keys.before[5]), p.discharge_symbol);
  at = put_text(put_text(at, keys.before[6]), p.provisional ? "true" : "false");
  at = json::put_json_string(put_text(at, keys.before[7]), p.source);
  *at++ = '}';
  w.json_text(std::string_view(text, static_cast<std::size_t>(at - text)));
}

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
