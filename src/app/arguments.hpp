#pragma once

// Reading one command argument from the call's argument object, with the shell's texts: the key
// and the command are named, followed by the reason.

#include <optional>
#include <string>
#include <string_view>

#include "platform/expected.hpp"
#include "platform/json/record.hpp"
#include "platform/json/value.hpp"

namespace veltrane::app {

template <class T>
using ArgResult = Expected<T, std::string>;

std::string argument_error(std::string_view key, std::string_view command, std::string_view reason);
std::string missing_key_error(std::string_view key, std::string_view command);

// A required argument read with codec C.
template <class C>
ArgResult<typename C::type> argument(const json::Value& args, std::string_view key,
                                     std::string_view command) {
  const json::Value* value = args.find(key);
  if (!value) return unexpected(missing_key_error(key, command));
  auto decoded = C::from_value(*value);
  if (!decoded) return unexpected(argument_error(key, command, decoded.error().text()));
  return std::move(decoded).value();
}

// An optional argument: a missing key and null both give no value.
template <class C>
ArgResult<std::optional<typename C::type>> optional_argument(const json::Value& args,
                                                             std::string_view key,
                                                             std::string_view command) {
  const json::Value* value = args.find(key);
  if (!value || value->is_null()) return std::optional<typename C::type>();
  auto decoded = C::from_value(*value);
  if (!decoded) return unexpected(argument_error(key, command, decoded.error().text()));
  return std::optional<typename C::type>(std::move(decoded).value());
}

}  // namespace veltrane::app
