// Lenient numbers, read from text inside a record (which adds the position) and from values.

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/json/lenient.hpp"
#include "platform/json/record.hpp"

namespace veltrane::json {
namespace {

// Both members are optional because a blank text or null reads as no value, which the tests must
// tell from 0. read_as writes one key per record, so the other stays empty.
struct Reading {
  std::optional<double> f;
  std::optional<std::int64_t> i;
};

}  // namespace

template <>
struct RecordTraits<Reading> {
  static constexpr std::string_view name = "Reading";
  static constexpr std::array fields = {
      field<&Reading::f, codec::LenientF64>("f", Presence::defaulted),
      field<&Reading::i, codec::LenientI64>("i", Presence::defaulted)};
};

namespace {

// NaN is caught before to_chars, which may write its sign as -nan and so make the outcome depend
// on how the NaN was made.
std::string describe(std::optional<double> value) {
  if (!value) return "none";
  if (std::isnan(*value)) return "nan";
  // The longest shortest form of a double has 24 characters, as in -2.2250738585072014e-308, so 32
  // bytes suffice and the error code can be dropped.
  char buffer[32];
  // Without a format, to_chars takes the shorter of fixed and scientific: 100000 becomes 1e+05,
  // while 1000 stays as it is. The expected texts below depend on this.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, *value);
  (void)ec;
  return std::string(buffer, end);
}

std::string describe(std::optional<std::int64_t> value) {
  return value ? std::to_string(*value) : "none";
}

// The outcome of reading `value` as the record's key `key`: the number, "none", or the error.
// The lenient errors have no position of their own: the record gives them the place where its
// reading stopped, just behind its closing brace, and then only the message is shown.
template <class Member>
std::string read_as(std::string_view key, std::string_view value, Member member) {
  // The value goes in unescaped, so a case can also pass broken JSON. Five bytes stand before it,
  // which puts its first byte at column 6: 1e400 ends at column 10.
  const std::string body = "{\"" + std::string(key) + "\":" + std::string(value) + "}";
  auto reading = record_from_text<Reading>(body);
  if (reading) return describe((*reading).*member);
  const Error& error = reading.error();
  // The last byte of the body is the closing brace, so this match stands for the position the
  // record added. It assumes a body on one line. For the value nul the brace is also the byte that
  // breaks the word, so its position is dropped too; nul} adds a brace, and column 9 of 10 is
  // shown.
  if (error.position == Position{1, body.size()}) return error.message;
  return error.text();
}

std::string read_f64(std::string_view value) {
  return read_as("f", value, &Reading::f);
}
std::string read_i64(std::string_view value) {
  return read_as("i", value, &Reading::i);
}

struct Case {
  std::string value;  // JSON text
  std::string outcome;
};

TEST(LenientF64, ReadsNumbersAndNumericTexts) {
  // Rounding decides several outcomes: 18446744073709551615 goes to the nearest double, 2^64;
  // 9007199254740993 lies halfway between two doubles and goes to the even one; 2e-324 is less
  // than half the smallest double and becomes 0.
  const Case cases[] = {
      {"12", "12"},
      {R"("12")", "12"},
      {R"("12.0")", "12"},
      {R"(" 12 ")", "12"},
      {R"("\u2003 7.25 \t")", "7.25"},
      {"-3.5", "-3.5"},
      {"18446744073709551615", "18446744073709551616"},
      {R"(".5")", "0.5"},
      {R"("5.")", "5"},
      {R"("+1e3")", "1000"},
      {R"("1E5")", "1e+05"},
      {R"("-0")", "-0"},
      {R"("9007199254740993")", "9007199254740992"},
      {R"("NaN")", "nan"},
      {R"("-inf")", "-inf"},
      {R"("Infinity")", "inf"},
      {R"("iNfInItY")", "inf"},
      {R"("1e400")", "inf"},
      {R"("-1e400")", "-inf"},
      {R"("1e-400")", "0"},
      {R"("5e-324")", "5e-324"},
      {R"("2e-324")", "0"},
      {R"("0.)" + std::string(400, '0') + R"(1")", "0"},
      // A JSON number beyond the float range fails in the reader, unlike the same text.
      {"1e400", "number out of range at line 1 column 10"},
      {"1" + std::string(400, '0'), "number out of range at line 1 column 406"},
      {R"("1)" + std::string(400, '0') + R"(")", "inf"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(read_f64(c.value), c.outcome) << c.value;
}

TEST(LenientF64, BlankTextsAndNullGiveNone) {
  const Case cases[] = {
      {R"("")", "none"},
      {R"("   ")", "none"},
      {R"("\u00a0")", "none"},
      {"null", "none"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(read_f64(c.value), c.outcome) << c.value;
  auto absent = record_from_text<Reading>("{}");
  ASSERT_TRUE(absent);
  EXPECT_EQ(absent->f, std::nullopt);
}

TEST(LenientF64, RefusesWhatIsNoNumber) {
  // Hexadecimal and nan(1) are forms that strtod takes, yet they are refused here. A value of
  // another kind is quoted in compact form with sorted keys, so b before a comes back as a before
  // b.
  const Case cases[] = {
      {R"("abc")", "invalid float literal"},
      {R"("1,5")", "invalid float literal"},
      {R"("0x1A")", "invalid float literal"},
      {R"(".")", "invalid float literal"},
      {R"("1e")", "invalid float literal"},
      {R"("1e+")", "invalid float literal"},
      {R"("+")", "invalid float literal"},
      {R"("+-1")", "invalid float literal"},
      {R"("1 000")", "invalid float literal"},
      {R"("1_000")", "invalid float literal"},
      {R"x("nan(1)")x", "invalid float literal"},
      {R"("infinit")", "invalid float literal"},
      {"true", "expected a number or numeric string, got true"},
      {R"([1, {"b":2, "a":"x"}])",
       R"(expected a number or numeric string, got [1,{"a":"x","b":2}])"},
      {"nul", "expected ident"},
      {"nul}", "expected ident at line 1 column 9"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(read_f64(c.value), c.outcome) << c.value;
}

TEST(LenientF64, ErrorsTakeThePositionWhereTheRecordStopped) {
  auto reading = record_from_text<Reading>("{\"f\":true}");
  ASSERT_FALSE(reading);
  EXPECT_EQ(reading.error().text(),
            "expected a number or numeric string, got true at line 1 column 10");
  // A comma follows the bad value here, not the closing brace. Reading stops at the quote in
  // column 8, so the second line plays no part in the position.
  auto early = record_from_text<Reading>("{\"f\":\"x\",\n \"i\":1}");
  ASSERT_FALSE(early);
  EXPECT_EQ(early.error().text(), "invalid float literal at line 1 column 8");
}

TEST(LenientI64, ReadsIntegersAndIntegerTexts) {
  const Case cases[] = {
      {"42", "42"},
      {R"("42")", "42"},
      {R"(" 42 ")", "42"},
      {R"("+42")", "42"},
      {R"("-42")", "-42"},
      {R"("007")", "7"},
      {"-9223372036854775808", "-9223372036854775808"},
      {R"("9223372036854775807")", "9223372036854775807"},
      {R"("-9223372036854775808")", "-9223372036854775808"},
      {R"("")", "none"},
      {R"("  ")", "none"},
      {"null", "none"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(read_i64(c.value), c.outcome) << c.value;
}

TEST(LenientI64, RefusesFloatsOutOfRangeValuesAndBadTexts) {
  // A number is judged by its kind and a text by its characters: 5.0 is whole but written as a
  // float, so it gets the range message, while the text 4.0 fails at its point.
  const Case cases[] = {
      {"5.0", "integer is outside the i64 range"},
      {"1e3", "integer is outside the i64 range"},
      {"9223372036854775808", "integer is outside the i64 range"},
      {R"("4.0")", "invalid digit found in string"},
      {R"("9223372036854775808")", "number too large to fit in target type"},
      {R"("-9223372036854775809")", "number too small to fit in target type"},
      {R"("+")", "invalid digit found in string"},
      {R"("-")", "invalid digit found in string"},
      {R"("+-5")", "invalid digit found in string"},
      {R"("1 000")", "invalid digit found in string"},
      {R"("1e3")", "invalid digit found in string"},
      // The overflow comes before the letter; a letter in second place comes first.
      {R"("12345678901234567890x")", "number too large to fit in target type"},
      {R"("1x345678901234567890")", "invalid digit found in string"},
      {"[1, 2]", "expected an integer or integer string, got [1,2]"},
      {"false", "expected an integer or integer string, got false"},
      {R"({"k":[]})", R"(expected an integer or integer string, got {"k":[]})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(read_i64(c.value), c.outcome) << c.value;
}

TEST(LenientI64, FromValueAppliesTheSameRulesWithoutPosition) {
  struct ValueCase {
    Value value;
    std::string outcome;
  };
  const ValueCase cases[] = {
      {Value(std::uint64_t{71628}), "71628"},
      {Value("71628"), "71628"},
      {Value(" 71628 "), "71628"},
      {Value(""), "none"},
      {Value(), "none"},
      {Value(71628.0), "integer is outside the i64 range"},
      {Value("x"), "invalid digit found in string"},
      {Value(true), "expected an integer or integer string, got true"},
  };
  for (const auto& c : cases) {
    auto result = lenient_i64_from_value(c.value);
    // An empty optional is still a success, so the result is tested first and describe then turns
    // the inner value into "none". The error texts carry no position, since a parsed value has
    // none.
    EXPECT_EQ(result ? describe(*result) : result.error().text(), c.outcome) << c.outcome;
  }
}

TEST(LenientNumbers, WholeValuesCountAgainstTheNestingBudget) {
  // The record takes one level, so the value may nest 126 more and not 127.
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // One level for the record and 126 for the value make 127, the deepest allowed. The value is
  // then read whole and refused for its type, so the message can quote it.
  EXPECT_EQ(read_f64(nested(126)), "expected a number or numeric string, got " + nested(126) + "");
  // Five bytes stand before the value, so its 127th bracket, which would open level 128, is at
  // column 132.
  EXPECT_EQ(read_i64(nested(127)), "recursion limit exceeded at line 1 column 132");
}

}  // namespace
}  // namespace veltrane::json
