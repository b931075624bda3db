/*
 * Parses JSON text with one cursor, index_, that moves forward over a view of the input. A caller
 * looks at the next byte with peek(), which skips white space, and then calls the routine for that
 * kind of value. value() builds a tree by recursing through array_value() and object_value(),
 * while skip_value() walks the same grammar with its own stack and keeps nothing. Strings with
 * escapes are decoded into scratch_, which later reads overwrite, so a returned view has to be
 * used or copied first. Errors are returned, not thrown, and take their line and column from
 * index_.
 */
#include "platform/json/reader.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/text/unicode.hpp"

namespace veltrane::json {
namespace {

constexpr bool is_space(int c) {
  return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}
// Takes an int so that the -1 which peek_byte() gives at the end of the text is no digit; this is
// what ends the digit loops in number().
constexpr bool is_digit(int c) {
  return c >= '0' && c <= '9';
}

// Bytes that end the plain run of a string: the quote, the backslash and control characters.
constexpr std::array<bool, 256> kStringStop = [] {
  std::array<bool, 256> stop{};
  for (int c = 0; c < 0x20; ++c)
    stop[c] = true;
  stop['"'] = true;
  stop['\\'] = true;
  return stop;
}();

// The first byte at or after `i` that ends a plain run, or `size`; eight bytes a step. In each
// word's test only the lowest flagged byte is sure, and it is the one taken.
std::size_t plain_run_end(const unsigned char* bytes, std::size_t i, std::size_t size) {
  // On a little-endian machine the first byte in memory is the lowest of the word, so counting
  // zero bits from the bottom finds the earliest stop. Other machines use just the byte loop
  // below.
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHighs = 0x8080808080808080u;
    for (; i + 8 <= size; i += 8) {
      std::uint64_t word;
      // The copy works at any alignment, and the loop condition keeps all eight bytes inside the
      // text.
      std::memcpy(&word, bytes + i, 8);
      // XOR turns a byte equal to the quote into zero, so that looking for the quote becomes
      // looking for a zero byte; the backslash is handled the same way.
      const std::uint64_t quote = word ^ (kOnes * '"');
      const std::uint64_t backslash = word ^ (kOnes * '\\');
      // The subtraction sets the top bit of a byte below the bound, and the mask drops bytes that
      // had it set already. A line feed gives 0x0A - 0x20 = 0xEA, masked with 0xF5 to 0xE0, so it
      // is flagged. The byte 0xC3 gives 0xA3, masked with 0x3C to 0x20, so it is not. Borrows
      // travel upwards, so a false flag can only stand above a true one.
      const std::uint64_t stops = ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash) |
                                  ((word - kOnes * 0x20) & ~word);
      if (const std::uint64_t found = stops & kHighs) {
        // The flags sit in bits 7, 15, 23 and so on, so dividing by 8 gives the byte: bit 23
        // belongs to byte 2.
        return i + static_cast<std::size_t>(std::countr_zero(found)) / 8;
      }
    }
  }
  // Finishes the last bytes, which do not fill a word. An `i` already past `size`, which
  // pass_by_brackets() can pass after a final backslash, comes back unchanged.
  while (i < size && !kStringStop[bytes[i]])
    ++i;
  return i;
}

// Appends a code point in one to four bytes. Surrogates are not refused here; unicode_escape() has
// to keep them out. U+00E9 takes the second branch and becomes 0xC0 | 0x03 = 0xC3, then 0x80 |
// 0x29 = 0xA9.
void push_utf8(std::uint32_t code, std::string& out) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Gives -1 for a byte that is no hex digit, which lets hex_escape() tell it from the digit 0.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether a number text that does not fit a double is too large (rather than too small).
bool overflows_double(std::string_view text) {
  std::size_t i = !text.empty() && text[0] == '-' ? 1 : 0;
  // These counts place the first nonzero digit relative to the decimal point. The caller already
  // knows that the value does not fit, so the sign of the magnitude is enough: 1e400 gives 1 + 400
  // = 401, too large, and 0.001e-400 gives -400 - 2 = -402, too small.
  long integer_digits = 0, leading_fraction_zeros = 0;
  bool nonzero = false;
  for (; i < text.size() && is_digit(text[i]); ++i) {
    if (text[i] != '0' || nonzero) {
      nonzero = true;
      ++integer_digits;
    }
  }
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && is_digit(text[i]); ++i) {
      // Digits after the first nonzero one do not change the magnitude.
      if (nonzero) continue;
      if (text[i] == '0') {
        ++leading_fraction_zeros;
      } else {
        nonzero = true;
      }
    }
  }
  long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative = i < text.size() && text[i] == '-';
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
    for (; i < text.size() && is_digit(text[i]); ++i) {
      exponent = std::min(exponent * 10 + (text[i] - '0'), 1'000'000'000L);
    }
    if (negative) exponent = -exponent;
  }
  long magnitude =
      integer_digits > 0 ? integer_digits + exponent : exponent - leading_fraction_zeros;
  return nonzero && magnitude > 0;
}

}  // namespace

