#include "wateroffice/client.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <unordered_set>
#include <utility>

#include "core/settings.hpp"
#include "platform/csv/csv_reader.hpp"
#include "platform/http/url.hpp"
#include "platform/text/form_encoding.hpp"
#include "platform/text/number_text.hpp"
#include "platform/text/unicode.hpp"

namespace veltrane::wateroffice {
namespace {

constexpr std::int64_t kUnitValueWindowSpan = 30;  // windows of 31 dates

// The parameter codes of the two answers.
struct Codes {
  std::string_view level;
  std::string_view discharge;
};
constexpr Codes kUnitValueCodes{"46", "47"};
constexpr Codes kDailyMeanCodes{"3", "6"};

enum class Answer { unit_values, daily_means };

// What one instant or one date carries once every row of it is read.
struct WaterOfficeRow {
  std::optional<double> level;
  std::optional<double> discharge;
  std::optional<std::string> level_symbol;
  std::optional<std::string> discharge_symbol;
};

// Ordered by the key's bytes: the instant text, or the date text.
using RowMap = std::map<std::string, WaterOfficeRow, std::less<>>;

WaterOfficeRow& row_for(RowMap& rows, std::string_view key) {
  auto found = rows.lower_bound(key);
  if (found == rows.end() || found->first != key) {
    found = rows.emplace_hint(found, std::string(key), WaterOfficeRow{});
  }
  return found->second;
}

// The request address: the service's address and path, checked by the URL library, then the
// pairs form-encoded in order. The query is appended as text because the library would lower
// the case of its percent escapes.
Result<std::string> csv_url(std::string_view base_url, std::string_view station_number,
                            const Codes& codes, std::string_view first, std::string_view last) {
  const std::pair<std::string, std::string> pairs[] = {
      {"stations[]", std::string(station_number)},
      {"parameters[]", std::string(codes.level)},
      {"parameters[]", std::string(codes.discharge)},
      {"start_date", std::string(first) + " 00:00:00"},
      {"end_date", std::string(last) + " 23:59:59"},
  };
  auto url = http::Url::parse(std::string(base_url) + std::string(kWaterOfficeCsvPath));
  if (!url) return unexpected(AppError::invalid_input(std::move(url).error()));
  return url->text() + "?" + text::form_urlencode(pairs);
}

// An HTML page (an error or maintenance page) is not data, even behind a byte-order mark.
bool looks_like_markup(std::string_view body) {
  return text::trim_unicode_whitespace_start(text::without_byte_order_mark(body)).starts_with('<');
}

// One GET: the body of an answer below 400 as UTF-8, refused when it is not CSV.
Result<std::string> request_csv(const WaterOfficeService& service, std::string_view station_number,
                                const Codes& codes, std::string_view first, std::string_view last) {
  VELTRANE_ASSIGN(const std::string url,
                  csv_url(service.base_url, station_number, codes, first, last));
  auto response = service.client.get({.url = url, .service = "Water Office"});
  if (!response) return unexpected(network_error(response.error()));
  if (auto status = http::error_for_status(*response); !status) {
    return unexpected(network_error(status.error()));
  }
  std::string body = text::utf8_lossy(response->body);
  if (looks_like_markup(body)) {
    return unexpected(AppError::invalid_input(std::string(kNonCsvResponse)));
  }
  return body;
}

std::string_view trimmed_field(const csv::Record& record, std::size_t index) {
  return index < record.size() ? text::trim_unicode_whitespace(record[index]) : std::string_view();
}

bool is_station(std::string_view field, std::string_view station_number) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  return std::ranges::equal(field, station_number,
                            [&](char a, char b) { return lower(a) == lower(b); });
}

// The instant of a unit-value row (it must hold a "T"), or the date that begins a daily row.
std::optional<std::string_view> row_key(const csv::Record& record, Answer answer) {
  if (record.size() < 2) return std::nullopt;
  if (answer == Answer::daily_means) return text::first_bytes_at_boundary(record[1], 10);
  const std::string_view instant = text::trim_unicode_whitespace(record[1]);
  if (instant.find('T') == std::string_view::npos) return std::nullopt;
  return instant;
}

Result<RowMap> read_rows(std::string_view body, std::string_view station_number, Answer answer) {
  const Codes& codes = answer == Answer::unit_values ? kUnitValueCodes : kDailyMeanCodes;
  csv::Reader reader(body);
  csv::Record record;
  RowMap rows;
  while (true) {
    auto more = reader.next(record);
    if (!more) return unexpected(CsvError{std::move(more).error().message});
    if (!*more) return rows;
    if (!is_station(trimmed_field(record, 0), station_number)) continue;
    const auto key = row_key(record, answer);
    if (!key) continue;
    const auto value = text::parse_float_text(trimmed_field(record, 3));
    if (!value || !std::isfinite(*value)) continue;
    std::optional<std::string> symbol;
    if (const std::string_view text = trimmed_field(record, 5); !text.empty()) symbol = text;

    // A row of another code still stands for its instant, without values.
    WaterOfficeRow& row = row_for(rows, *key);
    const std::string_view code = trimmed_field(record, 2);
    if (code == codes.level) {
      row.level = *value;
      row.level_symbol = std::move(symbol);
    } else if (code == codes.discharge) {
      row.discharge = *value;
      row.discharge_symbol = std::move(symbol);
    }
  }
}

std::vector<HydroPoint> points_of(RowMap& rows, Answer answer) {
  std::vector<HydroPoint> points;
  points.reserve(rows.size());
  for (auto& [key, row] : rows) {
    HydroPoint point;
    point.timestamp = answer == Answer::unit_values ? key : key + "T00:00:00Z";
    point.level = row.level;
    point.discharge = row.discharge;
    point.level_symbol = std::move(row.level_symbol);
    point.discharge_symbol = std::move(row.discharge_symbol);
    point.provisional = true;
    point.source = answer == Answer::unit_values ? kUnitValueSource : kDailyMeanSource;
    points.push_back(std::move(point));
  }
  return points;
}

// A later window overrides an earlier one only for the values it carries.
void merge_window(RowMap& rows, std::vector<HydroPoint>& points) {
  for (HydroPoint& point : points) {
    WaterOfficeRow& row = row_for(rows, point.timestamp);
    if (point.level) {
      row.level = point.level;
      row.level_symbol = std::move(point.level_symbol);
    }
    if (point.discharge) {
      row.discharge = point.discharge;
      row.discharge_symbol = std::move(point.discharge_symbol);
    }
  }
}

}  // namespace

