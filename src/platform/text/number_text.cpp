#include "platform/text/number_text.hpp"

#include <string_view>

#include <cstdio>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <system_error>

#include "platform/text/ascii.hpp"

namespace veltrane::text {
namespace {

constexpr bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

std::optional<double> special_float(std::string_view word) {
  if (equals_ascii_ignoring_case(word, "inf") || equals_ascii_ignoring_case(word, "infinity")) {
    return std::numeric_limits<double>::infinity();
  }
  if (equals_ascii_ignoring_case(word, "nan")) return std::numeric_limits<double>::quiet_NaN();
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

}  // namespace

std::optional<double> parse_float_text(std::string_view s) {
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

namespace {

// The digits of `whole` times ten to the power `exponent`, trailing zeros dropped; written two at
// a time from the last, as this runs for every number of a long reply.
void set_digits(ShortestDigits& out, bool negative, std::uint64_t whole, int exponent) {
  static constexpr auto kPairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
      pairs[2 * i] = static_cast<char>('0' + i / 10);
      pairs[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
    return pairs;
  }();
  const auto pair = [&](char* at, std::uint32_t value) { std::memcpy(at, &kPairs[2 * value], 2); };
  char buffer[24];
  char* const end = buffer + sizeof buffer;
  char* at = end;
  // Eight digits at a time in 32-bit arithmetic, which is cheaper, then the leading ones.
  constexpr std::uint64_t kEight = 100'000'000;
  for (; whole >= kEight; whole /= kEight) {
    const auto block = static_cast<std::uint32_t>(whole % kEight);
    const std::uint32_t high = block / 10000;
    const std::uint32_t low = block % 10000;
    at -= 8;
    pair(at, high / 100);
    pair(at + 2, high % 100);
    pair(at + 4, low / 100);
    pair(at + 6, low % 100);
  }
  auto rest = static_cast<std::uint32_t>(whole);
  for (; rest >= 100; rest /= 100) {
    at -= 2;
    pair(at, rest % 100);
  }
  if (rest >= 10) {
    at -= 2;
    pair(at, rest);
  } else if (rest > 0 || at == end) {
    *--at = static_cast<char>('0' + rest);
  }
  const auto length = static_cast<int>(end - at);
  int count = length;
  while (count > 1 && at[count - 1] == '0')
    --count;
  out.negative = negative;
  std::memcpy(out.digits, at, static_cast<std::size_t>(count));
  out.count = count;
  out.point = length + exponent;
}

// Values with few decimals, such as measured flows, levels and coordinates: the smallest number
// of decimals k at which the nearest integer m to value * 10^k reads back as the value. With m
// below 10^15 and 10^k exact, m / 10^k is correctly rounded, so the test is exact, and no
// decimal of fewer digits reads back as the value; these are the digits the general form gives.
// Whether a product below 10^15 lies within a few units in its last place of a whole number,
// as the product of a decimal that reads back as the value always does. Below 2^50 adding one
// half is exact, so the cast finds the nearest whole number.
bool near_whole(double product) {
  const auto whole = static_cast<double>(static_cast<std::uint64_t>(product + 0.5));
  return std::fabs(product - whole) <= product * 1e-15;
}

constexpr double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
constexpr double kLimit = 1e15;
constexpr int kFinest = static_cast<int>(std::size(kPowers)) - 1;

// The test at k decimals: the whole number that the product rounds to, when it reads back.
std::optional<std::uint64_t> whole_at(double magnitude, int k) {
  const double product = magnitude * kPowers[k];
  if (!near_whole(product)) return std::nullopt;
  const auto whole = static_cast<std::uint64_t>(product + 0.5);
  if (static_cast<double>(whole) / kPowers[k] != magnitude) return std::nullopt;
  return whole;
}

bool few_decimal_digits(double value, ShortestDigits& out) {
  const double magnitude = std::fabs(value);
  if (!(magnitude >= 1e-5 && magnitude < kLimit)) return false;
  // Below the limit at nine decimals, a value of fewer decimals passes the test at nine too,
  // with the same decimal: one test decides, and the trailing zeros go.
  std::optional<std::uint64_t> whole;
  int k = kFinest;
  if (magnitude * kPowers[kFinest] < kLimit) {
    whole = whole_at(magnitude, kFinest);
  } else {
    for (k = 0; k < kFinest && !whole; ++k) {
      if (magnitude * kPowers[k] >= kLimit) return false;
      whole = whole_at(magnitude, k);
    }
    --k;
  }
  if (!whole) return false;
  set_digits(out, std::signbit(value), *whole, -k);
  return true;
}

}  // namespace

std::optional<std::uint64_t> billionths(double value) {
  const double magnitude = std::fabs(value);
  if (!(magnitude >= 1e-5 && magnitude * kPowers[kFinest] < kLimit)) return std::nullopt;
  return whole_at(magnitude, kFinest);
}

ShortestDigits shortest_digits(double finite_value) {
  ShortestDigits out;
  if (few_decimal_digits(finite_value, out)) return out;
  // The shortest round-trip digits come from the scientific form "-d.ddde-xxx"; only the
  // layout is ours.
  char buffer[32];
  const auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, finite_value, std::chars_format::scientific);
  (void)ec;  // the buffer holds any double
  const char* at = buffer;
  out.negative = *at == '-';
  at += out.negative ? 1 : 0;
  // The exponent has a sign and two or three digits.
  const char* e = end[-4] == 'e' ? end - 4 : end - 5;
  out.digits[out.count++] = *at++;
  if (at != e) {
    const auto rest = static_cast<std::size_t>(e - at - 1);  // after the point
    std::memcpy(out.digits + 1, at + 1, rest);
    out.count += static_cast<int>(rest);
  }
  int exponent = 0;
  for (const char* d = e + 2; d != end; ++d)
    exponent = exponent * 10 + (*d - '0');
  out.point = (e[1] == '-' ? -exponent : exponent) + 1;
  return out;
}

void append_plain_decimal_text(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
  } else if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
  } else {
    const ShortestDigits d = shortest_digits(value);
    const std::string_view digits = d.view();
    if (d.negative) out += '-';
    if (d.point <= 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-d.point), '0');
      out += digits;
    } else if (d.point >= d.count) {
      out += digits;
      out.append(static_cast<std::size_t>(d.point - d.count), '0');
    } else {
      out += digits.substr(0, static_cast<std::size_t>(d.point));
      out += '.';
      out += digits.substr(static_cast<std::size_t>(d.point));
    }
  }
}

std::string plain_decimal_text(double value) {
  std::string text;
  append_plain_decimal_text(text, value);
  return text;
}

std::string byte_count_text(std::uint64_t bytes) {
  constexpr std::array<std::string_view, 3> kUnits = {"KiB", "MiB", "GiB"};
  if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  double value = static_cast<double>(bytes) / 1024;
  std::size_t unit = 0;
  while (value >= 1024 && unit + 1 < kUnits.size()) {
    value /= 1024;
    ++unit;
  }
  char digits[32];
  // One decimal, dropped when it is zero: "512 MiB", not "512.0 MiB".
  std::snprintf(digits, sizeof digits, "%.1f", value);
  std::string text = digits;
  if (text.ends_with(".0")) text.resize(text.size() - 2);
  return text + " " + std::string(kUnits[unit]);
}

std::string duration_text(std::chrono::milliseconds duration) {
  if (duration.count() % 1000 == 0) return std::to_string(duration.count() / 1000) + " s";
  return std::to_string(duration.count()) + " ms";
}

}  // namespace veltrane::text
