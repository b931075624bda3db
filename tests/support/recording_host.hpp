#pragma once

// A shell host that keeps every event emitted through it, for tests of jobs and their progress.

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
    const std::lock_guard lock(mutex_);
    events_.push_back({std::string(event), std::move(payload)});
  }
  void post(std::function<void()> task) override { task(); }
  void grant_path(const std::string&) override {}
  std::vector<EmittedEvent> events() const {
    const std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<EmittedEvent> events_;
};

}  // namespace veltrane::test_support
