/*
 * Carries out window commands and file dialogs on one GTK window, and passes open and reveal
 * requests to the opener. Button events come in through record_press and record_release, and
 * start_dragging spends the stored press to begin a move; begin_border_resize works from the event
 * it is given, through edge_under and the plain geometry of border_edge. Both dialogs go through
 * run_chooser, which shows the chooser and returns, so their result comes later by callback from
 * on_chooser_response. Until attach supplies a window, the window commands do nothing.
 */
#include "platform/shell/gtk_native.hpp"

#include <cctype>
#include <filesystem>
#include <memory>

#include "platform/shell/glib_support.hpp"
#include "platform/shell/opener.hpp"

namespace veltrane::shell {

namespace {

// One chooser from show to response; the response takes it over and lets it go.
struct Chooser {
  // GTK does not keep a native chooser alive as it does a toplevel window, so this reference must
  // last until the response.
  GObjectPtr<GtkFileChooserNative> dialog;
  std::function<void(GtkFileChooser*, bool accepted)> on_response;
};

// Frees data on return, so a chooser must respond only once. Any response but accept, such as
// cancel or closing the dialog, counts as not accepted.
void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<Chooser> chooser(static_cast<Chooser*>(data));
  chooser->on_response(GTK_FILE_CHOOSER(dialog), response == GTK_RESPONSE_ACCEPT);
}

// A file passes a filter when any one of its patterns matches. With an empty list no filter is set
// and the chooser shows everything.
void add_filters(GtkFileChooser* chooser, const std::vector<DialogFilter>& filters) {
  for (const DialogFilter& filter : filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const std::string& extension : filter.extensions) {
      gtk_file_filter_add_pattern(gtk_filter, extension_glob(extension).c_str());
    }
    // The chooser sinks the filter's floating reference.
    gtk_file_chooser_add_filter(chooser, gtk_filter);
  }
}

// Gives nullopt for a file without a local path as well as for a null one. GLib allocates the
// path, so it is copied into a std::string and then freed.
std::optional<std::string> chosen_path(GFile* file) {
  if (file == nullptr) return std::nullopt;
  GCharPtr path(g_file_get_path(file));
  if (!path) return std::nullopt;
  return std::string(path.get());
}

// prepare runs before this returns and may hold references to the caller's arguments. on_response
// runs after the caller has gone, so it must own what it captures.
void run_chooser(GtkWindow* parent, GtkFileChooserAction action, const char* accept_label,
                 const std::function<void(GtkFileChooser*)>& prepare,
                 std::function<void(GtkFileChooser*, bool)> on_response) {
  auto chooser = std::make_unique<Chooser>();
  // The new object is not floating and its one reference is ours, hence adopt; share would add a
  // second that nobody drops. The null title and cancel label leave GTK's defaults.
  chooser->dialog = GObjectPtr<GtkFileChooserNative>::adopt(
      gtk_file_chooser_native_new(nullptr, parent, action, accept_label, nullptr));
  chooser->on_response = std::move(on_response);
  GtkFileChooser* file_chooser = GTK_FILE_CHOOSER(chooser->dialog.get());
  // Limits the choice to local files, which have the path that chosen_path needs.
  gtk_file_chooser_set_local_only(file_chooser, TRUE);
  prepare(file_chooser);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser->dialog.get()), TRUE);
  GtkNativeDialog* dialog = GTK_NATIVE_DIALOG(chooser->dialog.get());
  // From here the signal handler owns the Chooser and chooser is null, which is why dialog was
  // read from it beforehand.
  g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response), chooser.release());
  gtk_native_dialog_show(dialog);
}

// An existing directory becomes the folder, with no name suggested. Otherwise "/home/me/out.txt"
// gives folder /home/me, if that exists, and name out.txt; a relative "out.txt" gives only the
// name.
void set_default_path(GtkFileChooser* chooser, const std::string& default_path) {
  namespace fs = std::filesystem;
  const fs::path path(default_path);
  // With an error code, is_directory returns false for a path it cannot examine instead of
  // throwing.
  std::error_code error;
  if (path.is_absolute() && fs::is_directory(path, error)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    return;
  }
  if (path.is_absolute() && fs::is_directory(path.parent_path(), error)) {
    gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
  }
  // A path ending in a slash has no file name, so the name field is left alone.
  if (path.has_filename()) gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
}

}  // namespace

