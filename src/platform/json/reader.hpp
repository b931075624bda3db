#pragma once

// A pull reader over JSON text. It reads straight into records without building a tree, keeps a
// nesting budget, and reports errors with the line and column where reading stopped.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/json/error.hpp"
#include "platform/json/value.hpp"

namespace veltrane::json {

// A number in the kind in which it was written.
struct Number {
  enum class Kind { unsigned_integer, negative_integer, floating };
  Kind kind = Kind::unsigned_integer;
  std::uint64_t unsigned_value = 0;
  std::int64_t negative_value = 0;
  double float_value = 0.0;

  double to_double() const;
  Found found() const;
};

// Whether a value that begins with this byte, as peek() gives it, is a number.
constexpr bool starts_number(int byte) {
  return byte == '-' || (byte >= '0' && byte <= '9');
}

class Reader {
 public:
  // 127 levels of arrays and objects are read; the 128th is refused.
  static constexpr int kNestingBudget = 128;

  explicit Reader(std::string_view text) : text_(text) {}

  // Skips white space and returns the next byte, or -1 at the end.
  int peek();
  void advance() { ++index_; }
  std::size_t index() const { return index_; }

  // The position after the last byte read, and that of the next byte.
  Position position() const;
  Position peek_position() const;
  Error error(std::string message) const;
  Error peek_error(std::string message) const;
  // Gives an error without a position the place where reading stopped.
  Error fix(Error error) const;

  // Takes one unit of the nesting budget for the array or object at the cursor.
  Status enter();
  void leave() { ++budget_; }

  // The text of a string whose opening quote was read. The view lives until the next read.
  Result<std::string_view> string_after_quote();
  // A number at the cursor, which holds "-" or a digit.
  Result<Number> number();
  // The rest of a literal whose first letter was read.
  Status ident(std::string_view rest);
  // The type error for the value at the cursor; scalars are read, as the error names them.
  Error invalid_type_here(std::string_view expected);

  // After "[": whether another element follows; `first` tracks the separators.
  Result<bool> has_element(bool& first);
  // After "{": the next key, or none at the closing brace. The view lives until the next read.
  Result<std::optional<std::string_view>> next_key(bool& first);
  Status colon();
  // The closing bracket or brace, with the errors for what stands there instead.
  Status end_array();
  Status end_object();

  // Passes over one value whole, checking its syntax; its nesting is not counted.
  Status skip_value();
  // Passes over the array or object at the cursor by its brackets alone, jumping over strings,
  // without checking anything else: for a caller that checks the text it passed another way.
  // False, the cursor unmoved, when the text ends first.
  bool pass_by_brackets();
  // Reads one value into memory; its nesting is counted.
  Result<Value> value();
  // Nothing but white space may follow the value.
  Status finish();

 private:
  int peek_byte() const {
    return index_ < text_.size() ? static_cast<unsigned char>(text_[index_]) : -1;
  }
  Position position_of(std::size_t index) const;
  Status escape();
  Status unicode_escape();
  Result<std::uint16_t> hex_escape();
  Status skip_string();
  Status skip_number();
  Result<Value> array_value();
  Result<Value> object_value();

  std::string_view text_;
  std::size_t index_ = 0;
  int budget_ = kNestingBudget;
  std::string scratch_;
};

// Reads a whole text as one value, refusing trailing characters.
Result<Value> parse(std::string_view text);

}  // namespace veltrane::json
