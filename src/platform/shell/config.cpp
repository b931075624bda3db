#include "platform/shell/config.hpp"

namespace veltrane::shell {

std::string page_policy(const ShellConfig& config) {
  // No other site may frame the page, and no injected <base> may redirect its relative URLs.
  constexpr std::string_view kShellRules =
      "script-src 'self'; frame-ancestors 'none'; base-uri 'none'";
  if (config.content_security_policy.empty()) return std::string(kShellRules);
  return config.content_security_policy + "; " + std::string(kShellRules);
}

}  // namespace veltrane::shell