// Integers above 2^53 may be rounded: 9007199254740993 has no exact double and becomes a
// neighbour.
double Number::to_double() const {
  switch (kind) {
    case Kind::unsigned_integer:
      return static_cast<double>(unsigned_value);
    case Kind::negative_integer:
      return static_cast<double>(negative_value);
    case Kind::floating:
      return float_value;
  }
  return float_value;
}

// Passes on the value in the kind it was read as, for invalid_type_here() to put into a type
// error.
Found Number::found() const {
  switch (kind) {
    case Kind::unsigned_integer:
      return Found::unsigned_integer(unsigned_value);
    case Kind::negative_integer:
      return Found::signed_integer(negative_value);
    case Kind::floating:
      return Found::floating(float_value);
  }
  return Found::floating(float_value);
}

// Moves the cursor over the white space but not over the byte it returns, so calling it twice in a
// row gives the same answer.
int Reader::peek() {
  while (index_ < text_.size() && is_space(static_cast<unsigned char>(text_[index_])))
    ++index_;
  return peek_byte();
}

// Counts lines from the start of the text on each call, so the cost grows with `index`; nothing is
// tracked while reading. The column is the number of bytes, not characters, between the last line
// feed and `index`.
Position Reader::position_of(std::size_t index) const {
  Position p;
  std::size_t line_start = 0;
  const char* data = text_.data();
  for (std::size_t i = 0; i < index; ++i) {
    if (data[i] == '\n') {
      ++p.line;
      line_start = i + 1;
    }
  }
  p.column = index - line_start;
  return p;
}

Position Reader::position() const {
  return position_of(index_);
}
// Counts the next byte as if it were read, so the column is that byte's own, counted from 1. In
// `{"a" 1}` a missing colon is noticed with index_ at 5, and the error gives column 6, where the 1
// stands. At the end of the text the position stays at the end.
Position Reader::peek_position() const {
  return position_of(std::min(index_ + 1, text_.size()));
}
Error Reader::error(std::string message) const {
  return {std::move(message), position()};
}
Error Reader::peek_error(std::string message) const {
  return {std::move(message), peek_position()};
}
// A position already set is kept, so the innermost place wins when an error passes through several
// levels.
Error Reader::fix(Error e) const {
  if (!e.position) e.position = position();
  return e;
}

// A refusal puts the unit back, so leave() must be called only after a success. array_value() and
// object_value() rely on this when they return at once on failure.
Status Reader::enter() {
  if (--budget_ == 0) {
    ++budget_;
    return unexpected(peek_error("recursion limit exceeded"));
  }
  return {};
}

