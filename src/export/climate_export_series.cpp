#include "export/climate_export_series.hpp"

#include <algorithm>

#include "export/text_numbers.hpp"

namespace veltrane::exports {
namespace {

// The kept variables in the order first listed, each once.
std::vector<ClimateVariable> distinct(std::span<const ClimateVariable> variables) {
  std::vector<ClimateVariable> kept;
  for (ClimateVariable variable : variables) {
    if (std::find(kept.begin(), kept.end(), variable) == kept.end()) kept.push_back(variable);
  }
  return kept;
}

}  // namespace

ClimateExportSeries::ClimateExportSeries(const ClimateSeries& series,
                                         std::span<const ClimateVariable> variables)
    : stn_id_(series.stn_id),
      climate_identifier_(series.climate_identifier),
      wmo_identifier_(series.wmo_identifier),
      tc_identifier_(series.tc_identifier),
      source_(series.source) {
  const std::vector<ClimateVariable> kept = distinct(variables);
  column_of_.fill(kNotKept);
  for (std::size_t column = 0; column < kept.size(); ++column)
    column_of_[static_cast<std::size_t>(kept[column])] = static_cast<std::uint8_t>(column);
  columns_ = kept.size();

  std::size_t date_bytes = 0;
  for (const ClimatePoint& point : series.points)
    date_bytes += point.local_date.size();
  local_dates_.reserve(date_bytes);
  points_.reserve(series.points.size());
  values_.reserve(series.points.size() * columns_);
  flags_.reserve(series.points.size() * columns_);

  TextNumbers numbers;
  std::uint32_t source_hint = TextNumbers::kNoHint;
  std::vector<std::uint32_t> flag_hints(columns_, TextNumbers::kNoHint);
  for (const ClimatePoint& point : series.points) {
    local_dates_ += point.local_date;
    points_.push_back({static_cast<std::uint32_t>(local_dates_.size()),
                       numbers.number(point.source, source_hint)});
    for (std::size_t column = 0; column < columns_; ++column) {
      const ClimateReading& reading = point[kept[column]];
      values_.push_back(reading.value.value_or(0));
      if (!reading.value) {
        flags_.push_back(kNoValue);
      } else {
        flags_.push_back(reading.flag ? numbers.number(*reading.flag, flag_hints[column])
                                      : kNoFlag);
      }
    }
  }
  texts_ = numbers.take_texts();
}

std::string_view ClimateExportSeries::local_date(std::size_t i) const {
  const std::uint32_t begin = i == 0 ? 0 : points_[i - 1].local_date_end;
  return std::string_view(local_dates_).substr(begin, points_[i].local_date_end - begin);
}

std::optional<std::size_t> ClimateExportSeries::reading_index(std::size_t i,
                                                              ClimateVariable variable) const {
  const std::uint8_t column = column_of_[static_cast<std::size_t>(variable)];
  if (column == kNotKept) return std::nullopt;
  return i * columns_ + column;
}

std::optional<double> ClimateExportSeries::value(std::size_t i, ClimateVariable variable) const {
  const auto index = reading_index(i, variable);
  if (!index || flags_[*index] == kNoValue) return std::nullopt;
  return values_[*index];
}

std::string_view ClimateExportSeries::flag(std::size_t i, ClimateVariable variable) const {
  const auto index = reading_index(i, variable);
  if (!index) return {};
  const std::uint32_t number = flags_[*index];
  return number == kNoValue || number == kNoFlag ? std::string_view() : texts_[number];
}

std::vector<ClimateExportSeries> climate_export_series_of(
    std::span<const ClimateSeries> series, std::span<const ClimateVariable> variables) {
  std::vector<ClimateExportSeries> kept;
  kept.reserve(series.size());
  for (const ClimateSeries& one : series)
    kept.emplace_back(one, variables);
  return kept;
}

}  // namespace veltrane::exports