std::vector<DateWindow> split_date_range(text::Date start, text::Date end, std::int64_t span_days) {
  const std::int64_t span = std::max<std::int64_t>(span_days, 0);
  const std::int64_t last_day = text::days_from_civil(end);
  std::vector<DateWindow> windows;
  for (std::int64_t first = text::days_from_civil(start); first <= last_day;) {
    if (span >= last_day - first) {
      windows.push_back({text::civil_from_days(first), end});
      break;
    }
    windows.push_back({text::civil_from_days(first), text::civil_from_days(first + span)});
    first += span + 1;
  }
  return windows;
}

std::uint64_t unit_value_request_count(const DatePeriod& period, std::size_t stations) {
  const std::int64_t days =
      text::days_from_civil(period.end) - text::days_from_civil(period.start) + 1;
  if (days <= 0) return 0;
  const auto window = static_cast<std::uint64_t>(kUnitValueWindowSpan + 1);
  return (static_cast<std::uint64_t>(days) + window - 1) / window * stations;
}

Status check_unit_value_requests(const DatePeriod& period, std::size_t stations,
                                 std::size_t limit) {
  const std::uint64_t requests = unit_value_request_count(period, stations);
  if (requests <= limit) return {};
  return unexpected(AppError::invalid_input(
      "unit values from " + text::format_date(period.start) + " to " +
      text::format_date(period.end) + " for " + std::to_string(stations) +
      (stations == 1 ? " station" : " stations") + " would take " + std::to_string(requests) +
      " Water Office requests, more than the " + std::to_string(limit) +
      " one retrieval may make; narrow the date span (Water Office keeps about the last 18 "
      "months of unit values) or ask for fewer stations"));
}

Result<std::vector<HydroPoint>> fetch_water_office_unit_values(const WaterOfficeService& service,
                                                               std::string_view station_number,
                                                               const DatePeriod& period) {
  VELTRANE_TRY(check_unit_value_requests(period, 1));
  RowMap rows;
  for (const DateWindow& window :
       split_date_range(period.start, period.end, kUnitValueWindowSpan)) {
    VELTRANE_ASSIGN(const std::string body,
                    request_csv(service, station_number, kUnitValueCodes,
                                text::format_date(window.first), text::format_date(window.last)));
    VELTRANE_ASSIGN(auto points, parse_water_office_unit_csv(body, station_number));
    merge_window(rows, points);
  }
  return points_of(rows, Answer::unit_values);
}

Result<std::vector<HydroPoint>> fetch_water_office_daily_means(const WaterOfficeService& service,
                                                               std::string_view station_number,
                                                               std::string_view start_date,
                                                               std::string_view end_date) {
  VELTRANE_ASSIGN(const std::string body,
                  request_csv(service, station_number, kDailyMeanCodes, start_date, end_date));
  return parse_water_office_daily_csv(body, station_number);
}

Result<std::vector<HydroPoint>> parse_water_office_unit_csv(std::string_view body,
                                                            std::string_view station_number) {
  VELTRANE_ASSIGN(auto rows, read_rows(body, station_number, Answer::unit_values));
  return points_of(rows, Answer::unit_values);
}

Result<std::vector<HydroPoint>> parse_water_office_daily_csv(std::string_view body,
                                                             std::string_view station_number) {
  VELTRANE_ASSIGN(auto rows, read_rows(body, station_number, Answer::daily_means));
  return points_of(rows, Answer::daily_means);
}

std::optional<std::string> next_day_text(std::optional<std::string_view> date) {
  if (!date) return std::nullopt;
  const auto parsed = text::parse_date(*date);
  if (!parsed) return std::nullopt;
  const text::Date next = text::add_days(*parsed, 1);
  if (!text::make_date(next.year, next.month, next.day)) return std::nullopt;
  return text::format_date(next);
}

std::vector<HydroPoint> merge_provisional_daily_means(std::vector<HydroPoint> series,
                                                      std::vector<HydroPoint> daily_means) {
  // Reserved first, so the views of the series' dates stay valid while points are appended.
  series.reserve(series.size() + daily_means.size());
  std::unordered_set<std::string_view> dates;
  for (const HydroPoint& point : series) {
    if (const auto date = text::first_bytes_at_boundary(point.timestamp, 10)) dates.insert(*date);
  }
  for (HydroPoint& point : daily_means) {
    const auto date = text::first_bytes_at_boundary(point.timestamp, 10);
    if (!date || dates.contains(*date)) continue;
    series.push_back(std::move(point));
  }
  std::ranges::stable_sort(series, {}, &HydroPoint::timestamp);
  return series;
}

}  // namespace veltrane::wateroffice
