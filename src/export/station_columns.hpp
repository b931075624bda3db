#pragma once

// The columns of the exports, each described once: its CSV name, its field in the shapefile's
// attribute table when it has one, and what it shows. The CSV header and its rows, and the
// table's layout and its cells, are all read from these lists, so a column cannot be named in one
// place and filled in another. The station metadata lists are here: a new station field is one
// line, and a field of the record's JSON description without its line fails to compile. The
// series exports describe their rows with the same columns, beside their writers.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/app_error.hpp"
#include "core/replies.hpp"
#include "platform/json/record.hpp"
#include "platform/shapefile/shapefile_writer.hpp"

namespace veltrane::exports {

// A column's value before the CSV or the attribute table gives it its text; empty when absent.
using ColumnValue = std::variant<std::monostate, std::string_view, std::int64_t, double, bool>;

struct DbfField {
  std::string_view name;
  shapefile::FieldType type = shapefile::FieldType::character;
  std::uint8_t width = 0;
  std::uint8_t decimals = 0;
};

constexpr DbfField dbf_text(std::string_view name, std::uint8_t width) {
  return {name, shapefile::FieldType::character, width, 0};
}
constexpr DbfField dbf_integer(std::string_view name, std::uint8_t width) {
  return {name, shapefile::FieldType::numeric, width, 0};
}
constexpr DbfField dbf_float(std::string_view name, std::uint8_t width, std::uint8_t decimals) {
  return {name, shapefile::FieldType::floating, width, decimals};
}
constexpr DbfField dbf_flag(std::string_view name) {
  return {name, shapefile::FieldType::logical, 1, 0};
}

// Whether a column's value may change from one row to the next, or holds for every row of one
// series (its station, its variable, the export's time), which is laid out once per series.
enum class Varies { per_row, per_series };

template <class Record>
struct Column {
  std::string_view csv_name;
  std::optional<DbfField> dbf;  // absent for a column of the CSV only
  ColumnValue (*value)(const Record&) = nullptr;
  // The member as the compiler names it, to hold the list to the record's JSON description.
  std::string_view member;
  Varies varies = Varies::per_row;
};

namespace detail {

inline ColumnValue column_value(std::string_view text) {
  return text;
}
inline ColumnValue column_value(const std::string& text) {
  return std::string_view(text);
}
inline ColumnValue column_value(std::int64_t number) {
  return number;
}
inline ColumnValue column_value(double number) {
  return number;
}
inline ColumnValue column_value(bool flag) {
  return flag;
}
template <class T>
ColumnValue column_value(const std::optional<T>& value) {
  return value ? column_value(*value) : ColumnValue();
}

}  // namespace detail

// Describes one column: `column<&R::member>("csv_name", dbf_text("NAME", 80))`.
template <auto Member>
constexpr auto column(std::string_view csv_name, std::optional<DbfField> dbf = std::nullopt) {
  using Owner = typename json::detail::MemberPointer<decltype(Member)>::owner;
  return Column<Owner>{csv_name, dbf,
                       [](const Owner& record) { return detail::column_value(record.*Member); },
                       json::detail::member_name<Member>()};
}

// Describes a column of the CSV only whose value `value` works out from the row.
template <class Row>
constexpr Column<Row> csv_column(std::string_view csv_name, ColumnValue (*value)(const Row&),
                                 Varies varies = Varies::per_row) {
  return Column<Row>{csv_name, std::nullopt, value, {}, varies};
}

// Whether the columns show the fields of the record's JSON description in its order, each but
// the members named in `left_out`: a field added there and not here fails to compile.
template <class Record, std::size_t N, std::size_t L>
constexpr bool shows_described_fields(const std::array<Column<Record>, N>& columns,
                                      const std::array<std::string_view, L>& left_out) {
  std::size_t shown = 0;
  for (const json::FieldDescription& field : json::RecordTraits<Record>::fields) {
    bool left = false;
    for (std::string_view member : left_out)
      left = left || member == field.member;
    if (left) continue;
    if (shown == N || columns[shown].member != field.member) return false;
    ++shown;
  }
  return shown == N;
}

inline constexpr std::array kStationColumns = {
    column<&StationRecord::station_number>("station_number", dbf_text("STN_NUMBER", 12)),
    column<&StationRecord::name>("name", dbf_text("NAME", 80)),
    column<&StationRecord::province>("province", dbf_text("PROVINCE", 8)),
    column<&StationRecord::status>("status", dbf_text("STATUS", 16)),
    column<&StationRecord::contributor>("contributor", dbf_text("CONTRIB", 40)),
    column<&StationRecord::vertical_datum>("vertical_datum", dbf_text("VERT_DATUM", 24)),
    column<&StationRecord::real_time>("real_time", dbf_flag("REAL_TIME")),
    column<&StationRecord::rhbn>("rhbn", dbf_flag("RHBN")),
    column<&StationRecord::drainage_area_gross>("drainage_area_gross_km2",
                                                dbf_float("DA_GROSS", 16, 4)),
    column<&StationRecord::drainage_area_effective>("drainage_area_effective_km2",
                                                    dbf_float("DA_EFFECT", 16, 4)),
    column<&StationRecord::longitude>("longitude"),
    column<&StationRecord::latitude>("latitude"),
};

inline constexpr std::array kClimateStationColumns = {
    column<&ClimateStationRecord::stn_id>("stn_id", dbf_integer("STN_ID", 12)),
    column<&ClimateStationRecord::climate_identifier>("climate_identifier",
                                                      dbf_text("CLIMATE_ID", 20)),
    column<&ClimateStationRecord::wmo_identifier>("wmo_identifier", dbf_text("WMO_ID", 12)),
    column<&ClimateStationRecord::tc_identifier>("tc_identifier", dbf_text("TC_ID", 12)),
    column<&ClimateStationRecord::name>("name", dbf_text("NAME", 80)),
    column<&ClimateStationRecord::province_code>("province_code", dbf_text("PROV_CODE", 8)),
    column<&ClimateStationRecord::province_name>("province_name", dbf_text("PROV_NAME", 40)),
    column<&ClimateStationRecord::country>("country", dbf_text("COUNTRY", 24)),
    column<&ClimateStationRecord::timezone>("timezone", dbf_text("TIMEZONE", 32)),
    column<&ClimateStationRecord::elevation>("elevation_m", dbf_float("ELEV_M", 12, 2)),
    column<&ClimateStationRecord::station_type>("station_type", dbf_text("STN_TYPE", 24)),
    column<&ClimateStationRecord::operator_name>("operator_name", dbf_text("OPERATOR", 40)),
    column<&ClimateStationRecord::first_date>("first_date", dbf_text("FIRST_DATE", 10)),
    column<&ClimateStationRecord::last_date>("last_date", dbf_text("LAST_DATE", 10)),
    column<&ClimateStationRecord::daily_first_date>("daily_first_date"),
    column<&ClimateStationRecord::daily_last_date>("daily_last_date"),
    column<&ClimateStationRecord::hourly_first_date>("hourly_first_date"),
    column<&ClimateStationRecord::hourly_last_date>("hourly_last_date"),
    column<&ClimateStationRecord::has_hourly_data>("has_hourly_data", dbf_flag("HAS_HOURLY")),
    column<&ClimateStationRecord::has_normals_data>("has_normals_data", dbf_flag("HAS_NORMAL")),
    column<&ClimateStationRecord::has_monthly_summary>("has_monthly_summary",
                                                       dbf_flag("HAS_MONTH")),
    column<&ClimateStationRecord::longitude>("longitude"),
    column<&ClimateStationRecord::latitude>("latitude"),
};

// The fields of the records that no export shows.
inline constexpr std::array<std::string_view, 0> kStationFieldsNotExported{};
inline constexpr std::array kClimateStationFieldsNotExported = {
    json::detail::member_name<&ClimateStationRecord::swob_link>(),
};

static_assert(shows_described_fields(kStationColumns, kStationFieldsNotExported),
              "each field of RecordTraits<StationRecord> needs its line in kStationColumns, in the "
              "same order; a field no export shows goes in kStationFieldsNotExported instead");
static_assert(shows_described_fields(kClimateStationColumns, kClimateStationFieldsNotExported),
              "each field of RecordTraits<ClimateStationRecord> needs its line in "
              "kClimateStationColumns, in the same order; a field no export shows goes in "
              "kClimateStationFieldsNotExported instead");

// The CSV header: every column's name, in order.
template <class Record>
std::vector<std::string_view> csv_header(std::span<const Column<Record>> columns) {
  std::vector<std::string_view> names;
  names.reserve(columns.size());
  for (const Column<Record>& c : columns)
    names.push_back(c.csv_name);
  return names;
}

// The text of a value in a CSV field; numbers are laid out in `storage`, which the text views.
std::string_view csv_field(const ColumnValue& value, std::string& storage);

// Adds the text of a value to `out` as a CSV field, quoted when it must be.
void append_csv_field(std::string& out, const ColumnValue& value);

// Adds a record's CSV row to `out`, one field per column, and its line end: the form for rows
// laid out in pieces and handed to the file together.
template <class Record>
void append_csv_row(std::string& out, const Record& record,
                    std::span<const Column<Record>> columns) {
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i > 0) out += ',';
    append_csv_field(out, columns[i].value(record));
  }
  out += '\n';
}

