/*
 * Builds the English sentences that decoding errors carry. A Found factory first words the value
 * that was met, and invalid_type or invalid_value then sets that wording before the expectation;
 * the other builders make their sentence straight from their arguments. The builders here leave
 * the position empty, so text() gives the bare message until a caller that knows the place fills
 * it in.
 */
#include "platform/json/error.hpp"

#include "platform/text/number_text.hpp"

namespace veltrane::json {

std::string Error::text() const {
  if (!position) return message;
  return message + " at line " + std::to_string(position->line) + " column " +
         std::to_string(position->column);
}

Found Found::null() {
  return {"null"};
}
Found Found::boolean(bool value) {
  return {value ? "boolean `true`" : "boolean `false`"};
}
Found Found::unsigned_integer(std::uint64_t value) {
  return {"integer `" + std::to_string(value) + "`"};
}
Found Found::signed_integer(std::int64_t value) {
  return {"integer `" + std::to_string(value) + "`"};
}

Found Found::floating(double value) {
  // A float always shows a decimal point, so 5.0 is not mistaken for the integer 5.
  std::string digits = text::plain_decimal_text(value);
  // A text with no digit in it is taken for infinity or NaN and gets no ".0" added.
  bool finite = digits.find_first_of("0123456789") != std::string::npos;
  if (finite && digits.find('.') == std::string::npos) digits += ".0";
  return {"floating point `" + digits + "`"};
}

// Quotes the text so that it stays on one line of the message: quotes, backslashes and control
// characters are escaped, other bytes pass unchanged.
Found Found::string(std::string_view value) {
  std::string out = "string \"";
  for (char c : value) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        // The cast matters where char is signed: a UTF-8 byte such as 0xc3 would be negative,
        // hence below 0x20, and be escaped instead of copied.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          static constexpr char kHex[] = "0123456789abcdef";
          unsigned code = static_cast<unsigned char>(c);
          out += "\\u{";
          if (code >= 16) out += kHex[code >> 4];
          out += kHex[code & 15];
          out += '}';
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return {std::move(out)};
}

Found Found::sequence() {
  return {"sequence"};
}
Found Found::map() {
  return {"map"};
}

Error invalid_type(const Found& found, std::string_view expected) {
  return {"invalid type: " + found.description + ", expected " + std::string(expected), {}};
}

Error invalid_value(const Found& found, std::string_view expected) {
  return {"invalid value: " + found.description + ", expected " + std::string(expected), {}};
}

Error invalid_length(std::size_t length, std::string_view expected) {
  return {"invalid length " + std::to_string(length) + ", expected " + std::string(expected), {}};
}

Error missing_field(std::string_view key) {
  return {"missing field `" + std::string(key) + "`", {}};
}

Error duplicate_field(std::string_view key) {
  return {"duplicate field `" + std::string(key) + "`", {}};
}

Error unknown_variant(std::string_view text, std::span<const std::string_view> accepted) {
  std::string message = "unknown variant `";
  message.append(text);
  message += "`, expected ";
  auto append_quoted = [&](std::string_view name) {
    message += '`';
    message.append(name);
    message += '`';
  };
  // The wording follows the count: none gives "nothing", one gives `a` alone, two give `a` or `b`,
  // three give one of `a`, `b`, `c`.
  if (accepted.empty()) {
    message += "nothing";
  } else if (accepted.size() == 2) {
    append_quoted(accepted[0]);
    message += " or ";
    append_quoted(accepted[1]);
  } else {
    if (accepted.size() > 1) message += "one of ";
    for (std::size_t i = 0; i < accepted.size(); ++i) {
      if (i > 0) message += ", ";
      append_quoted(accepted[i]);
    }
  }
  return {std::move(message), {}};
}

Error custom_error(std::string message) {
  return {std::move(message), {}};
}

}  // namespace veltrane::json
