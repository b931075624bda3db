#pragma once

// The window's test hook, only with --test-hooks: on 127.0.0.1, `POST /__shell/test/invoke
// ?token=T` with {"command", "args"?, "events"?: [names]} makes the page invoke that command
// through its page-side object, as a click of the page would, listening meanwhile to the named
// events. The answer, once the page's promise has settled, is {"ok": reply, "events"} or
// {"error": text, "events"}, the events being [{"event", "payload"}] in the order the page got
// them; {"closed": true} when the window went away first. With "timed": true, a reply is given
// as {"ms", "length"} instead: the time from the invoke to the parsed value in the page's clock,
// and the length of a list, for the benchmarks.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/expected.hpp"
#include "platform/json/value.hpp"

namespace veltrane::shell {

class TestEndpoint {
 public:
  // Gets the request, checked to name a command, on a server thread; `settle` takes the outcome
  // once, from any thread.
  using Invoke =
      std::function<void(json::Value request, std::function<void(json::Value outcome)> settle)>;

  // Binds 127.0.0.1:port (0 picks a free one) and serves.
  static Expected<std::unique_ptr<TestEndpoint>, std::string> start(std::uint16_t port,
                                                                    Invoke invoke);

  struct Impl;
  explicit TestEndpoint(std::unique_ptr<Impl> impl);
  ~TestEndpoint();
  TestEndpoint(const TestEndpoint&) = delete;
  TestEndpoint& operator=(const TestEndpoint&) = delete;

  // "http://127.0.0.1:PORT/__shell/test/invoke?token=<32 hex digits>"
  const std::string& url() const;
  // Answers the requests still waiting with {"closed": true}, then stops the server.
  void stop();

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace veltrane::shell
