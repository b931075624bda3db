/*
 * Turns column values into CSV text or attribute table cells. Both CSV functions branch on the
 * type a value holds: one returns the text for a caller that hands over whole rows, the other
 * appends it to a row under construction. For the attribute table, the layout and each record's
 * cells come from the same column list, so cell n belongs to field n as long as both are given the
 * same list and skip the same columns.
 */
#include "export/station_columns.hpp"

#include "export/shapefile_export.hpp"
#include "platform/csv/csv_writer.hpp"

namespace veltrane::exports {
namespace {

// Absent values and empty texts alike leave a field of the table blank.
shapefile::Cell dbf_cell_of(const ColumnValue& value) {
  if (const auto* text = std::get_if<std::string_view>(&value)) return std::string(*text);
  if (const auto* number = std::get_if<std::int64_t>(&value)) return *number;
  if (const auto* number = std::get_if<double>(&value)) return *number;
  if (const auto* flag = std::get_if<bool>(&value)) return *flag;
  return {};
}

}  // namespace

// Text comes back unquoted and views the record, and a flag or an absent value leaves `storage`
// untouched. A number's view lasts only until `storage` changes, so each field of a row needs its
// own.
std::string_view csv_field(const ColumnValue& value, std::string& storage) {
  if (const auto* text = std::get_if<std::string_view>(&value)) return *text;
  if (const auto* number = std::get_if<std::int64_t>(&value)) {
    storage = std::to_string(*number);
    return storage;
  }
  if (const auto* number = std::get_if<double>(&value)) {
    csv::number_field(*number, storage);
    return storage;
  }
  if (const auto* flag = std::get_if<bool>(&value)) return csv::bool_field(*flag);
  return {};
}

// An absent value adds nothing, so a row whose second of three columns is absent reads `a,,c`.
void append_csv_field(std::string& out, const ColumnValue& value) {
  if (const auto* text = std::get_if<std::string_view>(&value)) {
    csv::append_field(out, *text);
  } else if (const auto* number = std::get_if<std::int64_t>(&value)) {
    out += std::to_string(*number);
  } else if (const auto* real = std::get_if<double>(&value)) {
    // A number's text never needs quoting.
    csv::append_number_field(out, *real);
  } else if (const auto* flag = std::get_if<bool>(&value)) {
    out += csv::bool_field(*flag);
  }
}

template <class Record>
Result<std::vector<shapefile::FieldDef>> dbf_layout(std::span<const Column<Record>> columns) {
  std::vector<shapefile::FieldDef> fields;
  for (const Column<Record>& column : columns) {
    // dbf_cells() makes this same test. Of the 12 columns in kStationColumns, longitude and
    // latitude have no field, which leaves 10 fields and 10 cells.
    if (!column.dbf) continue;
    VELTRANE_ASSIGN(std::string name, dbf_field_name(column.dbf->name));
    fields.push_back({std::move(name), column.dbf->type, column.dbf->width, column.dbf->decimals});
  }
  return fields;
}

template <class Record>
std::vector<shapefile::Cell> dbf_cells(const Record& record,
                                       std::span<const Column<Record>> columns) {
  std::vector<shapefile::Cell> cells;
  cells.reserve(columns.size());
  for (const Column<Record>& column : columns) {
    if (column.dbf) cells.push_back(dbf_cell_of(column.value(record)));
  }
  return cells;
}

// The template bodies are in this source file, so a further record type needs its own
// instantiations here to link.
template Result<std::vector<shapefile::FieldDef>> dbf_layout(
    std::span<const Column<StationRecord>>);
template Result<std::vector<shapefile::FieldDef>> dbf_layout(
    std::span<const Column<ClimateStationRecord>>);
template std::vector<shapefile::Cell> dbf_cells(const StationRecord&,
                                                std::span<const Column<StationRecord>>);
template std::vector<shapefile::Cell> dbf_cells(const ClimateStationRecord&,
                                                std::span<const Column<ClimateStationRecord>>);

}  // namespace veltrane::exports
