#pragma once

// One call of the page-side object as a transport receives it, and its reading. The window's
// message is {"id", "command", "args"}; the headless bridge's invoke body also names the event
// stream that asked, where its reply goes.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/expected.hpp"
#include "platform/json/record.hpp"
#include "platform/json/value.hpp"

namespace veltrane::shell {

template <bool kNamesStream>
struct PageCall {
  std::string stream;  // empty in a call that names none
  std::uint64_t id = 0;
  std::string command;
  json::Value args;
};

using WindowCall = PageCall<false>;
using InvokeRequest = PageCall<true>;

}  // namespace veltrane::shell

template <bool kNamesStream>
struct veltrane::json::RecordTraits<veltrane::shell::PageCall<kNamesStream>> {
  using R = veltrane::shell::PageCall<kNamesStream>;
  static constexpr std::string_view name = kNamesStream ? "InvokeRequest" : "WindowCall";
  static constexpr auto fields = [] {
    const std::array call = {
        field<&R::id>("id", Presence::required),
        field<&R::command>("command", Presence::required),
        field<&R::args>("args", Presence::defaulted),
    };
    if constexpr (kNamesStream) {
      return std::array{field<&R::stream>("stream", Presence::required), call[0], call[1], call[2]};
    } else {
      return call;
    }
  }();
};

namespace veltrane::shell {

// The call in `text`, its absent or null arguments read as {}; else the refusal's text.
template <bool kNamesStream>
Expected<PageCall<kNamesStream>, std::string> read_page_call(std::string_view text) {
  auto call = json::record_from_text<PageCall<kNamesStream>>(text);
  if (!call) return unexpected("invalid call: " + call.error().text());
  if (call->args.is_null()) call->args = json::Value::object({});
  if (call->args.kind() != json::Value::Kind::object) {
    return unexpected(std::string("invalid call: args must be an object"));
  }
  return std::move(call).value();
}

}  // namespace veltrane::shell
