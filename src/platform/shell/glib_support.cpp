#include "platform/shell/glib_support.hpp"

#include <cstdio>
#include <exception>

namespace veltrane::shell {

namespace {

using Task = std::function<void()>;

gboolean run_task(gpointer data) {
  // An exception must not cross GLib's C frames, nor take the main loop with it.
  try {
    (*static_cast<Task*>(data))();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "shell: a main-thread task failed: %s\n", error.what());
  }
  return G_SOURCE_REMOVE;
}

void free_task(gpointer data) {
  std::unique_ptr<Task> owned(static_cast<Task*>(data));
}

}  // namespace

void post_to_main_loop(std::function<void()> task) {
  g_idle_add_full(G_PRIORITY_DEFAULT, run_task, std::make_unique<Task>(std::move(task)).release(),
                  free_task);
}

}  // namespace veltrane::shell
