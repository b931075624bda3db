/*
 * Hands each outcome to the shared send function with a success flag, first encoding a rejection's
 * message as JSON.
 */
#include "platform/shell/host.hpp"

#include "platform/json/writer.hpp"

namespace veltrane::shell {

void Responder::resolve(std::string reply_json) const {
  (*send_)(true, std::move(reply_json));
}

void Responder::reject(std::string_view message) const {
  std::string text;
  json::append_json_string(text, message);
  (*send_)(false, std::move(text));
}

}  // namespace veltrane::shell
