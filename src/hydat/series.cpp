#include "hydat/hydat.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/station_query.hpp"
#include "platform/sqlite/sqlite.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/dates.hpp"
#include "platform/text/number_text.hpp"
#include "platform/text/unicode.hpp"

namespace veltrane::hydat {
namespace {

using text::Date;

constexpr std::string_view kDailySource = "WSC HYDAT";
constexpr std::string_view kMonthlySource = "WSC HYDAT monthly mean";
constexpr std::string_view kPeakSource = "WSC HYDAT annual peaks";
constexpr std::string_view kStatisticsSource = "WSC HYDAT annual statistics";
constexpr int kMinutesPerDay = 24 * 60;

// The rows a station's values come from, and how their columns are named.
struct DailyTable {
  std::string_view name;
  std::string_view value_prefix;
  std::string_view symbol_prefix;
};

constexpr DailyTable kFlows{"DLY_FLOWS", "FLOW", "FLOW_SYMBOL"};
constexpr DailyTable kLevels{"DLY_LEVELS", "LEVEL", "LEVEL_SYMBOL"};

const DailyTable& daily_table(HydrometricVariable variable) {
  return variable == HydrometricVariable::discharge ? kFlows : kLevels;
}

constexpr std::string_view kPeaksStatement =
    "SELECT YEAR, MONTH, DAY, HOUR, MINUTE, DATA_TYPE, PEAK_CODE, PEAK, SYMBOL, TIME_ZONE\n"
    "         FROM ANNUAL_INSTANT_PEAKS\n"
    "         WHERE STATION_NUMBER = ?1\n"
    "           AND YEAR BETWEEN ?2 AND ?3\n"
    "         ORDER BY YEAR, MONTH, DAY, HOUR, MINUTE";

constexpr std::string_view kStatisticsStatement =
    "SELECT YEAR, DATA_TYPE, MEAN, MAX, MIN, MAX_MONTH, MAX_DAY, MIN_MONTH, MIN_DAY,\n"
    "                MAX_SYMBOL, MIN_SYMBOL\n"
    "         FROM ANNUAL_STATISTICS\n"
    "         WHERE STATION_NUMBER = ?1\n"
    "           AND YEAR BETWEEN ?2 AND ?3\n"
    "         ORDER BY YEAR";

Unexpected<AppError> invalid(std::string text) {
  return unexpected(AppError::invalid_input(std::move(text)));
}

Result<sqlite::Statement> prepare(sqlite::Connection& connection, std::string_view sql) {
  return connection.prepare(sql);
}

Status require_hydat_table(sqlite::Connection& connection, std::string_view table) {
  VELTRANE_ASSIGN(
      auto count_statement,
      prepare(connection, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?1"));
  VELTRANE_TRY(count_statement.bind_text(1, table));
  VELTRANE_ASSIGN(const bool row, count_statement.step());
  std::int64_t count = 0;
  if (row) {
    VELTRANE_ASSIGN(count, count_statement.read<std::int64_t>(0));
  }
  if (count != 1) {
    return unexpected(AppError::invalid_source("HYDAT table " + std::string(table) +
                                               " is missing from the installed archive"));
  }
  return {};
}

// Binds the station number as HYDAT stores it and the two bounds of the statement's range.
Status bind_station_range(sqlite::Statement& statement, std::string_view station_number,
                          std::int64_t low, std::int64_t high) {
  VELTRANE_TRY(statement.bind_text(1, canonical_station_number(station_number)));
  VELTRANE_TRY(statement.bind_int64(2, low));
  return statement.bind_int64(3, high);
}

// Integer columns must hold integers within their type; anything else fails the query.
template <class T>
Result<std::optional<T>> optional_integer(const sqlite::Statement& row, int column) {
  return row.read<std::optional<T>>(column);
}

template <class T>
Result<T> integer(const sqlite::Statement& row, int column) {
  return row.read<T>(column);
}

Result<std::optional<double>> optional_number(const sqlite::Statement& row, int column) {
  return row.read<std::optional<double>>(column);
}

Result<std::optional<std::string>> optional_text(const sqlite::Statement& row, int column) {
  return row.read<std::optional<std::string>>(column);
}

// Daily value columns are read whatever they hold: numbers as they are, texts that read as a
// decimal number (inf and nan included) after trimming, and nothing else.
std::optional<double> daily_value(const sqlite::Statement& row, int column) {
  return row.read<std::optional<double>, sqlite::Rule::lenient>(column);
}

// A day's symbol: NULL or a text, which must be UTF-8; anything else fails the query.
Result<std::optional<std::string>> daily_symbol(const sqlite::Statement& row, int column) {
  return optional_text(row, column);
}

HydroPoint new_point(std::string timestamp, std::string_view source) {
  HydroPoint point;
  point.timestamp = std::move(timestamp);
  point.source = std::string(source);
  return point;
}

void set_reading(HydroPoint& point, HydrometricVariable variable, double value,
                 std::optional<std::string> symbol) {
  if (variable == HydrometricVariable::discharge) {
    point.discharge = value;
    point.discharge_symbol = std::move(symbol);
  } else {
    point.level = value;
    point.level_symbol = std::move(symbol);
  }
}

bool requested(Variables variables, HydrometricVariable variable) {
  return std::ranges::find(variables, variable) != variables.end();
}

// A one-letter DATA_TYPE, in either case: "Q" discharge, "H" level.
std::optional<HydrometricVariable> data_type_kind(std::string_view data_type) {
  if (data_type.size() != 1) return std::nullopt;
  switch (data_type[0]) {
    case 'q':
    case 'Q':
      return HydrometricVariable::discharge;
    case 'h':
    case 'H':
      return HydrometricVariable::level;
    default:
      return std::nullopt;
  }
}

std::optional<HydrometricVariable> requested_kind(std::string_view data_type, Variables variables) {
  const auto kind = data_type_kind(data_type);
  if (!kind || !requested(variables, *kind)) return std::nullopt;
  return kind;
}

// The tag alone, or "tag;symbol" when the symbol has more than white space.
std::string tag_with_symbol(std::string_view tag, const std::optional<std::string>& symbol) {
  std::string text(tag);
  if (symbol && !text::trim_unicode_whitespace(*symbol).empty()) {
    text += ';';
    text += *symbol;
  }
  return text;
}

// The day of those fields, or 1 January of the year when the calendar has no such day.
Date date_or_new_year(std::int32_t year, std::int64_t month, std::int64_t day) {
  return text::make_date(year, month, day).value_or(Date{year, 1, 1});
}

std::string two_digits(int value) {
  return {static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
}

// HYDAT keeps peak times in the station's standard time and names the zone beside them. Each
// name stands for one fixed offset all year, so a daylight name is its own fixed offset too.
struct ZoneOffset {
  std::string_view name;
  int minutes_east;
};

// Canada's zones, Newfoundland to Yukon; UTC for rows already kept in it.
constexpr ZoneOffset kHydatZones[] = {
    {"UTC", 0},    {"GMT", 0},    {"NST", -210}, {"NDT", -150}, {"AST", -240},
    {"ADT", -180}, {"EST", -300}, {"EDT", -240}, {"CST", -360}, {"CDT", -300},
    {"MST", -420}, {"MDT", -360}, {"PST", -480}, {"PDT", -420}, {"YST", -540},
};

std::optional<int> zone_offset_minutes(std::optional<std::string_view> zone) {
  if (!zone) return std::nullopt;
  const std::string_view name = text::trim_ascii_whitespace(*zone);
  for (const ZoneOffset& known : kHydatZones) {
    if (text::equals_ascii_ignoring_case(name, known.name)) return known.minutes_east;
  }
  return std::nullopt;
}

std::string clock_text(Date date, int minute_of_day) {
  return text::format_date(date) + "T" + two_digits(minute_of_day / 60) + ":" +
         two_digits(minute_of_day % 60) + ":00";
}

std::string offset_text(int minutes_east) {
  const int magnitude = minutes_east < 0 ? -minutes_east : minutes_east;
  return (minutes_east < 0 ? "-" : "+") + two_digits(magnitude / 60) + ":" +
         two_digits(magnitude % 60);
}

// The peak's UTC timestamp, and its local time with the zone's offset when the zone is known;
// an unknown zone leaves the stored clock reading as it is, written as UTC.
void set_peak_time(HydroPoint& point, Date date, int minute_of_day,
                   std::optional<std::string_view> zone) {
  const auto offset = zone_offset_minutes(zone);
  if (!offset) {
    point.timestamp = clock_text(date, minute_of_day) + "Z";
    return;
  }
  point.local_timestamp = clock_text(date, minute_of_day) + offset_text(*offset);
  const int utc_minute = minute_of_day - *offset;
  const int day_shift = utc_minute < 0 ? -1 : utc_minute / kMinutesPerDay;
  point.timestamp =
      clock_text(text::add_days(date, day_shift), utc_minute - day_shift * kMinutesPerDay) + "Z";
}

// Day d of a row sits in column 2d, its symbol in column 2d + 1, after YEAR and MONTH.
std::string daily_statement(const DailyTable& table) {
  std::string sql = "SELECT YEAR, MONTH";
  for (int day = 1; day <= 31; ++day) {
    const std::string number = std::to_string(day);
    sql.append(", ").append(table.value_prefix).append(number);
    sql.append(", ").append(table.symbol_prefix).append(number);
  }
  sql.append(" FROM ").append(table.name);
  sql.append(
      "\n         WHERE STATION_NUMBER = ?1\n"
      "           AND (YEAR * 100 + MONTH) BETWEEN ?2 AND ?3\n"
      "         ORDER BY YEAR, MONTH");
  return sql;
}

std::int64_t month_index(Date date) {
  return static_cast<std::int64_t>(date.year) * 100 + date.month;
}

// One day's value of one variable, as its table gave it.
struct DayReading {
  Date date;
  double value;
  std::optional<std::string> symbol;
};
using DayRun = std::vector<DayReading>;

bool four_digit_year(const Date& date) {
  return date.year >= 0 && date.year <= 9999;
}

// "YYYY-MM-DDT00:00:00Z", written without a formatting call: this runs for every day read.
std::string daily_timestamp(Date date) {
  if (!four_digit_year(date)) return text::format_date(date) + "T00:00:00Z";
  char text[] = "0000-00-00T00:00:00Z";
  const auto two = [&](std::size_t at, unsigned value) {
    text[at] = static_cast<char>('0' + value / 10);
    text[at + 1] = static_cast<char>('0' + value % 10);
  };
  const auto year = static_cast<unsigned>(date.year);
  two(0, year / 100);
  two(2, year % 100);
  two(5, date.month);
  two(8, date.day);
  return std::string(text, sizeof text - 1);
}

// The order of the timestamp texts, byte by byte; for four-digit years that is the order of the
// dates themselves.
bool timestamp_before(const Date& a, const Date& b) {
  if (four_digit_year(a) && four_digit_year(b)) return a < b;
  return daily_timestamp(a) < daily_timestamp(b);
}

// The days of one row inside the span; each day's columns are read once, its symbol before its
// value is tested, so that a bad symbol fails the query even on a day without a value.
Status read_row_days(const sqlite::Statement& row, const DatePeriod& span, DayRun& run) {
  VELTRANE_ASSIGN(const auto year, integer<std::int32_t>(row, 0));
  VELTRANE_ASSIGN(const auto month, integer<std::uint32_t>(row, 1));
  if (!text::make_date(year, month, 1)) return {};  // not a calendar month
  const unsigned days = text::days_in_month(year, month);
  for (unsigned day = 1; day <= days; ++day) {
    const Date date{year, month, day};
    if (date < span.start || span.end < date) continue;
    const int column = static_cast<int>(2 * day);
    const std::optional<double> value = daily_value(row, column);
    VELTRANE_ASSIGN(auto symbol, daily_symbol(row, column + 1));
    if (value) run.push_back({date, *value, std::move(symbol)});
  }
  return {};
}

// The statement of one table's rows that the span touches, bound.
Result<sqlite::Statement> prepare_daily_table(sqlite::Connection& connection,
                                              const DailyTable& table,
                                              std::string_view station_number,
                                              const DatePeriod& span) {
  VELTRANE_ASSIGN(auto statement, prepare(connection, daily_statement(table)));
  VELTRANE_TRY(bind_station_range(statement, station_number, month_index(span.start),
                                  month_index(span.end)));
  return statement;
}

// One table's days inside the span, in the statement's order.
Result<DayRun> read_daily_table(sqlite::Statement& statement, const DatePeriod& span) {
  DayRun run;
  // Room for a value on every day of the span, up to about a century, so that a long run is
  // not moved as it grows.
  constexpr std::int64_t kReservedDays = 40'000;
  run.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(
      text::days_from_civil(span.end) - text::days_from_civil(span.start) + 1, 0, kReservedDays)));
  while (true) {
    VELTRANE_ASSIGN(const bool row, statement.step());
    if (!row) return run;
    VELTRANE_TRY(read_row_days(statement, span, run));
  }
}

// Orders a run by timestamp. Of two readings of one day (two rows for one month), the later
// row's stays, as if each had replaced the one before.
void settle(DayRun& run) {
  const auto out_of_order = [](const DayReading& a, const DayReading& b) {
    return !timestamp_before(a.date, b.date);
  };
  if (std::ranges::adjacent_find(run, out_of_order) == run.end()) return;  // the usual case
  std::ranges::stable_sort(run, timestamp_before, &DayReading::date);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < run.size(); ++i) {
    if (i + 1 < run.size() && out_of_order(run[i], run[i + 1])) continue;  // the same day follows
    if (kept != i) run[kept] = std::move(run[i]);
    ++kept;
  }
  run.resize(kept);
}

// Each day of either run once, in timestamp order, with its reading of either or both.
template <class Visit>
void merge_days(DayRun& discharge, DayRun& level, Visit&& visit) {
  std::size_t d = 0;
  std::size_t l = 0;
  while (d < discharge.size() || l < level.size()) {
    const bool take_discharge =
        d < discharge.size() &&
        (l == level.size() || !timestamp_before(level[l].date, discharge[d].date));
    const bool take_level =
        l < level.size() &&
        (d == discharge.size() || !timestamp_before(discharge[d].date, level[l].date));
    visit(take_discharge ? &discharge[d++] : nullptr, take_level ? &level[l++] : nullptr);
  }
}

// The point of a day of both runs holds both values.
void fill_point(HydroPoint& point, DayReading* discharge, DayReading* level) {
  point.timestamp = daily_timestamp(discharge ? discharge->date : level->date);
  point.source = kDailySource;
  if (discharge) {
    set_reading(point, HydrometricVariable::discharge, discharge->value,
                std::move(discharge->symbol));
  }
  if (level) set_reading(point, HydrometricVariable::level, level->value, std::move(level->symbol));
}

// The runs of the variables asked for, settled, and the points they make.
struct DailyRuns {
  DayRun discharge;
  DayRun level;

