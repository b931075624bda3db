#pragma once

// The period of a series request: two "%Y-%m-%d" dates, both included, checked once where the
// request is validated and handed parsed to every road that needs the dates.

#include <string_view>

#include "core/app_error.hpp"
#include "platform/text/dates.hpp"

namespace veltrane {

struct DatePeriod {
  text::Date start;
  text::Date end;  // never before `start`
  friend bool operator==(const DatePeriod&, const DatePeriod&) = default;
};

// Parses the start, then the end, then compares them; the first failure is InvalidInput with
// the date parser's text or "start date must not be after end date". A single day is a period.
Result<DatePeriod> parse_date_period(std::string_view start_text, std::string_view end_text);

}  // namespace veltrane
