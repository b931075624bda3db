// The numbers form: which arrays go as binary numbers, where the envelope says they stand, that
// each number is the double its text parses to, and that a reader who makes the arrays again gets
// the value of the text itself.

#include "platform/json/numbers.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/json/reader.hpp"
#include "support/rows_oracle.hpp"

namespace veltrane::json {
namespace {

using test_support::array_ending;
using test_support::array_of;

// The envelope's list of where the arrays stand, parsed from the text behind the numbers.
Value entries_of(const std::string& body) {
  // Eight more bytes stand before the numbers, so the envelope's text begins at 8 * (numbers + 1):
  // for 16 pairs that is 8 * 33 = 264.
  const std::size_t numbers = test_support::numbers_of_numbers_form(body).size();
  return *parse(std::string_view(body).substr(8 * (numbers + 1))).value().find("numbers");
}

const std::string kPair = "[-83.8193208941299,49.71585706933724]";

TEST(NumbersForm, WritesLongArraysOfNumberTuplesInBinaryAndNamesWhereTheyStand) {
  struct Case {
    const char* name;
    std::string text;
    std::string numbers;  // the envelope's "numbers", or empty when the text stays as it is
  };
  // Sixteen tuples are just enough for the default minimum; the same pairs, one fewer, stay text
  // in the case named "too short".
  const std::string ring = array_of(16, kPair);
  const std::string polygon = R"({"type":"Polygon","coordinates":[)" + ring + "]}";
  // In a path, a string is an object key and a number an array index, and an empty path means the
  // whole text. The key "0" in one case must therefore stay a string. An array whose tuples differ
  // in width or hold something other than numbers is passed over, and when no array is left there
  // is no form at all.
  const Case cases[] = {
      {"the whole text", ring, R"([{"at":[],"width":2}])"},
      {"a boundary's reply",
       R"({"name":"b","featureCount":1,"geojson":{"features":[{"geometry":{"coordinates":[)" +
           ring + "," + array_of(20, "[1,2]") +
           R"(],"type":"Polygon"},"properties":null,"type":"Feature"}],"type":"FeatureCollection"},)"
           R"("bbox":[1,2,3,4]})",
       R"([{"at":["geojson","features",0,"geometry","coordinates",0],"width":2},)"
       R"({"at":["geojson","features",0,"geometry","coordinates",1],"width":2}])"},
      {"a multipolygon", R"({"coordinates":[[)" + ring + "],[" + ring + "]]}",
       R"([{"at":["coordinates",0,0],"width":2},{"at":["coordinates",1,0],"width":2}])"},
      {"triples", array_of(16, "[1,2.5,-3e2]"), R"([{"at":[],"width":3}])"},
      {"single numbers", array_of(16, "[0]"), R"([{"at":[],"width":1}])"},
      {"keys of another kind in the path", R"({"a b":{"0":[0,)" + ring + "]}}",
       R"([{"at":["a b","0",1],"width":2}])"},
      {"too short", array_of(15, kPair), ""},
      {"tuples of two widths", array_ending(15, "[1,2]", "[1,2,3]"), ""},
      {"an empty tuple", array_ending(15, "[1,2]", "[]"), ""},
      {"a string in a tuple", array_ending(15, "[1,2]", R"([1,"2"])"), ""},
      {"null in a tuple", array_ending(15, "[1,2]", "[1,null]"), ""},
      {"a nested tuple", array_ending(15, "[1,2]", "[1,[2]]"), ""},
      {"not all tuples", array_ending(15, "[1,2]", "3"), ""},
      {"a flat array of numbers", array_of(40, "1"), ""},
      {"white space", array_of(16, "[1, 2]"), ""},
      {"no array", R"({"a":"[[1,2]]"})", ""},
      // A reader could not tell which value a path through these leads to.
      {"under a repeated key", R"({"s":)" + ring + R"(,"s":1})", ""},
      {"under an escaped key", R"({"\u0073":)" + ring + "}", ""},
      {"a repeated key elsewhere", R"([{"s":1,"s":2},)" + polygon + "]",
       R"([{"at":[1,"coordinates",0],"width":2}])"},
  };
  for (const Case& c : cases) {
    // The text must be valid JSON, so that a refusal below is due to its arrays and not to broken
    // syntax.
    ASSERT_TRUE(parse(c.text)) << c.name;
    const auto body = numbers_form(c.text);
    if (c.numbers.empty()) {
      EXPECT_FALSE(body) << c.name;
      continue;
    }
    ASSERT_TRUE(body) << c.name;
    EXPECT_EQ(entries_of(*body), *parse(c.numbers)) << c.name;
    // Binary numbers come back as doubles, while parse keeps 1 and 2 as integers, so the expected
    // value is turned into doubles before the two are compared.
    EXPECT_EQ(test_support::value_of_numbers_form(*body),
              test_support::with_doubles(*parse(c.text)))
        << c.name;
  }
}

// Each number is the double a page's JSON.parse makes of its text, to the last bit and sign.
TEST(NumbersForm, EachNumberIsTheDoubleItsTextParsesTo) {
  struct Number {
    const char* text;
    double value;
  };
  // 9007199254740993 is halfway between two doubles and goes to the even one;
  // 2.2250738585072011e-308 falls between the largest subnormal and the smallest normal double.
  // Both would show a conversion that rounds wrongly.
  const Number numbers[] = {
      {"-0", -0.0},
      {"0", 0.0},
      {"-0.0e0", -0.0},
      {"0.1", 0.1},
      {"-83.8193208941299", -83.8193208941299},
      {"1E+2", 100.0},
      {"1e-7", 1e-7},
      {"5e-324", std::numeric_limits<double>::denorm_min()},
      {"2.2250738585072011e-308", 2.2250738585072011e-308},
      {"1.7976931348623157e308", std::numeric_limits<double>::max()},
      {"123456789012345678901234567890", 123456789012345678901234567890.0},
      {"9007199254740993", 9007199254740992.0},
      {"0.30000000000000004", 0.30000000000000004},
  };
  std::string text = "[";
  for (const Number& number : numbers) {
    if (text.size() > 1) text += ',';
    text += std::string("[") + number.text + ",1]";
  }
  text += "]";
  // The table holds fewer tuples than the default minimum of 16, so the minimum is lowered to 1.
  const auto body = numbers_form(text, 1);
  ASSERT_TRUE(body);
  const std::vector<double> got = test_support::numbers_of_numbers_form(*body);
  ASSERT_EQ(got.size(), 2 * std::size(numbers));
  for (std::size_t i = 0; i < std::size(numbers); ++i) {
    // Comparing bits tells -0.0 from 0.0, which == calls equal. The tuples are pairs with 1 in
    // second place, so number i stands at 2 * i.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got[2 * i]),
              std::bit_cast<std::uint64_t>(numbers[i].value))
        << numbers[i].text;
  }
}

// A number past a double's range, or too small for one, is left to the page's own parsing.
TEST(NumbersForm, LeavesNumbersADoubleDoesNotHoldToTheText) {
  // 1e-400 is refused as well: it would become 0 although its text is not zero.
  for (const char* number : {"1e400", "-1e400", "1e-400"}) {
    EXPECT_FALSE(numbers_form(array_ending(15, "[1,2]", std::string("[1,") + number + "]")))
        << number;
  }
}

TEST(NumbersForm, KeepsEveryOtherPartOfTheTextAsItStands) {
  // The bracket inside "x]" must not end the list, and the lone 1.50 and the escape in z must keep
  // their spelling, which parsing and writing again would lose.
  const std::string text = R"({"count":2,"list":[true,null,"x]",{"a":[]},[1.50]],"ring":)" +
                           array_of(16, "[1.50,2]") + R"(,"z":"\u00e9"})";
  const auto body = numbers_form(text);
  ASSERT_TRUE(body);
  std::vector<double> numbers;
  for (int i = 0; i < 16; ++i)
    numbers.insert(numbers.end(), {1.5, 2.0});
  EXPECT_EQ(test_support::numbers_of_numbers_form(*body), numbers);
  // Thirty-two numbers and the leading eight bytes make 8 * 33. The array's place in the text is
  // taken by its number of tuples, 16.
  EXPECT_EQ(std::string_view(*body).substr(8 * 33),
            R"({"value":{"count":2,"list":[true,null,"x]",{"a":[]},[1.50]],"ring":16,)"
            R"("z":"\u00e9"},"numbers":[{"at":["ring"],"width":2}]})");
}

