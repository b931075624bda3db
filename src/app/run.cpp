#include "app/run.hpp"

#include <malloc.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>

#include "app/app_context.hpp"
#include "app/command_table.hpp"
#include "app/dispatcher.hpp"
#include "app/setup.hpp"
#include "app/task_pool.hpp"
#include "page_assets.hpp"
#include "platform/shell/headless.hpp"
#include "platform/shell/window.hpp"

namespace veltrane::app {
namespace {

constexpr int kStartupFailureStatus = 101;
constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

[[noreturn]] void fail_start(const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
  std::_Exit(kStartupFailureStatus);
}

// The context is built on a thread of its own with an 8 MiB stack, and joined.
ApplicationContext build_context() {
  struct Work {
    std::optional<ApplicationContext> config;
    bool failed = false;
  } work;
  auto body = [](void* arg) -> void* {
    auto* w = static_cast<Work*>(arg);
    try {
      w->config.emplace(create_app_context(embedded::page_assets()));
    } catch (...) {
      w->failed = true;
    }
    return nullptr;
  };
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kContextStackBytes);
  pthread_t thread;
  int created = pthread_create(&thread, &attributes, body, &work);
  pthread_attr_destroy(&attributes);
  if (created != 0) {
    fail_start(std::string("unable to create thread with 8MiB stack: ") + std::strerror(created));
  }
  pthread_join(thread, nullptr);
  if (work.failed || !work.config) {
    fail_start("the application context panicked while it was being created");
  }
  return std::move(*work.config);
}

// A reply of several megabytes is made on one thread and freed on another. Kept in the heap
// rather than handed back to the kernel, its memory serves the next reply without faulting every
// page in anew.
void keep_reply_memory() {
  constexpr int kLargestHeapBlock = 32 * 1024 * 1024;  // glibc's ceiling for this setting
  constexpr int kKeptFreeMemory = 256 * 1024 * 1024;
  mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
  mallopt(M_TRIM_THRESHOLD, kKeptFreeMemory);
}

}  // namespace

int run(const RunOptions& options) {
  keep_reply_memory();
  ApplicationContext context = build_context();

  TaskPool runtime;
  TaskPool blocking;  // work handed over a step at a time: installation steps, writers
  Dispatcher dispatcher(runtime);
  register_commands(dispatcher, options.test_hooks);

  std::optional<AppState> state;
  shell::Application application;
  application.setup = [&](shell::Host& host) -> std::optional<std::string> {
    SetupOptions setup{options.services, {}};
    setup.run_blocking = [&blocking](std::function<void()> work) {
      blocking.spawn(std::move(work));
    };
    auto built = setup_app_state(setup);
    if (!built) return built.error();
    state.emplace(std::move(built).value());
    dispatcher.attach(*state, host);
    return std::nullopt;
  };
  application.invoke = [&](shell::Call&& call) { return dispatcher.invoke(std::move(call)); };

  if (!options.headless) {
    if (shell::init_display()) {
      shell::WindowOptions window{options.test_hooks, options.port, {}};
      // Setup resolves the same folder again and reports the failure when there is none.
      if (auto data_dir = application_data_dir()) window.data_dir = std::move(*data_dir);
      return shell::run_window(context.shell, window, std::move(application));
    }
    std::fprintf(stderr,
                 "veltrane: no display to open the window on; serving the page headless "
                 "instead\n");
  }
  shell::HeadlessOptions headless;
  headless.port = options.port;
  headless.test_hooks = options.test_hooks;
  return shell::run_headless(context.shell, headless, std::move(application));
}

}  // namespace veltrane::app
