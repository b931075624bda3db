#include "core/blocking.hpp"

#include <thread>
#include <utility>

namespace veltrane {

void run_on_own_thread(std::function<void()> work) {
  std::thread(std::move(work)).detach();
}

void system_sleep(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

}  // namespace veltrane
