#pragma once

// Instants on the UTC time line and their RFC 3339 texts.

#include <chrono>
#include <string>
#include <string_view>

#include "platform/expected.hpp"

namespace veltrane::text {

using Instant = std::chrono::sys_time<std::chrono::nanoseconds>;

// "2026-12-16T08:03:13+00:00". The seconds carry a fraction only when the sub-second part is
// not zero, with the fewest of 3, 6 or 9 digits that are exact ("08:03:13.120+00:00").
std::string format_rfc3339_utc(Instant instant);

// The same text with the offset written "Z".
std::string format_rfc3339_z(Instant instant);

// Reads an RFC 3339 date-time: "T", "t" or a blank between date and time, any number of
// fraction digits (those past the ninth are dropped), and "Z", "z" or "+hh:mm"/"-hh:mm" as
// the offset, which is applied to give the UTC instant. Fails with "input contains invalid
// characters", "premature end of input", "trailing input" or "input is out of range"; the
// last also when the instant lies outside what Instant holds (about 1677 to 2262).
Expected<Instant, std::string> parse_rfc3339(std::string_view text);

// An instant as whole seconds and the nanoseconds past them, wide enough for every text that
// parse_rfc3339 reads (years 0000 to 9999), also those past what Instant holds.
struct WideInstant {
  std::chrono::sys_seconds seconds;
  std::chrono::nanoseconds fraction;  // 0 up to one second
};

// The same reading as parse_rfc3339, without its range limit.
Expected<WideInstant, std::string> parse_rfc3339_wide(std::string_view text);

}  // namespace veltrane::text
