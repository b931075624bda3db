/*
 * Runs tasks on detached threads that are started on demand and end after idling for the linger
 * time. Spawning queues a task, then wakes a waiting worker or starts a new one. The queue and its
 * counters are guarded by one mutex, and each worker shares ownership of them, so they outlive the
 * pool object.
 */
#include "app/task_pool.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace veltrane::app {

struct TaskPool::Shared {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> tasks;
  std::size_t idle = 0;
  std::size_t workers = 0;
  bool stopping = false;
  std::chrono::milliseconds linger;
};

void TaskPool::work(std::shared_ptr<Shared> shared) {
  std::unique_lock lock(shared->mutex);
  while (true) {
    ++shared->idle;
    bool woken = shared->wake.wait_for(lock, shared->linger,
                                       [&] { return !shared->tasks.empty() || shared->stopping; });
    --shared->idle;
    // Stopping alone does not end a worker: tasks still queued are run first.
    if (!woken || shared->tasks.empty()) break;
    auto task = std::move(shared->tasks.front());
    shared->tasks.pop_front();
    // Unlocked while the task runs, so other workers can proceed and the task itself may call
    // spawn.
    lock.unlock();
    try {
      task();
    } catch (...) {
      // A task reports its own failures; one that escapes must not take the worker down.
    }
    lock.lock();
  }
  --shared->workers;
}

TaskPool::TaskPool(std::chrono::milliseconds linger) : shared_(std::make_shared<Shared>()) {
  shared_->linger = linger;
}

TaskPool::~TaskPool() {
  std::lock_guard lock(shared_->mutex);
  shared_->stopping = true;
  shared_->wake.notify_all();
}

void TaskPool::spawn(std::function<void()> task) {
  std::lock_guard lock(shared_->mutex);
  shared_->tasks.push_back(std::move(task));
  // A woken worker counts as idle until it takes its task, so idle is compared with the whole
  // queue: with two idle, a third queued task starts a thread.
  if (shared_->idle >= shared_->tasks.size()) {
    shared_->wake.notify_one();
    return;
  }
  ++shared_->workers;
  std::thread(work, shared_).detach();
}

}  // namespace veltrane::app
