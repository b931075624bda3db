#pragma once

// A climate station's series as the export holds it between retrieval and writing. Thirty years
// of daily values are ten thousand points of 23 readings each, so only the readings of the
// requested variables are kept, variable by variable and as small numbers: the local dates of a
// series share one buffer, the few distinct flags and source labels are kept once and referred to
// by number, and a variable whose values are all decimals of a few places keeps them as scaled
// 32-bit whole numbers, which give back the same doubles.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/enums.hpp"
#include "core/replies.hpp"

namespace veltrane::exports {

class ClimateExportSeries {
 public:
  // Keeps the readings of `variables` (each once, however often it is listed).
  ClimateExportSeries(const ClimateSeries& series, std::span<const ClimateVariable> variables);

  std::int64_t stn_id() const { return stn_id_; }
  const std::optional<std::string>& climate_identifier() const { return climate_identifier_; }
  const std::optional<std::string>& wmo_identifier() const { return wmo_identifier_; }
  const std::optional<std::string>& tc_identifier() const { return tc_identifier_; }
  const std::string& source() const { return source_; }
  std::size_t size() const { return points_.size(); }

  std::string_view local_date(std::size_t i) const;
  std::string_view point_source(std::size_t i) const { return texts_[points_[i].source]; }
  // Absent also for a variable that was not kept.
  std::optional<double> value(std::size_t i, ClimateVariable variable) const;
  // Empty when the reading has no flag; only a reading with a value keeps its flag.
  std::string_view flag(std::size_t i, ClimateVariable variable) const;

 private:
  static constexpr std::uint8_t kNotKept = UINT8_MAX;

  struct Point {
    std::uint32_t local_date_end;  // the date begins where the one before ends
    std::uint32_t source;
  };

  // One kept variable's readings, point by point: `values` (0 where absent) and `codes` (no
  // value, a value without a flag, or a flag's number). The codes take one byte each when all fit.
  class Column {
   public:
    Column(std::vector<std::uint32_t> codes, std::vector<double> values);
    std::uint32_t code(std::size_t i) const;
    double value(std::size_t i) const;

   private:
    std::vector<std::uint8_t> narrow_codes_;
    std::vector<std::uint32_t> wide_codes_;
    // The values times 10^decimals_ when they are all such whole numbers; else `values_`.
    std::vector<std::int32_t> scaled_;
    int decimals_ = 0;
    std::vector<double> values_;
  };

  const Column* column(ClimateVariable variable) const;

  std::int64_t stn_id_;
  std::optional<std::string> climate_identifier_;
  std::optional<std::string> wmo_identifier_;
  std::optional<std::string> tc_identifier_;
  std::string source_;
  std::array<std::uint8_t, kClimateVariableCount> column_of_;
  std::vector<Column> columns_;
  std::string local_dates_;
  std::vector<Point> points_;
  std::vector<std::string> texts_;
};

std::vector<ClimateExportSeries> climate_export_series_of(
    std::span<const ClimateSeries> series, std::span<const ClimateVariable> variables);

}  // namespace veltrane::exports
