#include "platform/json/numbers.hpp"

#include <charconv>
#include <cstring>
#include <system_error>
#include <vector>

#include "platform/json/form_reader.hpp"

namespace veltrane::json {
namespace {

using form::Step;

bool digit(char c) {
  return c >= '0' && c <= '9';
}

// Just past the JSON number at `at`; `at` itself when none starts there.
std::size_t number_end(std::string_view in, std::size_t at) {
  const std::size_t start = at;
  auto digits = [&] {
    const std::size_t from = at;
    while (at < in.size() && digit(in[at]))
      ++at;
    return at > from;
  };
  auto next_is = [&](char c) { return at < in.size() && in[at] == c; };
  if (next_is('-')) ++at;
  if (next_is('0')) {
    ++at;
  } else if (!digits()) {
    return start;
  }
  if (next_is('.') && (++at, !digits())) return start;
  if (next_is('e') || next_is('E')) {
    ++at;
    if (next_is('+') || next_is('-')) ++at;
    if (!digits()) return start;
  }
  return at;
}

// An array of arrays of numbers: where it stands in the text and how many arrays it holds.
struct NumbersArray {
  std::size_t begin = 0;  // at its '['
  std::size_t end = 0;    // just past its ']'
  std::size_t count = 0;
};

// Takes the arrays whose numbers go in binary, and their numbers, as the text is passed over
// once.
class NumbersFinder {
 public:
  // The form is written behind the numbers in the same string: room for as many numbers as
  // numbers of 16 bytes of text would come to, so that a boundary's need not move as they come.
  NumbersFinder(std::size_t min_tuples, std::size_t text_bytes) : min_tuples_(min_tuples) {
    body_.reserve(sizeof(double) + text_bytes / 2);
    body_.resize(sizeof(double));  // their count, written once it is known
  }

  bool take(form::Cursor& at, const std::vector<Step>& path) {
    at_ = at;
    ++at_.pos;
    const std::size_t body_before = body_.size();
    std::size_t count = 0;
    std::size_t width = 0;
    while (at_.peek() == '[') {
      const std::size_t read = tuple();
      if (read == 0 || (count > 0 && read != width)) break;
      width = read;
      ++count;
      if (at_.take(']')) {
        if (count < min_tuples_) break;
        note(at.pos, count, width, path);
        at = at_;
        return true;
      }
      if (!at_.take(',')) break;
    }
    body_.resize(body_before);
    return false;
  }

  const std::vector<NumbersArray>& arrays() const { return arrays_; }
  const std::string& entries() const { return entries_; }
  // The count and the numbers, for the text to follow.
  std::string body() && {
    const auto count = static_cast<double>(body_.size() / sizeof(double) - 1);
    std::memcpy(body_.data(), &count, sizeof count);
    return std::move(body_);
  }

 private:
  // The count of numbers of the array at the cursor, each added to the numbers; 0 when it is not
  // an array of numbers alone that a double holds each of.
  std::size_t tuple() {
    ++at_.pos;
    std::size_t read = 0;
    do {
      const std::size_t end = number_end(at_.in, at_.pos);
      if (end == at_.pos) return 0;
      double number = 0;
      const auto [stop, error] =
          std::from_chars(at_.in.data() + at_.pos, at_.in.data() + end, number);
      if (error != std::errc() || stop != at_.in.data() + end) return 0;
      body_.append(reinterpret_cast<const char*>(&number), sizeof number);
      at_.pos = end;
      ++read;
    } while (at_.take(','));
    return at_.take(']') ? read : 0;
  }

  void note(std::size_t begin, std::size_t count, std::size_t width,
            const std::vector<Step>& path) {
    arrays_.push_back({begin, at_.pos, count});
    if (arrays_.size() > 1) entries_ += ',';
    entries_ += "{\"at\":";
    form::append_path(entries_, path);
    entries_ += ",\"width\":" + std::to_string(width) + "}";
  }

  std::size_t min_tuples_;
  form::Cursor at_;
  std::vector<NumbersArray> arrays_;
  std::string body_;
  std::string entries_;
};

}  // namespace

std::optional<std::string> numbers_form(std::string_view text, std::size_t min_tuples,
                                        std::size_t search_bytes) {
  NumbersFinder finder(min_tuples, text.size());
  if (!form::FormReader(text, finder, search_bytes).run()) return std::nullopt;
  constexpr std::string_view head = "{\"value\":";
  const std::string tail = ",\"numbers\":[" + finder.entries() + "]}";
  std::string out = std::move(finder).body();
  out += head;
  std::size_t copied = 0;
  for (const NumbersArray& array : finder.arrays()) {
    out.append(text.substr(copied, array.begin - copied));
    out += std::to_string(array.count);
    copied = array.end;
  }
  out.append(text.substr(copied));
  out += tail;
  return out;
}

}  // namespace veltrane::json
