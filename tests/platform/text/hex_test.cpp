/*
 * Checks that hex_lower writes two lowercase digits per byte and gives the same text for a byte
 * vector and a string view.
 */
#include "platform/text/hex.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace veltrane::text {
namespace {

TEST(HexLower, TwoLowerCaseDigitsPerByte) {
  const struct {
    std::vector<std::uint8_t> bytes;
    const char* hex;
  } cases[] = {
      {{}, ""},
      {{0x0A, 0xFF}, "0aff"},
      {{0x00, 0x01, 0x7F, 0x80, 0xFE}, "00017f80fe"},
      {{0xDE, 0xAD, 0xBE, 0xEF}, "deadbeef"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hex);
    EXPECT_EQ(hex_lower(c.bytes), c.hex);
    // Copying by iterator range keeps zero bytes, so both calls see the same input.
    const std::string as_chars(c.bytes.begin(), c.bytes.end());
    EXPECT_EQ(hex_lower(std::string_view(as_chars)), c.hex);
  }
}

TEST(HexLower, TextBytesAndDigestLength) {
  EXPECT_EQ(hex_lower(std::string_view("abc")), "616263");
  // The explicit length of 2 keeps the leading zero byte, which would otherwise end the view.
  EXPECT_EQ(hex_lower(std::string_view("\0\xff", 2)), "00ff");
  std::string expected;
  for (int i = 0; i < 32; ++i)
    expected += "ab";
  EXPECT_EQ(hex_lower(std::vector<std::uint8_t>(32, 0xAB)), expected);
}

}  // namespace
}  // namespace veltrane::text