  DayRun& of(HydrometricVariable variable) {
    return variable == HydrometricVariable::discharge ? discharge : level;
  }
  std::vector<HydroPoint> merge() {
    std::vector<HydroPoint> points;
    points.reserve(discharge.size() + level.size());
    merge_days(discharge, level,
               [&](DayReading* d, DayReading* l) { fill_point(points.emplace_back(), d, l); });
    return points;
  }
};

// The variables asked for, each once, in the order of the request.
std::vector<HydrometricVariable> asked_once(Variables variables) {
  std::vector<HydrometricVariable> once;
  for (const HydrometricVariable variable : variables) {
    if (!requested(once, variable)) once.push_back(variable);
  }
  return once;
}

// Each table is read once, in the order of the request; a variable listed twice reads the same.
Result<DailyRuns> read_daily_runs(sqlite::Connection& connection, std::string_view station_number,
                                  const DatePeriod& span, Variables variables) {
  DailyRuns runs;
  for (const HydrometricVariable variable : asked_once(variables)) {
    VELTRANE_ASSIGN(auto statement,
                    prepare_daily_table(connection, daily_table(variable), station_number, span));
    VELTRANE_ASSIGN(runs.of(variable), read_daily_table(statement, span));
    settle(runs.of(variable));
  }
  return runs;
}

}  // namespace

Result<OpenArchive> open_hydat_archive(const std::filesystem::path& archive) {
  VELTRANE_ASSIGN(auto connection, sqlite::open_foreign_read_only(archive));
  return OpenArchive{std::move(connection)};
}

Result<std::vector<HydroPoint>> hydat_daily_values(OpenArchive& archive,
                                                   std::string_view station_number,
                                                   const DatePeriod& period, Variables variables) {
  VELTRANE_ASSIGN(auto runs,
                  read_daily_runs(archive.connection, station_number, period, variables));
  return runs.merge();
}

Result<std::vector<HydroPoint>> hydat_monthly_means(OpenArchive& archive,
                                                    std::string_view station_number,
                                                    const DatePeriod& period, Variables variables) {
  const auto first = text::make_date(period.start.year, period.start.month, 1);
  if (!first) return invalid("start date is not a calendar month");
  const bool december = period.end.month == 12;
  const auto following =
      text::make_date(static_cast<std::int64_t>(period.end.year) + (december ? 1 : 0),
                      december ? 1 : period.end.month + 1, 1);
  if (!following) return invalid("end date is not a calendar month");
  const Date last = text::add_days(*following, -1);

  VELTRANE_ASSIGN(const auto days,
                  hydat_daily_values(archive, station_number, DatePeriod{*first, last}, variables));

  struct Sums {
    double discharge = 0.0;
    std::uint64_t discharge_count = 0;
    double level = 0.0;
    std::uint64_t level_count = 0;
  };
  std::map<std::string, Sums, std::less<>> months;
  for (const HydroPoint& day : days) {
    if (day.timestamp.size() < 7) continue;
    const std::string_view key = std::string_view(day.timestamp).substr(0, 7);
    auto entry = months.find(key);
    if (entry == months.end()) entry = months.emplace(std::string(key), Sums{}).first;
    Sums& sums = entry->second;
    if (day.discharge && std::isfinite(*day.discharge)) {
      sums.discharge += *day.discharge;
      ++sums.discharge_count;
    }
    if (day.level && std::isfinite(*day.level)) {
      sums.level += *day.level;
      ++sums.level_count;
    }
  }

  std::vector<HydroPoint> points;
  for (const auto& [key, sums] : months) {
    if (sums.discharge_count == 0 && sums.level_count == 0) continue;
    HydroPoint point = new_point(key + "-01T00:00:00Z", kMonthlySource);
    if (sums.level_count > 0) point.level = sums.level / static_cast<double>(sums.level_count);
    if (sums.discharge_count > 0) {
      point.discharge = sums.discharge / static_cast<double>(sums.discharge_count);
    }
    points.push_back(std::move(point));
  }
  return points;
}

Result<std::vector<HydroPoint>> hydat_annual_peaks(OpenArchive& archive,
                                                   std::string_view station_number,
                                                   const DatePeriod& period, Variables variables) {
  sqlite::Connection& connection = archive.connection;
  VELTRANE_TRY(require_hydat_table(connection, "ANNUAL_INSTANT_PEAKS"));
  VELTRANE_ASSIGN(auto statement, prepare(connection, kPeaksStatement));
  VELTRANE_TRY(bind_station_range(statement, station_number, period.start.year, period.end.year));

  std::vector<HydroPoint> points;
  while (true) {
    VELTRANE_ASSIGN(const bool row, statement.step());
    if (!row) return points;
    // Every column is read, and so checked, before the row is judged.
    VELTRANE_ASSIGN(const auto year, integer<std::int32_t>(statement, 0));
    VELTRANE_ASSIGN(const auto month, optional_integer<std::int32_t>(statement, 1));
    VELTRANE_ASSIGN(const auto day, optional_integer<std::int32_t>(statement, 2));
    VELTRANE_ASSIGN(const auto hour, optional_integer<std::int32_t>(statement, 3));
    VELTRANE_ASSIGN(const auto minute, optional_integer<std::int32_t>(statement, 4));
    VELTRANE_ASSIGN(const auto data_type, statement.read<std::string>(5));
    VELTRANE_ASSIGN(const auto peak_code, statement.read<std::string>(6));
    VELTRANE_ASSIGN(const auto peak, optional_number(statement, 7));
    VELTRANE_ASSIGN(auto symbol, optional_text(statement, 8));

    if (!peak) continue;
    const auto kind = requested_kind(data_type, variables);
    if (!kind) continue;
    const Date date = date_or_new_year(year, std::clamp(month.value_or(1), 1, 12),
                                       std::clamp(day.value_or(1), 1, 31));
    const int minute_of_day =
        std::clamp(hour.value_or(0), 0, 23) * 60 + std::clamp(minute.value_or(0), 0, 59);
    const bool high = peak_code.size() == 1 && (peak_code[0] == 'h' || peak_code[0] == 'H');

    HydroPoint point = new_point({}, kPeakSource);
    set_peak_time(point, date, minute_of_day,
                  statement.read<std::optional<std::string_view>, sqlite::Rule::lenient>(9));
    set_reading(point, *kind, *peak, tag_with_symbol(high ? "MAX" : "MIN", symbol));
    points.push_back(std::move(point));
  }
}

Result<std::vector<HydroPoint>> hydat_annual_statistics(OpenArchive& archive,
                                                        std::string_view station_number,
                                                        const DatePeriod& period,
                                                        Variables variables) {
  sqlite::Connection& connection = archive.connection;
  VELTRANE_TRY(require_hydat_table(connection, "ANNUAL_STATISTICS"));
  VELTRANE_ASSIGN(auto statement, prepare(connection, kStatisticsStatement));
  VELTRANE_TRY(bind_station_range(statement, station_number, period.start.year, period.end.year));

  std::vector<HydroPoint> points;
  const auto add = [&](HydrometricVariable kind, Date date, double value, std::string symbol) {
    HydroPoint point = new_point(text::format_date(date) + "T00:00:00Z", kStatisticsSource);
    set_reading(point, kind, value, std::move(symbol));
    points.push_back(std::move(point));
  };
  while (true) {
    VELTRANE_ASSIGN(const bool row, statement.step());
    if (!row) return points;
    VELTRANE_ASSIGN(const auto year, integer<std::int32_t>(statement, 0));
    VELTRANE_ASSIGN(const auto data_type, statement.read<std::string>(1));
    VELTRANE_ASSIGN(const auto mean, optional_number(statement, 2));
    VELTRANE_ASSIGN(const auto max, optional_number(statement, 3));
    VELTRANE_ASSIGN(const auto min, optional_number(statement, 4));
    VELTRANE_ASSIGN(const auto max_month, optional_integer<std::int32_t>(statement, 5));
    VELTRANE_ASSIGN(const auto max_day, optional_integer<std::int32_t>(statement, 6));
    VELTRANE_ASSIGN(const auto min_month, optional_integer<std::int32_t>(statement, 7));
    VELTRANE_ASSIGN(const auto min_day, optional_integer<std::int32_t>(statement, 8));
    VELTRANE_ASSIGN(const auto max_symbol, optional_text(statement, 9));
    VELTRANE_ASSIGN(const auto min_symbol, optional_text(statement, 10));

    const auto kind = requested_kind(data_type, variables);
    if (!kind) continue;
    if (mean) add(*kind, date_or_new_year(year, 7, 1), *mean, tag_with_symbol("MEAN", {}));
    if (max) {
      add(*kind,
          date_or_new_year(year, std::clamp(max_month.value_or(1), 1, 12),
                           std::clamp(max_day.value_or(1), 1, 31)),
          *max, tag_with_symbol("MAX", max_symbol));
    }
    if (min) {
      add(*kind,
          date_or_new_year(year, std::clamp(min_month.value_or(1), 1, 12),
                           std::clamp(min_day.value_or(1), 1, 31)),
          *min, tag_with_symbol("MIN", min_symbol));
    }
  }
}

}  // namespace veltrane::hydat