// Returns a view of the input when the string has no escape and a view of scratch_ otherwise.
// `wide` records whether a raw byte of 0x80 or more was met, so that pure ASCII text needs no
// UTF-8 check.
Result<std::string_view> Reader::string_after_quote() {
  const std::size_t start = index_;
  const std::size_t size = text_.size();
  const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data());
  bool wide = false;
  // The common case: no escape, so the text is a view of the input.
  while (index_ < size && !kStringStop[bytes[index_]]) {
    wide |= bytes[index_] >= 0x80;
    ++index_;
  }
  if (index_ < size && bytes[index_] == '"') {
    std::string_view text = text_.substr(start, index_ - start);
    ++index_;
    if (wide && !text::is_valid_utf8(text)) return unexpected(error("invalid unicode code point"));
    return text;
  }
  // An escape, a bad byte or the end of the text was met. What was read so far moves to scratch_,
  // which drops the text of an earlier string. For `a\nb` scratch_ receives "a", then the line
  // feed from escape(), then "b" as the next run.
  scratch_.assign(text_.data() + start, index_ - start);
  while (true) {
    std::size_t run = index_;
    while (index_ < size && !kStringStop[bytes[index_]]) {
      wide |= bytes[index_] >= 0x80;
      ++index_;
    }
    scratch_.append(text_.data() + run, index_ - run);
    if (index_ == size) return unexpected(error("EOF while parsing a string"));
    unsigned char c = bytes[index_];
    if (c == '"') {
      ++index_;
      // The check covers the whole decoded text, so raw bytes on both sides of an escape are
      // judged together. Code points from escapes are valid by construction and do not set `wide`.
      if (wide && !text::is_valid_utf8(scratch_))
        return unexpected(error("invalid unicode code point"));
      return std::string_view(scratch_);
    }
    if (c == '\\') {
      ++index_;
      VELTRANE_TRY(escape());
      continue;
    }
    // The bad byte is stepped over first, so that error() gives the position just after it.
    ++index_;
    return unexpected(error("control character (\\u0000-\\u001F) found while parsing a string"));
  }
}

Status Reader::escape() {
  if (index_ == text_.size()) return unexpected(error("EOF while parsing a string"));
  char c = text_[index_++];
  switch (c) {
    case '"':
      scratch_ += '"';
      break;
    case '\\':
      scratch_ += '\\';
      break;
    case '/':
      scratch_ += '/';
      break;
    case 'b':
      scratch_ += '\b';
      break;
    case 'f':
      scratch_ += '\f';
      break;
    case 'n':
      scratch_ += '\n';
      break;
    case 'r':
      scratch_ += '\r';
      break;
    case 't':
      scratch_ += '\t';
      break;
    case 'u':
      return unicode_escape();
    default:
      return unexpected(error("invalid escape"));
  }
  return {};
}

Result<std::uint16_t> Reader::hex_escape() {
  // With fewer than four bytes left the cursor goes to the end, so the error points there. The
  // subtraction cannot wrap, since index_ is not past the end here.
  if (text_.size() - index_ < 4) {
    index_ = text_.size();
    return unexpected(error("EOF while parsing a string"));
  }
  int value = 0;
  bool valid = true;
  for (int k = 0; k < 4; ++k) {
    int digit = hex_digit(text_[index_ + k]);
    // A bad digit is only noted, and the four bytes are passed together, so the error position
    // lies after the whole group. The digits 00e9 build up as 0, 0, 14 and 14 * 16 + 9 = 233.
    valid &= digit >= 0;
    value = value * 16 + (digit < 0 ? 0 : digit);
  }
  index_ += 4;
  if (!valid) return unexpected(error("invalid escape"));
  return static_cast<std::uint16_t>(value);
}

// Escapes count in UTF-16 units, so a code point above 0xFFFF arrives as two of them. The result
// goes to scratch_ only once the unit or the pair is complete and valid.
Status Reader::unicode_escape() {
  VELTRANE_ASSIGN(std::uint16_t first, hex_escape());
  if (first >= 0xDC00 && first <= 0xDFFF) {
    return unexpected(error("lone leading surrogate in hex escape"));
  }
  if (first < 0xD800 || first > 0xDBFF) {
    push_utf8(first, scratch_);
    return {};
  }
  // A leading surrogate must be followed by the escape of a trailing one.
  for (char expected : {'\\', 'u'}) {
    if (index_ == text_.size()) return unexpected(error("EOF while parsing a string"));
    bool matches = text_[index_] == expected;
    ++index_;
    if (!matches) return unexpected(error("unexpected end of hex escape"));
  }
  VELTRANE_ASSIGN(std::uint16_t second, hex_escape());
  if (second < 0xDC00 || second > 0xDFFF) {
    return unexpected(error("lone leading surrogate in hex escape"));
  }
  // Each surrogate carries ten bits. For D83D and DE00 they are 0x3D and 0x200, which make 0x3D <<
  // 10 | 0x200 = 0xF600, and adding 0x10000 gives U+1F600.
  push_utf8(((static_cast<std::uint32_t>(first) - 0xD800) << 10 |
             (static_cast<std::uint32_t>(second) - 0xDC00)) +
                0x10000,
            scratch_);
  return {};
}

