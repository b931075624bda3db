#include "platform/json/rows.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace veltrane::json {
namespace {

// Deeper than the reader takes: such a text was not made by this program's writer.
constexpr std::size_t kMaxDepth = 200;

constexpr std::string_view kHead = "{\"value\":";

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

// Just past the closing quote of the string that opens at `at`; npos when it has none.
std::size_t string_end(std::string_view in, std::size_t at) {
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
std::size_t flat_value_end(std::string_view in, std::size_t at) {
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

// An array to write as rows: where it stands in the text, how many objects it holds and the
// bytes of each of their keys, quotes included.
struct RowsArray {
  std::size_t begin = 0;  // at its '['
  std::size_t end = 0;    // just past its ']'
  std::size_t count = 0;
  std::vector<std::size_t> key_bytes;

  // What writing each object as its values takes out: its keys and their colons.
  std::size_t saved_bytes() const {
    std::size_t keys = 0;
    for (const std::size_t bytes : key_bytes)
      keys += bytes + 1;
    return count * keys;
  }
};

// What a reading of the text found: its rows arrays in the order they stand, and the envelope's
// list of them.
struct Plan {
  std::vector<RowsArray> arrays;
  std::string rows;

  // The rows form's size, for a text of `text_bytes`.
  std::size_t form_bytes(std::size_t text_bytes) const {
    std::size_t saved = 0;
    for (const RowsArray& array : arrays)
      saved += array.saved_bytes();
    return kHead.size() + text_bytes - saved + tail().size();
  }
  std::string tail() const { return ",\"rows\":[" + rows + "]}"; }
};

// Passes over the text once and writes nothing: which arrays become rows, and where they stand.
class RowsReader {
 public:
  RowsReader(std::string_view text, std::size_t min_rows, std::size_t search_bytes)
      : in_(text), min_rows_(min_rows), search_bytes_(search_bytes) {}

  std::optional<Plan> run() {
    if (!value() || pos_ != in_.size() || plan_.arrays.empty()) return std::nullopt;
    return std::move(plan_);
  }

 private:
  char peek() const { return pos_ < in_.size() ? in_[pos_] : '\0'; }

  bool take(char c) {
    if (peek() != c) return false;
    ++pos_;
    return true;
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
    pos_ = flat_value_end(in_, pos_);
    return in_.substr(start, pos_ - start);
  }

  // Passes over the string at the cursor, to just past its closing quote.
  bool string() {
    const std::size_t end = string_end(in_, pos_);
    if (end == std::string_view::npos) return false;
    pos_ = end;
    return true;
  }

  bool object() {
    if (++depth_ > kMaxDepth) return false;
    ++pos_;
    if (take('}')) return close();
    const std::size_t rows_before = plan_.arrays.size();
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
    if (plan_.arrays.size() > rows_before && !unique_plain_keys(keys_before)) return false;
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
    if (plan_.arrays.empty() && pos_ > search_bytes_) return false;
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

  // Whether the array at the cursor is one to write as rows; the cursor is past it when it is,
  // and stays where it was when it is not.
  bool rows() {
    const std::size_t start = pos_;
    keys_.clear();
    ++pos_;
    std::size_t count = 0;
    while (peek() == '{' && row(count == 0)) {
      ++count;
      if (take(']')) {
        if (count < min_rows_) break;
        note_rows(start, count);
        return true;
      }
      if (!take(',')) break;
    }
    pos_ = start;
    return false;
  }

  // One object of a candidate array; the first gives the keys.
  bool row(bool first) {
    ++pos_;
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
        if (!take(':') || flat_value().empty()) return false;
        ++field;
      } while (take(','));
      if (!take('}')) return false;
    }
    return field == keys_.size();
  }

  static bool plain_key(std::string_view key) {
    return key.find('\\') == std::string_view::npos && key != "\"__proto__\"";
  }

  void note_rows(std::size_t start, std::size_t count) {
    RowsArray found{start, pos_, count, {}};
    for (const std::string_view key : keys_)
      found.key_bytes.push_back(key.size());
    plan_.arrays.push_back(std::move(found));
    std::string& rows = plan_.rows;
    if (plan_.arrays.size() > 1) rows += ',';
    rows += "{\"at\":[";
    for (std::size_t i = 0; i < path_.size(); ++i) {
      if (i > 0) rows += ',';
      if (path_[i].key.empty()) {
        rows += std::to_string(path_[i].index);
      } else {
        rows += path_[i].key;
      }
    }
    rows += "],\"keys\":[";
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      if (i > 0) rows += ',';
      rows += keys_[i];
    }
    rows += "]}";
  }

  std::string_view in_;
  std::size_t min_rows_;
  std::size_t search_bytes_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  Plan plan_;
  std::vector<Step> path_;
  std::vector<std::string_view> keys_;
  std::vector<std::string_view> object_keys_;  // of the objects open at the cursor
};

// The rows form in a text of its own.
class NewText {
 public:
  explicit NewText(std::size_t bytes) {
    text_.reserve(bytes);
    text_ = kHead;
  }
  void put(std::string_view piece) { text_.append(piece); }
  void put(char c) { text_ += c; }
  std::string finish(std::string_view tail) {
    text_.append(tail);
    return std::move(text_);
  }

