#include "wateroffice/client.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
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

// A station's points as its answers' rows arrive, one per key (the instant, or the date) in byte
// order of the keys. Rows nearly always come in that order, so each is appended or found by a
// binary search; the rare new key behind the last waits aside and is merged in at the end. A
// point's timestamp holds its key until then.
class StationPoints {
 public:
  StationPoints(Answer answer, PointCheck check) : answer_(answer), check_(std::move(check)) {}

  // The point of `key`, made when it is new and then heard by the check.
  Result<HydroPoint*> at(std::string_view key) {
    if (in_order_.empty() || key > in_order_.back().timestamp) {
      VELTRANE_ASSIGN(HydroPoint point, make(key));
      return &in_order_.emplace_back(std::move(point));
    }
    const auto found = std::ranges::lower_bound(in_order_, key, {}, &HydroPoint::timestamp);
    if (found != in_order_.end() && found->timestamp == key) return &*found;
    if (const auto aside = aside_.find(key); aside != aside_.end()) return &aside->second;
    VELTRANE_ASSIGN(HydroPoint point, make(key));
    return &aside_.emplace(std::string(key), std::move(point)).first->second;
  }

  // The next answer may bring at most `most` new keys; past them it is refused as `refusal`.
  void begin_answer(std::uint64_t most, AppError refusal) {
    answer_new_ = 0;
    answer_most_ = most;
    answer_refusal_ = std::move(refusal);
  }

  std::vector<HydroPoint> take() && {
    const auto middle = static_cast<std::ptrdiff_t>(in_order_.size());
    for (auto& [key, point] : aside_)
      in_order_.push_back(std::move(point));
    aside_.clear();
    std::inplace_merge(
        in_order_.begin(), in_order_.begin() + middle, in_order_.end(),
        [](const HydroPoint& a, const HydroPoint& b) { return a.timestamp < b.timestamp; });
    if (answer_ == Answer::daily_means) {
      for (HydroPoint& point : in_order_)
        point.timestamp += "T00:00:00Z";
    }
    return std::move(in_order_);
  }

 private:
  Result<HydroPoint> make(std::string_view key) {
    if (++answer_new_ > answer_most_) return unexpected(answer_refusal_);
    if (check_) VELTRANE_TRY(check_(in_order_.size() + aside_.size() + 1));
    HydroPoint point;
    point.timestamp = key;
    point.provisional = true;
    point.source = answer_ == Answer::unit_values ? kUnitValueSource : kDailyMeanSource;
    return point;
  }

  Answer answer_;
  PointCheck check_;
  std::vector<HydroPoint> in_order_;
  std::map<std::string, HydroPoint, std::less<>> aside_;
  std::uint64_t answer_new_ = 0;
  std::uint64_t answer_most_ = UINT64_MAX;
  AppError answer_refusal_ = AppError::plain("");
};

// The most keys an answer from `first` to `last` can truly hold: one instant a minute (the finest
// Water Office keeps) or one date a day, with a day to spare for the zones at either end. Nothing
// is more than that, so an answer past it is not Water Office's data, however small its rows.
std::uint64_t most_keys(Answer answer, std::string_view first, std::string_view last) {
  const auto from = text::parse_date(first);
  const auto to = text::parse_date(last);
  if (!from || !to) return UINT64_MAX;
  const std::int64_t days = text::days_from_civil(*to) - text::days_from_civil(*from) + 2;
  if (days <= 0) return 0;
  return static_cast<std::uint64_t>(days) * (answer == Answer::unit_values ? 24 * 60 : 1);
}

