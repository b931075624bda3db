// The bootstrap tag that HTML answers carry, and the bootstrap itself.

#include <gtest/gtest.h>

#include <string>

#include "platform/shell/bridge.hpp"

namespace veltrane::shell {
namespace {

constexpr const char* kTag = "<script src=\"/__shell/bridge.js\"></script>";

TEST(WithBridgeTag, PutsTheBootstrapFirstInTheHead) {
  struct Case {
    std::string html;
    std::string expected;
  };
  const std::string tag = kTag;
  // The tag goes right after the opening head tag, so the bootstrap runs before the page's own
  // scripts. The match ignores case and allows attributes or a newline inside the tag, but
  // <header> must not count as a head. Without a head the tag is put at the very front, even of
  // empty text.
  const Case cases[] = {
      {"<html><head><title>x</title></head></html>",
       "<html><head>" + tag + "<title>x</title></head></html>"},
      {"<HTML><HEAD lang=\"en\"><script src=\"/a.js\"></script>",
       "<HTML><HEAD lang=\"en\">" + tag + "<script src=\"/a.js\"></script>"},
      {"<head\n>x", "<head\n>" + tag + "x"},
      {"<body><header>no head</header></body>", tag + "<body><header>no head</header></body>"},
      {"", tag},
  };
  for (const Case& c : cases)
    EXPECT_EQ(with_bridge_tag(c.html), c.expected) << c.html;
}

TEST(BridgeScript, DefinesThePageSideObjectOverTheBridgeEndpoints) {
  std::string_view script = bridge_script();
  // Only the presence of these names is checked, so renaming an endpoint or command in the script
  // means changing it here too.
  for (const char* part :
       {"__VELTRANE_SHELL__", "/__shell/events", "/__shell/invoke", "data-shell-drag-region",
        "shell:window.start_dragging", "shell:window.toggle_maximize"}) {
    EXPECT_NE(script.find(part), std::string_view::npos) << part;
  }
}

}  // namespace
}  // namespace veltrane::shell
