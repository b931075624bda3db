#pragma once

// The native side of the headless shell. There is no window, so the window commands do nothing;
// a dialog gives the answer a test queued, else it is cancelled; the opener refuses, after
// logging each request that passed its scope. The queue and the logs work only with the test
// hooks.

#include <deque>
#include <mutex>
#include <string_view>

#include "platform/json/value.hpp"
#include "platform/shell/core.hpp"

namespace veltrane::shell {

inline constexpr std::string_view kHeadlessOpenerRefusal =
    "the opener is not available in the headless shell";

class HeadlessNative final : public Native {
 public:
  explicit HeadlessNative(bool test_hooks) : test_hooks_(test_hooks) {}

  bool is_maximized() override { return false; }
  void minimize() override {}
  void toggle_maximize() override {}
  void close() override {}
  void start_dragging() override {}
  void open_dialog(const OpenDialogRequest& request,
                   std::function<void(std::vector<std::string>)> done) override;
  void save_dialog(const SaveDialogRequest& request,
                   std::function<void(std::optional<std::string>)> done) override;
  std::optional<std::string> open_url(const std::string& url) override;
  std::optional<std::string> open_path(const std::string& path) override;
  void show_in_folder(const std::vector<std::string>& paths,
                      std::function<void(std::optional<std::string>)> done) override;

  // Queues the next answer of a dialog: {"kind": "open" or "save", "answer": null, a path or,
  // for "open", a list of paths}. False for any other shape.
  bool queue_answer(const json::Value& request);
  // What the opener and the dialogs were asked, in order: [{"command", "args"}].
  json::Value opener_log() const;
  json::Value dialog_log() const;

 private:
  json::Value next_answer(std::deque<json::Value>& answers);
  void append(json::Value::Array& log, std::string_view command, json::Value::Object args);

  const bool test_hooks_;
  mutable std::mutex mutex_;
  std::deque<json::Value> open_answers_;
  std::deque<json::Value> save_answers_;
  json::Value::Array opener_log_;
  json::Value::Array dialog_log_;
};

}  // namespace veltrane::shell
