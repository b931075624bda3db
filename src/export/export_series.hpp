#pragma once

// A station's series as an export holds it between retrieval and writing. A century of daily
// values is hundreds of thousands of points, so the texts are not kept one string each: the
// timestamps of a series share one buffer, and the few distinct symbols and source labels are
// kept once and referred to by number.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/enums.hpp"
#include "core/replies.hpp"

namespace veltrane::exports {

class ExportSeries {
 public:
  explicit ExportSeries(const StationSeries& series);

  const std::string& station_number() const { return station_number_; }
  const std::string& source() const { return source_; }
  std::size_t size() const { return points_.size(); }

  std::string_view timestamp(std::size_t i) const;
  std::optional<double> value(std::size_t i, HydrometricVariable variable) const;
  // Empty when the point has no symbol for the variable.
  std::string_view symbol(std::size_t i, HydrometricVariable variable) const;
  bool provisional(std::size_t i) const { return (points_[i].flags & kProvisional) != 0; }
  std::string_view point_source(std::size_t i) const { return texts_[points_[i].source]; }

 private:
  static constexpr std::uint8_t kDischarge = 1, kLevel = 2, kProvisional = 4;
  static constexpr std::uint32_t kNoText = UINT32_MAX;
  class TextNumbers;

  struct Point {
    double discharge;
    double level;
    std::uint32_t timestamp_end;  // the timestamp begins where the one before ends
    std::uint32_t discharge_symbol;
    std::uint32_t level_symbol;
    std::uint32_t source;
    std::uint8_t flags;
  };

  std::string station_number_;
  std::string source_;
  std::string timestamps_;
  std::vector<std::string> texts_;
  std::vector<Point> points_;
};

std::vector<ExportSeries> export_series_of(std::span<const StationSeries> series);

}  // namespace veltrane::exports