// Each letter becomes a two-case set: "tar.gz" gives "*.[tT][aA][rR].[gG][zZ]", and "7z" gives
// "*.7[zZ]".
std::string extension_glob(std::string_view extension) {
  // Without this case the star would be escaped to "*.[*]" and match only names that end in a
  // literal star.
  if (extension == "*") return "*";
  std::string glob = "*.";
  for (char c : extension) {
    // isalpha and its kin are undefined for negative values, which a plain char can hold for
    // non-ASCII bytes.
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalpha(byte)) {
      glob += '[';
      glob += static_cast<char>(std::tolower(byte));
      glob += static_cast<char>(std::toupper(byte));
      glob += ']';
    } else if (c == '*' || c == '?' || c == '[' || c == ']' || c == '\\') {
      // Taken as the character itself, never as a wildcard.
      glob += '[';
      glob += c;
      glob += ']';
    } else {
      glob += c;
    }
  }
  return glob;
}

// In an 800 by 600 window, (2, 300) is west, (2, 10) is north-west because 10 < 16, and (790, 598)
// is south-east because 790 >= 784 and 598 >= 595. The far sides are exclusive, so x = 800 is
// outside.
std::optional<GdkWindowEdge> border_edge(double x, double y, int width, int height) {
  constexpr double kBorder = 5;
  // kBorder is the depth of the border and kCorner a length along it: (10, 10) is near a corner
  // but on no border, so it gives no edge.
  constexpr double kCorner = 16;
  if (x < 0 || y < 0 || x >= width || y >= height) return std::nullopt;
  const bool left = x < kBorder;
  const bool right = x >= width - kBorder;
  const bool top = y < kBorder;
  const bool bottom = y >= height - kBorder;
  const bool near_left = x < kCorner;
  const bool near_right = x >= width - kCorner;
  const bool near_top = y < kCorner;
  const bool near_bottom = y >= height - kCorner;
  // Corners are tested before plain sides, or their points would be taken as a side. In a window
  // so small that corners overlap, the first match wins.
  if ((top && near_left) || (left && near_top)) return GDK_WINDOW_EDGE_NORTH_WEST;
  if ((top && near_right) || (right && near_top)) return GDK_WINDOW_EDGE_NORTH_EAST;
  if ((bottom && near_left) || (left && near_bottom)) return GDK_WINDOW_EDGE_SOUTH_WEST;
  if ((bottom && near_right) || (right && near_bottom)) return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (top) return GDK_WINDOW_EDGE_NORTH;
  if (bottom) return GDK_WINDOW_EDGE_SOUTH;
  if (left) return GDK_WINDOW_EDGE_WEST;
  if (right) return GDK_WINDOW_EDGE_EAST;
  return std::nullopt;
}

// The switch has no default case, so a compiler can warn about an unhandled edge; the last return
// serves values outside the enum.
const char* edge_cursor(GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST:
      return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH:
      return "n-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST:
      return "ne-resize";
    case GDK_WINDOW_EDGE_WEST:
      return "w-resize";
    case GDK_WINDOW_EDGE_EAST:
      return "e-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST:
      return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH:
      return "s-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST:
      return "se-resize";
  }
  return "default";
}

// Turns screen coordinates into window ones by subtracting the origin: a pointer at 1002 over a
// window at 1000 gives x = 2, the west border.
std::optional<GdkWindowEdge> GtkNative::edge_under(double x_root, double y_root) const {
  if (window_ == nullptr || !gtk_window_get_resizable(window_) ||
      gtk_window_get_decorated(window_) || gtk_window_is_maximized(window_)) {
    return std::nullopt;
  }
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window_));
  // The widget has no GdkWindow until it is realized.
  if (surface == nullptr) return std::nullopt;
  int width = 0;
  int height = 0;
  gtk_window_get_size(window_, &width, &height);
  int origin_x = 0;
  int origin_y = 0;
  gdk_window_get_origin(surface, &origin_x, &origin_y);
  return border_edge(x_root - origin_x, y_root - origin_y, width, height);
}

