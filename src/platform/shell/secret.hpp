#pragma once

// Per-process secrets of the loopback endpoints: a random token, and a comparison that takes the
// same time wherever the texts differ.

#include <optional>
#include <string>
#include <string_view>

namespace veltrane::shell {

// 32 lower-case hex digits from the system's random source; nothing when it fails.
std::optional<std::string> random_token();

bool same_secret(std::string_view a, std::string_view b);

}  // namespace veltrane::shell
