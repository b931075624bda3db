#pragma once

// What the page-side forms of a large reply (rows.hpp, numbers.hpp) share: one pass over a
// compact JSON text that writes nothing and offers each array it meets to a finder, which takes
// the arrays its form writes otherwise and notes where each stands, as a path from the top.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane::json::form {

// Deeper than the reader takes: such a text was not made by this program's writer.
inline constexpr std::size_t kMaxDepth = 200;

// What a byte is to a number or literal: part of it, what may follow it, or out of place.
enum class Byte : unsigned char { part, ends, stray };

inline constexpr std::array<Byte, 256> kBytes = [] {
  std::array<Byte, 256> kinds{};
  for (int c = 0; c <= ' '; ++c)
    kinds[c] = Byte::stray;
  for (unsigned char c : std::string_view("{[\":"))
    kinds[c] = Byte::stray;
  for (unsigned char c : std::string_view(",}]"))
    kinds[c] = Byte::ends;
  return kinds;
}();

// Just past the closing quote of the string that opens at `at`; npos when it has none.
inline std::size_t string_end(std::string_view in, std::size_t at) {
  for (++at;;) {
    const void* quote = std::memchr(in.data() + at, '"', in.size() - at);
    if (quote == nullptr) return std::string_view::npos;
    const std::size_t end = static_cast<const char*>(quote) - in.data();
    std::size_t escapes = 0;
    while (in[end - 1 - escapes] == '\\')
      ++escapes;
    at = end + 1;
    if (escapes % 2 == 0) return at;
  }
}

// Just past the string, number or literal at `at`; `at` itself when there is none.
inline std::size_t flat_value_end(std::string_view in, std::size_t at) {
  if (at < in.size() && in[at] == '"') {
    const std::size_t end = string_end(in, at);
    return end == std::string_view::npos ? at : end;
  }
  const std::size_t start = at;
  while (at < in.size()) {
    const Byte kind = kBytes[static_cast<unsigned char>(in[at])];
    if (kind == Byte::ends) break;
    if (kind == Byte::stray) return start;
    ++at;
  }
  return at;
}

// One step from the top to a value: an object's key (its text, quotes included) or an index.
struct Step {
  std::string_view key;
  std::size_t index = 0;
};

// The path as a JSON array: keys as their texts, indices as numbers.
inline void append_path(std::string& out, const std::vector<Step>& path) {
  out += '[';
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i > 0) out += ',';
    if (path[i].key.empty()) {
      out += std::to_string(path[i].index);
    } else {
      out += path[i].key;
    }
  }
  out += ']';
}

// A place in a text, read forwards.
struct Cursor {
  std::string_view in;
  std::size_t pos = 0;

  char peek() const { return pos < in.size() ? in[pos] : '\0'; }
  bool take(char c) {
    if (peek() != c) return false;
    ++pos;
    return true;
  }
};

// A finder has `bool take(Cursor& at, const std::vector<Step>& path)`, which, with `at` at an
// array's '[', takes that array and moves `at` just past it, or leaves `at` where it was. The pass
// fails on a text that is not compact JSON to its end, or that holds no array the finder takes
// within `search_bytes` from its start.
template <class Finder>
class FormReader {
 public:
  FormReader(std::string_view text, Finder& finder, std::size_t search_bytes)
      : at_{text}, finder_(finder), search_bytes_(search_bytes) {}

  bool run() { return value() && at_.pos == at_.in.size() && taken_ > 0; }

 private:
  bool value() {
    switch (at_.peek()) {
      case '{':
        return object();
      case '[':
        return array();
      default: {
        const std::size_t start = at_.pos;
        at_.pos = flat_value_end(at_.in, at_.pos);
        return at_.pos != start;
      }
    }
  }

  // Passes over the string at the cursor, to just past its closing quote.
  bool string() {
    const std::size_t end = string_end(at_.in, at_.pos);
    if (end == std::string_view::npos) return false;
    at_.pos = end;
    return true;
  }

  bool object() {
    if (++depth_ > kMaxDepth) return false;
    ++at_.pos;
    if (at_.take('}')) return close();
    const std::size_t taken_before = taken_;
    const std::size_t keys_before = object_keys_.size();
    for (;;) {
      const std::size_t key_start = at_.pos;
      if (at_.peek() != '"' || !string() || !at_.take(':')) return false;
      const std::string_view key = at_.in.substr(key_start, at_.pos - 1 - key_start);
      object_keys_.push_back(key);
      path_.push_back({key});
      if (!value()) return false;
      path_.pop_back();
      if (at_.take('}')) break;
      if (!at_.take(',')) return false;
    }
    // A repeated key drops all but its last value, and a path through it would lead a reader
    // astray: taken arrays may stand only under keys that say at once that they are unique.
    if (taken_ > taken_before && !unique_plain_keys(keys_before)) return false;
    object_keys_.resize(keys_before);
    return close();
  }

  bool unique_plain_keys(std::size_t from) {
    std::vector<std::string_view> keys(object_keys_.begin() + from, object_keys_.end());
    std::sort(keys.begin(), keys.end());
    for (std::size_t i = 0; i < keys.size(); ++i) {
      if (keys[i].find('\\') != std::string_view::npos) return false;
      if (i > 0 && keys[i] == keys[i - 1]) return false;
    }
    return true;
  }

  bool array() {
    if (++depth_ > kMaxDepth) return false;
    // A text with nothing to take near its start is mostly something else: it is not worth
    // reading through.
    if (taken_ == 0 && at_.pos > search_bytes_) return false;
    if (finder_.take(at_, path_)) {
      ++taken_;
      return close();
    }
    ++at_.pos;
    if (at_.take(']')) return close();
    path_.push_back({{}, 0});
    for (;;) {
      if (!value()) return false;
      ++path_.back().index;
      if (at_.take(']')) break;
      if (!at_.take(',')) return false;
    }
    path_.pop_back();
    return close();
  }

  bool close() {
    --depth_;
    return true;
  }

  Cursor at_;
  Finder& finder_;
  std::size_t search_bytes_;
  std::size_t depth_ = 0;
  std::size_t taken_ = 0;  // arrays taken so far
  std::vector<Step> path_;
  std::vector<std::string_view> object_keys_;  // of the objects open at the cursor
};

}  // namespace veltrane::json::form
