#pragma once

// The shell core that both transports share: the road of every call of the page, the shell's own
// window, dialog and opener commands with their grants and scopes, and the Host the application
// sees. A transport supplies the main thread and the ordered channel (Transport) and the native
// window, dialogs and opener (Native).

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/host.hpp"
#include "platform/shell/scope.hpp"

namespace veltrane::shell {

// Replies from this size on cross apart from the channel's small messages, each transport in the
// way its web view takes megabytes in fastest; below it that would cost more than it saves.
inline constexpr std::size_t kLargeReplyBytes = 64 * 1024;

struct DialogFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
  bool operator==(const DialogFilter&) const = default;
};

struct OpenDialogRequest {
  bool multiple = false;
  bool directory = false;
  std::vector<DialogFilter> filters;
};

struct SaveDialogRequest {
  std::optional<std::string> default_path;
  std::vector<DialogFilter> filters;
};

// The native half of the shell commands. Called on the main thread only.
class Native {
 public:
  virtual ~Native() = default;

  virtual bool is_maximized() = 0;
  virtual void minimize() = 0;
  virtual void toggle_maximize() = 0;
  virtual void close() = 0;
  virtual void start_dragging() = 0;

  // The chosen paths, none when the user cancelled; `done` runs once, on the main thread.
  virtual void open_dialog(const OpenDialogRequest& request,
                           std::function<void(std::vector<std::string>)> done) = 0;
  // The chosen path, or nothing when the user cancelled; `done` runs once, on the main thread.
  virtual void save_dialog(const SaveDialogRequest& request,
                           std::function<void(std::optional<std::string>)> done) = 0;

  // Reached only after the scope checks. A text when the system could not do it.
  virtual std::optional<std::string> open_url(const std::string& url) = 0;
  virtual std::optional<std::string> open_path(const std::string& path) = 0;
  // Asking the file manager may take a while, so the outcome comes later: `done` runs once, on
  // the main thread, with a text when it failed.
  virtual void show_in_folder(const std::vector<std::string>& paths,
                              std::function<void(std::optional<std::string>)> done) = 0;
};

// The main thread and the ordered channel of a transport.
class Transport {
 public:
  virtual ~Transport() = default;
  // Runs a task on the main thread; safe from any thread.
  virtual void post(std::function<void()> task) = 0;
  // Sends an event to every page; safe from any thread. Events and replies reach a page in the
  // order in which they were sent.
  virtual void send_event(std::string_view event, std::string payload_json) = 0;
};

// "Failed to setup app: error encountered during setup hook: " and the message.
std::string setup_failure_text(std::string_view message);

class ShellCore final : public Host {
 public:
  ShellCore(Transport& transport, Native& native, Application application);

  // Runs the application's setup hook on the calling thread, which must be the main thread.
  // The failure text of setup_failure_text when it fails.
  std::optional<std::string> setup();

  // Serves one call of the page on the main thread: a shell command here, any other name in the
  // application, and a name the application does not know with "Command <name> not found".
  void deliver(Call call);

  void emit(std::string_view event, std::string payload_json) override;
  void post(std::function<void()> task) override;
  void grant_path(const std::string& absolute_path) override;

 private:
  void deliver_shell_command(Call call);
  void open_dialog(Call call);
  void save_dialog(Call call);
  void open_url(Call call);
  void open_path(Call call);
  void show_in_folder(Call call);

  Transport& transport_;
  Native& native_;
  Application application_;
  PathGrants grants_;
};

}  // namespace veltrane::shell
