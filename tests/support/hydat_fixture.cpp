/*
 * Collects table rows in memory and turns them into a SQLite file in one pass. The calls that add
 * rows or drop a table only change two members, the list of tables to create and the rows by table
 * name, so they can come in either order and nothing touches the disk until write(). That call
 * checks the two against each other, then creates and fills each table inside one transaction. One
 * table list supplies both the names a fixture starts with and the SQL that creates them. Errors
 * are not returned: they print a message and abort.
 */
#include "support/hydat_fixture.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/sqlite/sqlite.hpp"

namespace veltrane::test_support {
namespace {

struct TableDescription {
  std::string name;
  std::string columns;  // the column definitions of CREATE TABLE
};

// The day columns of the two daily tables, and the prefixes of their names.
struct DailyColumns {
  std::string_view table;
  std::string_view value;
  std::string_view symbol;
};

// Used both to create the day columns and to fill them, so the two cannot drift apart.
constexpr DailyColumns kDailyColumns[] = {
    {"DLY_FLOWS", "FLOW", "FLOW_SYMBOL"},
    {"DLY_LEVELS", "LEVEL", "LEVEL_SYMBOL"},
};

// The match is exact and case-sensitive. The returned reference points into the constant array, so
// it stays valid after the call.
const DailyColumns& daily_columns(std::string_view table) {
  for (const DailyColumns& columns : kDailyColumns) {
    if (columns.table == table) return columns;
  }
  // The precision argument bounds the print, because a string_view need not end in a null
  // character.
  std::fprintf(stderr, "HYDAT fixture: %.*s is not a daily table\n", static_cast<int>(table.size()),
               table.data());
  std::abort();
}

// "PREFIX1, SYMBOL_PREFIX1, ..." for the 31 day columns of a daily table. They carry no type, so
// every value keeps the storage class the test gives it (a numeric text stays a text).
std::string day_columns(std::string_view table) {
  // Each name is led by a comma, so the result can follow a non-empty column list directly:
  // DLY_FLOWS starts with ", FLOW1, FLOW_SYMBOL1" and ends with ", FLOW31, FLOW_SYMBOL31".
  const DailyColumns& names = daily_columns(table);
  std::string columns;
  for (int day = 1; day <= 31; ++day) {
    const std::string n = std::to_string(day);
    columns += ", " + std::string(names.value) + n + ", " + std::string(names.symbol) + n;
  }
  return columns;
}

// The archive's tables, with the archive's own column names.
const std::vector<TableDescription>& descriptions() {
  // Built once, on the first call. The order here is the order in which write() creates the
  // tables. A daily table needs an entry in kDailyColumns too, or day_columns() aborts while this
  // list is being built.
  static const std::vector<TableDescription> tables = {
      {"STATIONS",
       "STATION_NUMBER TEXT PRIMARY KEY, STATION_NAME TEXT, PROV_TERR_STATE_LOC TEXT, "
       "REGIONAL_OFFICE_ID TEXT, HYD_STATUS TEXT, SED_STATUS TEXT, LATITUDE REAL, LONGITUDE REAL, "
       "DRAINAGE_AREA_GROSS REAL, DRAINAGE_AREA_EFFECT REAL, RHBN INTEGER, REAL_TIME INTEGER, "
       "CONTRIBUTOR_ID INTEGER, OPERATOR_ID INTEGER, DATUM_ID INTEGER"},
      {"DLY_FLOWS",
       "STATION_NUMBER TEXT, YEAR INTEGER, MONTH INTEGER, FULL_MONTH INTEGER, NO_DAYS INTEGER, "
       "MONTHLY_MEAN REAL, MONTHLY_TOTAL REAL, FIRST_DAY_MIN INTEGER, MIN REAL, "
       "FIRST_DAY_MAX INTEGER, MAX REAL" +
           day_columns("DLY_FLOWS")},
      {"DLY_LEVELS",
       "STATION_NUMBER TEXT, YEAR INTEGER, MONTH INTEGER, PRECISION_CODE INTEGER, "
       "FULL_MONTH INTEGER, NO_DAYS INTEGER, MONTHLY_MEAN REAL, MONTHLY_TOTAL REAL, "
       "FIRST_DAY_MIN INTEGER, MIN REAL, FIRST_DAY_MAX INTEGER, MAX REAL" +
           day_columns("DLY_LEVELS")},
      {"STN_DATA_RANGE",
       "STATION_NUMBER TEXT, DATA_TYPE TEXT, SED_DATA_TYPE TEXT, YEAR_FROM INTEGER, "
       "YEAR_TO INTEGER, RECORD_LENGTH INTEGER"},
      {"ANNUAL_INSTANT_PEAKS",
       "STATION_NUMBER TEXT, DATA_TYPE TEXT, YEAR INTEGER, PEAK_CODE TEXT, "
       "PRECISION_CODE INTEGER, MONTH INTEGER, DAY INTEGER, HOUR INTEGER, MINUTE INTEGER, "
       "TIME_ZONE TEXT, PEAK REAL, SYMBOL TEXT"},
      {"ANNUAL_STATISTICS",
       "STATION_NUMBER TEXT, DATA_TYPE TEXT, YEAR INTEGER, MEAN REAL, MIN_MONTH INTEGER, "
       "MIN_DAY INTEGER, MIN REAL, MIN_SYMBOL TEXT, MAX_MONTH INTEGER, MAX_DAY INTEGER, "
       "MAX REAL, MAX_SYMBOL TEXT"},
      // The release's own record: its version and publication date.
      {"VERSION", "Version TEXT, Date TEXT"},
  };
  return tables;
}

[[noreturn]] void fail(const std::string& what, const sqlite::Error& error) {
  std::fprintf(stderr, "HYDAT fixture: %s: %s\n", what.c_str(), error.message.c_str());
  std::abort();
}

// Unwraps a result or ends the program, so callers go on with a usable value. The text passed as
// `what`, often the SQL itself, heads the message.
template <class T>
T must(sqlite::Result<T> result, const std::string& what) {
  if (!result) fail(what, result.error());
  return std::move(result).value();
}

void must(sqlite::Status status, const std::string& what) {
  if (!status) fail(what, status.error());
}

// Picks the bind call from the type the variant holds, so a test decides between null, integer,
// real and text. The index counts from 1, as SQLite numbers its parameters.
sqlite::Status bind(sqlite::Statement& statement, int index, const SqlValue& value) {
  return std::visit(
      [&](const auto& v) -> sqlite::Status {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::nullptr_t>) return statement.bind_null(index);
        if constexpr (std::is_same_v<V, std::int64_t>) return statement.bind_int64(index, v);
        if constexpr (std::is_same_v<V, double>) return statement.bind_double(index, v);
        if constexpr (std::is_same_v<V, std::string>) return statement.bind_text(index, v);
      },
      value);
}

// Names cannot be bound, so they are pasted into the SQL, while values go through parameters.
// Cells for STATION_NUMBER and YEAR give "(STATION_NUMBER, YEAR) VALUES (?1, ?2)". An unknown
// column name, or a row with no cells, fails when the statement is prepared.
void insert(sqlite::Connection& db, const std::string& table, const HydatRow& cells) {
  std::string names;
  std::string parameters;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    names += (i ? ", " : "") + cells[i].first;
    parameters += (i ? ", ?" : "?") + std::to_string(i + 1);
  }
  const std::string sql = "INSERT INTO " + table + " (" + names + ") VALUES (" + parameters + ")";
  auto statement = must(db.prepare(sql), sql);
  for (std::size_t i = 0; i < cells.size(); ++i)
    must(bind(statement, static_cast<int>(i + 1), cells[i].second), sql);
  must(statement.run(), sql);
}

}  // namespace

