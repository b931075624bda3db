// The text path: syntax messages with their positions, the nesting budget, skipping and numbers.

#include <gtest/gtest.h>

#include <string>

#include "platform/json/reader.hpp"
#include "platform/json/writer.hpp"

namespace veltrane::json {
namespace {

// Success is turned into "ok", so one table can hold accepted and refused texts side by side.
std::string parse_error(std::string_view text) {
  auto result = parse(text);
  return result ? std::string("ok") : result.error().text();
}

struct SyntaxCase {
  std::string text;
  std::string error;
};

TEST(Reader, SyntaxErrorsCarryTheirPosition) {
  const SyntaxCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"{}\n\n  x", "trailing characters at line 3 column 3"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"?", "expected value at line 1 column 1"},
      {"01", "invalid number at line 1 column 2"},
      {"-x", "invalid number at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 5"},
      {"\"\\q\"", "invalid escape at line 1 column 3"},
      {"\"a\x01\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\n{}\n", "ok"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_error(c.text), c.error) << c.text;
}

TEST(Reader, NestingBudgetReads127LevelsAndRefusesThe128th) {
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parse(nested(127)));
  auto refused = parse(nested(128));
  ASSERT_FALSE(refused);
  // The 128th opening bracket is refused as it is met, before the closing ones are read.
  EXPECT_EQ(refused.error().text(), "recursion limit exceeded at line 1 column 128");
}

TEST(Reader, SkippedValuesAreNotCountedAgainstTheBudget) {
  // 200 levels are well past the 127 that parse allows. finish then shows that the skip consumed
  // the whole text.
  std::string deep = std::string(200, '[') + std::string(200, ']');
  Reader reader(deep);
  EXPECT_TRUE(reader.skip_value());
  EXPECT_TRUE(reader.finish());

  // A skip still checks syntax, but in its own words: the comma that parse calls a trailing comma
  // gives "expected value" here, at the bracket in column 5.
  Reader broken("[[1,]]");
  auto status = broken.skip_value();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().text(), "expected value at line 1 column 5");
}

// Gives outcomes in the form of parse_error, so that a skip and a read can be held against the
// same expectation. finish runs only after a successful skip; otherwise it could replace the first
// error.
std::string skip_error(std::string_view text) {
  Reader reader(text);
  auto status = reader.skip_value();
  if (status) status = reader.finish();
  return status ? std::string("ok") : status.error().text();
}

// Strings are scanned several bytes at a time: the byte that ends a run is found wherever it
// stands, by a skip as by a read.
TEST(Reader, AStringEndsAtItsFirstStopByteWhereverItStands) {
  // The first two are the ends of the range of control bytes tried here, \q is a bad escape, and
  // \n is a good one that must not end the string.
  const std::string_view stops[] = {"\x01", "\x1f", "\\q", "\\n"};
  // Lengths 0 to 19 move the stop byte through every place in a block of up to 16 bytes and on
  // into the next.
  for (std::size_t length = 0; length < 20; ++length) {
    const std::string run(length, 'a');
    for (std::string_view stop : stops) {
      const std::string text = "\"" + run + std::string(stop) + "\"";
      SCOPED_TRACE(text);
      // The opening quote is column 1, so the stop byte is at length + 2. A bad escape is reported
      // at the letter behind the backslash, one further: three letters and then \q give column 6.
      const std::string column = std::to_string(length + 2 + (stop[0] == '\\' ? 1 : 0));
      const std::string expected =
          stop == "\\n" ? "ok"
          : stop[0] == '\\'
              ? "invalid escape at line 1 column " + column
              : "control character (\\u0000-\\u001F) found while parsing a string at line 1 "
                "column " +
                    column;
      EXPECT_EQ(parse_error(text), expected);
      EXPECT_EQ(skip_error(text), expected);
    }
    // Bytes from the space up are plain, and a text may hold any character.
    const std::string plain = "\"" + run + " ~\x7f\xc3\xa9\"";
    EXPECT_EQ(parse_error(plain), "ok") << length;
    EXPECT_EQ(skip_error(plain), "ok") << length;
    auto read = parse(plain);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->as_string(), run + " ~\x7f\xc3\xa9");
    // The bad byte is at length + 2, but the column is that of the closing quote, one further: the
    // bytes are judged when the string is complete.
    EXPECT_EQ(parse_error("\"" + run + "\xff\""),
              "invalid unicode code point at line 1 column " + std::to_string(length + 3));
    EXPECT_EQ(skip_error("\"" + run),
              "EOF while parsing a string at line 1 column " + std::to_string(length + 1));
  }
}

