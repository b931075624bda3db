#pragma once

// Decimal texts of floating-point numbers, and the text of a byte count.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane::text {

// The shortest decimal digits that read back as the same finite double: the value is
// 0.d1d2...dn times ten to the power `point`, so `point` digits stand before the decimal point.
struct ShortestDigits {
  bool negative = false;
  char digits[20] = {};
  int count = 0;
  int point = 0;

  std::string_view view() const { return {digits, static_cast<std::size_t>(count)}; }
};
ShortestDigits shortest_digits(double finite_value);

// A value of nine decimals or fewer whose billionths stay below 10^15, such as a measured flow,
// level or coordinate, as its magnitude's whole number of billionths: its shortest digits are
// that number's without the trailing zeros, so a writer can lay it out directly. None for any
// other value, and for magnitudes below 10^-5.
std::optional<std::uint64_t> billionths(double value);

// The shortest digits laid out positionally and never with an exponent: 1e23 is
// "100000000000000000000000", 1.5e-7 is "0.00000015". Whole numbers carry no point ("12");
// negative zero keeps its sign ("-0"); the non-finite values are "NaN", "inf" and "-inf".
std::string plain_decimal_text(double value);
// The same text, added to the end of `out`: a text reused from value to value costs no allocation.
void append_plain_decimal_text(std::string& out, double value);

// A duration for people, in whole seconds when it has them: "2 s", "200 ms".
std::string duration_text(std::chrono::milliseconds duration);

// Reads a whole text as a decimal floating-point number: an optional sign, then digits with an
// optional point and fraction (one digit at least) and an optional exponent, or the words inf,
// infinity and nan in any letter case. A magnitude past the largest double reads as infinity,
// one below the smallest as zero. Anything else, white space included, gives none.
std::optional<double> parse_float_text(std::string_view text);

// A byte count as people read a limit: "256 MiB" or "64 KiB" when it is a whole number of them,
// else "1000 bytes".
std::string byte_count_text(std::uint64_t bytes);

}  // namespace veltrane::text
