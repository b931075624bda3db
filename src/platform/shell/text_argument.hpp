#pragma once

// A large text handed to a page function as its one argument, `text`, in the layout GLib gives
// the function arguments: the serialized form of a GVariant dictionary of type a{sv},
// {"text": <'…'>}. Laid out over the text's own buffer, so that GLib need not copy it into a
// buffer of its own before WebKit reads it; the text moves up a few bytes where it lies.

#include <string>
#include <string_view>

namespace veltrane::shell {

class TextArgument {
 public:
  explicit TextArgument(std::string text);

  // The serialized a{sv}.
  std::string_view bytes() const { return bytes_; }
  // The text itself, inside those bytes.
  std::string_view text() const;
  // UTF-8 without a zero byte: what GLib would check of a string before it reads one. A text
  // that is not must be handed to GLib as untrusted, which reads it as an empty string.
  bool well_formed() const { return well_formed_; }

 private:
  std::string bytes_;
  std::size_t text_size_;
  bool well_formed_ = false;
};

}  // namespace veltrane::shell
