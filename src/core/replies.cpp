/*
 * Writes reply JSON where the general record writer is not used alone: hydrometric points composed
 * in a stack buffer, climate points keyed from the variable table, and lists whose buffer is sized
 * ahead. A list of series passes from reply_text through write_json down to the HydroPoint writer
 * for each point. ListReplyWriter takes records one at a time instead, and take closes the array
 * its constructor opened, so it comes last.
 */
#include "core/replies.hpp"

#include <string_view>

namespace veltrane {
namespace {

// "meanTempFlag" and its kin, built once rather than per point.
const std::array<std::string, kClimateVariableCount>& climate_flag_keys() {
  static const auto keys = [] {
    std::array<std::string, kClimateVariableCount> out;
    // Slots are chosen by enum value, so the table may list the variables in another order.
    for (const auto& [text, variable] : json::EnumTraits<ClimateVariable>::variants)
      out[static_cast<std::size_t>(variable)] = std::string(text) + "Flag";
    return out;
  }();
  return keys;
}

template <std::size_t I>
char* put_key(char* at) {
  return json::put_field_prefix<HydroPoint, I>(at);
}

std::size_t text_size(const std::optional<std::string>& text) {
  return text ? text->size() : 0;
}

}  // namespace

void write_json(json::Writer& w, const HydroPoint& p) {
  // A ninth field would otherwise be missing from the composed text without notice.
  static_assert(json::RecordTraits<HydroPoint>::fields.size() == 8,
                "a point is written as its eight fields");
  using json::put_json_bool, json::put_json_or_null, json::put_json_string;
  const std::size_t strings = p.timestamp.size() + text_size(p.local_timestamp) +
                              text_size(p.level_symbol) + text_size(p.discharge_symbol) +
                              p.source.size();
  // The keys and the closing brace; five texts, each "null" or quoted and escaped at worst, two
  // numbers and a boolean.
  const std::size_t most = json::field_prefixes_bytes<HydroPoint>() + 1 +
                           json::json_string_bytes(strings) + 5 * 4 + 2 * json::kNumberTextBytes +
                           5;
  // The put functions receive a bare pointer and cannot see the end of the buffer, so the bound in
  // most must never fall short. A point that might not fit goes through write_record.
  constexpr std::size_t kComposed = 1024;
  if (most > kComposed) {
    json::write_record(w, p);
    return;
  }
  char text[kComposed];
  char* at = put_json_string(put_key<0>(text), p.timestamp);
  at = put_json_or_null(put_key<1>(at), p.local_timestamp);
  at = put_json_or_null(put_key<2>(at), p.level);
  at = put_json_or_null(put_key<3>(at), p.discharge);
  at = put_json_or_null(put_key<4>(at), p.level_symbol);
  at = put_json_or_null(put_key<5>(at), p.discharge_symbol);
  at = put_json_bool(put_key<6>(at), p.provisional);
  at = put_json_string(put_key<7>(at), p.source);
  *at++ = '}';
  w.json_text(std::string_view(text, static_cast<std::size_t>(at - text)));
}

std::string reply_text(const std::vector<StationSeries>& series) {
  // A point's text takes about 200 bytes; sizing the buffer at once spares copying many
  // megabytes as it grows.
  constexpr std::size_t kPointBytes = 210;
  std::size_t points = 0;
  for (const StationSeries& one : series)
    points += one.points.size();
  // Two series with 1000 points in total reserve 256 + 256 + 210000 bytes.
  json::Writer w(256 + 128 * series.size() + kPointBytes * points);
  write_json(w, series);
  return w.take();
}

ListReplyWriter::ListReplyWriter(std::size_t expected_records) : expected_(expected_records) {
  writer_.begin_array();
}

void ListReplyWriter::after_record() {
  ++written_;
  // Beyond the expected count the unsigned subtraction below would wrap.
  if (written_ >= expected_) return;
  const std::size_t size = writer_.text().size();
  // With 2 of 10 records written in 401 bytes, the mean is 200 and 1600 bytes are still to come;
  // if less room is left, the buffer is reserved at 401 + 1600 + 200 + 64 = 2265.
  const std::size_t still = (size / written_) * (expected_ - written_);
  // An eighth more, so that records a little longer than the mean still fit.
  if (writer_.capacity() - size < still) writer_.reserve(size + still + still / 8 + 64);
}

std::string ListReplyWriter::take() {
  writer_.end_array();
  return writer_.take();
}

void write_json(json::Writer& w, const ClimatePoint& p) {
  const auto& flag_keys = climate_flag_keys();
  w.begin_object();
  w.key("localDate");
  w.string(p.local_date);
  // Keys come out in table order, while p[variable] finds each reading by its enum value.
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
