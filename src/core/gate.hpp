#pragma once

// A door that opens once: work that starts beside the window closes it, and whoever must not act
// before that work has answered waits at it.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

namespace veltrane {

class Gate {
 public:
  void open();
  bool is_open() const;
  // Returns once the gate is open.
  void wait() const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable opened_;
  bool open_ = false;
};

// Opens its gate when it ends, so that work dropped unrun or ended by an exception never leaves
// the gate shut. Held by the work the gate waits for.
class GateKeeper {
 public:
  explicit GateKeeper(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
  ~GateKeeper() {
    if (gate_) gate_->open();
  }
  GateKeeper(const GateKeeper&) = delete;
  GateKeeper& operator=(const GateKeeper&) = delete;

 private:
  std::shared_ptr<Gate> gate_;
};

}  // namespace veltrane