// A skipped number is checked without being converted where it cannot leave the range.
TEST(Reader, ASkippedNumberIsRefusedWhereAReadOneIs) {
  // Length alone must not decide: 0. with 400 zeros and a 1 is tiny and passes, while 1 with 400
  // zeros is refused. Too small a number is no error, and 184467440737095516160 is past 64 bits
  // but well inside a double's range.
  const SyntaxCase cases[] = {
      {"1e400", "number out of range at line 1 column 5"},
      {"-1.5E+400", "number out of range at line 1 column 9"},
      {"1" + std::string(400, '0'), "number out of range at line 1 column 401"},
      {"1" + std::string(299, '0') + ".5", "ok"},
      {"1e-400", "ok"},
      {"0." + std::string(400, '0') + "1", "ok"},
      {"184467440737095516160", "ok"},
      {"-0.5e", "EOF while parsing a value at line 1 column 5"},
      {"1.e5", "invalid number at line 1 column 3"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(skip_error(c.text), c.error) << c.text;
    EXPECT_EQ(parse_error(c.text), c.error) << c.text;
  }
}

TEST(Reader, PassingByBracketsJumpsOverStringsAndChecksNothingElse) {
  struct Case {
    std::string text;
    std::size_t end;  // 0: refused
  };
  // The content may be nonsense, as in {x y z}, as long as the brackets close. Strings have to be
  // followed, escapes included: in the third case the brackets and the escaped quote inside the
  // string do not count, and the end is at 14, before the x.
  const Case cases[] = {
      {"{}", 2},
      {"[1,[2],{\"a\":[]}] ,", 16},
      {R"({"a":"]}\"]}"}x)", 14},
      {R"({"a":"\\"}])", 10},
      {"{\"a\":\"\x01}\"}", 10},
      {"{x y z}", 7},
      {"{\"a\":[}", 0},
      {"{\"a\":\"}", 0},
      {"{\"a\\", 0},
      {"1", 0},
      {"", 0},
  };
  for (const Case& c : cases) {
    Reader reader(c.text);
    EXPECT_EQ(reader.pass_by_brackets(), c.end > 0) << c.text;
    // A refused text leaves the index at 0, where it started, so the same column of the table
    // serves both checks.
    EXPECT_EQ(reader.index(), c.end) << c.text;
  }
}

TEST(Reader, NumbersKeepTheKindInWhichTheyWereWritten) {
  struct Case {
    std::string text;
    Value::Kind kind;
  };
  // Integers stay integers from -2^63 to 2^64 - 1; one step further on either side they become
  // floating. A plain -0 becomes an unsigned 0 and loses its sign, while a point or exponent makes
  // it floating.
  const Case cases[] = {
      {"5", Value::Kind::unsigned_integer},
      {"18446744073709551615", Value::Kind::unsigned_integer},
      {"18446744073709551616", Value::Kind::floating},
      {"-1", Value::Kind::negative_integer},
      {"-9223372036854775808", Value::Kind::negative_integer},
      {"-9223372036854775809", Value::Kind::floating},
      {"-0", Value::Kind::unsigned_integer},
      {"-0.0", Value::Kind::floating},
      {"-0e0", Value::Kind::floating},
      {"5.0", Value::Kind::floating},
      {"1e3", Value::Kind::floating},
  };
  for (const auto& c : cases) {
    auto value = parse(c.text);
    ASSERT_TRUE(value) << c.text;
    EXPECT_EQ(value->kind(), c.kind) << c.text;
  }
  EXPECT_EQ(parse("1e-400")->as_double(), 0.0);
  EXPECT_EQ(parse("0.1")->as_double(), 0.1);
}

TEST(Reader, StringsDecodeEscapesAndSurrogatePairs) {
  // The last two escapes are a surrogate pair and make one character: 0x10000 + (0x3c << 10) +
  // 0x30a = 0x1f30a, four bytes in UTF-8.
  auto value = parse(R"("a\"b\\c\/\n\u00e9\ud83c\udf0a")");
  ASSERT_TRUE(value);
  EXPECT_EQ(value->as_string(), "a\"b\\c/\n\xc3\xa9\xf0\x9f\x8c\x8a");
  EXPECT_EQ(parse_error("\"\xff\""), "invalid unicode code point at line 1 column 3");
}

TEST(Reader, ObjectsKeepTheirLastValueForARepeatedKeyInBytewiseOrder) {
  // Bytewise order puts B (0x42) before a (0x61), and b keeps 3, its later value.
  auto value = parse(R"({"b":1,"a":2,"b":3,"B":4})");
  ASSERT_TRUE(value);
  EXPECT_EQ(compact_text(*value), R"({"B":4,"a":2,"b":3})");
}

TEST(Value, FindAnswersAbsentOutsideAnObject) {
  auto object = parse(R"({"a":1,"c":[2]})");
  ASSERT_TRUE(object);
  ASSERT_NE(object->find("c"), nullptr);
  EXPECT_EQ(compact_text(*object->find("c")), "[2]");
  EXPECT_EQ(object->find("b"), nullptr);
  // Asking a value of another kind for a key gives a null pointer and no failure, so a caller may
  // use find without checking the kind first.
  for (const char* text : {"[1]", "null", "true", "7", "-7", "1.5", R"("a")", "[]"}) {
    auto value = parse(text);
    ASSERT_TRUE(value) << text;
    EXPECT_EQ(value->find("a"), nullptr) << text;
  }
}

}  // namespace
}  // namespace veltrane::json
