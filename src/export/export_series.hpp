#pragma once

// A station's series as an export holds it when it keeps every series before writing any. A
// century of daily values is hundreds of thousands of points, so the texts are not kept one string
// each: the timestamps of a series share one buffer, and the few distinct symbols and source labels
// are kept once and referred to by number.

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

// A series as retrieval made it, read through the accessors of ExportSeries, so that one writer
// serves both forms.
class RetrievedSeries {
 public:
  explicit RetrievedSeries(const StationSeries& series) : series_(series) {}

  const std::string& station_number() const { return series_.station_number; }
  const std::string& source() const { return series_.source; }
  std::size_t size() const { return series_.points.size(); }

  std::string_view timestamp(std::size_t i) const { return series_.points[i].timestamp; }
  std::optional<double> value(std::size_t i, HydrometricVariable variable) const {
    const HydroPoint& point = series_.points[i];
    return variable == HydrometricVariable::discharge ? point.discharge : point.level;
  }
  std::string_view symbol(std::size_t i, HydrometricVariable variable) const {
    const HydroPoint& point = series_.points[i];
    const auto& symbol =
        variable == HydrometricVariable::discharge ? point.discharge_symbol : point.level_symbol;
    return symbol ? std::string_view(*symbol) : std::string_view();
  }
  bool provisional(std::size_t i) const { return series_.points[i].provisional; }
  std::string_view point_source(std::size_t i) const { return series_.points[i].source; }

 private:
  const StationSeries& series_;
};

}  // namespace veltrane::exports
