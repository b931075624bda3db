#include "platform/json/rows.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace veltrane::json {
namespace {

// Deeper than the reader takes: such a text was not made by this program's writer.
constexpr std::size_t kMaxDepth = 200;

// What a byte is to a number or literal: part of it, what may follow it, or out of place.
enum class Byte : unsigned char { part, ends, stray };

constexpr std::array<Byte, 256> kBytes = [] {
  std::array<Byte, 256> kinds{};
  for (int c = 0; c <= ' '; ++c)
    kinds[c] = Byte::stray;
  for (unsigned char c : std::string_view("{[\":"))
    kinds[c] = Byte::stray;
  for (unsigned char c : std::string_view(",}]"))
    kinds[c] = Byte::ends;
  return kinds;
}();

// One step from the top to a value: an object's key (its text, quotes included) or an index.
struct Step {
  std::string_view key;
  std::size_t index = 0;
};

// Passes over the text once. Only the rows arrays are written anew; what lies between them is
// copied as it stands, in one piece each.
class RowsWriter {
 public:
  RowsWriter(std::string_view text, std::size_t min_rows, std::size_t search_bytes)
      : in_(text), min_rows_(min_rows), search_bytes_(search_bytes) {}

  std::optional<std::string> run() {
    if (!value() || pos_ != in_.size() || found_ == 0) return std::nullopt;
    copy_to(pos_);
    out_ += ",\"rows\":[";
    out_ += rows_;
    out_ += "]}";
    return std::move(out_);
  }

 private:
  char peek() const { return pos_ < in_.size() ? in_[pos_] : '\0'; }

  bool take(char c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
  }

  // The text from where the last copy ended up to `end`, as it stands.
  void copy_to(std::size_t end) {
    if (out_.empty()) {
      out_.reserve(in_.size() / 2 + 64);
      out_ = "{\"value\":";
    }
    out_.append(in_.data() + copied_, end - copied_);
    copied_ = end;
  }

  bool value() {
    switch (peek()) {
      case '{':
        return object();
      case '[':
        return array();
      default:
        return !flat_value().empty();
    }
  }

  // A string, number or literal at the cursor, passed over; empty when there is none.
  std::string_view flat_value() {
    const std::size_t start = pos_;
    if (peek() == '"') return string() ? in_.substr(start, pos_ - start) : std::string_view();
    while (pos_ < in_.size()) {
      const Byte kind = kBytes[static_cast<unsigned char>(in_[pos_])];
      if (kind == Byte::ends) break;
      if (kind == Byte::stray) return {};
      ++pos_;
    }
    return in_.substr(start, pos_ - start);
  }

  // Passes over the string at the cursor, to just past its closing quote.
  bool string() {
    std::size_t at = pos_ + 1;
    for (;;) {
      const void* quote = std::memchr(in_.data() + at, '"', in_.size() - at);
      if (quote == nullptr) return false;
      const std::size_t end = static_cast<const char*>(quote) - in_.data();
      std::size_t escapes = 0;
      while (in_[end - 1 - escapes] == '\\')
        ++escapes;
      at = end + 1;
      if (escapes % 2 == 0) break;
    }
    pos_ = at;
    return true;
  }

  bool object() {
    if (++depth_ > kMaxDepth) return false;
    ++pos_;
    if (take('}')) return close();
    const std::size_t rows_before = found_;
    const std::size_t keys_before = object_keys_.size();
    for (;;) {
      const std::size_t key_start = pos_;
      if (peek() != '"' || !string() || !take(':')) return false;
      const std::string_view key = in_.substr(key_start, pos_ - 1 - key_start);
      object_keys_.push_back(key);
      path_.push_back({key});
      if (!value()) return false;
      path_.pop_back();
      if (take('}')) break;
      if (!take(',')) return false;
    }
    // A repeated key drops all but its last value, and a path through it would lead a reader
    // astray: rows may stand only under keys that say at once that they are unique.
    if (found_ > rows_before && !unique_plain_keys(keys_before)) return false;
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
    // A text with no rows near its start is mostly something else, such as a boundary's
    // coordinates: it is not worth reading through.
    if (found_ == 0 && pos_ > search_bytes_) return false;
    if (rows()) return close();
    ++pos_;
    if (take(']')) return close();
    path_.push_back({{}, 0});
    for (;;) {
      if (!value()) return false;
      ++path_.back().index;
      if (take(']')) break;
      if (!take(',')) return false;
    }
    path_.pop_back();
    return close();
  }

  bool close() {
    --depth_;
    return true;
  }

  // The array at the cursor as rows, when it qualifies; otherwise the cursor and the text
  // written stay where they were.
  bool rows() {
    const std::size_t start = pos_;
    copy_to(start);
    const std::size_t written = out_.size();
    keys_.clear();
    ++pos_;
    out_ += '[';
    std::size_t count = 0;
    while (peek() == '{' && row(count == 0)) {
      ++count;
      if (take(']')) {
        if (count < min_rows_) break;
        out_ += ']';
        copied_ = pos_;
        note_rows();
        return true;
      }
      if (!take(',')) break;
      out_ += ',';
    }
    pos_ = start;
    out_.resize(written);
    return false;
  }

  // One object of a candidate array, written as its values; the first gives the keys.
  bool row(bool first) {
    ++pos_;
    out_ += '[';
    std::size_t field = 0;
    if (!take('}')) {
      do {
        if (first) {
          const std::size_t key_start = pos_;
          if (peek() != '"' || !string()) return false;
          const std::string_view key = in_.substr(key_start, pos_ - key_start);
          if (!plain_key(key)) return false;
          keys_.push_back(key);
        } else if (field >= keys_.size() || !in_.substr(pos_).starts_with(keys_[field])) {
          return false;
        } else {
          // The same text as a key without escapes, so it ends where that one does.
          pos_ += keys_[field].size();
        }
        if (!take(':')) return false;
        const std::string_view flat = flat_value();
        if (flat.empty()) return false;
        if (field > 0) out_ += ',';
        out_ += flat;
        ++field;
      } while (take(','));
      if (!take('}')) return false;
    }
    out_ += ']';
    return field == keys_.size();
  }

  static bool plain_key(std::string_view key) {
    return key.find('\\') == std::string_view::npos && key != "\"__proto__\"";
  }

  void note_rows() {
    if (found_++ > 0) rows_ += ',';
    rows_ += "{\"at\":[";
    for (std::size_t i = 0; i < path_.size(); ++i) {
      if (i > 0) rows_ += ',';
      if (path_[i].key.empty()) {
        rows_ += std::to_string(path_[i].index);
      } else {
        rows_ += path_[i].key;
      }
    }
    rows_ += "],\"keys\":[";
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      if (i > 0) rows_ += ',';
      rows_ += keys_[i];
    }
    rows_ += "]}";
  }

  std::string_view in_;
  std::size_t min_rows_;
  std::size_t search_bytes_;
  std::size_t pos_ = 0;
  std::size_t copied_ = 0;  // the text before this is in out_
  std::size_t depth_ = 0;
  std::size_t found_ = 0;
  std::string out_;
  std::string rows_;
  std::vector<Step> path_;
  std::vector<std::string_view> keys_;
  std::vector<std::string_view> object_keys_;  // of the objects open at the cursor
};

}  // namespace

std::optional<std::string> rows_form(std::string_view text, std::size_t min_rows,
                                     std::size_t search_bytes) {
  return RowsWriter(text, min_rows, search_bytes).run();
}

}  // namespace veltrane::json
