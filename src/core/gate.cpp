/*
 * A one-way latch: a flag guarded by a mutex, with a condition variable to wake its waiters.
 */
#include "core/gate.hpp"

namespace veltrane {

void Gate::open() {
  {
    const std::lock_guard lock(mutex_);
    open_ = true;
  }
  opened_.notify_all();
}

bool Gate::is_open() const {
  const std::lock_guard lock(mutex_);
  return open_;
}

void Gate::wait() const {
  std::unique_lock lock(mutex_);
  // Returns at once if the gate is already open; a spurious wakeup waits again.
  opened_.wait(lock, [this] { return open_; });
}

}  // namespace veltrane