 private:
  std::string text_;
};

// The rows form over the text it is made from. The value part lands no later in the text than
// where it was read, as a rows array only loses its keys, so it is written first and the head
// goes in front of it at the end; the room for all of it is made before anything is written.
class OverText {
 public:
  OverText(std::string& text, std::size_t bytes) : text_(text) { text_.reserve(bytes); }
  void put(std::string_view piece) {
    char* to = text_.data() + at_;
    if (to != piece.data()) std::memmove(to, piece.data(), piece.size());
    at_ += piece.size();
  }
  void put(char c) { text_[at_++] = c; }
  void finish(std::string_view tail) {
    text_.resize(at_);
    text_.insert(0, kHead);
    text_.append(tail);
  }

 private:
  std::string& text_;
  std::size_t at_ = 0;
};

// One rows array, which the reading found to hold only objects with its keys and flat values:
// each object as the array of its values.
template <class Out>
void write_rows(std::string_view in, const RowsArray& array, Out& out) {
  std::size_t at = array.begin + 1;
  out.put('[');
  for (std::size_t n = 0; n < array.count; ++n) {
    if (n > 0) out.put(',');
    out.put('[');
    ++at;  // its '{'
    for (std::size_t field = 0; field < array.key_bytes.size(); ++field) {
      if (field > 0) out.put(',');
      at += array.key_bytes[field] + 1;
      const std::size_t end = flat_value_end(in, at);
      out.put(in.substr(at, end - at));
      at = end + 1;  // its ',' or '}'
    }
    if (array.key_bytes.empty()) ++at;  // the '}' of an empty object
    out.put(']');
    ++at;  // the ',' or ']' after it
  }
  out.put(']');
}

// The value part of the rows form: the text between the rows arrays as it stands, one piece each.
template <class Out>
void write_value(std::string_view in, const Plan& plan, Out& out) {
  std::size_t copied = 0;
  for (const RowsArray& array : plan.arrays) {
    out.put(in.substr(copied, array.begin - copied));
    write_rows(in, array, out);
    copied = array.end;
  }
  out.put(in.substr(copied));
}

}  // namespace

std::optional<std::string> rows_form(std::string_view text, std::size_t min_rows,
                                     std::size_t search_bytes) {
  auto plan = RowsReader(text, min_rows, search_bytes).run();
  if (!plan) return std::nullopt;
  NewText out(plan->form_bytes(text.size()));
  write_value(text, *plan, out);
  return out.finish(plan->tail());
}

bool rows_form_in_place(std::string& text, std::size_t min_rows, std::size_t search_bytes) {
  auto plan = RowsReader(text, min_rows, search_bytes).run();
  if (!plan) return false;
  // Made first: nothing may fail once the first byte of the text is written over.
  const std::string tail = plan->tail();
  OverText out(text, plan->form_bytes(text.size()));
  write_value(text, *plan, out);
  out.finish(tail);
  return true;
}

}  // namespace veltrane::json
