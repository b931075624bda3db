/*
 * Packs a retrieved climate series into one compact column per requested variable and reads it
 * back by point index. The constructor walks the points once, collecting each variable's readings
 * in a ReadColumn while one TextNumbers turns flags and source labels into numbers; each
 * ReadColumn then becomes a Column that picks its own storage. The numbers index texts_, taken
 * from the same TextNumbers after the pass. Lookups go through column_of_ to the column, and read
 * the code before the value.
 */
#include "export/climate_export_series.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>

#include "export/text_numbers.hpp"

namespace veltrane::exports {
namespace {

constexpr std::array<double, 4> kPowersOfTen = {1, 10, 100, 1000};

// A reading's code: no value, a value without a flag, or kFirstFlag plus its flag's number.
constexpr std::uint32_t kNoValue = 0, kNoFlag = 1, kFirstFlag = 2;

// One kept variable's readings as they are read, point by point.
struct ReadColumn {
  std::vector<std::uint32_t> codes;
  std::vector<double> values;
  std::uint32_t flag_hint = TextNumbers::kNoHint;

  void add(const ClimateReading& reading, TextNumbers& numbers) {
    // The 0 keeps both vectors in step, so index i means the same point in each. A reading without
    // a value is coded kNoValue even if it carries a flag, and that flag is dropped.
    values.push_back(reading.value.value_or(0));
    if (!reading.value) {
      codes.push_back(kNoValue);
    } else if (!reading.flag) {
      codes.push_back(kNoFlag);
    } else {
      codes.push_back(kFirstFlag + numbers.number(*reading.flag, flag_hint));
    }
  }
};

// The kept variables in the order first listed, each once.
std::vector<ClimateVariable> distinct(std::span<const ClimateVariable> variables) {
  std::vector<ClimateVariable> kept;
  for (ClimateVariable variable : variables) {
    if (std::find(kept.begin(), kept.end(), variable) == kept.end()) kept.push_back(variable);
  }
  return kept;
}

// `value` times 10^decimals as a 32-bit whole number that divides back to the very same double.
std::optional<std::int32_t> scaled_exactly(double value, int decimals) {
  const double power = kPowersOfTen[static_cast<std::size_t>(decimals)];
  // Rounds because the product can miss the whole number: 0.29 * 100 gives 28.999999999999996,
  // which a plain cast would cut to 28 instead of 29.
  const double scaled = std::nearbyint(value * power);
  // Written as a negated <= so that NaN is refused along with infinities and large values; casting
  // any of them would be undefined.
  if (!(std::fabs(scaled) <= std::numeric_limits<std::int32_t>::max())) return std::nullopt;
  const auto whole = static_cast<std::int32_t>(scaled);
  // Compares bits, as == would take -0.0 for the 0 it is scaled to and lose the sign. With two
  // places 0.125 becomes 12 and then 0.12, so it is refused; three places keep it as 125.
  if (std::bit_cast<std::uint64_t>(whole / power) != std::bit_cast<std::uint64_t>(value)) {
    return std::nullopt;
  }
  return whole;
}

// Every value scaled with `decimals` places, or nothing when one of them is not such a number.
// An absent value is held as 0, which always is.
std::optional<std::vector<std::int32_t>> scaled_values(std::span<const double> values,
                                                       int decimals) {
  std::vector<std::int32_t> scaled;
  scaled.reserve(values.size());
  for (double value : values) {
    const auto whole = scaled_exactly(value, decimals);
    if (!whole) return std::nullopt;
    scaled.push_back(*whole);
  }
  return scaled;
}

}  // namespace

ClimateExportSeries::Column::Column(std::vector<std::uint32_t> codes, std::vector<double> values) {
  // Fewest places first, one scale for the whole column: 1.5 and 0.25 fail with none and with one,
  // then fit with two as 150 and 25.
  for (int decimals = 0; decimals < static_cast<int>(kPowersOfTen.size()); ++decimals) {
    if (auto scaled = scaled_values(values, decimals)) {
      scaled_ = std::move(*scaled);
      decimals_ = decimals;
      break;
    }
  }
  if (scaled_.size() != values.size()) values_ = std::move(values);
  // A single code above 255 makes the whole column wide; flag numbers up to 253 fit, as their
  // codes start at 2.
  if (std::ranges::all_of(codes, [](std::uint32_t code) { return code <= UINT8_MAX; })) {
    narrow_codes_.assign(codes.begin(), codes.end());
  } else {
    wide_codes_ = std::move(codes);
  }
}

std::uint32_t ClimateExportSeries::Column::code(std::size_t i) const {
  return narrow_codes_.empty() ? wide_codes_[i] : narrow_codes_[i];
}

double ClimateExportSeries::Column::value(std::size_t i) const {
  // An empty scaled_ means the doubles were kept; otherwise the division repeats the one
  // scaled_exactly checked, so the same bits come back.
  if (scaled_.empty()) return values_[i];
  return scaled_[i] / kPowersOfTen[static_cast<std::size_t>(decimals_)];
}

ClimateExportSeries::ClimateExportSeries(const ClimateSeries& series,
                                         std::span<const ClimateVariable> variables)
    : stn_id_(series.stn_id),
      climate_identifier_(series.climate_identifier),
      wmo_identifier_(series.wmo_identifier),
      tc_identifier_(series.tc_identifier),
      source_(series.source) {
  const std::vector<ClimateVariable> kept = distinct(variables);
  const std::size_t n = series.points.size();
  std::size_t date_bytes = 0;
  for (const ClimatePoint& point : series.points)
    date_bytes += point.local_date.size();
  local_dates_.reserve(date_bytes);
  points_.reserve(n);
  std::vector<ReadColumn> read(kept.size());
  for (ReadColumn& column : read) {
    column.codes.reserve(n);
    column.values.reserve(n);
  }

  // One pass, point by point, as the points lie in memory.
  TextNumbers numbers;
  std::uint32_t source_hint = TextNumbers::kNoHint;
  for (const ClimatePoint& point : series.points) {
    local_dates_ += point.local_date;
    // Taken after the append, so it is the end offset: ten-byte dates end at 10, 20, 30, and the
    // second is bytes 10 to 19.
    points_.push_back({static_cast<std::uint32_t>(local_dates_.size()),
                       numbers.number(point.source, source_hint)});
    for (std::size_t c = 0; c < kept.size(); ++c)
      read[c].add(point[kept[c]], numbers);
  }

  column_of_.fill(kNotKept);
  columns_.reserve(kept.size());
  for (std::size_t c = 0; c < kept.size(); ++c) {
    column_of_[static_cast<std::size_t>(kept[c])] = static_cast<std::uint8_t>(c);
    columns_.emplace_back(std::move(read[c].codes), std::move(read[c].values));
  }
  texts_ = numbers.take_texts();
}

std::string_view ClimateExportSeries::local_date(std::size_t i) const {
  const std::uint32_t begin = i == 0 ? 0 : points_[i - 1].local_date_end;
  return std::string_view(local_dates_).substr(begin, points_[i].local_date_end - begin);
}

const ClimateExportSeries::Column* ClimateExportSeries::column(ClimateVariable variable) const {
  const std::uint8_t index = column_of_[static_cast<std::size_t>(variable)];
  return index == kNotKept ? nullptr : &columns_[index];
}

std::optional<double> ClimateExportSeries::value(std::size_t i, ClimateVariable variable) const {
  const Column* kept = column(variable);
  // An absent reading is stored as 0, so the code must be tested to tell it from a measured 0.
  if (!kept || kept->code(i) == kNoValue) return std::nullopt;
  return kept->value(i);
}

std::string_view ClimateExportSeries::flag(std::size_t i, ClimateVariable variable) const {
  const Column* kept = column(variable);
  if (!kept) return {};
  const std::uint32_t code = kept->code(i);
  return code < kFirstFlag ? std::string_view() : texts_[code - kFirstFlag];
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
