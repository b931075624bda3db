#pragma once

// A shell host that keeps every event emitted through it, for tests that check what a job
// reported and in which order.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/host.hpp"

namespace veltrane::test_support {

struct EmittedEvent {
  std::string event;
  std::string payload;
};

class RecordingHost : public shell::Host {
 public:
  void emit(std::string_view event, std::string payload) override {
    std::function<void(const std::string&)> hook;
    {
      const std::lock_guard lock(mutex_);
      events_.push_back({std::string(event), payload});
      hook = on_emit;
    }
    if (hook) hook(payload);
  }
  void post(std::function<void()> task) override { task(); }
  void grant_path(const std::string&) override {}

  std::vector<EmittedEvent> events() const {
    const std::lock_guard lock(mutex_);
    return events_;
  }
  // Each event as one "name payload" line.
  std::vector<std::string> lines() const {
    std::vector<std::string> lines;
    for (const EmittedEvent& e : events())
      lines.push_back(e.event + " " + e.payload);
    return lines;
  }
  void clear() {
    const std::lock_guard lock(mutex_);
    events_.clear();
  }

  // Called with each payload after it is kept, outside the lock.
  std::function<void(const std::string&)> on_emit;

 private:
  mutable std::mutex mutex_;
  std::vector<EmittedEvent> events_;
};

// The "job-progress" line a job's report gives; `total` is a number or "null".
inline std::string progress(std::string_view job, std::string_view phase, std::uint64_t completed,
                            std::string_view total, std::string_view message) {
  return "job-progress {\"jobId\":\"" + std::string(job) + "\",\"phase\":\"" + std::string(phase) +
         "\",\"completed\":" + std::to_string(completed) + ",\"total\":" + std::string(total) +
         ",\"message\":\"" + std::string(message) + "\"}";
}

// The phases of "job-progress" lines in order, each run of one phase counted once.
inline std::vector<std::string> phases(const std::vector<std::string>& events) {
  std::vector<std::string> phases;
  for (const std::string& event : events) {
    const auto at = event.find("\"phase\":\"");
    if (at == std::string::npos) continue;
    const auto begin = at + 9;
    std::string phase = event.substr(begin, event.find('"', begin) - begin);
    if (phases.empty() || phases.back() != phase) phases.push_back(std::move(phase));
  }
  return phases;
}

}  // namespace veltrane::test_support