// Checks the grammar byte by byte while it gathers the integer digits, then picks the kind. A
// fraction, an exponent or an integer too big for its type leads to a double, which is converted
// from the original text and not from `significand`.
Result<Number> Reader::number() {
  const std::size_t start = index_;
  bool negative = false;
  if (peek_byte() == '-') {
    negative = true;
    ++index_;
  }
  int c = peek_byte();
  if (c < 0) return unexpected(error("EOF while parsing a value"));
  ++index_;
  std::uint64_t significand = 0;
  bool overflow = false;
  if (c == '0') {
    // A zero may not be followed by another digit, so 01 is refused while 0, 0.5 and 0e1 go on.
    if (is_digit(peek_byte())) return unexpected(peek_error("invalid number"));
  } else if (c >= '1' && c <= '9') {
    significand = static_cast<std::uint64_t>(c - '0');
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    while (is_digit(peek_byte())) {
      auto digit = static_cast<std::uint64_t>(peek_byte() - '0');
      // Tests before multiplying, so the product cannot wrap. With 1844674407370955161 gathered, a
      // further 5 still fits and gives the largest 64-bit value, but a 6 lowers the bound to
      // 1844674407370955160 and sets `overflow`. The remaining digits are still passed over.
      if (significand > (kMax - digit) / 10) overflow = true;
      if (!overflow) significand = significand * 10 + digit;
      ++index_;
    }
  } else {
    return unexpected(error("invalid number"));
  }
  bool floating = overflow;
  if (peek_byte() == '.') {
    floating = true;
    ++index_;
    // At least one digit must follow the point. The message tells a wrong byte from a text that
    // ends here.
    if (!is_digit(peek_byte())) {
      if (index_ < text_.size()) return unexpected(peek_error("invalid number"));
      return unexpected(peek_error("EOF while parsing a value"));
    }
    while (is_digit(peek_byte()))
      ++index_;
  }
  if (peek_byte() == 'e' || peek_byte() == 'E') {
    floating = true;
    ++index_;
    if (peek_byte() == '+' || peek_byte() == '-') ++index_;
    int d = peek_byte();
    if (d < 0) return unexpected(error("EOF while parsing a value"));
    ++index_;
    if (!is_digit(d)) return unexpected(error("invalid number"));
    while (is_digit(peek_byte()))
      ++index_;
  }
  Number n;
  if (!floating) {
    // -0 without a fraction or exponent is the integer 0.
    if (!negative || significand == 0) {
      n.kind = Number::Kind::unsigned_integer;
      n.unsigned_value = significand;
      return n;
    }
    // Values below the signed range are floats.
    if (significand <= (std::uint64_t{1} << 63)) {
      n.kind = Number::Kind::negative_integer;
      // Unsigned subtraction gives the two's complement pattern, which also works for 2^63, whose
      // positive value does not fit the signed type. For 5 it is 2^64 - 5, which converts to -5.
      n.negative_value = static_cast<std::int64_t>(0 - significand);
      return n;
    }
  }
  n.kind = Number::Kind::floating;
  std::string_view digits = text_.substr(start, index_ - start);
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n.float_value);
  (void)end;
  // Too large is an error, but too small becomes zero with the sign kept, so -1e-400 reads as
  // -0.0. The zero is set here because from_chars does not store a value when the result is out of
  // range.
  if (ec == std::errc::result_out_of_range) {
    if (overflows_double(digits)) return unexpected(error("number out of range"));
    n.float_value = negative ? -0.0 : 0.0;
  }
  return n;
}

