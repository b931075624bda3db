#pragma once

// The window transport, the product's: one undecorated GTK window holding a WebKitGTK view of the
// page. The page loads from the secure custom scheme "veltrane" with its security policy; a user
// script defines the page-side object before any page script runs; calls come in through a script
// message handler, and every reply and event goes out through one ordered queue of script
// evaluations on the main loop.

#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "platform/shell/config.hpp"
#include "platform/shell/core.hpp"
#include "platform/shell/host.hpp"

namespace veltrane::shell {

struct WindowOptions {
  // The loopback test hook of test_endpoint.hpp; never in a product path.
  bool test_hooks = false;
  std::uint16_t test_port = 0;  // 0 picks a free port
  // The application-data folder: the view keeps its website data, local storage among it, in
  // "webview" under it. Empty keeps nothing beyond the process.
  std::filesystem::path data_dir;
  // Replies from this size on go to the page as a value rather than as script source.
  std::size_t large_reply_bytes = kLargeReplyBytes;
};

// Connects GTK to the display: false when neither DISPLAY nor WAYLAND_DISPLAY is set or GTK
// cannot open it.
bool init_display();

// Runs the application's setup hook on the calling thread, opens the window and runs the GTK main
// loop until the window closes, or SIGINT or SIGTERM closes it: 0 then. With the test hooks, one
// line on standard output gives the test endpoint's URL. 1, with the failure text on standard
// error, when start-up fails. Needs init_display() first.
int run_window(const ShellConfig& config, const WindowOptions& options, Application application);

}  // namespace veltrane::shell
