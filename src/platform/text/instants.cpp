/*
 * Prints instants as RFC 3339 text and reads such text back. Printing splits an instant into a day
 * and the nanoseconds within it, and leaves the date to the calendar functions. Reading consumes
 * one view from left to right through small scanners, each of which removes what it has read, so
 * their order is the grammar. The wide form does all the parsing in whole seconds plus a fraction;
 * the nanosecond form adds only an overflow-checked conversion.
 */
#include "platform/text/instants.hpp"

#include <cstdint>

#include "platform/text/dates.hpp"
#include "platform/text/scanning.hpp"

namespace veltrane::text {
namespace {

using namespace scanning;

constexpr std::int64_t kNanosPerSecond = 1'000'000'000;

// Fills from the last digit back, so 7 at width 3 gives "007". Expects a value of 0 or more and a
// width of at most 16; digits beyond the width are lost.
void append_padded(std::string& out, std::int64_t value, int width) {
  char buffer[16];
  for (int i = width - 1; i >= 0; --i, value /= 10)
    buffer[i] = static_cast<char>('0' + value % 10);
  out.append(buffer, static_cast<std::size_t>(width));
}

std::string format_rfc3339(Instant instant, std::string_view offset) {
  // floor, not a cast, so that instants before 1970 still fall into the right day.
  const auto day = std::chrono::floor<std::chrono::days>(instant);
  // Never negative, because the day was rounded down: one nanosecond before 1970 is day -1 and
  // prints as 23:59:59.999999999.
  const std::int64_t in_day = (instant - day).count();
  const std::int64_t seconds = in_day / kNanosPerSecond;
  const std::int64_t nanos = in_day % kNanosPerSecond;

  std::string text = format_date(civil_from_days(day.time_since_epoch().count()));
  text += 'T';
  append_padded(text, seconds / 3600, 2);
  text += ':';
  append_padded(text, seconds / 60 % 60, 2);
  text += ':';
  append_padded(text, seconds % 60, 2);
  if (nanos != 0) {
    text += '.';
    // Tries the coarsest unit first: 120000000 ns prints ".120", 120500000 ns prints ".120500".
    if (nanos % 1'000'000 == 0) {
      append_padded(text, nanos / 1'000'000, 3);
    } else if (nanos % 1'000 == 0) {
      append_padded(text, nanos / 1'000, 6);
    } else {
      append_padded(text, nanos, 9);
    }
  }
  text += offset;
  return text;
}

// Exactly `count` ASCII digits.
Expected<int, std::string> scan_fixed(std::string_view& s, std::size_t count) {
  VELTRANE_ASSIGN(const std::int64_t value, digits(s, count, count));
  return static_cast<int>(value);
}

// Both digits are read before the range is judged, so "1x" is a fault of the text and "13" for a
// month is out of range.
Expected<int, std::string> scan_ranged(std::string_view& s, int min, int max) {
  VELTRANE_ASSIGN(int value, scan_fixed(s, 2));
  if (value < min || value > max) return fail(kOutOfRange);
  return value;
}

// One to nine digits scaled to nanoseconds; further digits are read and dropped.
Expected<std::int64_t, std::string> scan_fraction(std::string_view& s) {
  if (s.empty()) return fail(kTooShort);
  if (!is_digit(s.front())) return fail(kInvalid);
  std::int64_t nanos = 0;
  std::size_t i = 0;
  for (; i < s.size() && i < 9 && is_digit(s[i]); ++i)
    nanos = nanos * 10 + (s[i] - '0');
  // Missing places count as zeros: "12" reads as 12 and is multiplied by ten seven times, giving
  // 120000000.
  for (std::size_t scale = i; scale < 9; ++scale)
    nanos *= 10;
  // The dropped digits still have to be consumed, or the offset scan would start on a digit and
  // fail.
  while (i < s.size() && is_digit(s[i]))
    ++i;
  s.remove_prefix(i);
  return nanos;
}

// Seconds east of UTC.
Expected<std::int64_t, std::string> scan_offset(std::string_view& s) {
  if (s.empty()) return fail(kTooShort);
  if (s.front() == 'Z' || s.front() == 'z') {
    s.remove_prefix(1);
    return 0;
  }
  bool negative;
  // U+2212 MINUS SIGN is taken for "-", as typeset texts use it.
  constexpr std::string_view kMinusSign = "\xE2\x88\x92";
  if (s.front() == '+' || s.front() == '-') {
    negative = s.front() == '-';
    s.remove_prefix(1);
  } else if (s.starts_with(kMinusSign)) {
    negative = true;
    s.remove_prefix(kMinusSign.size());
  } else {
    return fail(kInvalid);
  }
  VELTRANE_ASSIGN(int hours, scan_fixed(s, 2));
  VELTRANE_TRY(literal(s, ':'));
  VELTRANE_ASSIGN(int minutes, scan_fixed(s, 2));
  // RFC 3339 bounds a numeric offset at 23:59 either way.
  if (hours > 23 || minutes > 59) return fail(kOutOfRange);
  // "-05:30" gives (300 + 30) * 60 = 19800, negated on return.
  const std::int64_t offset = (hours * 60 + minutes) * 60;
  return negative ? -offset : offset;
}

}  // namespace

std::string format_rfc3339_utc(Instant instant) {
  return format_rfc3339(instant, "+00:00");
}

std::string format_rfc3339_z(Instant instant) {
  return format_rfc3339(instant, "Z");
}

Expected<WideInstant, std::string> parse_rfc3339_wide(std::string_view s) {
  VELTRANE_ASSIGN(int year, scan_fixed(s, 4));
  VELTRANE_TRY(literal(s, '-'));
  VELTRANE_ASSIGN(int month, scan_ranged(s, 1, 12));
  VELTRANE_TRY(literal(s, '-'));
  VELTRANE_ASSIGN(int day, scan_ranged(s, 1, 31));
  if (s.empty()) return fail(kTooShort);
  if (s.front() != 'T' && s.front() != 't' && s.front() != ' ') return fail(kInvalid);
  s.remove_prefix(1);
  VELTRANE_ASSIGN(int hour, scan_ranged(s, 0, 23));
  VELTRANE_TRY(literal(s, ':'));
  VELTRANE_ASSIGN(int minute, scan_ranged(s, 0, 59));
  VELTRANE_TRY(literal(s, ':'));
  // 60 is a leap second; without leap seconds on our time line it lands on the next second.
  VELTRANE_ASSIGN(int second, scan_ranged(s, 0, 60));
  std::int64_t nanos = 0;
  if (!s.empty() && s.front() == '.') {
    s.remove_prefix(1);
    VELTRANE_ASSIGN(nanos, scan_fraction(s));
  }
  // An offset is required, and it is subtracted below because it counts east of UTC: 10:00+02:00
  // becomes 08:00 UTC.
  VELTRANE_ASSIGN(std::int64_t offset, scan_offset(s));
  if (!s.empty()) return fail(kTooLong);

  const Date date{year, static_cast<unsigned>(month), static_cast<unsigned>(day)};
  // Needs the year as well as the month, and comes after the whole text is read, so 29 February
  // 2023 followed by a malformed time reports the time's fault.
  if (date.day > days_in_month(date.year, date.month)) return fail(kOutOfRange);

  // Whole seconds of four-digit years stay far inside int64.
  const std::int64_t seconds =
      days_from_civil(date) * 86400 + hour * 3600 + minute * 60 + second - offset;
  // The fraction counts forward even before 1970: 1969-12-31T23:59:59.5Z is second -1 plus
  // 500000000 ns.
  return WideInstant{std::chrono::sys_seconds(std::chrono::seconds(seconds)),
                     std::chrono::nanoseconds(nanos)};
}

Expected<Instant, std::string> parse_rfc3339(std::string_view s) {
  VELTRANE_ASSIGN(const WideInstant wide, parse_rfc3339_wide(s));
  // Only the step to nanoseconds can overflow.
  std::int64_t total;
  // Year 9999 is about 2.5e11 seconds, or 2.5e20 ns, while int64 ends near 9.2e18. The addition is
  // checked too, since the fraction can cross the limit when the product has not.
  if (__builtin_mul_overflow(wide.seconds.time_since_epoch().count(), kNanosPerSecond, &total) ||
      __builtin_add_overflow(total, wide.fraction.count(), &total)) {
    return fail(kOutOfRange);
  }
  return Instant(std::chrono::nanoseconds(total));
}

}  // namespace veltrane::text
