/*
 * Checks the conversions between numbers and text. Tables pin down named edge cases, while random
 * sweeps with fixed seeds cover the wide ranges and meet the same generator output on each run.
 * The shortest digits are judged against std::to_chars in scientific form, which two helpers take
 * apart into digits, point position and sign.
 */
#include "platform/text/number_text.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace veltrane::text {
namespace {

// The text is a std::string so that long runs of zeros can be built by count.
struct NumberCase {
  double value;
  std::string text;
};

class PlainDecimalText : public testing::TestWithParam<NumberCase> {};

TEST_P(PlainDecimalText, ShortestWithoutExponent) {
  EXPECT_EQ(plain_decimal_text(GetParam().value), GetParam().text);
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// The smallest positive double, 5e-324, has its digit in the 324th decimal place, hence 323 zeros
// before it. The largest has 17 digits and 292 zeros, 309 digits in all, as e308 requires.
// Negative zero keeps its sign but NaN does not.
INSTANTIATE_TEST_SUITE_P(
    Numbers, PlainDecimalText,
    testing::Values(
        NumberCase{12.0, "12"}, NumberCase{-3.0, "-3"}, NumberCase{5.0, "5"},
        NumberCase{0.1, "0.1"}, NumberCase{-1.25, "-1.25"}, NumberCase{123456.789, "123456.789"},
        NumberCase{0.30000000000000004, "0.30000000000000004"},
        NumberCase{1e23, "100000000000000000000000"}, NumberCase{1e21, "1" + std::string(21, '0')},
        NumberCase{1e16, "10000000000000000"}, NumberCase{9007199254740992.0, "9007199254740992"},
        NumberCase{1.5e-7, "0.00000015"}, NumberCase{1e-7, "0.0000001"}, NumberCase{0.001, "0.001"},
        NumberCase{1.5, "1.5"}, NumberCase{10.5, "10.5"},
        NumberCase{5e-324, "0." + std::string(323, '0') + "5"},
        NumberCase{1.7976931348623157e308, "17976931348623157" + std::string(292, '0')},
        NumberCase{-1.7976931348623157e308, "-17976931348623157" + std::string(292, '0')},
        NumberCase{0.0, "0"}, NumberCase{-0.0, "-0"}, NumberCase{kNaN, "NaN"},
        NumberCase{-kNaN, "NaN"}, NumberCase{kInf, "inf"}, NumberCase{-kInf, "-inf"}));

TEST(PlainDecimalText, ReadsBackExactlyForAnyFiniteDouble) {
  std::mt19937_64 random(20240105);
  for (int i = 0; i < 200000; ++i) {
    // Reinterpreting random bits spreads the values over the whole exponent range, subnormals
    // included. About one pattern in 2048 is an infinity or NaN and is skipped.
    const double value = std::bit_cast<double>(random());
    if (!std::isfinite(value)) continue;
    const std::string text = plain_decimal_text(value);
    ASSERT_EQ(text.find_first_of("eE"), std::string::npos) << text;
    // Comparing bit patterns also tells -0.0 from 0.0, which compare equal as doubles.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(std::strtod(text.c_str(), nullptr)),
              std::bit_cast<std::uint64_t>(value))
        << text;
  }
}

// The digits of the shortest scientific form, as the general path reads them.
std::string scientific_digits(double value, int& point) {
  char buffer[64];
  char* end =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
  std::string digits;
  char* at = buffer;
  // Collects the digits before the exponent, so -1.25e+02 gives 125.
  for (; at != end && *at != 'e'; ++at)
    if (*at != '-' && *at != '.') digits.push_back(*at);
  // std::from_chars does not accept a plus sign, so e+ is skipped whole, but after a bare e the
  // minus sign is left to be read.
  std::from_chars(at + (at[1] == '+' ? 2 : 1), end, point);
  // Scientific form has one digit before its point, while this position counts from before the
  // first digit. 1.25e+02 gives 3, as 0.125 times 1000, and 7e-02 gives -1.
  point += 1;
  return digits;
}

// The digits, decimal point and sign of the shortest scientific form.
testing::AssertionResult matches_scientific(double value) {
  int point = 0;
  const std::string expected = scientific_digits(value, point);
  const ShortestDigits d = shortest_digits(value);
  // std::signbit rather than a comparison with zero, so that -0.0 counts as negative.
  if (d.view() == expected && d.point == point && d.negative == std::signbit(value)) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure()
         << value << " gave " << (d.negative ? "-" : "") << d.view() << " at " << d.point
         << ", not " << expected << " at " << point;
}

// Short decimals take a faster path than other values; both must give the shortest digits.
TEST(ShortestDigits, MatchTheShortestScientificForm) {
  std::mt19937_64 random(20261216);
  std::vector<double> values = {
      1e-5,       9.99999e-6,         0.1,  0.3,   1.0,       10.0, 1e14, 999999999999999.0, 1e15,
      123456.789, 4503599627370495.5, 0.07, 2.675, -45.123456};
  for (int i = 0; i < 100000; ++i) {
    values.push_back(std::bit_cast<double>(random()));
    const double scale[] = {1.0, 10.0, 100.0, 1000.0, 1e6, 1e9, 1e11};
    const auto whole = static_cast<double>(random() % 100000000000000);
    // A whole number below 1e14 divided by a power of ten gives a decimal with few digits: 12345
    // over 100 is 123.45.
    values.push_back((random() % 2 ? -1.0 : 1.0) * whole / scale[random() % 7]);
    values.push_back(static_cast<double>(random() % 100000) * 0.0971 - 140.0);
    // Any mantissa across the range the exact path takes, and single-precision readings.
    const int exponent = static_cast<int>(random() % 62) - 12;
    // The shift leaves 52 random bits, the width of a double's fraction, so the factor lies in [1,
    // 2) and the exponent from -12 to 49 sets its size.
    const double any = std::ldexp(1.0 + static_cast<double>(random() >> 12) * 0x1p-52, exponent);
    values.push_back(any);
    // Widened to double, a float usually needs more digits: 0.1f becomes 0.10000000149011612.
    values.push_back(static_cast<double>(static_cast<float>(any)));
    values.push_back(std::ldexp(1.0, exponent));
    // Doubles just below a power of two lie half as far apart as those just above it, so both
    // sides of that edge are tried.
    values.push_back(std::nextafter(std::ldexp(1.0, exponent), 0.0));
  }
  for (const double value : values) {
    if (!std::isfinite(value)) continue;
    ASSERT_TRUE(matches_scientific(value));
  }
}

// Readings stored in single precision, as archives of REAL columns give them, across the range of
// readings and at its edges, give the digits of the general form.
TEST(ShortestDigits, SinglePrecisionValuesMatchTheShortestScientificForm) {
  std::mt19937 random(20261216);
  std::vector<float> values;
  for (int exponent = -18; exponent <= 50; ++exponent) {
    const float binade = std::ldexp(1.0f, exponent);
    values.push_back(binade);
    values.push_back(std::nextafter(binade, 0.0f));
    values.push_back(std::nextafter(binade, 2 * binade));
    // Shifting by 9 leaves 23 bits, exactly a float's fraction, so the sum is not rounded.
    for (int i = 0; i < 5000; ++i)
      values.push_back(binade * (1.0f + static_cast<float>(random() >> 9) * 0x1p-23f));
  }
  for (float decade = 1e-5f; decade < 2e15f; decade *= 10) {
    // Walks back 50 floats and then takes 100 in a row, from 50 below the decade to 49 above it.
    float near = decade;
    for (int i = 0; i < 50; ++i)
      near = std::nextafter(near, 0.0f);
    for (int i = 0; i < 100; ++i, near = std::nextafter(near, 1e30f))
      values.push_back(near);
  }
  for (const float reading : values) {
    // The float is widened to double here, so the digits must identify that double and not merely
    // the float.
    ASSERT_TRUE(matches_scientific(reading));
    ASSERT_TRUE(matches_scientific(-reading));
  }
}

struct FloatTextCase {
  std::string text;
  std::optional<double> value;
};

class ParseFloatText : public testing::TestWithParam<FloatTextCase> {};

TEST_P(ParseFloatText, ReadsTheWholeText) {
  const std::optional<double> parsed = parse_float_text(GetParam().text);
  ASSERT_EQ(parsed.has_value(), GetParam().value.has_value()) << GetParam().text;
  if (!parsed) return;
  // NaN is unequal to itself, so it needs its own check.
  if (std::isnan(*GetParam().value)) {
    EXPECT_TRUE(std::isnan(*parsed));
  } else {
    EXPECT_EQ(*parsed, *GetParam().value);
  }
}

// Overflow and underflow are accepted, as infinity and zero. Digits may be absent on one side of
// the point but not on both.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseFloatText,
    testing::Values(FloatTextCase{"12.5", 12.5}, FloatTextCase{"-0.25", -0.25},
                    FloatTextCase{"+3", 3.0}, FloatTextCase{".5", 0.5}, FloatTextCase{"5.", 5.0},
                    FloatTextCase{"1e3", 1000.0}, FloatTextCase{"2.5E-1", 0.25},
                    FloatTextCase{"1e999", kInf}, FloatTextCase{"1e-999", 0.0},
                    FloatTextCase{"INF", kInf}, FloatTextCase{"-Infinity", -kInf},
                    FloatTextCase{"nan", kNaN}, FloatTextCase{"", std::nullopt},
                    FloatTextCase{" 1", std::nullopt}, FloatTextCase{"1 ", std::nullopt},
                    FloatTextCase{"abc", std::nullopt}, FloatTextCase{"1e", std::nullopt},
                    FloatTextCase{".", std::nullopt}, FloatTextCase{"0x10", std::nullopt},
                    FloatTextCase{"--1", std::nullopt}, FloatTextCase{"infinit", std::nullopt}));

// The unit steps are 1024, so 1536 bytes are 1.5 KiB. GiB is the largest unit, which is why 4096
// GiB is not shortened further.
TEST(ByteCountText, NamesBytesInTheLargestUnitThatFits) {
  const std::pair<std::uint64_t, std::string_view> cases[] = {
      {0, "0 bytes"},
      {1, "1 byte"},
      {1023, "1023 bytes"},
      {1024, "1 KiB"},
      {1536, "1.5 KiB"},
      {64 * 1024, "64 KiB"},
      {256ull << 20, "256 MiB"},
      {600ull << 20, "600 MiB"},
      {1ull << 30, "1 GiB"},
      {(5ull << 30) + (512ull << 20), "5.5 GiB"},
      {4096ull << 30, "4096 GiB"},
  };
  for (const auto& [bytes, text] : cases) {
    EXPECT_EQ(byte_count_text(bytes), text) << bytes;
  }
}

}  // namespace
}  // namespace veltrane::text