// False means that no resize began and the press is still the caller's to handle. GDK reports
// double clicks as further events of another type, which the type check ignores.
bool GtkNative::begin_border_resize(const GdkEventButton& event) {
  if (event.button != GDK_BUTTON_PRIMARY || event.type != GDK_BUTTON_PRESS) return false;
  // An edge is found only when window_ is set, so the call below needs no null check.
  auto edge = edge_under(event.x_root, event.y_root);
  if (!edge) return false;
  gtk_window_begin_resize_drag(window_, *edge, static_cast<gint>(event.button),
                               static_cast<gint>(event.x_root), static_cast<gint>(event.y_root),
                               event.time);
  return true;
}

// A newer press replaces the stored one, even while another button is still down.
void GtkNative::record_press(const GdkEventButton& event) {
  press_ = {event.button, event.x_root, event.y_root, event.time, true};
}

// Only the stored button's release counts: after press 1, press 3, release 1, button 3 is still
// held.
void GtkNative::record_release(const GdkEventButton& event) {
  if (event.button == press_.button) press_.held = false;
}

bool GtkNative::is_maximized() {
  return window_ != nullptr && gtk_window_is_maximized(window_);
}

void GtkNative::minimize() {
  if (window_ != nullptr) gtk_window_iconify(window_);
}

void GtkNative::toggle_maximize() {
  if (window_ == nullptr) return;
  if (gtk_window_is_maximized(window_)) {
    gtk_window_unmaximize(window_);
  } else {
    gtk_window_maximize(window_);
  }
}

// Asks for closing as the window's close button would, so a delete-event handler can still refuse
// it.
void GtkNative::close() {
  if (window_ != nullptr) gtk_window_close(window_);
}

void GtkNative::start_dragging() {
  // A move without a held button would follow the pointer until the next click.
  if (window_ == nullptr || !press_.held) return;
  gtk_window_begin_move_drag(window_, static_cast<gint>(press_.button),
                             static_cast<gint>(press_.x_root), static_cast<gint>(press_.y_root),
                             press_.time);
  // One press starts at most one move. The window manager may take the pointer over, and then the
  // release never reaches record_release.
  press_.held = false;
}

// done gets an empty list on cancel. Chosen files without a local path are left out, so an
// accepted dialog can also give fewer paths than were picked.
void GtkNative::open_dialog(const OpenDialogRequest& request,
                            std::function<void(std::vector<std::string>)> done) {
  const GtkFileChooserAction action =
      request.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
  run_chooser(
      window_, action, "_Open",
      [&request](GtkFileChooser* chooser) {
        gtk_file_chooser_set_select_multiple(chooser, request.multiple);
        add_filters(chooser, request.filters);
      },
      [done = std::move(done)](GtkFileChooser* chooser, bool accepted) {
        std::vector<std::string> paths;
        if (accepted) {
          GSList* files = gtk_file_chooser_get_files(chooser);
          for (GSList* item = files; item != nullptr; item = item->next) {
            if (auto path = chosen_path(G_FILE(item->data))) paths.push_back(std::move(*path));
          }
          // The caller owns both the list and the files in it; the paths are copies and outlast
          // them.
          g_slist_free_full(files, g_object_unref);
        }
        done(std::move(paths));
      });
}

// done gets nullopt on cancel and also when the chosen file has no local path.
void GtkNative::save_dialog(const SaveDialogRequest& request,
                            std::function<void(std::optional<std::string>)> done) {
  run_chooser(
      window_, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save",
      [&request](GtkFileChooser* chooser) {
        // GTK asks about replacing an existing file before it reports acceptance.
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        add_filters(chooser, request.filters);
        if (request.default_path) set_default_path(chooser, *request.default_path);
      },
      [done = std::move(done)](GtkFileChooser* chooser, bool accepted) {
        if (!accepted) return done(std::nullopt);
        auto file = GObjectPtr<GFile>::adopt(gtk_file_chooser_get_file(chooser));
        done(chosen_path(file.get()));
      });
}

std::optional<std::string> GtkNative::open_url(const std::string& url) {
  return open_uri(url);
}

std::optional<std::string> GtkNative::open_path(const std::string& path) {
  return open_file(path);
}

void GtkNative::show_in_folder(const std::vector<std::string>& paths,
                               std::function<void(std::optional<std::string>)> done) {
  reveal_files(paths, std::move(done));
}

}  // namespace veltrane::shell
