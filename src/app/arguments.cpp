/*
 * Fills a command's argument record from a call's JSON object, or gives an error naming the key
 * and the command. read_argument_fields walks the described fields and stops at the first failure,
 * and both kinds of failure get their wording from argument_error.
 */
#include "app/arguments.hpp"

namespace veltrane::app {

std::string argument_error(std::string_view key, std::string_view command,
                           std::string_view reason) {
  std::string text = "invalid args `";
  text.append(key);
  text += "` for command `";
  text.append(command);
  text += "`: ";
  text.append(reason);
  return text;
}

std::string missing_key_error(std::string_view key, std::string_view command) {
  std::string reason = "command ";
  reason.append(command);
  reason += " missing required key ";
  reason.append(key);
  return argument_error(key, command, reason);
}

Status read_argument_fields(const json::Value& args, const json::RecordDescription& description,
                            void* record, std::string_view command) {
  for (const json::FieldDescription& field : description.fields) {
    const json::Value* value = args.find(field.key);
    if (!value) {
      // The field keeps what the record already held, which under read_arguments is its
      // value-initialized state.
      if (field.presence != json::Presence::required) continue;
      return unexpected(AppError::plain(missing_key_error(field.key, command)));
    }
    auto read = field.from_value(*value, record);
    if (!read) {
      // Fields read before this one stay written, so a record is usable only on success.
      return unexpected(AppError::plain(argument_error(field.key, command, read.error().text())));
    }
  }
  return {};
}

}  // namespace veltrane::app
