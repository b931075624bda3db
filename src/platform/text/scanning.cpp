/*
 * Takes runs of digits and single expected bytes off the front of a view, which advances only on
 * success, so a failed read leaves the caller's text where it was.
 */
#include "platform/text/scanning.hpp"

#include <limits>

namespace veltrane::text::scanning {

Expected<std::int64_t, std::string> digits(std::string_view& s, std::size_t min_digits,
                                           std::size_t max_digits) {
  if (s.size() < min_digits) return fail(kTooShort);
  std::int64_t value = 0;
  std::size_t i = 0;
  for (; i < s.size() && i < max_digits; ++i) {
    if (!is_digit(s[i])) {
      if (i < min_digits) return fail(kInvalid);
      break;
    }
    // Tested before multiplying, since signed overflow is undefined: after 922337203685477580 a 7
    // still fits the maximum, an 8 is refused.
    if (value > (std::numeric_limits<std::int64_t>::max() - (s[i] - '0')) / 10) {
      return fail(kOutOfRange);
    }
    value = value * 10 + (s[i] - '0');
  }
  s.remove_prefix(i);
  return value;
}

Expected<void, std::string> literal(std::string_view& s, char c) {
  if (s.empty()) return fail(kTooShort);
  if (s.front() != c) return fail(kInvalid);
  s.remove_prefix(1);
  return Ok{};
}

}  // namespace veltrane::text::scanning
