/*
 * Joins key and value pairs into one form-encoded string, escaping each byte on its own, so a
 * multi-byte character becomes several escapes.
 */
#include "platform/text/form_encoding.hpp"

namespace veltrane::text {
namespace {

bool is_kept(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' ||
         c == '-' || c == '.' || c == '_';
}

void append_component(std::string& out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : bytes) {
    // Unsigned, so that a byte such as 0xE9 shifts to 14 and not to a negative index.
    const auto c = static_cast<unsigned char>(ch);
    if (is_kept(c)) {
      out += ch;
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0x0F];
    }
  }
}

}  // namespace

std::string form_urlencode(std::span<const std::pair<std::string, std::string>> pairs) {
  std::string out;
  for (const auto& [key, value] : pairs) {
    // After the first pair the output holds at least "=", so this separates even empty pairs.
    if (!out.empty()) out += '&';
    append_component(out, key);
    out += '=';
    append_component(out, value);
  }
  return out;
}

}  // namespace veltrane::text
