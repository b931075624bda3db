/*
 * Opening launches the handler directly and returns the failure's text, while revealing is a chain
 * of asynchronous calls. reveal_files() asks for the session bus, on_session_bus() sends ShowItems
 * over it, and on_show_items() reads the answer. One heap-allocated Reveal carries the paths and
 * the callback along: the pending call's user data holds it between steps, and a unique_ptr inside
 * each callback. A failure at either step leads to open_folders(), which ends the chain through
 * the same callback.
 */
#include "platform/shell/opener.hpp"

#include <gdk/gdk.h>
#include <gio/gio.h>

#include <filesystem>
#include <memory>
#include <set>

#include "platform/shell/glib_support.hpp"

namespace veltrane::shell {

namespace {

constexpr const char* kFileManager = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";
constexpr int kFileManagerTimeoutMs = 10'000;

std::string file_uri(const std::string& path) {
  // A relative path has no file URI: GLib returns null, which becomes an empty string here and a
  // failure text in open_file().
  GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  return uri ? uri.get() : std::string();
}

// The display's launch context lets the handler take focus and shows startup feedback.
GObjectPtr<GAppLaunchContext> launch_context() {
  GdkDisplay* display = gdk_display_get_default();
  // Without a default display the context stays empty, and open_uri() passes null, which GIO
  // accepts.
  if (display == nullptr) return {};
  return GObjectPtr<GAppLaunchContext>::adopt(
      G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display)));
}

struct Reveal {
  std::vector<std::string> paths;
  std::function<void(std::optional<std::string>)> done;
};

// The fallback: each distinct folder once, with its default handler.
void open_folders(std::unique_ptr<Reveal> reveal, const std::string& why) {
  std::set<std::string> folders;
  for (const std::string& path : reveal->paths) {
    // "/a/x" and "/a/y" both give "/a", which the set keeps once.
    folders.insert(std::filesystem::path(path).parent_path().string());
  }
  for (const std::string& folder : folders) {
    // The first folder that fails ends the loop, and its text is joined to the reason the file
    // manager was not used.
    if (auto failure = open_file(folder)) {
      return reveal->done("could not show the file in its folder: " + why + "; " + *failure);
    }
  }
  reveal->done(std::nullopt);
}

void on_show_items(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes back the pointer released when the call was made, so that each way out frees the Reveal
  // or passes it on.
  std::unique_ptr<Reveal> reveal(static_cast<Reveal*>(data));
  GErrorSlot error;
  std::unique_ptr<GVariant, decltype(&g_variant_unref)> reply(
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()),
      g_variant_unref);
  if (reply) return reveal->done(std::nullopt);
  open_folders(std::move(reveal), error.message());
}

void on_session_bus(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Reveal> reveal(static_cast<Reveal*>(data));
  GErrorSlot error;
  auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_finish(result, error.out()));
  if (!bus) return open_folders(std::move(reveal), error.message());

  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  for (const std::string& path : reveal->paths) {
    g_variant_builder_add(&uris, "s", file_uri(path).c_str());
  }
  // ShowItems(as uris, s startup_id); the file manager is started on demand.
  g_dbus_connection_call(bus.get(), kFileManager, kFileManagerPath, kFileManager, "ShowItems",
                         g_variant_new("(ass)", &uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
                         kFileManagerTimeoutMs, nullptr, on_show_items, reveal.release());
}

}  // namespace

std::optional<std::string> open_uri(const std::string& uri) {
  auto context = launch_context();
  GErrorSlot error;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), context.get(), error.out())) {
    return std::string("could not open ") + uri + ": " + error.message();
  }
  return std::nullopt;
}

std::optional<std::string> open_file(const std::string& path) {
  std::string uri = file_uri(path);
  if (uri.empty()) return "could not open " + path + ": not a file name";
  return open_uri(uri);
}

void reveal_files(const std::vector<std::string>& paths,
                  std::function<void(std::optional<std::string>)> done) {
  // The paths are copied because the callbacks run after this function has returned.
  auto reveal = std::make_unique<Reveal>(Reveal{paths, std::move(done)});
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_session_bus, reveal.release());
}

}  // namespace veltrane::shell
