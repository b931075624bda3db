#pragma once

// Unicode-aware helpers over UTF-8 text.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace veltrane::text {

// True for the characters with the Unicode White_Space property.
bool is_unicode_white_space(char32_t c);

// Strips White_Space characters from both ends (or from the start only). Bytes that are not
// well-formed UTF-8 are never stripped.
std::string_view trim_unicode_whitespace(std::string_view utf8);
std::string_view trim_unicode_whitespace_start(std::string_view utf8);

// The text after a leading UTF-8 byte order mark, which Windows tools often write; the text
// itself when it has none.
std::string_view without_byte_order_mark(std::string_view utf8);

// Full Unicode case mapping without locale tailoring, so a text may grow ("ß" -> "SS") and a
// capital sigma at the end of a word lowers to the final form. Ill-formed bytes pass through.
std::string to_lower_full(std::string_view utf8);
std::string to_upper_full(std::string_view utf8);

// The first n bytes of s, when s holds at least n bytes and byte n starts a new character (or
// is the end). Otherwise nothing: s is too short, or byte n falls inside a character.
std::optional<std::string_view> first_bytes_at_boundary(std::string_view s, std::size_t n);

// Whether every byte is below 0x80.
bool is_ascii(std::string_view text);

// Well-formed UTF-8: no stray continuation bytes, overlong forms, surrogates or code points
// past U+10FFFF.
bool is_valid_utf8(std::string_view bytes);

// A path's bytes as text for messages and replies, ill-formed sequences replaced as by
// utf8_lossy.
std::string path_text(const std::filesystem::path& path);

// The bytes as well-formed UTF-8: each maximal ill-formed subsequence becomes one U+FFFD, as the
// Unicode Standard recommends for lossy decoding.
std::string utf8_lossy(std::string_view bytes);

// The bytes as well-formed UTF-8, each byte outside a well-formed sequence taken as the Latin-1
// (ISO 8859-1) character of its value: what a writer that knew no encoding most often meant.
std::string utf8_with_latin1_fallback(std::string_view bytes);

}  // namespace veltrane::text
