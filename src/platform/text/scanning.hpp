#pragma once

// The scanner shared by the date and date-time readers: fields are taken off the front of the
// text, and a failure carries one of the four messages of strftime-style parsers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/expected.hpp"

namespace veltrane::text::scanning {

inline constexpr std::string_view kInvalid = "input contains invalid characters";
inline constexpr std::string_view kTooShort = "premature end of input";
inline constexpr std::string_view kTooLong = "trailing input";
inline constexpr std::string_view kOutOfRange = "input is out of range";

inline Unexpected<std::string> fail(std::string_view message) {
  return {std::string(message)};
}

constexpr bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Reads between min_digits and max_digits ASCII digits and stops at the first other byte.
// Running out of input before min_digits is "too short"; a non-digit there is "invalid".
Expected<std::int64_t, std::string> digits(std::string_view& s, std::size_t min_digits,
                                           std::size_t max_digits);

// Exactly one byte `c`.
Expected<void, std::string> literal(std::string_view& s, char c);

}  // namespace veltrane::text::scanning
