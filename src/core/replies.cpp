#include "core/replies.hpp"

#include <algorithm>
#include <functional>
#include <span>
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

template <std::size_t I>
char* put_key(char* at) {
  return json::put_field_prefix<HydroPoint, I>(at);
}

std::size_t text_size(const std::optional<std::string>& text) {
  return text ? text->size() : 0;
}

}  // namespace

void write_json(json::Writer& w, const HydroPoint& p) {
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

namespace {

// A point's text takes about 200 bytes; sizing the buffers at once spares copying many megabytes
// as they grow.
constexpr std::size_t kPointBytes = 210;

// Up to eight pieces of points in order, none shorter than a few thousand points.
std::vector<std::span<const HydroPoint>> point_pieces(const std::vector<HydroPoint>& points) {
  constexpr std::size_t kPieces = 8;
  constexpr std::size_t kLeastPoints = 4096;
  const std::size_t count = std::clamp<std::size_t>(points.size() / kLeastPoints, 1, kPieces);
  std::vector<std::span<const HydroPoint>> pieces;
  std::size_t start = 0;
  for (std::size_t n = 1; n <= count && start < points.size(); ++n) {
    const std::size_t end = points.size() * n / count;
    pieces.emplace_back(points.data() + start, end - start);
    start = end;
  }
  return pieces;
}

void write_points(json::Writer& w, std::span<const HydroPoint> points) {
  for (const HydroPoint& point : points)
    write_json(w, point);
}

// The list of a series' points: the first piece written into `w`, the others beside it.
void write_points(json::Writer& w, const std::vector<HydroPoint>& points,
                  const BlockingRunner& run) {
  const auto pieces = point_pieces(points);
  std::vector<std::string> texts(pieces.size());
  std::vector<std::function<void()>> tasks;
  tasks.reserve(pieces.size());
  w.begin_array();
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    tasks.emplace_back([&, i] {
      if (i == 0) return write_points(w, pieces[0]);
      json::Writer piece(kPointBytes * pieces[i].size());
      write_points(piece, pieces[i]);
      texts[i] = piece.take();
    });
  }
  run_all(run, tasks);
  for (std::size_t i = 1; i < texts.size(); ++i)
    w.json_text(texts[i]);  // each piece holds whole points, so it takes the comma before it
  w.end_array();
}

// A series as its description writes it, its points by the writer above.
void write_series(json::Writer& w, const StationSeries& series, const BlockingRunner& run) {
  constexpr const auto& kFields = json::RecordTraits<StationSeries>::fields;
  static_assert(kFields[1].key == "points", "a series' points are its second field");
  w.begin_object();
  for (std::size_t i = 0; i < kFields.size(); ++i) {
    w.plain_key(kFields[i].key);
    if (i == 1) {
      write_points(w, series.points, run);
    } else {
      kFields[i].to_json(w, &series);
    }
  }
  w.end_object();
}

}  // namespace

std::string reply_text(const std::vector<StationSeries>& series, const BlockingRunner& run) {
  std::size_t points = 0;
  for (const StationSeries& one : series)
    points += one.points.size();
  json::Writer w(256 + 128 * series.size() + kPointBytes * points);
  w.begin_array();
  for (const StationSeries& one : series)
    write_series(w, one, run);
  w.end_array();
  return w.take();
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
