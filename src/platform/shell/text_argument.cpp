#include "platform/shell/text_argument.hpp"

#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/text/unicode.hpp"

namespace veltrane::shell {

namespace {

// The dictionary entry {"text", <value>}: the key with its zero byte, then padding to the
// variant's alignment of eight, then the variant.
constexpr std::string_view kKeyAndPadding{"text\0\0\0\0", 8};
constexpr std::size_t kKeyEnd = 5;  // "text" and its zero byte
// A variant's value (here the string and its zero byte) is followed by a zero byte and its type.
constexpr std::string_view kVariantTail{"\0\0s", 3};

// GLib's width of the framing offsets of a container whose body is `body` bytes and holds `count`
// offsets: the smallest that can address the whole container with them.
std::size_t offset_width(std::size_t body, std::size_t count) {
  if (body + count <= std::numeric_limits<std::uint8_t>::max()) return 1;
  if (body + 2 * count <= std::numeric_limits<std::uint16_t>::max()) return 2;
  if (body + 4 * count <= std::numeric_limits<std::uint32_t>::max()) return 4;
  return 8;
}

// Appends `value` as a little-endian offset of `width` bytes.
void append_offset(std::string& out, std::uint64_t value, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i)
    out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

TextArgument::TextArgument(std::string text) : bytes_(std::move(text)), text_size_(bytes_.size()) {
  well_formed_ =
      std::memchr(bytes_.data(), '\0', bytes_.size()) == nullptr && text::is_valid_utf8(bytes_);
  const std::size_t entry_body = kKeyAndPadding.size() + bytes_.size() + kVariantTail.size();
  const std::size_t entry_width = offset_width(entry_body, 1);
  const std::size_t entry_size = entry_body + entry_width;
  const std::size_t array_width = offset_width(entry_size, 1);
  // Room for all of it at once: within the capacity the text already has, nothing is copied.
  bytes_.reserve(entry_size + array_width);
  bytes_.insert(0, kKeyAndPadding);
  bytes_ += kVariantTail;
  // The entry's one offset marks the key's end; the array's, the entry's.
  append_offset(bytes_, kKeyEnd, entry_width);
  append_offset(bytes_, entry_size, array_width);
}

std::string_view TextArgument::text() const {
  return std::string_view(bytes_).substr(kKeyAndPadding.size(), text_size_);
}

}  // namespace veltrane::shell
