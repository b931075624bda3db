#pragma once

// Decoding errors and the generic sentences every record and reader shares.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/expected.hpp"

namespace veltrane::json {

struct Position {
  std::size_t line = 1;
  std::size_t column = 0;
  bool operator==(const Position&) const = default;
};

struct Error {
  std::string message;
  // Only the text path knows where reading stopped; decoding a parsed value has no position.
  std::optional<Position> position;

  // The message, followed by " at line L column C" when a position is known.
  std::string text() const;
};

template <class T>
using Result = Expected<T, Error>;
using Status = Expected<void, Error>;

// How a value met in the input is named in type and value errors.
struct Found {
  std::string description;

  static Found null();
  static Found boolean(bool value);
  static Found unsigned_integer(std::uint64_t value);
  static Found signed_integer(std::int64_t value);
  static Found floating(double value);
  static Found string(std::string_view value);
  static Found sequence();
  static Found map();
};

Error invalid_type(const Found& found, std::string_view expected);
Error invalid_value(const Found& found, std::string_view expected);
Error invalid_length(std::size_t length, std::string_view expected);
Error missing_field(std::string_view key);
Error duplicate_field(std::string_view key);
Error unknown_variant(std::string_view text, std::span<const std::string_view> accepted);
Error custom_error(std::string message);

// The expectation of an over-long array read from a parsed value.
inline constexpr std::string_view kFewerElementsInArray = "fewer elements in array";

}  // namespace veltrane::json
