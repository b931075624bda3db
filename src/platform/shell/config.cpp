#include "platform/shell/config.hpp"

namespace veltrane::shell {

std::string page_policy(const ShellConfig& config) {
  constexpr std::string_view kScripts = "script-src 'self'";
  if (config.content_security_policy.empty()) return std::string(kScripts);
  return config.content_security_policy + "; " + std::string(kScripts);
}

}  // namespace veltrane::shell
