/*
 * Routes calls from the page to the application or to a fixed set of window, dialog and opener
 * commands, and answers each through its responder. deliver() splits them by prefix; shell
 * commands go through a table to handlers that decode the arguments, check them where a scope
 * applies and then call the native side. Dialogs and show_in_folder answer later, from callbacks.
 * The shared state is grants_: a saved path or one given to grant_path() enters it, and
 * open_path() and show_in_folder() consult it. Results handed to resolve() are JSON text.
 */
#include "platform/shell/core.hpp"

#include <array>
#include <exception>
#include <utility>

#include "platform/json/record.hpp"
#include "platform/json/writer.hpp"

namespace veltrane::shell {

namespace {

// The argument structs are declared ahead of the handlers because their RecordTraits
// specializations, which belong in the json namespace, must be seen before read_args() first uses
// them. That is why the shell namespace is closed and opened again.
struct OpenDialogArgs {
  bool multiple = false;
  bool directory = false;
  std::vector<DialogFilter> filters;
};

struct SaveDialogArgs {
  std::optional<std::string> default_path;
  std::vector<DialogFilter> filters;
};

struct UrlArgs {
  std::string url;
};

struct PathArgs {
  std::string path;
};

struct PathsArgs {
  std::vector<std::string> paths;
};

}  // namespace
}  // namespace veltrane::shell

namespace veltrane::json {

using shell::DialogFilter;
using shell::OpenDialogArgs;
using shell::PathArgs;
using shell::PathsArgs;
using shell::SaveDialogArgs;
using shell::UrlArgs;

template <>
struct RecordTraits<DialogFilter> {
  static constexpr std::string_view name = "DialogFilter";
  static constexpr std::array fields = {
      field<&DialogFilter::name>("name", Presence::required),
      field<&DialogFilter::extensions>("extensions", Presence::required),
  };
};

template <>
struct RecordTraits<OpenDialogArgs> {
  static constexpr std::string_view name = "OpenDialogOptions";
  static constexpr std::array fields = {
      field<&OpenDialogArgs::multiple>("multiple", Presence::defaulted),
      field<&OpenDialogArgs::directory>("directory", Presence::defaulted),
      field<&OpenDialogArgs::filters>("filters", Presence::defaulted),
  };
};

template <>
struct RecordTraits<SaveDialogArgs> {
  static constexpr std::string_view name = "SaveDialogOptions";
  // The page's key is "defaultPath" in camel case, unlike the member's name; the string is what
  // ties the two together.
  static constexpr std::array fields = {
      field<&SaveDialogArgs::default_path>("defaultPath"),
      field<&SaveDialogArgs::filters>("filters", Presence::defaulted),
  };
};

template <>
struct RecordTraits<UrlArgs> {
  static constexpr std::string_view name = "OpenUrlArgs";
  static constexpr std::array fields = {field<&UrlArgs::url>("url", Presence::required)};
};

template <>
struct RecordTraits<PathArgs> {
  static constexpr std::string_view name = "OpenPathArgs";
  static constexpr std::array fields = {field<&PathArgs::path>("path", Presence::required)};
};

template <>
struct RecordTraits<PathsArgs> {
  static constexpr std::string_view name = "ShowInFolderArgs";
  static constexpr std::array fields = {field<&PathsArgs::paths>("paths", Presence::required)};
};

}  // namespace veltrane::json

