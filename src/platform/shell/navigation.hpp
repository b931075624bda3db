#pragma once

// Where the window lets the page go. The view only ever shows the app's own origin: a link or a
// navigation anywhere else goes, when the opener's URL scope admits it, to the system's handler,
// and is otherwise dropped. No second window is ever opened.

#include <string_view>

namespace veltrane::shell {

enum class NavigationVerdict {
  load,         // in the view
  open_system,  // with the system's handler, never in the view
  drop,
};

// `app_origin` is "scheme://host" without a slash. `new_window` is a request for another window
// (a "_blank" target or window.open).
NavigationVerdict navigation_verdict(std::string_view url, std::string_view app_origin,
                                     bool new_window);

// True when the URL lies at the origin, "scheme://host" followed by nothing, "/", "?" or "#";
// the scheme and host are compared without regard to case.
bool at_origin(std::string_view url, std::string_view origin);

}  // namespace veltrane::shell
