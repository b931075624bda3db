#pragma once

// The headless page's bootstrap: the script served as /__shell/bridge.js, which defines the
// page-side object over the loopback bridge, and the tag that loads it first in every HTML page.

#include <string>
#include <string_view>

namespace veltrane::shell {

inline constexpr std::string_view kBridgePath = "/__shell/bridge.js";

std::string_view bridge_script();

// The page with `<script src="/__shell/bridge.js"></script>` right after its <head> tag, so that
// it runs before any script of the page; at the very start when the page has no head tag.
std::string with_bridge_tag(std::string_view html);

}  // namespace veltrane::shell