TEST(NumbersForm, RefusesWhatIsNotACompactText) {
  const std::string ring = array_of(16, "[1,2]");
  // Some of these numbers, such as inf, nan, .5 and 1., are texts that std::from_chars accepts, so
  // conversion alone would not refuse them.
  for (const std::string& text :
       {std::string(), std::string("["), "[" + ring, ring + " ", " " + ring, ring + ring,
        array_of(16, "[01,2]"), array_of(16, "[1.,2]"), array_of(16, "[.5,2]"),
        array_of(16, "[+1,2]"), array_of(16, "[1e,2]"), array_of(16, "[-,2]"),
        array_of(16, "[inf,2]"), array_of(16, "[nan,2]"), array_of(16, "[0x10,2]"),
        "{\"a\" :" + ring + "}"}) {
    EXPECT_FALSE(numbers_form(text)) << text;
  }
  // Balanced brackets are not enough: 300 levels around a single number also give no form.
  EXPECT_FALSE(numbers_form(std::string(300, '[') + "1" + std::string(300, ']')));
}

TEST(NumbersForm, LeavesATextWithNoTuplesNearItsStartAsItStands) {
  const std::string ring = array_of(16, "[1,2]");
  const std::string text = R"({"name":")" + std::string(100, 'x') + R"(","ring":)" + ring + "}";
  const std::size_t ring_start = text.find(ring);
  // The third argument limits how far into the text the first array may start: at ring_start
  // itself it is still found, with one byte less it is not.
  EXPECT_TRUE(numbers_form(text, kMinTuples, ring_start));
  EXPECT_FALSE(numbers_form(text, kMinTuples, ring_start - 1));
  // Once one is found, later ones count however far they are.
  const std::string two = "[" + ring + "," + std::string(20, '1') + "," + ring + "]";
  // The first ring starts at offset 1, inside the limit of 2; the second starts far behind it.
  const auto body = numbers_form(two, kMinTuples, 2);
  ASSERT_TRUE(body);
  EXPECT_EQ(test_support::value_of_numbers_form(*body), test_support::with_doubles(*parse(two)));
}

}  // namespace
}  // namespace veltrane::json
