#pragma once

// The headless transport: the page in an ordinary browser through a loopback HTTP bridge on
// 127.0.0.1. A login link with a per-process token sets the session cookie; every /__shell/
// request needs that cookie, the bridge's own Host and, when sent, its own Origin. Each page opens
// one event stream for its replies and for the events, and posts its calls.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/expected.hpp"
#include "platform/shell/config.hpp"
#include "platform/shell/core.hpp"
#include "platform/shell/event_streams.hpp"
#include "platform/shell/host.hpp"
#include "platform/shell/loopback_server.hpp"
#include "platform/shell/parked_replies.hpp"

namespace veltrane::shell {

// A fixed port keeps the page's origin, and so its local storage, across restarts.
inline constexpr std::uint16_t kDefaultHeadlessPort = 47318;

struct HeadlessOptions {
  std::uint16_t port = kDefaultHeadlessPort;  // 0 picks a free port
  // The endpoints under /__shell/test/: queue dialog answers, read the opener's and dialogs' logs.
  bool test_hooks = false;
  // The bridge server's bounds and waits; tests shorten them.
  ServerLimits server;
  // What the event streams may hold before the server takes it.
  IntakeBound intake{.bytes = 16 * 1024 * 1024};
  std::size_t large_reply_bytes = kLargeReplyBytes;
  ParkedLimits parked;
};

class HeadlessShell {
 public:
  // Runs the application's setup hook on the calling thread, then binds 127.0.0.1 and serves.
  // Calls wait for run(). The failure text when setup fails or the port cannot be bound.
  static Expected<std::unique_ptr<HeadlessShell>, std::string> start(const ShellConfig& config,
                                                                     const HeadlessOptions& options,
                                                                     Application application);

  struct Impl;
  explicit HeadlessShell(std::unique_ptr<Impl> impl);
  ~HeadlessShell();
  HeadlessShell(const HeadlessShell&) = delete;
  HeadlessShell& operator=(const HeadlessShell&) = delete;

  std::uint16_t port() const;
  // "http://127.0.0.1:PORT/__shell/login?token=<32 hex digits>"
  const std::string& login_url() const;

  // Delivers the page's calls on the calling thread, the thread that called start(), until
  // stop().
  void run();
  // Ends run(), the open event streams and the server; safe from any thread.
  void stop();

 private:
  std::unique_ptr<Impl> impl_;
};

// The whole headless program: start, one line with the login URL on standard output, serve until
// SIGINT or SIGTERM. 0 after a clean stop; 1 with the failure text on standard error when
// start-up fails.
int run_headless(const ShellConfig& config, const HeadlessOptions& options,
                 Application application);

}  // namespace veltrane::shell
