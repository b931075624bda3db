// Number forms and the compact and pretty layouts.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/json/reader.hpp"
#include "platform/json/writer.hpp"

namespace veltrane::json {
namespace {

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
    if (std::isfinite(c.value)) {
      auto back = parse(out);
      ASSERT_TRUE(back) << out;
      EXPECT_EQ(back->to_double(), c.value) << out;
    }
  }
}

TEST(Writer, CompactRecordsKeepTheWrittenKeyOrderAndEscapeStrings) {
  Writer w;
  w.begin_object();
  w.key("stationNumber");
  w.string("02HA003 \"Niagara\"\n\x01 é");
  w.key("contributor");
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
  const std::string specials[] = {"\"", "\\", "\n", "\x1f", "\x7f", "\xc3\xa9", " ", "\x01"};
  for (const std::string& special : specials) {
    for (std::size_t at = 0; at < 20; ++at) {
      const std::string text = std::string(at, 'a') + special + std::string(19 - at, '!');
      std::string out;
      append_json_string(out, text);
      auto back = parse(out);
      ASSERT_TRUE(back) << out;
      EXPECT_EQ(back->as_string(), text) << out;
      const bool escaped = special == "\"" || special == "\\" || special == "\n" ||
                           special == "\x1f" || special == "\x01";
      EXPECT_EQ(out.size() == text.size() + 2, !escaped) << out;
    }
  }
}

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