AppError too_many_keys(Answer answer, std::uint64_t most, std::string_view first,
                       std::string_view last) {
  return AppError::invalid_input(
      "Water Office returned more than " + std::to_string(most) +
      (answer == Answer::unit_values ? " instants" : " dates") + " from " + std::string(first) +
      " to " + std::string(last) +
      (answer == Answer::unit_values ? ", more than one a minute" : ", more than one a day"));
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

// Applies one row to its station's point; rows of other stations or without a finite value
// count for nothing.
Status apply_row(const csv::Record& record, std::string_view station_number, Answer answer,
                 StationPoints& points) {
  if (!is_station(trimmed_field(record, 0), station_number)) return {};
  const auto key = row_key(record, answer);
  if (!key) return {};
  const auto value = text::parse_float_text(trimmed_field(record, 3));
  if (!value || !std::isfinite(*value)) return {};
  std::optional<std::string> symbol;
  if (const std::string_view text = trimmed_field(record, 5); !text.empty()) symbol = text;

  // A row of another code still stands for its instant, without values. A later row's value
  // replaces an earlier one's, in an answer and across answers.
  VELTRANE_ASSIGN(HydroPoint * point, points.at(*key));
  const Codes& codes = answer == Answer::unit_values ? kUnitValueCodes : kDailyMeanCodes;
  const std::string_view code = trimmed_field(record, 2);
  if (code == codes.level) {
    point->level = *value;
    point->level_symbol = std::move(symbol);
  } else if (code == codes.discharge) {
    point->discharge = *value;
    point->discharge_symbol = std::move(symbol);
  }
  return {};
}

// An answer's CSV decoded into its station's points as its chunks arrive, so that no answer is
// held whole: the text is read up to its last line end outside quotes, and the rest waits for
// the next chunk.
class AnswerDecoder {
 public:
  AnswerDecoder(std::string_view station_number, Answer answer, StationPoints& points)
      : station_number_(station_number), answer_(answer), points_(points) {}

  Status feed(std::string_view chunk) {
    pending_.append(chunk);
    for (; scanned_ < pending_.size(); ++scanned_) {
      const char c = pending_[scanned_];
      if (c == '"') quoted_ = !quoted_;
      if (c == '\n' && !quoted_) cut_ = scanned_ + 1;
    }
    if (cut_ == 0) {
      // One record already past the reader's limit: read it now, for the reader's error.
      if (pending_.size() > 2 * csv::ReaderOptions{}.max_record_bytes) return finish();
      return {};
    }
    VELTRANE_TRY(read(std::string_view(pending_).substr(0, cut_)));
    pending_.erase(0, cut_);
    scanned_ = pending_.size();
    cut_ = 0;
    return {};
  }

  // The text after the last line end.
  Status finish() {
    VELTRANE_TRY(read(pending_));
    pending_.clear();
    scanned_ = 0;
    return {};
  }

  // The start of the answer so far, for a check before any of it is read.
  std::string_view start() const { return pending_; }

 private:
  Status read(std::string_view piece) {
    const std::string text = text::utf8_lossy(piece);
    csv::Reader reader(text, {.has_header = !header_read_, .first_line = line_});
    csv::Record record;
    while (true) {
      auto more = reader.next(record);
      if (!more) return unexpected(CsvError{std::move(more).error().message});
      if (!*more) break;
      VELTRANE_TRY(apply_row(record, station_number_, answer_, points_));
    }
    header_read_ = header_read_ || reader.header().has_value();
    line_ = reader.line();
    return {};
  }

  std::string_view station_number_;
  Answer answer_;
  StationPoints& points_;
  std::string pending_;
  std::size_t scanned_ = 0;  // how far pending_ was scanned for line ends
  std::size_t cut_ = 0;      // just past its last line end outside quotes; 0 for none
  bool quoted_ = false;      // whether its scanned text ends inside quotes
  bool header_read_ = false;
  std::uint64_t line_ = 1;
};

// One GET read into the station's points as it arrives: an answer below 400, refused when it is
// not CSV, and never longer than the client's body limit.
Status request_csv(const WaterOfficeService& service, std::string_view station_number,
                   Answer answer, std::string_view first, std::string_view last,
                   StationPoints& points) {
  const Codes& codes = answer == Answer::unit_values ? kUnitValueCodes : kDailyMeanCodes;
  VELTRANE_ASSIGN(const std::string url,
                  csv_url(service.base_url, station_number, codes, first, last));
  const http::Request request{
      .url = url, .service = "Water Office", .deadline = service.request_deadline};
  const std::uint64_t limit = service.client.settings().max_body_bytes;
  const std::uint64_t most = most_keys(answer, first, last);
  points.begin_answer(most, too_many_keys(answer, most, first, last));
  AnswerDecoder decoder(station_number, answer, points);
  std::optional<AppError> failure;
  std::string answered_url;
  std::uint64_t bytes = 0;
  bool checked = false;  // whether the answer's start was found not to be markup
  const auto fail = [&](AppError error) {
    failure = std::move(error);
    return http::Flow::stop;
  };
  const auto on_head = [&](const http::ResponseHead& head) {
    answered_url = head.url;
    if (auto status = http::error_for_status(head); !status)
      return fail(network_error(status.error()));
    if (head.content_length() > limit) {
      return fail(network_error(http::body_limit_error(request, head.url, limit)));
    }
    return http::Flow::proceed;
  };
  const auto on_chunk = [&](std::string_view chunk) {
    if (chunk.size() > limit - bytes) {
      return fail(network_error(http::body_limit_error(request, answered_url, limit)));
    }
    bytes += chunk.size();
    if (!checked) {
      // The answer's first text shows what it is; until then it is only white space.
      const std::string head = std::string(decoder.start()).append(chunk);
      if (!text::trim_unicode_whitespace_start(text::without_byte_order_mark(head)).empty()) {
        checked = true;
        if (looks_like_markup(head)) {
          return fail(AppError::invalid_input(std::string(kNonCsvResponse)));
        }
      }
    }
    if (auto fed = decoder.feed(chunk); !fed) return fail(std::move(fed).error());
    return http::Flow::proceed;
  };
  auto sent = service.client.get_stream(request, on_head, on_chunk);
  if (!sent) return unexpected(network_error(sent.error()));
  if (failure) return unexpected(std::move(*failure));
  if (!checked && looks_like_markup(decoder.start())) {
    return unexpected(AppError::invalid_input(std::string(kNonCsvResponse)));
  }
  return decoder.finish();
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
                                                               const DatePeriod& period,
                                                               const PointCheck& check) {
  VELTRANE_TRY(check_unit_value_requests(period, 1));
  StationPoints points(Answer::unit_values, check);
  for (const DateWindow& window :
       split_date_range(period.start, period.end, kUnitValueWindowSpan)) {
    VELTRANE_TRY(request_csv(service, station_number, Answer::unit_values,
                             text::format_date(window.first), text::format_date(window.last),
                             points));
  }
  return std::move(points).take();
}

Result<std::vector<HydroPoint>> fetch_water_office_daily_means(const WaterOfficeService& service,
                                                               std::string_view station_number,
                                                               std::string_view start_date,
                                                               std::string_view end_date) {
  StationPoints points(Answer::daily_means, {});
  VELTRANE_TRY(
      request_csv(service, station_number, Answer::daily_means, start_date, end_date, points));
  return std::move(points).take();
}

namespace {

Result<std::vector<HydroPoint>> parse_csv(std::string_view body, std::string_view station_number,
                                          Answer answer) {
  StationPoints points(answer, {});
  AnswerDecoder decoder(station_number, answer, points);
  VELTRANE_TRY(decoder.feed(body));
  VELTRANE_TRY(decoder.finish());
  return std::move(points).take();
}

}  // namespace

Result<std::vector<HydroPoint>> parse_water_office_unit_csv(std::string_view body,
                                                            std::string_view station_number) {
  return parse_csv(body, station_number, Answer::unit_values);
}

Result<std::vector<HydroPoint>> parse_water_office_daily_csv(std::string_view body,
                                                             std::string_view station_number) {
  return parse_csv(body, station_number, Answer::daily_means);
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
