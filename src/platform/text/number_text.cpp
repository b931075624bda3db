#include "platform/text/number_text.hpp"

#include <charconv>
#include <cmath>
#include <system_error>

namespace veltrane::text {

ShortestDigits shortest_digits(double finite_value) {
  // The shortest round-trip digits come from the scientific form "d.ddde±x"; only the layout
  // is ours.
  char buffer[64];
  const auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, finite_value, std::chars_format::scientific);
  (void)ec;  // the buffer holds any double
  std::string_view rest(buffer, static_cast<std::size_t>(end - buffer));
  ShortestDigits out;
  if (rest.front() == '-') {
    out.negative = true;
    rest.remove_prefix(1);
  }
  const std::size_t e = rest.find('e');
  for (char c : rest.substr(0, e)) {
    if (c != '.') out.digits[out.count++] = c;
  }
  std::string_view exponent_text = rest.substr(e + 1);
  if (exponent_text.front() == '+') exponent_text.remove_prefix(1);
  int exponent = 0;
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
  out.point = exponent + 1;
  return out;
}

std::string plain_decimal_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";

  const ShortestDigits d = shortest_digits(value);
  const std::string_view digits = d.view();
  std::string text;
  if (d.negative) text += '-';
  if (d.point <= 0) {
    text += "0.";
    text.append(static_cast<std::size_t>(-d.point), '0');
    text += digits;
  } else if (d.point >= d.count) {
    text += digits;
    text.append(static_cast<std::size_t>(d.point - d.count), '0');
  } else {
    text += digits.substr(0, static_cast<std::size_t>(d.point));
    text += '.';
    text += digits.substr(static_cast<std::size_t>(d.point));
  }
  return text;
}

}  // namespace veltrane::text
