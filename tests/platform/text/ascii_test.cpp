/*
 * Checks ASCII-only text helpers against fixed inputs and results. Bytes outside ASCII, such as
 * those of É or a no-break space, have to come through unchanged. The table loops name their
 * current row with SCOPED_TRACE, so a failure shows its input.
 */
#include "platform/text/ascii.hpp"

#include <gtest/gtest.h>

#include <string>

namespace veltrane::text {
namespace {

TEST(AsciiCase, FoldsOnlyAsciiLetters) {
  EXPECT_EQ(ascii_lower("Discharge / DÉBIT [m3/s]"), "discharge / dÉbit [m3/s]");
  EXPECT_EQ(ascii_lower('Z'), 'z');
  // '@' lies one code below 'A', as '[' and '{' lie one above 'Z' and 'z', so a range check off by
  // one would change them.
  EXPECT_EQ(ascii_lower('@'), '@');
  EXPECT_EQ(ascii_upper("08mf005 é z{"), "08MF005 é Z{");
}

TEST(AsciiCase, ComparesWithoutRegardToCase) {
  const struct {
    std::string text;
    // The prefix or substring looked for in text; the roles are not symmetric, so "abc" does not
    // start with "abcd".
    std::string other;
    bool equal;
    bool starts;
    bool contains;
  } cases[] = {
      {"Content-Type", "content-type", true, true, true},
      {"HTTPS://Example.org/", "https://", false, true, true},
      {"Minimum", "MIN", false, true, true},
      {"Annual maximum", "min", false, false, false},
      {"abc", "abcd", false, false, false},
      {"DÉ", "dé", false, false, false},  // only ASCII letters fold
      {"", "", true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text + " / " + c.other);
    EXPECT_EQ(equals_ascii_ignoring_case(c.text, c.other), c.equal);
    EXPECT_EQ(starts_with_ascii_ignoring_case(c.text, c.other), c.starts);
    EXPECT_EQ(contains_ascii_ignoring_case(c.text, c.other), c.contains);
  }
}

TEST(AsciiTrim, StripsBlanksAtBothEndsOnly) {
  const struct {
    std::string text;
    std::string trimmed;
  } cases[] = {
      {"  application/json\t", "application/json"},
      {"\r\nsession=abc def \r\n", "session=abc def"},
      {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},  // no-break spaces are not ASCII blanks
      {" \t\r\n", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(trim_ascii_whitespace(c.text), c.trimmed);
  }
}

}  // namespace
}  // namespace veltrane::text
