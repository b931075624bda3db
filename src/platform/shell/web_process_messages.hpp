#pragma once

// What the window's shell and its web-process extension say to each other.

#include <string_view>

namespace veltrane::shell {

// The extension's folder beside the program, and its file there.
inline constexpr std::string_view kWebExtensionFolder = "web-extensions";
inline constexpr std::string_view kWebExtensionFile = "libveltrane-web-extension.so";

// A large reply's value, as a sealed memory file.
inline constexpr const char* kLargeReplyMessage = "veltrane.large-reply";
// The extension's answer once the value is set aside in the page; any other means the shell sends
// the reply its other way.
inline constexpr const char* kLargeReplyTaken = "veltrane.large-reply.taken";
// The page-side receiver that the window's bootstrap defines; it takes one JSON text, or two: the
// message and a large reply's value.
// Where the extension sets the value aside, on the page's global object, until the shell's next
// evaluation takes it.
inline constexpr std::string_view kLargeValueName = "__veltraneLargeValue";
inline constexpr std::string_view kReceiverName = "__VELTRANE_SHELL_RECEIVE__";

}  // namespace veltrane::shell