HydatFixture::HydatFixture() : tables_(table_names()) {}

std::vector<std::string> HydatFixture::table_names() {
  std::vector<std::string> names;
  for (const auto& table : descriptions())
    names.push_back(table.name);
  return names;
}

// A name that is not in the list removes nothing and raises no error.
HydatFixture& HydatFixture::without(std::string_view table) {
  std::erase(tables_, table);
  return *this;
}

// Only stores the row, after those already given for the table. Table and column names are first
// checked in write().
HydatFixture& HydatFixture::row(std::string_view table, HydatRow cells) {
  rows_[std::string(table)].push_back(std::move(cells));
  return *this;
}

HydatFixture& HydatFixture::data_range(std::string_view station, std::string_view data_type,
                                       SqlValue year_from, SqlValue year_to,
                                       SqlValue record_length) {
  return row("STN_DATA_RANGE", {{"STATION_NUMBER", std::string(station)},
                                {"DATA_TYPE", std::string(data_type)},
                                {"YEAR_FROM", std::move(year_from)},
                                {"YEAR_TO", std::move(year_to)},
                                {"RECORD_LENGTH", std::move(record_length)}});
}

// Day 3 of DLY_LEVELS fills LEVEL3 and LEVEL_SYMBOL3. A table that is not daily aborts here at
// once, but a day outside 1 to 31 names a missing column and fails only when the row is inserted.
HydatFixture& HydatFixture::daily(std::string_view table, std::string_view station, SqlValue year,
                                  SqlValue month, const std::vector<DayValue>& days) {
  const DailyColumns& names = daily_columns(table);
  HydatRow cells = {{"STATION_NUMBER", std::string(station)},
                    {"YEAR", std::move(year)},
                    {"MONTH", std::move(month)}};
  for (const DayValue& day : days) {
    const std::string n = std::to_string(day.day);
    cells.emplace_back(std::string(names.value) + n, day.value);
    cells.emplace_back(std::string(names.symbol) + n, day.symbol);
  }
  return row(table, std::move(cells));
}

std::filesystem::path HydatFixture::write(const std::filesystem::path& file) const {
  // Errors from these two steps are dropped, since a path that stays unusable shows up when the
  // database is opened or its tables are created.
  std::error_code ignored;
  std::filesystem::remove(file, ignored);
  std::filesystem::create_directories(file.parent_path(), ignored);
  auto db = must(sqlite::Connection::open(file), file.string());
  // The loop further down visits described tables only, so without this check rows for a
  // misspelled or left-out table would vanish silently.
  for (const auto& [table, rows] : rows_) {
    if (std::find(tables_.begin(), tables_.end(), table) == tables_.end()) {
      std::fprintf(stderr, "HYDAT fixture: rows for %s, which the file does not hold\n",
                   table.c_str());
      std::abort();
    }
  }
  // One transaction spares SQLite a separate commit for each insert.
  must(db.exec("BEGIN"), "BEGIN");
  for (const auto& table : descriptions()) {
    if (std::find(tables_.begin(), tables_.end(), table.name) == tables_.end()) continue;
    must(db.exec("CREATE TABLE " + table.name + " (" + table.columns + ")"), table.name);
    if (const auto rows = rows_.find(table.name); rows != rows_.end()) {
      for (const HydatRow& cells : rows->second)
        insert(db, table.name, cells);
    }
  }
  must(db.exec("COMMIT"), "COMMIT");
  return file;
}

}  // namespace veltrane::test_support