// Each byte is passed before it is judged, so the error position includes the one that did not
// match. Nothing checks what follows the literal; the next read does that.
Status Reader::ident(std::string_view rest) {
  for (char expected : rest) {
    if (index_ == text_.size()) return unexpected(error("EOF while parsing a value"));
    bool matches = text_[index_] == expected;
    ++index_;
    if (!matches) return unexpected(error("expected ident"));
  }
  return {};
}

// Reading the scalar first means that a syntax error inside it is returned instead of the type
// error. Arrays and objects are named by their opening bracket, and the cursor stays on it.
Error Reader::invalid_type_here(std::string_view expected) {
  int c = peek();
  auto named = [&](Found found) { return fix(invalid_type(found, expected)); };
  switch (c) {
    case 'n':
      ++index_;
      if (auto s = ident("ull"); !s) return s.error();
      return named(Found::null());
    case 't':
      ++index_;
      if (auto s = ident("rue"); !s) return s.error();
      return named(Found::boolean(true));
    case 'f':
      ++index_;
      if (auto s = ident("alse"); !s) return s.error();
      return named(Found::boolean(false));
    case '"': {
      ++index_;
      auto s = string_after_quote();
      if (!s) return s.error();
      return named(Found::string(*s));
    }
    case '[':
      return named(Found::sequence());
    case '{':
      return named(Found::map());
    case -1:
      return peek_error("EOF while parsing a value");
    default:
      if (c == '-' || is_digit(c)) {
        auto n = number();
        if (!n) return n.error();
        return named(n->found());
      }
      return peek_error("expected value");
  }
}

// Leaves the closing bracket for end_array(), so asking again there gives false again. Before the
// first element no comma is looked for, so `[,` gives true and the element's own reader has to
// refuse the comma.
Result<bool> Reader::has_element(bool& first) {
  int c = peek();
  if (c == ']') return false;
  if (c < 0) return unexpected(peek_error("EOF while parsing a list"));
  if (first) {
    first = false;
  } else if (c == ',') {
    ++index_;
    c = peek();
    if (c == ']') return unexpected(peek_error("trailing comma"));
    if (c < 0) return unexpected(peek_error("EOF while parsing a value"));
  } else {
    return unexpected(peek_error("expected `,` or `]`"));
  }
  return true;
}

// Works like has_element(), but also reads the key up to its closing quote; the caller must then
// call colon().
Result<std::optional<std::string_view>> Reader::next_key(bool& first) {
  int c = peek();
  if (c == '}') return std::optional<std::string_view>();
  if (c < 0) return unexpected(peek_error("EOF while parsing an object"));
  if (first) {
    first = false;
  } else if (c == ',') {
    ++index_;
    c = peek();
  } else {
    return unexpected(peek_error("expected `,` or `}`"));
  }
  if (c == '"') {
    ++index_;
    VELTRANE_ASSIGN(std::string_view key, string_after_quote());
    return std::optional<std::string_view>(key);
  }
  // A brace can only be met here after a comma, since one that stands first has already ended the
  // object above.
  if (c == '}') return unexpected(peek_error("trailing comma"));
  if (c < 0) return unexpected(peek_error("EOF while parsing a value"));
  return unexpected(peek_error("key must be a string"));
}

Status Reader::colon() {
  int c = peek();
  if (c == ':') {
    ++index_;
    return {};
  }
  if (c < 0) return unexpected(peek_error("EOF while parsing an object"));
  return unexpected(peek_error("expected `:`"));
}

Status Reader::end_array() {
  int c = peek();
  if (c == ']') {
    ++index_;
    return {};
  }
  // Reached when the caller stops before the elements do, as when a record of two fields is read
  // from `[1,2,3]`. Looking past the comma tells a surplus element from a trailing comma.
  if (c == ',') {
    ++index_;
    if (peek() == ']') return unexpected(peek_error("trailing comma"));
    return unexpected(peek_error("trailing characters"));
  }
  if (c < 0) return unexpected(peek_error("EOF while parsing a list"));
  return unexpected(peek_error("trailing characters"));
}

// After next_key() has found the end, the cursor is on the brace and the first branch is taken.
// The others serve a caller that stopped early.
Status Reader::end_object() {
  int c = peek();
  if (c == '}') {
    ++index_;
    return {};
  }
  if (c == ',') return unexpected(peek_error("trailing comma"));
  if (c < 0) return unexpected(peek_error("EOF while parsing an object"));
  return unexpected(peek_error("trailing characters"));
}

