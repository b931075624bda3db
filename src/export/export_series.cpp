/*
 * Copies a station series into fixed-size points beside two shared stores, one buffer of
 * timestamps and one table of distinct texts, and reads it back by index. The constructor sizes
 * the buffer in a first pass and fills it with the points in a second, then takes the table from
 * TextNumbers, whose numbers the points hold.
 */
#include "export/export_series.hpp"

#include "export/text_numbers.hpp"

namespace veltrane::exports {

ExportSeries::ExportSeries(const StationSeries& series)
    : station_number_(series.station_number), source_(series.source) {
  TextNumbers numbers;
  std::uint32_t discharge_hint = TextNumbers::kNoHint, level_hint = TextNumbers::kNoHint,
                source_hint = TextNumbers::kNoHint;
  const auto text_number = [&](const std::optional<std::string>& text, std::uint32_t& hint) {
    // kNoText marks a missing symbol without an entry in the table; symbol() must test for it
    // before indexing texts_.
    return text ? numbers.number(*text, hint) : kNoText;
  };
  points_.reserve(series.points.size());
  std::size_t timestamp_bytes = 0;
  for (const HydroPoint& point : series.points)
    timestamp_bytes += point.timestamp.size();
  timestamps_.reserve(timestamp_bytes);
  for (const HydroPoint& point : series.points) {
    timestamps_ += point.timestamp;
    // Absent values are stored as 0, so these bits alone tell them from a measured 0. A
    // provisional point with discharge but no level has 1 + 4 = 5.
    const std::uint8_t flags = (point.discharge ? kDischarge : 0) | (point.level ? kLevel : 0) |
                               (point.provisional ? kProvisional : 0);
    points_.push_back(Point{
        .discharge = point.discharge.value_or(0),
        .level = point.level.value_or(0),
        .timestamp_end = static_cast<std::uint32_t>(timestamps_.size()),
        .discharge_symbol = text_number(point.discharge_symbol, discharge_hint),
        .level_symbol = text_number(point.level_symbol, level_hint),
        .source = numbers.number(point.source, source_hint),
        .flags = flags,
    });
  }
  texts_ = numbers.take_texts();
}

std::string_view ExportSeries::timestamp(std::size_t i) const {
  const std::uint32_t begin = i == 0 ? 0 : points_[i - 1].timestamp_end;
  return std::string_view(timestamps_).substr(begin, points_[i].timestamp_end - begin);
}

std::optional<double> ExportSeries::value(std::size_t i, HydrometricVariable variable) const {
  const Point& point = points_[i];
  if (variable == HydrometricVariable::discharge) {
    return (point.flags & kDischarge) != 0 ? std::optional(point.discharge) : std::nullopt;
  }
  return (point.flags & kLevel) != 0 ? std::optional(point.level) : std::nullopt;
}

std::string_view ExportSeries::symbol(std::size_t i, HydrometricVariable variable) const {
  const Point& point = points_[i];
  const std::uint32_t number =
      variable == HydrometricVariable::discharge ? point.discharge_symbol : point.level_symbol;
  return number == kNoText ? std::string_view() : std::string_view(texts_[number]);
}

std::vector<ExportSeries> export_series_of(std::span<const StationSeries> series) {
  // The range constructor builds each ExportSeries in place from its StationSeries, which the
  // explicit constructor allows.
  return std::vector<ExportSeries>(series.begin(), series.end());
}

}  // namespace veltrane::exports
