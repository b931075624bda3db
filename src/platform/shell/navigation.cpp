/*
 * Tests a URL against the app's origin first and asks url_allowed() only about the rest, so the
 * app's own pages are never handed to the system.
 */
#include "platform/shell/navigation.hpp"

#include "platform/shell/scope.hpp"
#include "platform/text/ascii.hpp"

namespace veltrane::shell {

bool at_origin(std::string_view url, std::string_view origin) {
  if (!text::starts_with_ascii_ignoring_case(url, origin)) return false;
  std::string_view rest = url.substr(origin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

NavigationVerdict navigation_verdict(std::string_view url, std::string_view app_origin,
                                     bool new_window) {
  if (at_origin(url, app_origin)) {
    return new_window ? NavigationVerdict::drop : NavigationVerdict::load;
  }
  return url_allowed(url) ? NavigationVerdict::open_system : NavigationVerdict::drop;
}

}  // namespace veltrane::shell
