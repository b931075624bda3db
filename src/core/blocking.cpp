#include "core/blocking.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace veltrane {

void run_on_own_thread(std::function<void()> work) {
  std::thread(std::move(work)).detach();
}

void system_sleep(std::chrono::milliseconds duration) {
  std::this_thread::sleep_for(duration);
}

// The tasks handed to the runner that have not ended yet, and those it dropped unrun.
struct TaskGroup::Shared {
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t pending = 0;
  std::vector<std::function<void()>> dropped;
  std::exception_ptr failure;  // the first a task threw

  void fail(std::exception_ptr thrown) {
    if (!failure) failure = std::move(thrown);
  }
  void end(std::exception_ptr thrown) {
    const std::lock_guard lock(mutex);
    if (thrown) fail(std::move(thrown));
    --pending;
    changed.notify_all();
  }
  void drop(std::function<void()> task) {
    const std::lock_guard lock(mutex);
    dropped.push_back(std::move(task));
    --pending;
    changed.notify_all();
  }
};

// One handed task; gone without having run, it goes back to the group as dropped.
struct TaskGroup::Handed {
  Handed(std::shared_ptr<Shared> group, std::function<void()> work)
      : group(std::move(group)), work(std::move(work)) {}
  Handed(const Handed&) = delete;
  Handed& operator=(const Handed&) = delete;
  ~Handed() {
    if (!ran) group->drop(std::move(work));
  }

  void run() {
    ran = true;
    std::exception_ptr thrown;
    try {
      work();
    } catch (...) {  // handed back to the waiter, who would otherwise wait for good
      thrown = std::current_exception();
    }
    group->end(std::move(thrown));
  }

  std::shared_ptr<Shared> group;
  std::function<void()> work;
  bool ran = false;
};

TaskGroup::TaskGroup(BlockingRunner run)
    : run_(std::move(run)), shared_(std::make_shared<Shared>()) {}

TaskGroup::~TaskGroup() {
  std::unique_lock lock(shared_->mutex);
  shared_->changed.wait(lock, [&] { return shared_->pending == 0; });
}

void TaskGroup::add(std::function<void()> task) {
  {
    const std::lock_guard lock(shared_->mutex);
    ++shared_->pending;
  }
  auto handed = std::make_shared<Handed>(shared_, std::move(task));
  try {
    run_([handed = std::move(handed)] { handed->run(); });
  } catch (...) {  // the runner could not take it: it comes back as a dropped task
  }
}

void TaskGroup::wait() {
  std::unique_lock lock(shared_->mutex);
  for (;;) {
    shared_->changed.wait(lock, [&] { return shared_->pending == 0 || !shared_->dropped.empty(); });
    if (shared_->dropped.empty()) break;
    std::function<void()> task = std::move(shared_->dropped.back());
    shared_->dropped.pop_back();
    lock.unlock();
    try {
      task();
    } catch (...) {
      lock.lock();
      shared_->fail(std::current_exception());
      continue;
    }
    lock.lock();
  }
  if (std::exception_ptr failure = std::exchange(shared_->failure, nullptr)) {
    lock.unlock();
    std::rethrow_exception(failure);
  }
}

std::size_t parallel_parts(std::size_t items, std::size_t smallest) {
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp<std::size_t>(items / std::max<std::size_t>(smallest, 1), 1, cores);
}

void run_parts(std::size_t parts, const std::function<void(std::size_t)>& part) {
  if (parts == 0) return;
  TaskGroup group(run_on_own_thread);
  for (std::size_t i = 1; i < parts; ++i)
    group.add([&part, i] { part(i); });
  std::exception_ptr thrown;
  try {
    part(0);
  } catch (...) {  // the others still run on what this call owns: wait for them first
    thrown = std::current_exception();
  }
  group.wait();
  if (thrown) std::rethrow_exception(thrown);
}

}  // namespace veltrane
