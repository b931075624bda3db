#pragma once

// The rows the series exports must write, laid out plainly field by field from the retrieved
// series: what the writers' own layouts (rows handed over in pieces, repeated tails kept) come to.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/enums.hpp"
#include "core/replies.hpp"
#include "platform/csv/csv_writer.hpp"
#include "platform/json/value.hpp"

namespace veltrane::test_support {

// A field as the export dialect writes it: quoted when it holds a comma, a quote or a line end.
inline std::string export_field(std::string_view text) {
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

inline std::string export_row(const std::vector<std::string>& fields) {
  std::string row;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) row += ',';
    row += export_field(fields[i]);
  }
  return row + '\n';
}

// The hydrometric rows of one series: each point's values in the order the variables are asked.
inline std::string hydrometric_export_rows(const StationSeries& series,
                                           std::span<const HydrometricVariable> variables,
                                           std::string_view generated_at) {
  std::string rows;
  for (const HydroPoint& point : series.points) {
    for (HydrometricVariable variable : variables) {
      const bool discharge = variable == HydrometricVariable::discharge;
      const std::optional<double>& value = discharge ? point.discharge : point.level;
      if (!value) continue;
      const std::optional<std::string>& symbol =
          discharge ? point.discharge_symbol : point.level_symbol;
      rows += export_row(
          {series.station_number, point.timestamp, std::string(json::enum_text(variable)),
           csv::number_field(*value), discharge ? "m3/s" : "m", symbol.value_or(""),
           point.provisional ? "true" : "false", point.source, std::string(generated_at)});
    }
  }
  return rows;
}

// The climate rows of one series; `unit` gives each variable's unit.
template <class Unit>
std::string climate_export_rows(const ClimateSeries& series,
                                std::span<const ClimateVariable> variables,
                                std::string_view generated_at, Unit unit) {
  std::string rows;
  for (const ClimatePoint& point : series.points) {
    for (ClimateVariable variable : variables) {
      const ClimateReading& reading = point[variable];
      if (!reading.value) continue;
      rows += export_row({std::to_string(series.stn_id), series.climate_identifier.value_or(""),
                          series.wmo_identifier.value_or(""), series.tc_identifier.value_or(""),
                          point.local_date, std::string(json::enum_text(variable)),
                          csv::number_field(*reading.value), std::string(unit(variable)),
                          reading.flag.value_or(""), point.source, std::string(generated_at)});
    }
  }
  return rows;
}

}  // namespace veltrane::test_support
