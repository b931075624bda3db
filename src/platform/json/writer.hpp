#pragma once

// The JSON writer: compact replies with keys in the order the caller writes them, and the pretty
// form of the export sidecars, whose keys come from a Value and so are in bytewise order.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/json/value.hpp"

namespace veltrane::json {

class Writer {
 public:
  // `capacity`: the expected length of the text, so that a long one is not copied as it grows.
  explicit Writer(std::size_t capacity = 128) { out_.reserve(capacity); }

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  void key(std::string_view name);
  // A key that needs no escape, such as a described field's: written as it is.
  void plain_key(std::string_view name);

  void null();
  void boolean(bool value);
  void number(std::uint64_t value);
  void number(std::int64_t value);
  void number(std::int32_t value) { number(static_cast<std::int64_t>(value)); }
  // Shortest text that reads back exactly; whole values keep ".0"; non-finite values are null.
  void number(double value);
  void string(std::string_view value);
  void value(const Value& value);
  // A value already in JSON text, such as a document another writer made, copied as it stands.
  void json_text(std::string_view text);

  template <class T>
  void optional(const std::optional<T>& value) {
    if (!value) {
      null();
    } else if constexpr (std::is_same_v<T, std::string>) {
      string(*value);
    } else if constexpr (std::is_same_v<T, bool>) {
      boolean(*value);
    } else {
      number(*value);
    }
  }

  // Room for `capacity` bytes of text in all, so that a long text written piece by piece is
  // copied once at most.
  void reserve(std::size_t capacity) { out_.reserve(capacity); }
  std::size_t capacity() const { return out_.capacity(); }

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void separate();

  std::string out_;
  bool need_comma_ = false;
};

void append_json_string(std::string& out, std::string_view value);
void append_json_number(std::string& out, double value);

// The same texts written at `at`, for a caller that composes a value in a buffer of its own; each
// returns the end of what it wrote. A number takes at most kNumberTextBytes; a string at most
// json_string_bytes of its size.
constexpr std::size_t kNumberTextBytes = 32;
constexpr std::size_t json_string_bytes(std::size_t size) {
  return 6 * size + 2;  // "\u00XX" for every byte, and the quotes
}
char* put_json_number(char* at, double value);
char* put_json_string(char* at, std::string_view value);
// JSON text made elsewhere (a literal, a key fragment), copied as it stands.
inline char* put_json_text(char* at, std::string_view text) {
  if (!text.empty()) std::memcpy(at, text.data(), text.size());
  return at + text.size();
}
inline char* put_json_bool(char* at, bool value) {
  return put_json_text(at, value ? "true" : "false");
}
// The value, or null when it is absent.
template <class T>
char* put_json_or_null(char* at, const std::optional<T>& value) {
  if (!value) return put_json_text(at, "null");
  if constexpr (std::is_arithmetic_v<T>) {
    return put_json_number(at, *value);
  } else {
    return put_json_string(at, *value);
  }
}

std::string compact_text(const Value& value);
// Two-space indent, as in the export sidecars.
std::string pretty_text(const Value& value);

}  // namespace veltrane::json
