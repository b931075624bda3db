/*
 * Brings JSON values into one normal form on construction, which the rest relies on. A
 * non-negative integer goes in as unsigned, so the same number has one representation and the
 * defaulted equality can compare it; object members end up sorted without repeats, so lookup can
 * be a binary search.
 */
#include "platform/json/value.hpp"

#include <algorithm>

namespace veltrane::json {

Value::Value(std::int64_t v) {
  if (v >= 0) {
    data_ = static_cast<std::uint64_t>(v);
  } else {
    // So 5 is held as an unsigned integer and -5 as a negative one, and kind() alone tells the
    // sign.
    data_ = v;
  }
}

Value Value::object(Object members) {
  // The sort must be stable: equal keys keep their given order, which the loop below needs to let
  // the last one win. {b:1, a:2, b:3} becomes {a:2, b:3}.
  std::stable_sort(members.begin(), members.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // Of equal keys the later one wins, as when a parsed object repeats a key.
  Object unique;
  unique.reserve(members.size());
  for (auto& member : members) {
    if (!unique.empty() && unique.back().first == member.first) {
      unique.back().second = std::move(member.second);
    } else {
      unique.push_back(std::move(member));
    }
  }
  Value value;
  value.data_ = std::move(unique);
  return value;
}

bool Value::is_number() const {
  Kind k = kind();
  return k == Kind::unsigned_integer || k == Kind::negative_integer || k == Kind::floating;
}

double Value::to_double() const {
  switch (kind()) {
    case Kind::unsigned_integer:
      return static_cast<double>(as_unsigned());
    case Kind::negative_integer:
      return static_cast<double>(as_negative());
    default:
      // A value that is no number also lands here, and std::get throws std::bad_variant_access.
      return as_double();
  }
}

const Value* Value::find(std::string_view key) const {
  if (kind() != Kind::object) return nullptr;
  const Object& members = as_object();
  auto it =
      std::lower_bound(members.begin(), members.end(), key,
                       [](const auto& member, std::string_view k) { return member.first < k; });
  // lower_bound gives the first key not less than the wanted one, which may be another key.
  if (it == members.end() || it->first != key) return nullptr;
  return &it->second;
}

Found Value::found() const {
  switch (kind()) {
    case Kind::null:
      return Found::null();
    case Kind::boolean:
      return Found::boolean(as_bool());
    case Kind::unsigned_integer:
      return Found::unsigned_integer(as_unsigned());
    case Kind::negative_integer:
      return Found::signed_integer(as_negative());
    case Kind::floating:
      return Found::floating(as_double());
    case Kind::string:
      return Found::string(as_string());
    case Kind::array:
      return Found::sequence();
    case Kind::object:
      return Found::map();
  }
  return Found::null();
}

}  // namespace veltrane::json
