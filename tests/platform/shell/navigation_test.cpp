// Where the window lets the page go: its own origin loads, allowed addresses go to the system's
// handler, everything else is dropped, and no second window opens.

#include <gtest/gtest.h>

#include "platform/shell/navigation.hpp"

namespace veltrane::shell {
namespace {

constexpr std::string_view kOrigin = "veltrane://app";

TEST(NavigationVerdict, KeepsTheViewOnTheAppsOrigin) {
  struct Case {
    const char* url;
    bool new_window;
    NavigationVerdict verdict;
  };
  using enum NavigationVerdict;
  const Case cases[] = {
      {"veltrane://app/index.html", false, load},
      {"veltrane://app", false, load},
      {"veltrane://app/?station=01AD002#map", false, load},
      {"VELTRANE://APP/index.html", false, load},
      {"veltrane://app/about", true, drop},  // never a second window
      {"https://wateroffice.ec.gc.ca/report", false, open_system},
      {"https://wateroffice.ec.gc.ca/report", true, open_system},
      {"http://example.org/", false, open_system},
      {"mailto:someone@example.org", true, open_system},
      {"tel:+1-613-555-0100", false, open_system},
      {"veltrane://application/index.html", false, drop},
      {"veltrane://app.example.org/", false, drop},
      {"veltrane://app@example.org/", false, drop},
      {"veltrane://app:8080/", false, drop},
      {"file:///etc/passwd", false, drop},
      {"javascript:alert(1)", false, drop},
      {"data:text/html,hi", true, drop},
      {"blob:veltrane://app/0f6e", false, drop},
      {"about:blank", false, drop},
      {"ftp://example.org/", false, drop},
      {"", false, drop},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(navigation_verdict(c.url, kOrigin, c.new_window), c.verdict)
        << c.url << (c.new_window ? " (new window)" : "");
  }
}

}  // namespace
}  // namespace veltrane::shell
