#pragma once

// The window's bootstrap, injected as a user script at the start of the top frame: the page-side
// object over the window's script message handler.

#include <string_view>

namespace veltrane::shell {

std::string_view window_bridge_script();

}  // namespace veltrane::shell