namespace veltrane::shell {

namespace {

// Reserved for the shell: a command with this prefix never reaches the application, even when the
// table does not know it.
constexpr std::string_view kShellPrefix = "shell:";

// The arguments of a shell command, or the call rejected with the decoder's reason.
template <class Args>
std::optional<Args> read_args(const Call& call) {
  // An empty result means the call has already been rejected, so a handler must return without
  // answering again.
  auto args = json::record_from_value<Args>(call.args);
  if (!args) {
    call.responder.reject("invalid args for command `" + call.command +
                          "`: " + args.error().text());
    return std::nullopt;
  }
  return std::move(*args);
}

// Text must be quoted and escaped before it goes to resolve(), whereas "null" and "true" are
// passed as they are because they are already JSON.
std::string string_json(std::string_view text) {
  json::Writer writer;
  writer.string(text);
  return writer.take();
}

std::string paths_json(const std::vector<std::string>& paths) {
  json::Writer writer;
  writer.begin_array();
  for (const std::string& path : paths)
    writer.string(path);
  writer.end_array();
  return writer.take();
}

// Any text present counts as a failure, an empty one included; only an absent value resolves the
// call.
void answer(const Responder& responder, const std::optional<std::string>& failure) {
  if (failure) {
    responder.reject(*failure);
  } else {
    responder.resolve("null");
  }
}

void refuse_path(const Responder& responder, std::string_view path) {
  responder.reject("path not allowed by the opener's scope: " + std::string(path));
}

}  // namespace

std::string setup_failure_text(std::string_view message) {
  return "Failed to setup app: error encountered during setup hook: " + std::string(message);
}

ShellCore::ShellCore(Transport& transport, Native& native, Application application)
    : transport_(transport), native_(native), application_(std::move(application)) {}

// A returned failure and a thrown std::exception end in the same wording; other thrown types pass
// through to the caller. The hook receives this core, so it can already use members such as
// grant_path().
std::optional<std::string> ShellCore::setup() {
  if (!application_.setup) return std::nullopt;
  std::optional<std::string> failure;
  try {
    failure = application_.setup(*this);
  } catch (const std::exception& error) {
    failure = error.what();
  }
  if (failure) return setup_failure_text(*failure);
  return std::nullopt;
}

void ShellCore::deliver(Call call) {
  if (call.command.starts_with(kShellPrefix)) {
    deliver_shell_command(std::move(call));
    return;
  }
  // The responder is shared, so it still answers after the call has moved into the application.
  const Responder responder = call.responder;
  // Copied before the call is moved away, since the "not found" text below still needs it.
  const std::string name = call.command;
  bool handled = false;
  try {
    // A true result leaves the answering to the application. False, or no invoke function at all,
    // is rejected below as an unknown command.
    handled = application_.invoke && application_.invoke(std::move(call));
  } catch (const std::exception& error) {
    responder.reject(error.what());
    return;
  }
  if (!handled) responder.reject("Command " + name + " not found");
}

// Names must match a table entry exactly. The lambdas capture nothing, so they convert to plain
// function pointers and the table can be constexpr; the core comes in as an argument instead.
void ShellCore::deliver_shell_command(Call call) {
  using Handler = void (*)(ShellCore&, Call&);
  // The grants of the window: these commands and no other.
  static constexpr std::pair<std::string_view, Handler> kCommands[] = {
      {"shell:window.is_maximized",
       [](ShellCore& core, Call& c) {
         c.responder.resolve(core.native_.is_maximized() ? "true" : "false");
       }},
      {"shell:window.minimize",
       [](ShellCore& core, Call& c) {
         core.native_.minimize();
         c.responder.resolve("null");
       }},
      {"shell:window.toggle_maximize",
       [](ShellCore& core, Call& c) {
         core.native_.toggle_maximize();
         c.responder.resolve("null");
       }},
      {"shell:window.close",
       [](ShellCore& core, Call& c) {
         core.native_.close();
         c.responder.resolve("null");
       }},
      {"shell:window.start_dragging",
       [](ShellCore& core, Call& c) {
         core.native_.start_dragging();
         c.responder.resolve("null");
       }},
      {"shell:dialog.open", [](ShellCore& core, Call& c) { core.open_dialog(std::move(c)); }},
      {"shell:dialog.save", [](ShellCore& core, Call& c) { core.save_dialog(std::move(c)); }},
      {"shell:opener.open_url", [](ShellCore& core, Call& c) { core.open_url(std::move(c)); }},
      {"shell:opener.open_path", [](ShellCore& core, Call& c) { core.open_path(std::move(c)); }},
      {"shell:opener.show_in_folder",
       [](ShellCore& core, Call& c) { core.show_in_folder(std::move(c)); }},
  };
  for (const auto& [name, handler] : kCommands) {
    if (name == call.command) {
      // Some handlers move the call out, so it must not be touched after this and the loop ends at
      // once.
      handler(*this, call);
      return;
    }
  }
  call.responder.reject("shell command " + call.command + " is not allowed");
}

void ShellCore::open_dialog(Call call) {
  auto args = read_args<OpenDialogArgs>(call);
  if (!args) return;
  OpenDialogRequest request{args->multiple, args->directory, std::move(args->filters)};
  // The responder and the flag are captured by value because `call` and `args` end with this
  // function. No choice gives null, a multiple dialog gives an array even for one path, and a
  // single one gives a plain string. The chosen paths are not added to grants_.
  native_.open_dialog(request, [responder = call.responder,
                                multiple = request.multiple](std::vector<std::string> paths) {
    if (paths.empty()) {
      responder.resolve("null");
    } else if (multiple) {
      responder.resolve(paths_json(paths));
    } else {
      responder.resolve(string_json(paths.front()));
    }
  });
}

void ShellCore::save_dialog(Call call) {
  auto args = read_args<SaveDialogArgs>(call);
  if (!args) return;
  SaveDialogRequest request{std::move(args->default_path), std::move(args->filters)};
  // The callback captures `this` to reach grants_, so the core must outlive a dialog that is still
  // open.
  native_.save_dialog(request, [this, responder = call.responder](std::optional<std::string> path) {
    if (!path) {
      responder.resolve("null");
      return;
    }
    // The user chose this file, so the opener may open it once it has been written.
    grants_.grant(*path);
    responder.resolve(string_json(*path));
  });
}

// The scope check and the native call use the same string, and the native side is not reached when
// the check fails.
void ShellCore::open_url(Call call) {
  auto args = read_args<UrlArgs>(call);
  if (!args) return;
  if (!url_allowed(args->url)) {
    call.responder.reject("url not allowed by the opener's scope: " + args->url);
    return;
  }
  answer(call.responder, native_.open_url(args->url));
}

void ShellCore::open_path(Call call) {
  auto args = read_args<PathArgs>(call);
  if (!args) return;
  if (!grants_.allows(args->path)) return refuse_path(call.responder, args->path);
  // The grant is looked up with the path as the page sent it, while the native side gets its
  // normal_path() form.
  answer(call.responder, native_.open_path(normal_path(args->path)));
}

void ShellCore::show_in_folder(Call call) {
  auto args = read_args<PathsArgs>(call);
  if (!args) return;
  std::vector<std::string> paths;
  // All or nothing: the first path without a grant rejects the whole call before the native side
  // sees any of them. An empty list passes the loop and is handed on as it is.
  for (const std::string& path : args->paths) {
    if (!grants_.allows(path)) return refuse_path(call.responder, path);
    paths.push_back(normal_path(path));
  }
  native_.show_in_folder(paths, [responder = call.responder](std::optional<std::string> failure) {
    answer(responder, failure);
  });
}

// The payload must already be JSON text, since it goes to the transport without encoding.
void ShellCore::emit(std::string_view event, std::string payload_json) {
  transport_.send_event(event, std::move(payload_json));
}

void ShellCore::post(std::function<void()> task) {
  transport_.post(std::move(task));
}

// Lets the application add paths to the same grants the save dialog fills, so the page can open
// files that no dialog chose.
void ShellCore::grant_path(const std::string& absolute_path) {
  grants_.grant(absolute_path);
}

}  // namespace veltrane::shell
