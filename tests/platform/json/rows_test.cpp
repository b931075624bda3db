// The rows form: which arrays become rows, where the envelope says they stand, and that a reader
// who makes the objects again gets the value of the text itself.

#include "platform/json/rows.hpp"

#include <gtest/gtest.h>

#include <string>

#include "platform/json/reader.hpp"
#include "support/rows_oracle.hpp"

namespace veltrane::json {
namespace {

using test_support::array_ending;
using test_support::array_of;

// The symbol's last character is an escaped backslash right before the closing quote, so a scan
// that looks back one byte to tell whether a quote is escaped would run past the end of this
// string.
const std::string kPoint =
    R"({"timestamp":"1926-01-01T00:00:00Z","level":null,"discharge":12.5,"symbol":"E\"B\\",)"
    R"("provisional":false,"n":-1e-7})";

// Default settings are pinned from both sides: sixteen like objects become rows, fifteen do not.
// The objects must also share the same keys in the same order, hold no nested value and contain no
// white space.
TEST(RowsForm, WritesLongArraysOfFlatObjectsAsRowsAndNamesWhereTheyStand) {
  struct Case {
    const char* name;
    std::string text;
    std::string rows;  // the envelope's "rows", or empty when the text stays as it is
  };
  const std::string points = array_of(16, kPoint);
  const std::string short_points = array_of(15, kPoint);
  // In "at", a string is an object key and a number an array index, read from the root inwards. In
  // ["a b","0",1] the quoted "0" is a key and the bare 1 is the second element, after the literal
  // 0. An empty path means the whole text is the array.
  const Case cases[] = {
      {"the whole text", points,
       R"([{"at":[],"keys":["timestamp","level","discharge","symbol","provisional","n"]}])"},
      {"in series of a list",
       "[" + array_of(2, R"({"station":"01AB001","points":)" + points + R"(,"source":"HYDAT"})") +
           "]",
       R"([{"at":[0,0,"points"],"keys":["timestamp","level","discharge","symbol","provisional","n"]},)"
       R"({"at":[0,1,"points"],"keys":["timestamp","level","discharge","symbol","provisional","n"]}])"},
      {"keys of another kind in the path",
       R"({"a b":{"0":[0,)" + array_of(16, R"({"x":1})") + "]}}",
       R"([{"at":["a b","0",1],"keys":["x"]}])"},
      {"empty objects", array_of(16, "{}"), R"([{"at":[],"keys":[]}])"},
      {"a repeated key", array_of(16, R"({"x":1,"x":2})"), R"([{"at":[],"keys":["x","x"]}])"},
      {"too short", short_points, ""},
      {"keys in another order", array_ending(15, R"({"a":1,"b":2})", R"({"b":2,"a":1})"), ""},
      {"one key more", array_ending(15, R"({"a":1})", R"({"a":1,"b":2})"), ""},
      {"one key less", array_ending(15, R"({"a":1,"b":2})", R"({"a":1})"), ""},
      {"a nested value", array_of(16, R"({"a":[1]})"), ""},
      {"an escaped key", array_of(16, R"({"\u0061":1})"), ""},
      {"__proto__", array_of(16, R"({"__proto__":1})"), ""},
      {"not all objects", array_of(16, "1"), ""},
      {"white space", array_of(16, R"({"a": 1})"), ""},
      {"no array", R"({"a":"[{\"b\":1}]"})", ""},
      // A reader could not tell which value a path through these leads to.
      {"under a repeated key", R"({"s":)" + points + R"(,"s":1})", ""},
      {"beside a repeated key", R"({"s":1,"s":2,"t":)" + points + "}", ""},
      {"under an escaped key", R"({"\u0073":)" + points + "}", ""},
      {"a repeated key elsewhere", R"([{"s":1,"s":2},)" + points + "]",
       R"([{"at":[1],"keys":["timestamp","level","discharge","symbol","provisional","n"]}])"},
  };
  for (const Case& c : cases) {
    // Every case must be valid JSON first, so that a refusal below is about the form and not about
    // broken input.
    ASSERT_TRUE(parse(c.text)) << c.name;
    const auto rows = rows_form(c.text);
    if (c.rows.empty()) {
      EXPECT_FALSE(rows) << c.name;
      continue;
    }
    ASSERT_TRUE(rows) << c.name;
    const auto envelope = parse(*rows);
    ASSERT_TRUE(envelope) << c.name << ": " << *rows;
    // Both sides are compared as parsed values, so this check does not fix the spacing of the
    // list; the next test compares exact bytes.
    EXPECT_EQ(*envelope->find("rows"), *parse(c.rows)) << c.name;
    // The rebuilt objects must equal what the parser makes of the text. For the repeated key "x"
    // this means the rebuild has to settle duplicates the way the parser does.
    EXPECT_EQ(test_support::value_of_rows_form(*rows), *parse(c.text)) << c.name;
  }
}

TEST(RowsForm, KeepsEveryOtherPartOfTheTextAsItStands) {
  const std::string text = R"({"count":2,"list":[true,null,"x",{"a":[]}],"points":)" +
                           array_of(16, R"({"a":1.50,"b":"\u00e9"})") + "}";
  const auto rows = rows_form(text);
  ASSERT_TRUE(rows);
  const std::string value = R"({"count":2,"list":[true,null,"x",{"a":[]}],"points":)" +
                            array_of(16, R"([1.50,"\u00e9"])") + "}";
  EXPECT_EQ(*rows, R"({"value":)" + value + R"(,"rows":[{"at":["points"],"keys":["a","b"]}]})");
}

TEST(RowsForm, RefusesWhatIsNotACompactText) {
  for (const char* text : {"", "[", "{\"a\":1", "[{\"a\":1}", " [1]", "{\"a\" :1}", "[1 2]",
                           "{\"a\":1\"b\":2}", "\"open"}) {
    EXPECT_FALSE(rows_form(text)) << text;
  }
  // These brackets balance, yet there is still no form. The scan has to come back with a plain
  // refusal at a depth of 300.
  EXPECT_FALSE(rows_form(std::string(300, '[') + std::string(300, ']')));
}

TEST(RowsForm, LeavesATextWithNoRowsNearItsStartAsItStands) {
  const std::string points = array_of(16, R"({"a":1})");
  const std::string text = R"({"coordinates":[[1.5,2.5],[3.5,4.5]],"points":)" + points + "}";
  // This is the offset of the array's opening bracket, the position that the third argument is
  // measured against.
  const std::size_t rows_start = text.find(points);
  // The limit is inclusive: a first array starting exactly at it still counts, and with a limit
  // one byte lower the text is refused.
  EXPECT_TRUE(rows_form(text, kMinRows, rows_start));
  EXPECT_FALSE(rows_form(text, kMinRows, rows_start - 1));
  // Once one is found, later ones count however far they are.
  const std::string two = "[" + points + "," + std::string(20, '1') + "," + points + "]";
  // The first array starts at offset 1, within the limit of 2. The second starts at 152, after 129
  // bytes of array, the twenty digits and the commas.
  const auto rows = rows_form(two, kMinRows, 2);
  ASSERT_TRUE(rows);
  EXPECT_EQ(test_support::value_of_rows_form(*rows), *parse(two));
}

// Written over the text itself, the form is the one rows_form makes, in the text's own room when
// it is shorter than the text; a text with no form, or refused part way, stands as it was.
TEST(RowsForm, InPlaceIsTheSameFormWrittenOverTheText) {
  struct Case {
    const char* name;
    std::string text;
    // One case lowers this to 1, so that a single tiny object is turned into rows and the envelope
    // outgrows the text.
    std::size_t min_rows = kMinRows;
  };
  const std::string points = array_of(16, kPoint);
  // The note holds escaped quotes and brackets inside a string. They must not be taken for the end
  // of the string or for an array while the text is being overwritten.
  const std::string series = R"({"station":"01AB001","note":"a \"quoted\" [text]","points":)" +
                             array_of(400, kPoint) + R"(,"source":"HYDAT"})";
  // The cases that are refused after rows were found matter most: part of the text may already
  // qualify when the refusal comes, and the original bytes must still be there. In the longer
  // case, 8 bytes of text, [{"":1}], need a form of 46.
  const Case cases[] = {
      {"the whole text", points},
      {"series of a list", "[" + array_of(3, series) + "]"},
      {"between other values", R"({"count":2,"list":[true,null,"x",{"a":[]}],"points":)" +
                                   array_of(16, R"({"a":1.50,"b":"\u00e9"})") + R"(,"z":"]"})"},
      {"empty objects", array_of(16, "{}")},
      {"one that fails late, then one that holds",
       "[" + array_ending(40, R"({"a":1,"b":"x"})", R"({"a":1})") + "," + points + "]"},
      {"too short, then long enough", "[" + array_of(15, kPoint) + "," + points + "]"},
      {"a form longer than its text", R"([{"":1}])", 1},
      {"no rows", R"({"a":[1,2,3],"b":"[{\"c\":1}]"})"},
      {"refused after rows were found", R"({"s":)" + points + R"(,"s":1})"},
      {"cut after rows were found", "[" + points + ","},
      {"a stray byte after rows were found", "[" + points + "] "},
  };
  for (const Case& c : cases) {
    const auto expected = rows_form(c.text, c.min_rows);
    std::string text = c.text;
    // Equal length counts as fitting, so the buffer must stay put in that case too.
    const bool shorter = expected && expected->size() <= text.size();
    // Taken before the call, this pointer shows whether the string's storage was replaced. It is
    // only compared afterwards, never read through.
    const char* room = text.data();
    EXPECT_EQ(rows_form_in_place(text, c.min_rows), expected.has_value()) << c.name;
    // With no expected form, value_or falls back to the input, so one line checks both the
    // rewritten text and the untouched one.
    EXPECT_EQ(text, expected.value_or(c.text)) << c.name;
    if (shorter) {
      EXPECT_EQ(text.data(), room) << c.name;
    }
  }
}

}  // namespace
}  // namespace veltrane::json
