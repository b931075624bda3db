#include "platform/json/lenient.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "platform/json/writer.hpp"
#include "platform/text/unicode.hpp"

namespace veltrane::json {
namespace {

constexpr bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool equals_ignoring_case(std::string_view text, std::string_view lower_word) {
  if (text.size() != lower_word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_word[i]) return false;
  }
  return true;
}

std::optional<double> special_float(std::string_view word) {
  if (equals_ignoring_case(word, "inf") || equals_ignoring_case(word, "infinity")) {
    return std::numeric_limits<double>::infinity();
  }
  if (equals_ignoring_case(word, "nan")) return std::numeric_limits<double>::quiet_NaN();
  return std::nullopt;
}

// The float grammar: digits with an optional fraction (at least one digit in all), then an
// optional exponent, and nothing else. Checked here so that std::from_chars, which is
// locale-free, only rounds. `magnitude` comes out positive when a non-zero value is 1 or more,
// which tells an overflow from an underflow.
bool is_decimal(std::string_view s, long& magnitude) {
  std::size_t i = 0;
  long digits = 0, integer_digits = 0, leading_fraction_zeros = 0;
  bool nonzero = false;
  for (; i < s.size() && is_digit(s[i]); ++i, ++digits) {
    nonzero |= s[i] != '0';
    if (nonzero) ++integer_digits;
  }
  if (i < s.size() && s[i] == '.') {
    for (++i; i < s.size() && is_digit(s[i]); ++i, ++digits) {
      if (!nonzero && s[i] == '0') ++leading_fraction_zeros;
      nonzero |= s[i] != '0';
    }
  }
  if (digits == 0) return false;
  long exponent = 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool negative = i < s.size() && s[i] == '-';
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    const std::size_t start = i;
    for (; i < s.size() && is_digit(s[i]); ++i) {
      exponent = std::min(exponent * 10 + (s[i] - '0'), 1'000'000'000L);
    }
    if (i == start) return false;
    if (negative) exponent = -exponent;
  }
  magnitude = integer_digits > 0 ? integer_digits + exponent : exponent - leading_fraction_zeros;
  return i == s.size();
}

std::optional<double> parse_float_literal(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  std::optional<double> value = special_float(s);
  long magnitude = 0;
  if (!value) {
    if (!is_decimal(s, magnitude)) return std::nullopt;
    double parsed = 0.0;
    // Out of range is either past the largest float or below the smallest one.
    if (std::from_chars(s.data(), s.data() + s.size(), parsed).ec ==
        std::errc::result_out_of_range) {
      parsed = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
    value = parsed;
  }
  return negative ? -*value : *value;
}

Result<std::int64_t> parse_integer_literal(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
    if (s.empty()) return unexpected(custom_error("invalid digit found in string"));
  }
  // Accumulated towards its sign, so the smallest value is reached without overflow.
  std::int64_t value = 0;
  for (char c : s) {
    if (!is_digit(c)) return unexpected(custom_error("invalid digit found in string"));
    const int digit = c - '0';
    const bool overflow = __builtin_mul_overflow(value, 10, &value) ||
                          (negative ? __builtin_sub_overflow(value, digit, &value)
                                    : __builtin_add_overflow(value, digit, &value));
    if (overflow) {
      return unexpected(custom_error(negative ? "number too small to fit in target type"
                                              : "number too large to fit in target type"));
    }
  }
  return value;
}

Error not_a_number(std::string_view expected, const Value& value) {
  return custom_error("expected " + std::string(expected) + ", got " + compact_text(value));
}

Error outside_i64() {
  return custom_error("integer is outside the i64 range");
}

}  // namespace

Result<std::optional<double>> lenient_f64_from_value(const Value& value) {
  using Out = std::optional<double>;
  switch (value.kind()) {
    case Value::Kind::null:
      return Out();
    case Value::Kind::unsigned_integer:
    case Value::Kind::negative_integer:
    case Value::Kind::floating:
      return Out(value.to_double());
    case Value::Kind::string: {
      std::string_view text = text::trim_unicode_whitespace(value.as_string());
      if (text.empty()) return Out();
      std::optional<double> parsed = parse_float_literal(text);
      if (!parsed) return unexpected(custom_error("invalid float literal"));
      return parsed;
    }
    default:
      return unexpected(not_a_number("a number or numeric string", value));
  }
}

Result<std::optional<std::int64_t>> lenient_i64_from_value(const Value& value) {
  using Out = std::optional<std::int64_t>;
  switch (value.kind()) {
    case Value::Kind::null:
      return Out();
    case Value::Kind::unsigned_integer:
      if (value.as_unsigned() >
          static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return unexpected(outside_i64());
      return Out(static_cast<std::int64_t>(value.as_unsigned()));
    case Value::Kind::negative_integer:
      return Out(value.as_negative());
    case Value::Kind::floating:
      return unexpected(outside_i64());
    case Value::Kind::string: {
      std::string_view text = text::trim_unicode_whitespace(value.as_string());
      if (text.empty()) return Out();
      VELTRANE_ASSIGN(std::int64_t parsed, parse_integer_literal(text));
      return Out(parsed);
    }
    default:
      return unexpected(not_a_number("an integer or integer string", value));
  }
}

namespace codec {

Result<LenientF64::type> LenientF64::from_text(Reader& reader) {
  VELTRANE_ASSIGN(Value value, reader.value());
  return lenient_f64_from_value(value);
}

Result<LenientI64::type> LenientI64::from_text(Reader& reader) {
  VELTRANE_ASSIGN(Value value, reader.value());
  return lenient_i64_from_value(value);
}

}  // namespace codec
}  // namespace veltrane::json
