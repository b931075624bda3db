#include "core/blocking.hpp"

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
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

namespace {

// The tasks handed to the runner that have not ended yet, and those it dropped unrun.
struct Handed {
  std::mutex mutex;
  std::condition_variable ended;
  std::size_t pending = 0;
  std::vector<std::size_t> dropped;
  std::exception_ptr failure;  // the first a handed task threw

  void end(std::optional<std::size_t> dropped_task, std::exception_ptr thrown = nullptr) {
    const std::lock_guard lock(mutex);
    if (dropped_task) dropped.push_back(*dropped_task);
    if (thrown && !failure) failure = thrown;
    --pending;
    ended.notify_all();
  }
};

// One handed task; gone without having run, it counts as dropped.
struct HandedTask {
  HandedTask(std::shared_ptr<Handed> handed, std::size_t index)
      : handed(std::move(handed)), index(index) {}
  HandedTask(const HandedTask&) = delete;
  HandedTask& operator=(const HandedTask&) = delete;
  ~HandedTask() {
    if (!ran) handed->end(index);
  }
  std::shared_ptr<Handed> handed;
  std::size_t index;
  bool ran = false;
};

}  // namespace

void run_all(const BlockingRunner& run, std::span<const std::function<void()>> tasks) {
  if (tasks.empty()) return;
  auto handed = std::make_shared<Handed>();
  handed->pending = tasks.size() - 1;
  for (std::size_t i = 1; i < tasks.size(); ++i) {
    auto task = std::make_shared<HandedTask>(handed, i);
    try {
      run([task, &work = tasks[i]] {
        task->ran = true;
        std::exception_ptr thrown;
        try {
          work();
        } catch (...) {  // handed back to the caller, who would otherwise wait for good
          thrown = std::current_exception();
        }
        task->handed->end(std::nullopt, thrown);
      });
    } catch (...) {  // the runner could not take it: it runs here below, as a dropped task
    }
  }
  tasks[0]();
  std::unique_lock lock(handed->mutex);
  handed->ended.wait(lock, [&] { return handed->pending == 0; });
  const std::vector<std::size_t> dropped = std::move(handed->dropped);
  const std::exception_ptr failure = handed->failure;
  lock.unlock();
  for (const std::size_t i : dropped)
    tasks[i]();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace veltrane
