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

}  // namespace veltrane::app
