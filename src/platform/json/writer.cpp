/*
 * Turns values into JSON text, either through Writer, which appends compact text to a string, or
 * through put functions that write at a pointer into the caller's buffer. Both routes share the
 * same escape search and number layout, so they give the same bytes. Writer keeps one flag telling
 * whether a comma is due before the next item; keys, values and closing brackets update it, so
 * calls must come in document order. The pretty form walks a Value recursively and hands its
 * scalars to the compact writer.
 */
#include "platform/json/writer.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <utility>

#include "platform/text/number_text.hpp"

namespace veltrane::json {
namespace {

// Bytes from 0x80 up are not marked, so UTF-8 text is copied as it stands.
constexpr std::array<bool, 256> kNeedsEscape = [] {
  std::array<bool, 256> escape{};
  for (int c = 0; c < 0x20; ++c)
    escape[c] = true;
  escape['"'] = true;
  escape['\\'] = true;
  return escape;
}();

char* put_escape(char* at, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  *at++ = '\\';
  switch (c) {
    case '"':
    case '\\':
      *at++ = static_cast<char>(c);
      return at;
    case '\b':
      *at++ = 'b';
      return at;
    case '\f':
      *at++ = 'f';
      return at;
    case '\n':
      *at++ = 'n';
      return at;
    case '\r':
      *at++ = 'r';
      return at;
    case '\t':
      *at++ = 't';
      return at;
    default:
      *at++ = 'u';
      *at++ = '0';
      *at++ = '0';
      *at++ = kHex[c >> 4];
      *at++ = kHex[c & 15];
      return at;
  }
}

void append_escape(std::string& out, unsigned char c) {
  char buffer[8];
  out.append(buffer, put_escape(buffer, c));
}

// Whether any of eight bytes is a control character, a quote or a backslash.
bool word_needs_escape(std::uint64_t word) {
  // Subtracting 1 from a zero byte borrows and sets its top bit, and & ~v drops bytes whose top
  // bit was set before. XOR with a repeated quote or backslash turns a match into such a zero
  // byte; subtracting 0x20 finds bytes below a space in the same way. A borrow can wrongly mark
  // the byte above a real match, but the answer for the whole word stays right.
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighs = 0x8080808080808080;
  auto has_zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  return (((word - kOnes * 0x20) & ~word & kHighs) | has_zero(word ^ (kOnes * '"')) |
          has_zero(word ^ (kOnes * '\\'))) != 0;
}

// Calls `escape(i)` for each byte of `value` that needs an escape, in order; eight bytes at a time
// while none does, which is nearly always.
template <class F>
void each_escape(std::string_view value, F&& escape) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(value.data());
  const std::size_t size = value.size();
  for (std::size_t i = 0; i < size;) {
    if (i + 8 <= size) {
      std::uint64_t word;
      std::memcpy(&word, bytes + i, sizeof word);
      if (!word_needs_escape(word)) {
        i += 8;
        continue;
      }
    }
    // Reached for the last seven bytes or fewer, and when the word ahead holds a match somewhere;
    // the walk then goes one byte on and tries a whole word again.
    if (kNeedsEscape[bytes[i]]) escape(i);
    ++i;
  }
}

void append_integer(std::string& out, auto value) {
  // The longest 64-bit integers take 20 characters, sign included, so to_chars cannot run out of
  // room.
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

// `depth` is the level of the line on which the value starts: children go one level deeper, and
// the closing bracket returns to `depth`. The caller has already written the indent before the
// value.
void write_pretty(std::string& out, const Value& value, int depth) {
  auto newline = [&](int level) {
    out += '\n';
    out.append(static_cast<std::size_t>(level) * 2, ' ');
  };
  switch (value.kind()) {
    case Value::Kind::array: {
      const auto& elements = value.as_array();
      if (elements.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      for (std::size_t i = 0; i < elements.size(); ++i) {
        if (i > 0) out += ',';
        newline(depth + 1);
        write_pretty(out, elements[i], depth + 1);
      }
      newline(depth);
      out += ']';
      return;
    }
    case Value::Kind::object: {
      const auto& members = value.as_object();
      if (members.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (i > 0) out += ',';
        newline(depth + 1);
        append_json_string(out, members[i].first);
        out += ": ";
        write_pretty(out, members[i].second, depth + 1);
      }
      newline(depth);
      out += '}';
      return;
    }
    default:
      out += compact_text(value);
  }
}

}  // namespace

void append_json_string(std::string& out, std::string_view value) {
  out += '"';
  // `run` is where the bytes not yet copied begin. For a"b the callback copies a, writes \" and
  // moves `run` to 2; the append after the search adds b.
  std::size_t run = 0;
  each_escape(value, [&](std::size_t i) {
    out.append(value.data() + run, i - run);
    append_escape(out, static_cast<unsigned char>(value[i]));
    run = i + 1;
  });
  out.append(value.data() + run, value.size() - run);
  out += '"';
}

namespace {

// A value of nine decimals or fewer below a million, the common case, laid out as the general
// form below lays out its digits: the whole part, the point, and the decimals without their
// trailing zeros, or ".0".
char* put_billionths(char* at, double value, std::uint64_t billionths) {
  constexpr std::uint64_t kBillion = 1000000000;
  // The sign comes from the value because the billionths are unsigned; signbit, unlike a test for
  // below zero, is also true of -0.0.
  if (std::signbit(value)) *at++ = '-';
  at = std::to_chars(at, at + 8, billionths / kBillion).ptr;
  *at++ = '.';
  const auto decimals = static_cast<std::uint32_t>(billionths % kBillion);
  if (decimals == 0) {
    *at++ = '0';
    return at;
  }
  // Trailing zeros dropped four, two and one at a time: at most eight of the nine digits.
  auto rest = decimals;
  // For 1.5 the decimals are 500000000: two divisions by 10000 leave 5 and a count of 1, giving
  // "1.5".
  int count = 9;
  for (const auto& [power, digits] : {std::pair{10000u, 4}, {10000u, 4}, {100u, 2}, {10u, 1}}) {
    if (rest % power == 0) {
      rest /= power;
      count -= digits;
    }
  }
  // Filled from the right over `count` places, so leading zeros come out by themselves: 0.05 ends
  // with rest 5 and count 2, written as "05".
  for (int i = count - 1; i >= 0; --i, rest /= 10)
    at[i] = static_cast<char>('0' + rest % 10);
  return at + count;
}

}  // namespace

// The longest text is a sign, 17 digits, "0.0000" or an exponent, and ".0": well below 32.
char* put_json_number(char* at, double value) {
  // JSON has no text for infinity or NaN.
  if (!std::isfinite(value)) return put_json_text(at, "null");
  if (const auto billionths = text::billionths(value))
    return put_billionths(at, value, *billionths);
  // Plain between 1e-5 and 1e16, otherwise with an exponent; whole values keep ".0".
  const text::ShortestDigits d = text::shortest_digits(value);
  const std::string_view digits = d.view();
  const auto count = static_cast<std::size_t>(d.count);
  if (d.negative) *at++ = '-';
  // `point` is the place of the decimal point counted from the start of the digits. Digits "1"
  // with point 17 give 1e16 and with point -5 give 1e-6, while point -4 is still plain: 0.00001.
  if (d.point > 16 || d.point <= -5) {
    *at++ = digits[0];
    if (count > 1) {
      *at++ = '.';
      at = put_json_text(at, digits.substr(1));
    }
    *at++ = 'e';
    return std::to_chars(at, at + 8, d.point - 1).ptr;
  }
  if (d.point <= 0) {
    at = put_json_text(at, "0.");
    at = std::fill_n(at, -d.point, '0');
    return put_json_text(at, digits);
  }
  // The digits end before the point, so zeros fill the gap: "12" with point 5 becomes 12000.0.
  if (static_cast<std::size_t>(d.point) >= count) {
    at = put_json_text(at, digits);
    at = std::fill_n(at, static_cast<std::size_t>(d.point) - count, '0');
    return put_json_text(at, ".0");
  }
  // The point falls inside the digits: "125" with point 2 becomes 12.5.
  at = put_json_text(at, digits.substr(0, static_cast<std::size_t>(d.point)));
  *at++ = '.';
  return put_json_text(at, digits.substr(static_cast<std::size_t>(d.point)));
}

char* put_json_string(char* at, std::string_view value) {
  *at++ = '"';
  std::size_t run = 0;
  each_escape(value, [&](std::size_t i) {
    at = put_json_text(at, value.substr(run, i - run));
    at = put_escape(at, static_cast<unsigned char>(value[i]));
    run = i + 1;
  });
  at = put_json_text(at, value.substr(run));
  *at++ = '"';
  return at;
}

void append_json_number(std::string& out, double value) {
  char buffer[kNumberTextBytes];
  out.append(buffer, put_json_number(buffer, value));
}

// A comma goes before an item, once it is known that another one follows. A single flag serves
// every nesting level, since opening a container clears it and closing one sets it: the closed
// container is itself an item of its parent.
void Writer::separate() {
  if (need_comma_) out_ += ',';
  need_comma_ = true;
}

void Writer::begin_object() {
  separate();
  out_ += '{';
  need_comma_ = false;
}

void Writer::end_object() {
  out_ += '}';
  need_comma_ = true;
}

void Writer::begin_array() {
  separate();
  out_ += '[';
  need_comma_ = false;
}

void Writer::end_array() {
  out_ += ']';
  need_comma_ = true;
}

void Writer::key(std::string_view name) {
  separate();
  append_json_string(out_, name);
  out_ += ':';
  // The value after a key follows the colon directly, without a comma.
  need_comma_ = false;
}

void Writer::plain_key(std::string_view name) {
  // Described keys are short: composed here and appended in one piece.
  char buffer[64];
  // The four extra bytes are the comma, two quotes and colon, so names of up to 60 bytes use the
  // buffer.
  if (name.size() + 4 > sizeof buffer) {
    if (need_comma_) out_ += ',';
    out_ += '"';
    out_ += name;
    out_ += "\":";
  } else {
    char* at = buffer;
    if (need_comma_) *at++ = ',';
    *at++ = '"';
    at = put_json_text(at, name);
    out_.append(buffer, put_json_text(at, "\":"));
  }
  need_comma_ = false;
}

void Writer::null() {
  separate();
  out_ += "null";
}

void Writer::boolean(bool value) {
  separate();
  out_.append(value ? std::string_view("true") : std::string_view("false"));
}

void Writer::number(std::uint64_t value) {
  separate();
  append_integer(out_, value);
}

void Writer::number(std::int64_t value) {
  separate();
  append_integer(out_, value);
}

void Writer::number(double value) {
  // One byte more than the longest number, for the comma.
  char buffer[kNumberTextBytes + 1];
  char* at = buffer;
  if (need_comma_) *at++ = ',';
  need_comma_ = true;
  out_.append(buffer, put_json_number(at, value));
}

void Writer::string(std::string_view value) {
  separate();
  append_json_string(out_, value);
}

// The text is not checked, so it must be one complete JSON value for the document to stay well
// formed.
void Writer::json_text(std::string_view text) {
  separate();
  out_ += text;
}

void Writer::value(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::null:
      null();
      return;
    case Value::Kind::boolean:
      boolean(value.as_bool());
      return;
    case Value::Kind::unsigned_integer:
      number(value.as_unsigned());
      return;
    case Value::Kind::negative_integer:
      number(value.as_negative());
      return;
    case Value::Kind::floating:
      number(value.as_double());
      return;
    case Value::Kind::string:
      string(value.as_string());
      return;
    case Value::Kind::array:
      begin_array();
      // The parameter hides the method of the same name, hence `this->`.
      for (const Value& element : value.as_array())
        this->value(element);
      end_array();
      return;
    case Value::Kind::object:
      begin_object();
      for (const auto& [name, member] : value.as_object()) {
        key(name);
        this->value(member);
      }
      end_object();
      return;
  }
}

std::string compact_text(const Value& value) {
  Writer writer;
  writer.value(value);
  return writer.take();
}

std::string pretty_text(const Value& value) {
  std::string out;
  write_pretty(out, value, 0);
  return out;
}

}  // namespace veltrane::json
