#include "platform/shell/navigation.hpp"

#include <algorithm>
#include <cctype>

#include "platform/shell/scope.hpp"

namespace veltrane::shell {

namespace {

bool same_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

bool at_origin(std::string_view url, std::string_view origin) {
  if (url.size() < origin.size() || !same_ignoring_case(url.substr(0, origin.size()), origin)) {
    return false;
  }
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
