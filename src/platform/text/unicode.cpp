#include "platform/text/unicode.hpp"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/stringpiece.h>
#include <unicode/utypes.h>
#include <cstring>

#include <algorithm>
#include <cstdint>

namespace veltrane::text {
namespace {

constexpr char32_t kNoChar = 0xFFFFFFFF;

bool is_ascii_white_space(unsigned char c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20;
}

bool is_continuation(unsigned char c) {
  return (c & 0xC0) == 0x80;
}

// Decodes the well-formed UTF-8 character that starts s; kNoChar when s does not start with
// one. `length` receives the byte count of the character.
char32_t decode_first(std::string_view s, std::size_t& length) {
  if (s.empty()) return kNoChar;
  const auto b0 = static_cast<unsigned char>(s[0]);
  std::size_t n;
  char32_t c;
  char32_t min;
  if (b0 < 0x80) {
    length = 1;
    return b0;
  } else if ((b0 & 0xE0) == 0xC0) {
    n = 2, c = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3, c = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    return kNoChar;
  }
  if (s.size() < n) return kNoChar;
  for (std::size_t i = 1; i < n; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (!is_continuation(b)) return kNoChar;
    c = (c << 6) | (b & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not well formed.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return kNoChar;
  length = n;
  return c;
}

// Decodes the well-formed character that ends s, or kNoChar.
char32_t decode_last(std::string_view s, std::size_t& length) {
  std::size_t start = s.size();
  // A character is at most four bytes: one lead byte and up to three continuation bytes.
  while (start > 0 && s.size() - start < 4) {
    --start;
    if (!is_continuation(static_cast<unsigned char>(s[start]))) break;
  }
  std::size_t n = 0;
  const char32_t c = decode_first(s.substr(start), n);
  if (c == kNoChar || start + n != s.size()) return kNoChar;
  length = n;
  return c;
}

std::string_view trim_end(std::string_view s) {
  while (!s.empty()) {
    const auto last = static_cast<unsigned char>(s.back());
    if (last < 0x80) {
      if (!is_ascii_white_space(last)) break;
      s.remove_suffix(1);
      continue;
    }
    std::size_t n = 0;
    const char32_t c = decode_last(s, n);
    if (c == kNoChar || !is_unicode_white_space(c)) break;
    s.remove_suffix(n);
  }
  return s;
}

enum class CaseDirection { kLower, kUpper };

std::string map_case(std::string_view utf8, CaseDirection direction) {
  if (is_ascii(utf8)) {
    // ASCII letters have no special casing, so the plain mapping is the full one.
    std::string out(utf8);
    for (char& c : out) {
      if (direction == CaseDirection::kLower && c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      if (direction == CaseDirection::kUpper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    }
    return out;
  }
  std::string out;
  out.reserve(utf8.size());
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  const icu::StringPiece source(utf8.data(), static_cast<std::int32_t>(utf8.size()));
  // The root locale ("") gives the untailored mapping; the default locale could be Turkish.
  if (direction == CaseDirection::kLower) {
    icu::CaseMap::utf8ToLower("", 0, source, sink, nullptr, status);
  } else {
    icu::CaseMap::utf8ToUpper("", 0, source, sink, nullptr, status);
  }
  // ICU fails only for resource or argument problems; the text unchanged is the safest answer.
  if (U_FAILURE(status)) return std::string(utf8);
  return out;
}

}  // namespace

bool is_unicode_white_space(char32_t c) {
  switch (c) {
    case 0x0009:
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x000D:
    case 0x0020:
    case 0x0085:
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim_unicode_whitespace_start(std::string_view s) {
  while (!s.empty()) {
    const auto first = static_cast<unsigned char>(s.front());
    if (first < 0x80) {
      if (!is_ascii_white_space(first)) break;
      s.remove_prefix(1);
      continue;
    }
    std::size_t n = 0;
    const char32_t c = decode_first(s, n);
    if (c == kNoChar || !is_unicode_white_space(c)) break;
    s.remove_prefix(n);
  }
  return s;
}

std::string_view trim_unicode_whitespace(std::string_view utf8) {
  return trim_end(trim_unicode_whitespace_start(utf8));
}

std::string_view without_byte_order_mark(std::string_view utf8) {
  constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
  if (utf8.starts_with(kByteOrderMark)) utf8.remove_prefix(kByteOrderMark.size());
  return utf8;
}

std::string to_lower_full(std::string_view utf8) {
  return map_case(utf8, CaseDirection::kLower);
}

std::string to_upper_full(std::string_view utf8) {
  return map_case(utf8, CaseDirection::kUpper);
}

std::optional<std::string_view> first_bytes_at_boundary(std::string_view s, std::size_t n) {
  if (s.size() < n) return std::nullopt;
  if (n < s.size() && is_continuation(static_cast<unsigned char>(s[n]))) return std::nullopt;
  return s.substr(0, n);
}

namespace {

// The length of the longest prefix of s (at least 1) that starts a well-formed character but
// cannot be completed, for a lead byte that decode_first refused.
std::size_t ill_formed_length(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  std::size_t n = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    n = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    n = 3;
    if (b0 == 0xE0) low = 0xA0;
    if (b0 == 0xED) high = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    n = 4;
    if (b0 == 0xF0) low = 0x90;
    if (b0 == 0xF4) high = 0x8F;
  } else {
    return 1;
  }
  std::size_t i = 1;
  for (; i < n && i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    const bool fits = i == 1 ? b >= low && b <= high : is_continuation(b);
    if (!fits) break;
  }
  return i;
}

}  // namespace

// Looked at in words: eight bytes at a time, then the last four, two and one, so that a short
// text costs a few loads.
bool is_ascii(std::string_view text) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080u;
  const char* at = text.data();
  std::size_t left = text.size();
  for (std::uint64_t word; left >= 8; at += 8, left -= 8) {
    std::memcpy(&word, at, sizeof word);
    if ((word & kHighBits) != 0) return false;
  }
  std::uint64_t bits = 0;
  if (left >= 4) {
    std::uint32_t word;
    std::memcpy(&word, at, sizeof word);
    bits |= word;
    at += 4;
    left -= 4;
  }
  if (left >= 2) {
    std::uint16_t word;
    std::memcpy(&word, at, sizeof word);
    bits |= word;
    at += 2;
    left -= 2;
  }
  if (left == 1) bits |= static_cast<unsigned char>(*at);
  return (bits & kHighBits) == 0;
}

bool is_valid_utf8(std::string_view text) {
  if (is_ascii(text)) return true;
  std::size_t length = 0;
  while (!text.empty()) {
    // Runs of ASCII, the bulk of most texts, go eight bytes at a time.
    if (std::uint64_t word = 0; text.size() >= sizeof word) {
      std::memcpy(&word, text.data(), sizeof word);
      if ((word & 0x8080808080808080u) == 0) {
        text.remove_prefix(sizeof word);
        continue;
      }
    }
    if (static_cast<unsigned char>(text.front()) < 0x80) {
      text.remove_prefix(1);
    } else if (decode_first(text, length) != kNoChar) {
      text.remove_prefix(length);
    } else {
      return false;
    }
  }
  return true;
}

std::string path_text(const std::filesystem::path& path) {
  return utf8_lossy(path.native());
}

namespace {

// The bytes with each maximal ill-formed subsequence handed to `replace`, which appends what
// stands for it and answers how many of its bytes it took.
template <class F>
std::string with_ill_formed_replaced(std::string_view bytes, std::size_t extra, F&& replace) {
  std::string out;
  out.reserve(bytes.size() + extra);
  std::size_t run = 0;  // start of the well-formed bytes not yet copied
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    if (decode_first(bytes.substr(i), length) != kNoChar) {
      i += length;
      continue;
    }
    out.append(bytes.substr(run, i - run));
    i += replace(out, bytes.substr(i));
    run = i;
  }
  out.append(bytes.substr(run));
  return out;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  return with_ill_formed_replaced(bytes, 0, [](std::string& out, std::string_view rest) {
    out.append(kReplacement);
    return ill_formed_length(rest);
  });
}

std::string utf8_with_latin1_fallback(std::string_view bytes) {
  return with_ill_formed_replaced(bytes, bytes.size() / 8,
                                  [](std::string& out, std::string_view rest) -> std::size_t {
                                    const auto byte = static_cast<unsigned char>(rest.front());
                                    out.push_back(static_cast<char>(0xC0 | (byte >> 6)));
                                    out.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
                                    return 1;
                                  });
}

}  // namespace veltrane::text