// Escapes are checked as in string_after_quote(), but raw bytes of 0x80 or more pass without a
// UTF-8 check. An escape overwrites scratch_, so a key view taken before the skip must no longer
// be used.
Status Reader::skip_string() {
  const std::size_t size = text_.size();
  const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data());
  while (true) {
    while (index_ < size && !kStringStop[bytes[index_]])
      ++index_;
    if (index_ == size) return unexpected(error("EOF while parsing a string"));
    unsigned char c = bytes[index_++];
    if (c == '"') return {};
    if (c != '\\') {
      return unexpected(error("control character (\\u0000-\\u001F) found while parsing a string"));
    }
    // Escapes are checked the same way, into a scratch text that is dropped.
    scratch_.clear();
    VELTRANE_TRY(escape());
  }
}

// Uses the full conversion, so a skipped 1e400 is refused as out of range too.
Status Reader::skip_number() {
  auto n = number();
  if (!n) return unexpected(std::move(n).error());
  return {};
}

Status Reader::skip_value() {
  // Open containers, innermost last; the budget does not apply to skipped values.
  std::vector<char> open;
  // Each turn reads one scalar or opening bracket, and the inner loop then moves to where the next
  // value starts. In `{"a":[]}` the brace is pushed, the key and colon are read, the bracket is
  // pushed, and the two closers empty the stack and end the call.
  while (true) {
    int c = peek();
    bool opened = false;
    switch (c) {
      case 'n':
        ++index_;
        VELTRANE_TRY(ident("ull"));
        break;
      case 't':
        ++index_;
        VELTRANE_TRY(ident("rue"));
        break;
      case 'f':
        ++index_;
        VELTRANE_TRY(ident("alse"));
        break;
      case '"':
        ++index_;
        VELTRANE_TRY(skip_string());
        break;
      case '[':
      case '{':
        ++index_;
        open.push_back(static_cast<char>(c));
        opened = true;
        break;
      case -1:
        return unexpected(peek_error("EOF while parsing a value"));
      default:
        if (c == '-' || is_digit(c)) {
          VELTRANE_TRY(skip_number());
          break;
        }
        return unexpected(peek_error("expected value"));
    }
    // After a value (or an opening bracket): close what ends here, then find the next value.
    bool expect_value = false;
    while (!expect_value) {
      if (open.empty()) return {};
      char frame = open.back();
      int next = peek();
      char closer = frame == '[' ? ']' : '}';
      if (next == closer) {
        ++index_;
        open.pop_back();
        // The closed container now counts as a finished value of its parent, so a comma or the
        // parent's closer must come next.
        opened = false;
        continue;
      }
      if (next < 0) {
        return unexpected(
            peek_error(frame == '[' ? "EOF while parsing a list" : "EOF while parsing an object"));
      }
      // Straight after an opening bracket the first entry needs no comma; after a value it does.
      if (!opened) {
        if (next != ',') {
          return unexpected(
              peek_error(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`"));
        }
        ++index_;
      }
      if (frame == '{') {
        int quote = peek();
        if (quote < 0) return unexpected(peek_error("EOF while parsing an object"));
        if (quote != '"') return unexpected(peek_error("key must be a string"));
        ++index_;
        VELTRANE_TRY(skip_string());
        VELTRANE_TRY(colon());
      }
      expect_value = true;
    }
  }
}

bool Reader::pass_by_brackets() {
  const std::size_t size = text_.size();
  const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data());
  if (index_ >= size || (bytes[index_] != '[' && bytes[index_] != '{')) return false;
  // Both kinds of bracket share one depth, so their pairing is not checked. In `[1,"]"]` the
  // bracket inside the string is jumped over, and the last one brings the depth to 0 and index_ to
  // 7.
  std::size_t depth = 0;
  for (std::size_t i = index_; i < size; ++i) {
    const unsigned char c = bytes[i];
    if (c == '"') {
      // Jumps from stop to stop inside the string. A backslash takes the next byte with it, so an
      // escaped quote does not end the string; a control character is simply passed.
      for (i = plain_run_end(bytes, i + 1, size); i < size && bytes[i] != '"';)
        i = plain_run_end(bytes, i + (bytes[i] == '\\' ? 2 : 1), size);
      if (i >= size) return false;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if ((c == ']' || c == '}') && --depth == 0) {
      index_ = i + 1;
      return true;
    }
  }
  return false;
}

// Dispatches on the first byte. Scalars return directly; arrays and objects recurse back into this
// method, and enter() bounds how deep that goes.
Result<Value> Reader::value() {
  int c = peek();
  Result<Value> result = Value();
  switch (c) {
    case 'n':
      ++index_;
      if (auto s = ident("ull"); !s) return unexpected(std::move(s).error());
      return Value();
    case 't':
      ++index_;
      if (auto s = ident("rue"); !s) return unexpected(std::move(s).error());
      return Value(true);
    case 'f':
      ++index_;
      if (auto s = ident("alse"); !s) return unexpected(std::move(s).error());
      return Value(false);
    case '"': {
      ++index_;
      VELTRANE_ASSIGN(std::string_view s, string_after_quote());
      // Copied because the view may lie in scratch_, which the next string with an escape
      // overwrites.
      return Value(std::string(s));
    }
    case '[':
      result = array_value();
      break;
    case '{':
      result = object_value();
      break;
    case -1:
      return unexpected(peek_error("EOF while parsing a value"));
    default: {
      if (c != '-' && !is_digit(c)) return unexpected(peek_error("expected value"));
      VELTRANE_ASSIGN(Number n, number());
      switch (n.kind) {
        case Number::Kind::unsigned_integer:
          return Value(n.unsigned_value);
        case Number::Kind::negative_integer:
          return Value(n.negative_value);
        case Number::Kind::floating:
          return Value(n.float_value);
      }
    }
  }
  if (!result) return unexpected(fix(std::move(result).error()));
  return result;
}

// Expects the cursor on the opening bracket. Failures inside the loop are kept in `status` instead
// of returned, so that leave() gives the budget back on each path after a successful enter().
Result<Value> Reader::array_value() {
  VELTRANE_TRY(enter());
  ++index_;
  Value::Array elements;
  bool first = true;
  Status status;
  while (true) {
    auto more = has_element(first);
    if (!more) {
      status = unexpected(std::move(more).error());
      break;
    }
    if (!*more) break;
    auto element = value();
    if (!element) {
      status = unexpected(std::move(element).error());
      break;
    }
    elements.push_back(std::move(*element));
  }
  leave();
  Status end = end_array();
  // The element's error comes before the one end_array() gives, which may merely follow from it.
  if (!status) return unexpected(std::move(status).error());
  if (!end) return unexpected(std::move(end).error());
  return Value(std::move(elements));
}

Result<Value> Reader::object_value() {
  VELTRANE_TRY(enter());
  ++index_;
  Value::Object members;
  bool first = true;
  Status status;
  while (true) {
    auto key = next_key(first);
    if (!key) {
      status = unexpected(std::move(key).error());
      break;
    }
    if (!*key) break;
    // The key is copied before the member is read, since reading it may overwrite scratch_.
    std::string name(**key);
    if (auto s = colon(); !s) {
      status = s;
      break;
    }
    auto member = value();
    if (!member) {
      status = unexpected(std::move(member).error());
      break;
    }
    // Members are kept in text order, and a repeated key is not refused at this point.
    members.emplace_back(std::move(name), std::move(*member));
  }
  leave();
  Status end = end_object();
  if (!status) return unexpected(std::move(status).error());
  if (!end) return unexpected(std::move(end).error());
  return Value::object(std::move(members));
}

Status Reader::finish() {
  if (peek() >= 0) return unexpected(peek_error("trailing characters"));
  return {};
}

// finish() must follow value(), which stops right after the value and would accept `1 2` as 1.
Result<Value> parse(std::string_view text) {
  Reader reader(text);
  VELTRANE_ASSIGN(Value value, reader.value());
  VELTRANE_TRY(reader.finish());
  return value;
}

}  // namespace veltrane::json