// The CSV rows of one series, as append_csv_row() lays them out: the columns that hold for the
// series are laid out once, from its first row, and each row adds only the fields that vary
// between those texts.
template <class Record>
class SeriesCsvRows {
 public:
  explicit SeriesCsvRows(std::span<const Column<Record>> columns) : columns_(columns) {}

  // The next row starts a series.
  void restart() { laid_out_ = false; }

  void append(std::string& out, const Record& row) {
    if (!laid_out_) lay_out(row);
    for (const Piece& piece : pieces_) {
      out += piece.before;
      append_csv_field(out, piece.value(row));
    }
    out += tail_;
  }

 private:
  // The laid-out text before a column that varies, and that column.
  struct Piece {
    std::string before;
    ColumnValue (*value)(const Record&);
  };

  void lay_out(const Record& row) {
    pieces_.clear();
    std::string text;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      if (i > 0) text += ',';
      if (columns_[i].varies == Varies::per_row) {
        pieces_.push_back({std::move(text), columns_[i].value});
        text.clear();
      } else {
        append_csv_field(text, columns_[i].value(row));
      }
    }
    tail_ = std::move(text) + '\n';
    laid_out_ = true;
  }

  std::span<const Column<Record>> columns_;
  std::vector<Piece> pieces_;
  std::string tail_;
  bool laid_out_ = false;
};

// A record's CSV row, one field per column. The texts view the record and the row's storage,
// which keeps its memory from one record to the next.
class CsvRow {
 public:
  template <class Record>
  std::span<const std::string_view> of(const Record& record,
                                       std::span<const Column<Record>> columns) {
    storage_.resize(columns.size());
    fields_.resize(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i)
      fields_[i] = csv_field(columns[i].value(record), storage_[i]);
    return fields_;
  }

 private:
  std::vector<std::string> storage_;
  std::vector<std::string_view> fields_;
};

// The attribute table's layout: the columns that have a field there, in order, each name
// checked by dbf_field_name.
template <class Record>
Result<std::vector<shapefile::FieldDef>> dbf_layout(std::span<const Column<Record>> columns);

// A record's cells of the attribute table, one per column of the layout.
template <class Record>
std::vector<shapefile::Cell> dbf_cells(const Record& record,
                                       std::span<const Column<Record>> columns);

}  // namespace veltrane::exports
