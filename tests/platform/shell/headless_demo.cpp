// A headless shell over the fake application and the test page, for the end-to-end tests of the
// bridge: headless_demo --headless [--port N] [--test-hooks] [--stream-unread-bytes N]
// [--large-reply-bytes N]

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fake_application.hpp"
#include "platform/shell/headless.hpp"

int main(int argc, char** argv) {
  veltrane::shell::HeadlessOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--headless") continue;
    if (arg == "--test-hooks") {
      options.test_hooks = true;
    } else if (arg == "--port" && i + 1 < argc) {
      options.port = static_cast<std::uint16_t>(std::strtoul(argv[++i], nullptr, 10));
    } else if (arg == "--stream-unread-bytes" && i + 1 < argc) {
      options.server.stream_unread_bytes = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--large-reply-bytes" && i + 1 < argc) {
      options.large_reply_bytes = std::strtoull(argv[++i], nullptr, 10);
    } else {
      std::fprintf(stderr,
                   "usage: headless_demo --headless [--port N] [--test-hooks] "
                   "[--stream-unread-bytes N] [--large-reply-bytes N]\n");
      return 2;
    }
  }
  return veltrane::shell::run_headless(veltrane::shell::testing::test_config(), options,
                                       veltrane::shell::testing::fake_application());
}
