// Number forms and the compact and pretty layouts.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/json/reader.hpp"
#include "platform/json/writer.hpp"
#include "platform/text/number_text.hpp"

namespace veltrane::json {
namespace {

// The table pins where the layout changes: 1e15 is written out in full with ".0", while 1e16 takes
// an exponent. Whole numbers keep ".0", and NaN and infinity become null because JSON has no text
// for them.
TEST(Writer, FloatsUseTheShortestTextThatReadsBack) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {12.0, "12.0"},
      {100.0, "100.0"},
      {0.1, "0.1"},
      {-75.5, "-75.5"},
      {1e16, "1e16"},
      {1.5e-7, "1.5e-7"},
      {1e15, "1000000000000000.0"},
      {0.00001, "0.00001"},
      {1.2345e20, "1.2345e20"},
      {-0.0, "-0.0"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_json_number(out, c.value);
    EXPECT_EQ(out, c.text);
    // The null written for NaN and infinity cannot read back as the same number, so only finite
    // values make the round trip.
    if (std::isfinite(c.value)) {
      auto back = parse(out);
      ASSERT_TRUE(back) << out;
      // -0.0 equals 0.0 in this comparison, so the sign of zero is held only by the text check
      // above.
      EXPECT_EQ(back->to_double(), c.value) << out;
    }
  }
}

// The general layout of the shortest digits, written out here as the reference.
std::string laid_out(double value) {
  // The point counts places from the start of the digits: 75.5 has digits 755 and point 2, and
  // 0.000123 has digits 123 and point -3.
  const text::ShortestDigits d = text::shortest_digits(value);
  const std::string digits(d.view());
  std::string out = d.negative ? "-" : "";
  // 1e15 has point 16 and stays plain, while 1e16 has point 17 and gets an exponent. At the small
  // end 0.00001 has point -4 and stays plain, and 1e-6 has point -5.
  if (d.point > 16 || d.point <= -5) {
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    // One digit stands before the decimal point, so the exponent is one less than the point:
    // 1.5e-7 has point -6.
    return out + "e" + std::to_string(d.point - 1);
  }
  // A point of -3 puts three zeros between "0." and the digits, giving 0.000123.
  if (d.point <= 0) return out + "0." + std::string(-d.point, '0') + digits;
  const auto point = static_cast<std::size_t>(d.point);
  // Digits that end before the point are padded: 100.0 has the single digit 1 and point 3, so two
  // zeros and ".0" follow.
  if (point >= digits.size()) return out + digits + std::string(point - digits.size(), '0') + ".0";
  return out + digits.substr(0, point) + "." + digits.substr(point);
}

// Short decimals below a million are laid out from their billionths; the text is the same.
TEST(Writer, ShortDecimalsTakeTheGeneralForm) {
  std::mt19937_64 random(20261216);
  // These sit on the edges of the short path: both sides of a million and of 1e-5, and a single
  // billionth. 0.30000000000000004 has too many digits to be a whole number of billionths.
  std::vector<double> values = {1e-5,
                                9.99999e-6,
                                0.1,
                                0.5,
                                1.0,
                                10.0,
                                100.0,
                                999999.0,
                                1e6,
                                999999.5,
                                999999.999999999,
                                0.000123,
                                -0.07,
                                2.675,
                                1e-9,
                                0.30000000000000004};
  // Dividing by 1e10 can leave ten decimals, one more than billionths can hold, so values just
  // outside the short path are drawn too.
  const double scales[] = {1.0, 10.0, 100.0, 1e4, 1e6, 1e9, 1e10};
  for (int i = 0; i < 200000; ++i) {
    // Whole numbers below 1e15 are exact in a double, so the only rounding comes from the
    // division.
    const auto whole = static_cast<double>(random() % 1000000000000000);
    values.push_back((random() % 2 ? -1.0 : 1.0) * whole / scales[random() % 7]);
    // Multiplying by 0.0971 leaves rounding errors in the last bits, so near-decimals that need
    // many digits are mixed in, from -140 up to about 9570.
    values.push_back(static_cast<double>(random() % 100000) * 0.0971 - 140.0);
    // Raw bit patterns reach every exponent, subnormals included. They also yield NaN and
    // infinity, which the loop below skips because laid_out has no form for them.
    values.push_back(std::bit_cast<double>(random()));
  }
  for (const double value : values) {
    if (!std::isfinite(value)) continue;
    std::string out;
    append_json_number(out, value);
    ASSERT_EQ(out, laid_out(value)) << value;
  }
}

TEST(Writer, CompactRecordsKeepTheWrittenKeyOrderAndEscapeStrings) {
  Writer w;
  w.begin_object();
  w.key("stationNumber");
  w.string("02HA003 \"Niagara\"\n\x01 é");
  w.key("contributor");
  // An empty optional writes null after its key, so the member stays in the record.
  w.optional(std::optional<std::string>());
  w.key("points");
  w.begin_array();
  w.number(std::uint64_t{1});
  w.number(std::int64_t{-2});
  w.begin_object();
  w.end_object();
  w.end_array();
  w.key("realTime");
  w.boolean(true);
  w.end_object();
  EXPECT_EQ(w.text(), R"({"stationNumber":"02HA003 \"Niagara\"\n\u0001 é","contributor":null,)"
                      R"("points":[1,-2,{}],"realTime":true})");
}

// Strings are scanned eight bytes at a time: an escape must be found at every offset of a word,
// among bytes of every other kind, and the text must read back whole.
TEST(Writer, EscapesAtEveryOffsetReadBack) {
  // The byte 0x7f, the two bytes of é and the space must pass unescaped; the other five need an
  // escape.
  const std::string specials[] = {"\"", "\\", "\n", "\x1f", "\x7f", "\xc3\xa9", " ", "\x01"};
  for (const std::string& special : specials) {
    // Twenty positions cover each offset in two full words and reach into the bytes left over
    // after them.
    for (std::size_t at = 0; at < 20; ++at) {
      // The filler '!' is 0x21, one below the quote and one above the space, so a word-wide
      // comparison that is off by one would escape it.
      const std::string text = std::string(at, 'a') + special + std::string(19 - at, '!');
      std::string out;
      append_json_string(out, text);
      auto back = parse(out);
      ASSERT_TRUE(back) << out;
      EXPECT_EQ(back->as_string(), text) << out;
      const bool escaped = special == "\"" || special == "\\" || special == "\n" ||
                           special == "\x1f" || special == "\x01";
      // Unescaped text grows by exactly its two quotes; an escape adds at least one byte more.
      EXPECT_EQ(out.size() == text.size() + 2, !escaped) << out;
    }
  }
}

// Keys are sorted at each level, though the input has them as b, a and z, a. Empty containers stay
// on one line, and there is no newline at the end.
TEST(Writer, PrettyFormSortsKeysAndIndentsByTwo) {
  auto value = parse(R"({"b":[1,{"z":null,"a":"x"}],"a":{},"c":[]})");
  ASSERT_TRUE(value);
  EXPECT_EQ(pretty_text(*value),
            "{\n"
            "  \"a\": {},\n"
            "  \"b\": [\n"
            "    1,\n"
            "    {\n"
            "      \"a\": \"x\",\n"
            "      \"z\": null\n"
            "    }\n"
            "  ],\n"
            "  \"c\": []\n"
            "}");
}

}  // namespace
}  // namespace veltrane::json
