#pragma once

// Reading a call's argument object into its command's argument record, with the shell's texts:
// the key and the command are named, followed by the reason.

#include <string>
#include <string_view>

#include "core/app_error.hpp"
#include "platform/json/record.hpp"
#include "platform/json/value.hpp"

namespace veltrane::app {

std::string argument_error(std::string_view key, std::string_view command, std::string_view reason);
std::string missing_key_error(std::string_view key, std::string_view command);

// Reads the fields of `description` into `record`, key by key in their order; the first that
// fails is the error. A required key must be given; an optional one left out, or null, gives no
// value. Other keys are ignored.
Status read_argument_fields(const json::Value& args, const json::RecordDescription& description,
                            void* record, std::string_view command);

template <json::Record A>
requires json::value_readable_record<A> Result<A> read_arguments(const json::Value& args,
                                                                 std::string_view command) {
  A arguments{};
  VELTRANE_TRY(read_argument_fields(args, json::record_description<A>(), &arguments, command));
  return arguments;
}

}  // namespace veltrane::app
