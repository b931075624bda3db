/*
 * Builds a period from two date texts, returning at the first check that fails, so a bad start
 * hides a bad end.
 */
#include "core/date_period.hpp"

#include <string>
#include <utility>

namespace veltrane {

Result<DatePeriod> parse_date_period(std::string_view start_text, std::string_view end_text) {
  auto start = text::parse_date(start_text);
  if (!start) return unexpected(AppError::invalid_input(std::move(start).error()));
  auto end = text::parse_date(end_text);
  if (!end) return unexpected(AppError::invalid_input(std::move(end).error()));
  // Equal dates pass; 2024-03-02 to 2024-03-01 is refused.
  if (*end < *start) {
    return unexpected(AppError::invalid_input("start date must not be after end date"));
  }
  return DatePeriod{*start, *end};
}

}  // namespace veltrane
