#pragma once

// Lenient numbers: some services send a number as a JSON number, as a numeric text (at times with
// white space around it), as an empty text or as null. These codecs turn each form into an
// optional number and refuse anything else with a text that shows the value.

#include <cstdint>
#include <optional>

#include "platform/json/error.hpp"
#include "platform/json/reader.hpp"
#include "platform/json/value.hpp"

namespace veltrane::json {

// Null and a text that is blank after trimming give none.
Result<std::optional<double>> lenient_f64_from_value(const Value& value);
Result<std::optional<std::int64_t>> lenient_i64_from_value(const Value& value);

namespace codec {

// The value at the cursor is read whole, so its nesting counts against the budget; its errors
// carry no position of their own, the record around it adds one.
struct LenientF64 {
  using type = std::optional<double>;
  static Result<type> from_text(Reader& reader);
  static Result<type> from_value(const Value& value) { return lenient_f64_from_value(value); }
};

struct LenientI64 {
  using type = std::optional<std::int64_t>;
  static Result<type> from_text(Reader& reader);
  static Result<type> from_value(const Value& value) { return lenient_i64_from_value(value); }
};

}  // namespace codec
}  // namespace veltrane::json
