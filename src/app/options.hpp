#pragma once

// The shell's command line: transport, port, test hooks and the service addresses. These belong
// to the shell; the back end itself reads no configuration.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/settings.hpp"
#include "platform/expected.hpp"

namespace veltrane::app {

inline constexpr std::uint16_t kDefaultHeadlessPort = 47318;

struct RunOptions {
  bool headless = false;
  std::uint16_t port = kDefaultHeadlessPort;
  bool test_hooks = false;
  bool show_version = false;
  bool show_help = false;
  ServiceSettings services;
};

// Reads the arguments after the program name. The error names the offending option.
Expected<RunOptions, std::string> parse_options(std::span<const std::string_view> args);

std::string usage_text();

}  // namespace veltrane::app
