#include "platform/text/number_text.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

namespace veltrane::text {
namespace {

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
    const double value = std::bit_cast<double>(random());
    if (!std::isfinite(value)) continue;
    const std::string text = plain_decimal_text(value);
    ASSERT_EQ(text.find_first_of("eE"), std::string::npos) << text;
    ASSERT_EQ(std::bit_cast<std::uint64_t>(std::strtod(text.c_str(), nullptr)),
              std::bit_cast<std::uint64_t>(value))
        << text;
  }
}

}  // namespace
}  // namespace veltrane::text
