#include "platform/text/unicode.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace veltrane::text {
namespace {

struct TrimCase {
  std::string_view input;
  std::string_view trimmed;
};

class TrimUnicodeWhitespace : public testing::TestWithParam<TrimCase> {};

TEST_P(TrimUnicodeWhitespace, StripsBothEnds) {
  EXPECT_EQ(trim_unicode_whitespace(GetParam().input), GetParam().trimmed);
}

INSTANTIATE_TEST_SUITE_P(
    Unicode, TrimUnicodeWhitespace,
    testing::Values(TrimCase{"", ""}, TrimCase{"   ", ""}, TrimCase{"\u00A0", ""},
                    TrimCase{"  a b  ", "a b"}, TrimCase{"05BJ004", "05BJ004"},
                    TrimCase{"\t\n\v\f\r x \r\n", "x"}, TrimCase{"\u3000x\u3000", "x"},
                    TrimCase{"\u0085\u1680\u2000\u200A\u2028\u2029\u202F\u205Fx", "x"},
                    TrimCase{"x\u0085\u1680\u2000\u200A\u2028\u2029\u202F\u205F", "x"},
                    TrimCase{"\u00A0Rivi\u00E8re\u00A0Rouge\u2003", "Rivi\u00E8re\u00A0Rouge"},
                    TrimCase{"\u00E9 ", "\u00E9"},
                    // Zero-width space and the byte-order mark are not White_Space.
                    TrimCase{"\u200Bx\u200B", "\u200Bx\u200B"}, TrimCase{"\uFEFFx", "\uFEFFx"},
                    // Ill-formed bytes stop the trim: a lone continuation, a cut lead byte, an
                    // overlong form of U+00A0.
                    TrimCase{" \xA0x ", "\xA0x"}, TrimCase{" x\xC2", "x\xC2"},
                    TrimCase{"\xC2 ", "\xC2"}, TrimCase{"\xC0\xA0x", "\xC0\xA0x"},
                    TrimCase{"x\xE0\x80\xA0", "x\xE0\x80\xA0"}));

TEST(TrimUnicodeWhitespace, StartOnlyKeepsTheEnd) {
  EXPECT_EQ(trim_unicode_whitespace_start("\u3000 a \u3000"), "a \u3000");
  EXPECT_EQ(trim_unicode_whitespace_start("\u2029"), "");
}

TEST(UnicodeWhiteSpace, ExactlyTheWhiteSpaceProperty) {
  int count = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (is_unicode_white_space(c)) ++count;
  }
  // U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F,
  // U+205F, U+3000.
  EXPECT_EQ(count, 25);
  EXPECT_FALSE(is_unicode_white_space(0x180E));
  EXPECT_FALSE(is_unicode_white_space(0x200B));
}

struct CaseMapping {
  std::string_view input;
  std::string_view lower;
  std::string_view upper;
};

class FullCaseMapping : public testing::TestWithParam<CaseMapping> {};

TEST_P(FullCaseMapping, LowerAndUpper) {
  EXPECT_EQ(to_lower_full(GetParam().input), GetParam().lower);
  EXPECT_EQ(to_upper_full(GetParam().input), GetParam().upper);
}

INSTANTIATE_TEST_SUITE_P(
    Unicode, FullCaseMapping,
    testing::Values(CaseMapping{"", "", ""},
                    CaseMapping{"Bow River 05BH004", "bow river 05bh004", "BOW RIVER 05BH004"},
                    CaseMapping{"Stra\u00DFe", "stra\u00DFe", "STRASSE"},
                    CaseMapping{"\u00C9T\u00C9 \u00E0 Qu\u00E9bec",
                                "\u00E9t\u00E9 \u00E0 qu\u00E9bec",
                                "\u00C9T\u00C9 \u00C0 QU\u00C9BEC"},
                    // Capital dotted I lowers to i and a combining dot, not to a dotless form.
                    CaseMapping{"\u0130", "i\u0307", "\u0130"},
                    // Without locale tailoring i uppers to I, never to a dotted capital.
                    CaseMapping{"i", "i", "I"},
                    // Capital sigma lowers to the final form at the end of a word only.
                    CaseMapping{"\u039F\u0394\u039F\u03A3 \u03A3\u0391",
                                "\u03BF\u03B4\u03BF\u03C2 \u03C3\u03B1",
                                "\u039F\u0394\u039F\u03A3 \u03A3\u0391"},
                    CaseMapping{"\uFB01n", "\uFB01n", "FIN"},
                    CaseMapping{"\u0149", "\u0149", "\u02BCN"},
                    CaseMapping{"\u01C5", "\u01C6", "\u01C4"},
                    // Ill-formed bytes are kept as they are around the mapped characters.
                    CaseMapping{"\xFF\u00C0\xC3", "\xFF\u00E0\xC3", "\xFF\u00C0\xC3"}));

struct BoundaryCase {
  std::string_view text;
  std::size_t n;
  std::optional<std::string_view> prefix;
};

class FirstBytesAtBoundary : public testing::TestWithParam<BoundaryCase> {};

