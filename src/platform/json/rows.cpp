#include "platform/json/rows.hpp"

#include <cstring>
#include <vector>

#include "platform/json/form_reader.hpp"

namespace veltrane::json {
namespace {

using form::flat_value_end;
using form::Step;

constexpr std::string_view kHead = "{\"value\":";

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

// Takes the arrays that become rows, as the text is passed over once.
class RowsFinder {
 public:
  explicit RowsFinder(std::size_t min_rows) : min_rows_(min_rows) {}

  // Whether the array at `at` is one to write as rows; `at` is past it when it is.
  bool take(form::Cursor& at, const std::vector<Step>& path) {
    at_ = at;
    keys_.clear();
    ++at_.pos;
    std::size_t count = 0;
    while (at_.peek() == '{' && row(count == 0)) {
      ++count;
      if (at_.take(']')) {
        if (count < min_rows_) break;
        note_rows(at.pos, count, path);
        at = at_;
        return true;
      }
      if (!at_.take(',')) break;
    }
    return false;
  }

  Plan plan() && { return std::move(plan_); }

 private:
  // A string, number or literal at the cursor, passed over; empty when there is none.
  std::string_view flat_value() {
    const std::size_t start = at_.pos;
    at_.pos = flat_value_end(at_.in, at_.pos);
    return at_.in.substr(start, at_.pos - start);
  }

  // One object of a candidate array; the first gives the keys.
  bool row(bool first) {
    ++at_.pos;
    std::size_t field = 0;
    if (!at_.take('}')) {
      do {
        if (first) {
          const std::size_t key_start = at_.pos;
          if (at_.peek() != '"') return false;
          const std::size_t key_end = form::string_end(at_.in, at_.pos);
          if (key_end == std::string_view::npos) return false;
          at_.pos = key_end;
          const std::string_view key = at_.in.substr(key_start, at_.pos - key_start);
          if (!plain_key(key)) return false;
          keys_.push_back(key);
        } else if (field >= keys_.size() || !at_.in.substr(at_.pos).starts_with(keys_[field])) {
          return false;
        } else {
          // The same text as a key without escapes, so it ends where that one does.
          at_.pos += keys_[field].size();
        }
        if (!at_.take(':') || flat_value().empty()) return false;
        ++field;
      } while (at_.take(','));
      if (!at_.take('}')) return false;
    }
    return field == keys_.size();
  }

  static bool plain_key(std::string_view key) {
    return key.find('\\') == std::string_view::npos && key != "\"__proto__\"";
  }

  void note_rows(std::size_t start, std::size_t count, const std::vector<Step>& path) {
    RowsArray found{start, at_.pos, count, {}};
    for (const std::string_view key : keys_)
      found.key_bytes.push_back(key.size());
    plan_.arrays.push_back(std::move(found));
    std::string& rows = plan_.rows;
    if (plan_.arrays.size() > 1) rows += ',';
    rows += "{\"at\":";
    form::append_path(rows, path);
    rows += ",\"keys\":[";
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      if (i > 0) rows += ',';
      rows += keys_[i];
    }
    rows += "]}";
  }

  std::size_t min_rows_;
  form::Cursor at_;
  Plan plan_;
  std::vector<std::string_view> keys_;
};

// Which arrays of the text become rows, and where they stand.
std::optional<Plan> read_plan(std::string_view text, std::size_t min_rows,
                              std::size_t search_bytes) {
  RowsFinder finder(min_rows);
  if (!form::FormReader(text, finder, search_bytes).run()) return std::nullopt;
  return std::move(finder).plan();
}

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
  auto plan = read_plan(text, min_rows, search_bytes);
  if (!plan) return std::nullopt;
  NewText out(plan->form_bytes(text.size()));
  write_value(text, *plan, out);
  return out.finish(plan->tail());
}

bool rows_form_in_place(std::string& text, std::size_t min_rows, std::size_t search_bytes) {
  auto plan = read_plan(text, min_rows, search_bytes);
  if (!plan) return false;
  // Made first: nothing may fail once the first byte of the text is written over.
  const std::string tail = plan->tail();
  OverText out(text, plan->form_bytes(text.size()));
  write_value(text, *plan, out);
  out.finish(tail);
  return true;
}

}  // namespace veltrane::json
