#pragma once

// An in-memory JSON value. Numbers keep the kind in which they were written, and object keys are
// held in bytewise order, each once.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/json/error.hpp"

namespace veltrane::json {

class Value {
 public:
  enum class Kind {
    null,
    boolean,
    unsigned_integer,
    negative_integer,
    floating,
    string,
    array,
    object
  };
  using Array = std::vector<Value>;
  // Sorted by key, bytewise, without repeats.
  using Object = std::vector<std::pair<std::string, Value>>;

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool v) : data_(v) {}
  Value(std::uint64_t v) : data_(v) {}
  // A negative integer; non-negative ones are stored as unsigned, as the reader does.
  Value(std::int64_t v);
  Value(int v) : Value(static_cast<std::int64_t>(v)) {}
  Value(double v) : data_(v) {}
  Value(std::string v) : data_(std::move(v)) {}
  Value(const char* v) : data_(std::string(v)) {}
  Value(Array v) : data_(std::move(v)) {}
  // Sorts the members and keeps the last of any repeated key.
  static Value object(Object members);

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool is_null() const { return kind() == Kind::null; }
  bool is_number() const;

  bool as_bool() const { return std::get<bool>(data_); }
  std::uint64_t as_unsigned() const { return std::get<std::uint64_t>(data_); }
  std::int64_t as_negative() const { return std::get<std::int64_t>(data_); }
  double as_double() const { return std::get<double>(data_); }
  // Any number as the nearest 64-bit float.
  double to_double() const;
  const std::string& as_string() const { return std::get<std::string>(data_); }
  const Array& as_array() const { return std::get<Array>(data_); }
  Array& as_array() { return std::get<Array>(data_); }
  const Object& as_object() const { return std::get<Object>(data_); }

  // The member under `key`; nullptr when there is none or this is not an object.
  const Value* find(std::string_view key) const;

  // How this value is named in a type or value error.
  Found found() const;

  bool operator==(const Value&) const = default;

 private:
  std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double, std::string, Array,
               Object>
      data_;
};

}  // namespace veltrane::json
