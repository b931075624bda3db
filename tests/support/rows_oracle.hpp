#pragma once

// What a page makes of a body in rows form, for tests: the value with each rows array made into
// objects again, from the envelope's keys.

#include <span>
#include <string_view>

#include "platform/json/reader.hpp"
#include "platform/json/value.hpp"

namespace veltrane::test_support {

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

inline json::Value replaced(const json::Value& node, std::span<const json::Value> at,
                            const json::Value& keys) {
  if (at.empty()) return objects_of(node, keys);
  if (at.front().kind() == json::Value::Kind::string) {
    json::Value::Object members = node.as_object();
    for (auto& [key, member] : members) {
      if (key == at.front().as_string()) member = replaced(member, at.subspan(1), keys);
    }
    return json::Value::object(std::move(members));
  }
  json::Value::Array items = node.as_array();
  auto& item = items.at(static_cast<std::size_t>(at.front().to_double()));
  item = replaced(item, at.subspan(1), keys);
  return json::Value(std::move(items));
}

}  // namespace rows_detail

// The value a rows-form text stands for; a test fails on a text of another shape by throwing.
inline json::Value value_of_rows_form(std::string_view text) {
  const json::Value envelope = json::parse(text).value();
  json::Value value = *envelope.find("value");
  for (const json::Value& entry : envelope.find("rows")->as_array()) {
    value = rows_detail::replaced(value, entry.find("at")->as_array(), *entry.find("keys"));
  }
  return value;
}

}  // namespace veltrane::test_support
