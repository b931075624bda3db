/*
 * Reads, checks and prints calendar dates, and maps them to and from a count of days since
 * 1970-01-01. Parsing consumes one view from the front, field by field, so the first fault met
 * decides the message. The month length table with the leap year rule decides whether a day
 * exists, both for parsed text and for given fields. Arithmetic on dates goes through the day
 * count.
 */
#include "platform/text/dates.hpp"

#include <cstdio>
#include <limits>

#include "platform/text/scanning.hpp"
#include "platform/text/unicode.hpp"

namespace veltrane::text {
namespace {

using namespace scanning;

// Years outside this range are refused as out of range, like the strftime-style parsers whose
// messages we share; it also keeps day arithmetic on parsed dates far from overflow.
constexpr std::int64_t kMinYear = -262143;
constexpr std::int64_t kMaxYear = 262142;

Expected<std::int64_t, std::string> scan_year(std::string_view& s) {
  s = trim_unicode_whitespace_start(s);
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) {
    const bool negative = s.front() == '-';
    s.remove_prefix(1);
    // An explicit sign lifts the four-digit limit.
    VELTRANE_ASSIGN(std::int64_t magnitude, digits(s, 1, std::numeric_limits<std::size_t>::max()));
    return negative ? -magnitude : magnitude;
  }
  // At most four digits are taken here, so "20240-01-01" stops before its fifth digit and fails at
  // the "-" expected next.
  return digits(s, 1, 4);
}

Expected<std::int64_t, std::string> scan_field(std::string_view& s, std::int64_t max_value) {
  s = trim_unicode_whitespace_start(s);
  VELTRANE_ASSIGN(std::int64_t value, digits(s, 1, 2));
  // The field's own range is checked at once, before any trailing text is looked at.
  if (value < 1 || value > max_value) return fail(kOutOfRange);
  return value;
}

}  // namespace

Expected<Date, std::string> parse_date(std::string_view s) {
  VELTRANE_ASSIGN(std::int64_t year, scan_year(s));
  // A year beyond int fails at once, ahead of faults later in the text, while the narrower year
  // range waits for the end: "+3000000000-x" is out of range, but "+300000-1-1x" is trailing
  // input.
  if (year < std::numeric_limits<int>::min() || year > std::numeric_limits<int>::max()) {
    return fail(kOutOfRange);
  }
  VELTRANE_TRY(literal(s, '-'));
  VELTRANE_ASSIGN(std::int64_t month, scan_field(s, 12));
  VELTRANE_TRY(literal(s, '-'));
  VELTRANE_ASSIGN(std::int64_t day, scan_field(s, 31));
  if (!s.empty()) return fail(kTooLong);

  // Whether the day exists in that month and year is judged last, on the complete text.
  if (year < kMinYear || year > kMaxYear) return fail(kOutOfRange);
  const Date date{static_cast<int>(year), static_cast<unsigned>(month), static_cast<unsigned>(day)};
  if (date.day > days_in_month(date.year, date.month)) return fail(kOutOfRange);
  return date;
}

std::optional<std::int32_t> parse_year(std::string_view text) {
  const bool negative = text.starts_with('-');
  if (negative || text.starts_with('+')) text.remove_prefix(1);
  std::string_view rest = text;
  const auto magnitude = digits(rest, 1, text.size());
  if (!magnitude || !rest.empty()) return std::nullopt;
  // The sign is applied in 64 bits, so -2147483648 passes although its magnitude alone exceeds the
  // 32-bit maximum.
  const std::int64_t year = negative ? -*magnitude : *magnitude;
  if (year < std::numeric_limits<std::int32_t>::min() ||
      year > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(year);
}

std::optional<Date> make_date(std::int64_t year, std::int64_t month, std::int64_t day) {
  // The bounds are tested before the casts below; a month of 4294967297 would otherwise narrow to
  // 1 and pass.
  if (year < kMinYear || year > kMaxYear || month < 1 || month > 12 || day < 1) return std::nullopt;
  const Date date{static_cast<int>(year), static_cast<unsigned>(month), static_cast<unsigned>(day)};
  if (date.day > days_in_month(date.year, date.month)) return std::nullopt;
  return date;
}

std::string format_date(Date date) {
  char buffer[32];
  // The width of five counts the sign, so year -1 prints as "-0001" and 10000 as "+10000".
  const char* pattern = date.year >= 0 && date.year <= 9999 ? "%04d-%02u-%02u" : "%+05d-%02u-%02u";
  const int length = std::snprintf(buffer, sizeof buffer, pattern, date.year, date.month, date.day);
  return std::string(buffer, static_cast<std::size_t>(length));
}

bool is_leap_year(int year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

unsigned days_in_month(int year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Also keeps the table index below within its twelve entries.
  if (month < 1 || month > 12) return 0;
  if (month == 2 && is_leap_year(year)) return 29;
  return kDays[month - 1];
}

// The civil calendar algorithms over 400-year eras, which keep every step in integers.
std::int64_t days_from_civil(Date date) {
  // Years start in March here, so January and February belong to the year before and a leap day
  // falls at the very end.
  const std::int64_t y = static_cast<std::int64_t>(date.year) - (date.month <= 2 ? 1 : 0);
  // Rounds down, where plain division rounds toward zero: y = -1 gives era -1, which keeps
  // year_of_era within 0..399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t year_of_era = y - era * 400;
  const std::int64_t m = date.month;
  // Days before the month, counted from March, without a table: March gives 2 / 5 = 0, April 155 /
  // 5 = 31, May 308 / 5 = 61.
  const std::int64_t day_of_year = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + date.day - 1;
  const std::int64_t day_of_era =
      year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // An era has 146097 days, and 719468 is the count from 0000-03-01 to 1970-01-01, so that
  // 1970-01-01 gives 4 * 146097 + 135080 - 719468 = 0.
  return era * 146097 + day_of_era - 719468;
}

Date civil_from_days(std::int64_t days) {
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t day_of_era = z - era * 146097;
  // Takes out the leap days before dividing by 365. The last day of an era, 146096, becomes 145999
  // and gives year 399, not 400.
  const std::int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const std::int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  // Inverts the month formula of days_from_civil: day 30 gives 152 / 153 = 0, still March, and day
  // 31 gives 157 / 153 = 1, April.
  const std::int64_t mp = (5 * day_of_year + 2) / 153;
  const std::int64_t day = day_of_year - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  return Date{static_cast<int>(year), static_cast<unsigned>(month), static_cast<unsigned>(day)};
}

Date add_days(Date date, std::int64_t days) {
  return civil_from_days(days_from_civil(date) + days);
}

}  // namespace veltrane::text
