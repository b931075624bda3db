#pragma once

// What a page makes of a body in rows form, for tests: the value with each rows array made into
// objects again, from the envelope's keys; and of a body in numbers form: the value with each
// count made into that many arrays of the numbers, every number of the value as a double, as a
// page holds it.

#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/reader.hpp"
#include "platform/json/value.hpp"

namespace veltrane::test_support {

// `count` copies of `each`, joined into a JSON array.
inline std::string array_of(int count, const std::string& each) {
  std::string text = "[";
  for (int i = 0; i < count; ++i)
    text += (i ? "," : "") + each;
  return text + "]";
}

// The array of `count` copies of `each` with one more, `last`, at its end.
inline std::string array_ending(int count, const std::string& each, const std::string& last) {
  const std::string most = array_of(count, each);
  return most.substr(0, most.size() - 1) + "," + last + "]";
}

namespace rows_detail {

inline json::Value objects_of(const json::Value& rows, const json::Value& keys) {
  json::Value::Array objects;
  for (const json::Value& row : rows.as_array()) {
    json::Value::Object members;
    for (std::size_t i = 0; i < keys.as_array().size(); ++i) {
      members.emplace_back(keys.as_array()[i].as_string(), row.as_array().at(i));
    }
    objects.push_back(json::Value::object(std::move(members)));
  }
  return json::Value(std::move(objects));
}

// The value with the node that `at` leads to made into make(node).
template <class Make>
json::Value replaced(const json::Value& node, std::span<const json::Value> at, const Make& make) {
  if (at.empty()) return make(node);
  if (at.front().kind() == json::Value::Kind::string) {
    json::Value::Object members = node.as_object();
    for (auto& [key, member] : members) {
      if (key == at.front().as_string()) member = replaced(member, at.subspan(1), make);
    }
    return json::Value::object(std::move(members));
  }
  json::Value::Array items = node.as_array();
  auto& item = items.at(static_cast<std::size_t>(at.front().to_double()));
  item = replaced(item, at.subspan(1), make);
  return json::Value(std::move(items));
}

}  // namespace rows_detail

// The value a rows-form text stands for; a test fails on a text of another shape by throwing.
inline json::Value value_of_rows_form(std::string_view text) {
  const json::Value envelope = json::parse(text).value();
  json::Value value = *envelope.find("value");
  for (const json::Value& entry : envelope.find("rows")->as_array()) {
    const json::Value& keys = *entry.find("keys");
    value = rows_detail::replaced(
        value, entry.find("at")->as_array(),
        [&](const json::Value& rows) { return rows_detail::objects_of(rows, keys); });
  }
  return value;
}

// The value with every number as the double a page parses it to.
inline json::Value with_doubles(const json::Value& value) {
  switch (value.kind()) {
    case json::Value::Kind::unsigned_integer:
    case json::Value::Kind::negative_integer:
      return json::Value(value.to_double());
    case json::Value::Kind::array: {
      json::Value::Array items;
      for (const json::Value& item : value.as_array())
        items.push_back(with_doubles(item));
      return json::Value(std::move(items));
    }
    case json::Value::Kind::object: {
      json::Value::Object members;
      for (const auto& [key, member] : value.as_object())
        members.emplace_back(key, with_doubles(member));
      return json::Value::object(std::move(members));
    }
    default:
      return value;
  }
}

// The numbers at the front of a numbers-form body.
inline std::vector<double> numbers_of_numbers_form(std::string_view body) {
  double count = 0;
  std::memcpy(&count, body.data(), sizeof count);
  std::vector<double> numbers(static_cast<std::size_t>(count));
  if (!numbers.empty()) std::memcpy(numbers.data(), body.data() + 8, 8 * numbers.size());
  return numbers;
}

// The value a numbers-form body stands for, every number a double; a test fails on a body of
// another shape by throwing.
inline json::Value value_of_numbers_form(std::string_view body) {
  const std::vector<double> numbers = numbers_of_numbers_form(body);
  const json::Value envelope = json::parse(body.substr(8 * (numbers.size() + 1))).value();
  json::Value value = with_doubles(*envelope.find("value"));
  std::size_t next = 0;
  for (const json::Value& entry : envelope.find("numbers")->as_array()) {
    const auto width = static_cast<std::size_t>(entry.find("width")->to_double());
    value =
        rows_detail::replaced(value, entry.find("at")->as_array(), [&](const json::Value& count) {
          json::Value::Array tuples;
          for (std::size_t i = 0; i < static_cast<std::size_t>(count.to_double()); ++i) {
            json::Value::Array tuple;
            for (std::size_t k = 0; k < width; ++k)
              tuple.emplace_back(numbers.at(next++));
            tuples.emplace_back(std::move(tuple));
          }
          return json::Value(std::move(tuples));
        });
  }
  if (next != numbers.size()) throw std::runtime_error("numbers left over");
  return value;
}

}  // namespace veltrane::test_support
