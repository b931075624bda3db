/*
 * Writes each byte as two hexadecimal digits, high half first, with text handled by viewing its
 * characters as unsigned bytes so that the table index stays within 0..15.
 */
#include "platform/text/hex.hpp"

namespace veltrane::text {

std::string hex_lower(std::span<const std::uint8_t> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    out += kHex[b >> 4];
    out += kHex[b & 0x0F];
  }
  return out;
}

std::string hex_lower(std::string_view bytes) {
  return hex_lower(std::span<const std::uint8_t>(
      reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

}  // namespace veltrane::text
