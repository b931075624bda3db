/*
 * Reads optional numbers from values that may be null, a number or a text. Both codecs read a
 * whole Value from the reader and hand it to the same function that serves already parsed values,
 * so the two paths accept and refuse alike. An empty optional means that no number was given,
 * while malformed or out-of-range input is an error.
 */
#include "platform/json/lenient.hpp"

#include <limits>
#include <string>
#include <string_view>

#include "platform/json/writer.hpp"
#include "platform/text/number_text.hpp"
#include "platform/text/unicode.hpp"

namespace veltrane::json {
namespace {

constexpr bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Takes at most one sign, then decimal digits: "+7" gives 7, while "+-7" and a lone "-" are
// refused. An empty text would come out as 0, so the caller must deal with blank text first.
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
    // The digit is applied only once the product fits. For "9223372036854775808" the product
    // 9223372036854775800 still fits and adding 8 overflows; with a minus sign, subtracting 8
    // lands exactly on the smallest value.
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

// The refused value is written out whole, so the message grows with it.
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
      // Integers beyond 2^53 may be rounded here, as a double cannot hold each of them.
      return Out(value.to_double());
    case Value::Kind::string: {
      std::string_view text = text::trim_unicode_whitespace(value.as_string());
      if (text.empty()) return Out();
      std::optional<double> parsed = text::parse_float_text(text);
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
      // The limit is compared as unsigned, before the cast below, so a value above it cannot wrap
      // to a negative number.
      if (value.as_unsigned() >
          static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return unexpected(outside_i64());
      return Out(static_cast<std::int64_t>(value.as_unsigned()));
    case Value::Kind::negative_integer:
      return Out(value.as_negative());
    // Whole floats are refused too: 5.0 fails here, and the text "5.0" fails at its point as an
    // invalid digit.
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