TEST_P(FirstBytesAtBoundary, CutsOnlyBetweenCharacters) {
  EXPECT_EQ(first_bytes_at_boundary(GetParam().text, GetParam().n), GetParam().prefix);
}

INSTANTIATE_TEST_SUITE_P(
    Unicode, FirstBytesAtBoundary,
    testing::Values(BoundaryCase{"2024-01-05T00:00:00Z", 10, "2024-01-05"},
                    BoundaryCase{"2024-01-05", 10, "2024-01-05"},
                    BoundaryCase{"2024-01-05\u00E9", 10, "2024-01-05"},
                    // Too short to have ten bytes at all.
                    BoundaryCase{"2024-01-0", 10, std::nullopt}, BoundaryCase{"", 10, std::nullopt},
                    // The tenth byte ends in the middle of a two-byte character.
                    BoundaryCase{"2024-01-0\u00E9", 10, std::nullopt},
                    BoundaryCase{"\u20AC", 1, std::nullopt},
                    BoundaryCase{"\u20AC", 2, std::nullopt}, BoundaryCase{"\u20AC", 3, "\u20AC"},
                    BoundaryCase{"\u20ACx", 3, "\u20AC"}, BoundaryCase{"", 0, ""},
                    BoundaryCase{"ab", 0, ""}));

struct LossyCase {
  std::string_view bytes;
  std::string_view text;
};

class Utf8Lossy : public testing::TestWithParam<LossyCase> {};

TEST_P(Utf8Lossy, ReplacesEachIllFormedSubsequence) {
  EXPECT_EQ(utf8_lossy(GetParam().bytes), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Unicode, Utf8Lossy,
                         testing::Values(LossyCase{"08MF005,\u00E9t\u00E9\u20AC",
                                                   "08MF005,\u00E9t\u00E9\u20AC"},
                                         LossyCase{"", ""},
                                         LossyCase{"a\xFF"
                                                   "b",
                                                   "a\uFFFD"
                                                   "b"},
                                         // A truncated three-byte character is one replacement.
                                         LossyCase{"\xE2\x82"
                                                   "x",
                                                   "\uFFFD"
                                                   "x"},
                                         LossyCase{"\xE2\x82", "\uFFFD"},
                                         // Overlong and surrogate forms: one replacement per byte.
                                         LossyCase{"\xC0\xAF", "\uFFFD\uFFFD"},
                                         LossyCase{"\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
                                         LossyCase{"\xF4\x90\x80\x80", "\uFFFD\uFFFD\uFFFD\uFFFD"},
                                         LossyCase{"\xF0\x9F\x98", "\uFFFD"}));

TEST(ValidUtf8, AcceptsWellFormedTextOnly) {
  const struct {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain", true},
      {"d\xC3\xA9"
       "bit \xE2\x88\x92 \xF0\x9F\x8C\x8A",
       true},
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\x80", false},              // stray continuation
      {"\xC0\xAF", false},          // overlong
      {"\xE0\x80\xAF", false},      // overlong
      {"\xED\xA0\x80", false},      // surrogate
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\xE2\x88", false},          // cut short
      {"\xC3(", false},             // continuation missing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
  }
}

// Every length up to two words and a tail, with one byte of 0x80 or more at each place.
TEST(Ascii, FindsAHighByteAtAnyPlace) {
  for (std::size_t size = 0; size <= 19; ++size) {
    const std::string plain(size, '\x7f');
    EXPECT_TRUE(is_ascii(plain)) << size;
    EXPECT_TRUE(is_valid_utf8(plain)) << size;
    for (std::size_t at = 0; at < size; ++at) {
      std::string high = plain;
      high[at] = '\x80';
      EXPECT_FALSE(is_ascii(high)) << size << " " << at;
      EXPECT_FALSE(is_valid_utf8(high)) << size << " " << at;
    }
  }
}
TEST(PathText, ReplacesBytesThatAreNotUtf8) {
  EXPECT_EQ(path_text("/tmp/d\xC3\xA9"
                      "bit.csv"),
            "/tmp/d\xC3\xA9"
            "bit.csv");
  EXPECT_EQ(path_text("/tmp/d\xE9"
                      "bit.csv"),
            "/tmp/d\xEF\xBF\xBD"
            "bit.csv");
}

TEST(Utf8WithLatin1Fallback, TakesEachStrayByteAsItsLatin1Character) {
  const struct {
    std::string_view bytes;
    std::string_view text;
  } cases[] = {
      {"Rivi\xE8re aux Rats", "Rivi\u00E8re aux Rats"},
      // Well-formed characters stay as they are beside stray bytes.
      {"\u00E9t\u00E9 \xE9t\xE9 \u20AC", "\u00E9t\u00E9 \u00E9t\u00E9 \u20AC"},
      // A truncated three-byte character is two Latin-1 characters.
      {"\xE2\x82"
       "x",
       "\u00E2\u0082"
       "x"},
      {"\xFF", "\u00FF"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utf8_with_latin1_fallback(c.bytes), c.text) << c.bytes;
    EXPECT_TRUE(is_valid_utf8(utf8_with_latin1_fallback(c.bytes))) << c.bytes;
  }
}

}  // namespace
}  // namespace veltrane::text
