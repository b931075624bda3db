#pragma once

// Calendar dates in the proleptic Gregorian calendar, and their "%Y-%m-%d" text.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/expected.hpp"

namespace veltrane::text {

struct Date {
  int year;
  unsigned month;
  unsigned day;

  friend bool operator==(const Date&, const Date&) = default;
  // Field order makes this chronological order.
  friend auto operator<=>(const Date&, const Date&) = default;
};

// Parses "%Y-%m-%d" strictly, in the manner of a strftime-style parser: the year is an
// optional sign and digits (four at most without a sign), month and day one or two digits,
// each field optionally preceded by white space. Fails with one of "input contains invalid
// characters", "premature end of input", "trailing input" or "input is out of range".
Expected<Date, std::string> parse_date(std::string_view text);

// A whole text of an optional sign and ASCII digits as a year, when it fits 32 bits ("2024",
// "-0044", "+12"); anything else, white space included, gives none.
std::optional<std::int32_t> parse_year(std::string_view text);

// The date of those fields when the calendar has it and its year lies within the years that
// parse_date accepts; otherwise none (30 February, month 13, a year past the range).
std::optional<Date> make_date(std::int64_t year, std::int64_t month, std::int64_t day);

// Four-digit zero-padded year for 0..9999, otherwise a signed year ("+10000", "-0001").
std::string format_date(Date date);

bool is_leap_year(int year);
// 0 when the month is not 1..12.
unsigned days_in_month(int year, unsigned month);

// Days since 1970-01-01, negative before it. Expects a month of 1..12.
std::int64_t days_from_civil(Date date);
Date civil_from_days(std::int64_t days);
Date add_days(Date date, std::int64_t days);

}  // namespace veltrane::text
