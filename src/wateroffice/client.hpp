#pragma once

// The client of the Water Office real-time CSV service, which serves the provisional data of
// hydrometric stations: unit values (level and discharge at each reported instant) requested in
// windows of 31 dates, and provisional daily means in one request. Every point it gives is
// provisional; rows that fail a test are skipped without an error.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "core/date_period.hpp"
#include "core/replies.hpp"
#include "core/settings.hpp"
#include "platform/http/client.hpp"
#include "platform/text/dates.hpp"

namespace veltrane::wateroffice {

inline constexpr std::string_view kUnitValueSource = "ECCC Water Office provisional unit value";
inline constexpr std::string_view kDailyMeanSource = "ECCC Water Office provisional daily mean";
inline constexpr std::string_view kNonCsvResponse = "Water Office returned a non-CSV response";

// Where Water Office answers and how to reach it, for the length of one call.
struct WaterOfficeService {
  const http::Client& client;
  std::string_view base_url;  // scheme and host, without a trailing slash
  std::chrono::milliseconds request_deadline = ServiceBounds{}.request_deadline;
};

// Both dates included.
struct DateWindow {
  text::Date first;
  text::Date last;
  bool operator==(const DateWindow&) const = default;
};

// Consecutive windows of span + 1 dates covering start to end, the last one shorter; none when
// the start is after the end. A negative span counts as 0.
std::vector<DateWindow> split_date_range(text::Date start, text::Date end, std::int64_t span_days);

// The most unit-value requests one retrieval may plan. Water Office keeps about 18 months of
// unit values, 18 windows a station, so this holds some fifty stations over all of them, or one
// station over 85 years; a span of years 1 to 9999 would be 117,000 requests.
inline constexpr std::size_t kUnitValueRequestLimit = 1000;

// The requests that the unit values of `stations` stations over the period take, one per window.
std::uint64_t unit_value_request_count(const DatePeriod& period, std::size_t stations);

// Refuses (InvalidInput) a retrieval that would take more than `limit` requests, saying what to
// narrow, before any request is sent.
Status check_unit_value_requests(const DatePeriod& period, std::size_t stations,
                                 std::size_t limit = kUnitValueRequestLimit);

// Hears the count of a station's points each time its answers bring one more; its error ends the
// fetch at once, before the rest of the answer is read.
using PointCheck = std::function<Status(std::uint64_t points)>;

// The unit values of one station over the period, one point per instant in byte order of the
// instant texts; a period past the request limit is refused unrequested. A later window's level or
// discharge replaces an earlier one for the same instant. Each answer is decoded as it arrives,
// none held whole, and `check` (when given) hears every new point.
Result<std::vector<HydroPoint>> fetch_water_office_unit_values(const WaterOfficeService& service,
                                                               std::string_view station_number,
                                                               const DatePeriod& period,
                                                               const PointCheck& check = {});

// The provisional daily means of one station from start to end, in one request; the dates are
// sent as given. Each point is dated "{date}T00:00:00Z".
Result<std::vector<HydroPoint>> fetch_water_office_daily_means(const WaterOfficeService& service,
                                                               std::string_view station_number,
                                                               std::string_view start_date,
                                                               std::string_view end_date);

// The points of one answer body, which must be CSV: its first record is the header, the rest
// are rows of station, instant or date, code, value, an unread field and the symbol. Only rows of
// `station_number` (ASCII letters in either case) count.
Result<std::vector<HydroPoint>> parse_water_office_unit_csv(std::string_view body,
                                                            std::string_view station_number);
Result<std::vector<HydroPoint>> parse_water_office_daily_csv(std::string_view body,
                                                             std::string_view station_number);

// The "%Y-%m-%d" text of the day after a date text; none without a text or when it does not
// parse, or when the next day lies past the dates the calendar holds.
std::optional<std::string> next_day_text(std::optional<std::string_view> date);

// The series with every daily mean of a date it lacks (by the first 10 characters of the
// timestamps), sorted stably by timestamp.
std::vector<HydroPoint> merge_provisional_daily_means(std::vector<HydroPoint> series,
                                                      std::vector<HydroPoint> daily_means);

}  // namespace veltrane::wateroffice
