/*
 * Compares form_urlencode with literal expected strings. One table runs each input twice, once as
 * a value and once as a key, and the other runs whole pair lists to check joining, order and
 * repeated keys.
 */
#include "platform/text/form_encoding.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace veltrane::text {
namespace {

// A space becomes + and a byte outside letters, digits and *-._ becomes % with two uppercase hex
// digits, so the accented letter's two UTF-8 bytes give %C3%A8.
TEST(FormUrlencode, KeepsOnlyTheUnreservedBytesOfKeysAndValues) {
  const struct {
    // Held as std::string because the last input starts with a zero byte, which would end a C
    // string.
    std::string input;
    const char* encoded;
  } cases[] = {
      {"", ""},
      {"a b/c:d+e,f[]", "a+b%2Fc%3Ad%2Be%2Cf%5B%5D"},
      {"AZaz09*-._", "AZaz09*-._"},
      {"~!'()", "%7E%21%27%28%29"},
      {"%=&?#", "%25%3D%26%3F%23"},
      {"Rivi\u00E8re", "Rivi%C3%A8re"},
      {std::string("\0\x7F\xFF", 3), "%00%7F%FF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const std::pair<std::string, std::string> as_value[] = {{"k", c.input}};
    EXPECT_EQ(form_urlencode(as_value), "k=" + std::string(c.encoded));
    const std::pair<std::string, std::string> as_key[] = {{c.input, ""}};
    EXPECT_EQ(form_urlencode(as_key), std::string(c.encoded) + "=");
  }
}

TEST(FormUrlencode, JoinsPairsInOrder) {
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // No pairs give empty text, while one pair of empty strings still gives its = sign.
  const struct {
    Pairs pairs;
    const char* encoded;
  } cases[] = {
      {{}, ""},
      {{{"", ""}}, "="},
      {{{"f", "json"},
        {"limit", "10000"},
        {"STATION_NUMBER", "05BJ004"},
        {"datetime", "2025-03-03T10:15:30.123456700+00:00/.."},
        {"sortby", "DATETIME"}},
       "f=json&limit=10000&STATION_NUMBER=05BJ004&datetime=2025-03-03T10%3A15%3A30.123456700%"
       "2B00%3A00%2F..&sortby=DATETIME"},
      {{{"stations[]", "05BJ004"},
        {"parameters[]", "46"},
        {"parameters[]", "47"},
        {"start_date", "2024-01-01 00:00:00"}},
       "stations%5B%5D=05BJ004&parameters%5B%5D=46&parameters%5B%5D=47&start_date=2024-01-01+00%"
       "3A00%3A00"},
      {{{"properties", "obs_date_tm,air_temp-uom"}}, "properties=obs_date_tm%2Cair_temp-uom"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoded);
    EXPECT_EQ(form_urlencode(c.pairs), c.encoded);
  }
}

}  // namespace
}  // namespace veltrane::text
