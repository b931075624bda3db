#pragma once

// The native side of the window transport: the window commands on the GTK window, GTK's file
// choosers for the open and save dialogs, and the opener through GIO.

#include <gtk/gtk.h>

#include <cstdint>
#include <optional>

#include "platform/shell/core.hpp"

namespace veltrane::shell {

class GtkNative final : public Native {
 public:
  // The window must outlive every call.
  void attach(GtkWindow* window) { window_ = window; }

  // The last native button press and release on the view: start_dragging moves the window from
  // a press that is still held.
  void record_press(const GdkEventButton& event);
  void record_release(const GdkEventButton& event);

  // The border edge under a point of the screen, when the user resizes the window by its own
  // border: it is resizable, has no native frame and is not maximized.
  std::optional<GdkWindowEdge> edge_under(double x_root, double y_root) const;
  // Starts resizing the window when a primary press lands on its border; true then.
  bool begin_border_resize(const GdkEventButton& event);

  bool is_maximized() override;
  void minimize() override;
  void toggle_maximize() override;
  void close() override;
  void start_dragging() override;
  void open_dialog(const OpenDialogRequest& request,
                   std::function<void(std::vector<std::string>)> done) override;
  void save_dialog(const SaveDialogRequest& request,
                   std::function<void(std::optional<std::string>)> done) override;
  std::optional<std::string> open_url(const std::string& url) override;
  std::optional<std::string> open_path(const std::string& path) override;
  void show_in_folder(const std::vector<std::string>& paths,
                      std::function<void(std::optional<std::string>)> done) override;

 private:
  struct Press {
    unsigned button = 0;
    double x_root = 0;
    double y_root = 0;
    std::uint32_t time = 0;
    bool held = false;
  };

  GtkWindow* window_ = nullptr;
  Press press_;
};

// The glob that matches a file name ending in ".extension" in any letter case; "*" for "*".
std::string extension_glob(std::string_view extension);

// A window without a native frame is resized by a border of its own: the edge or corner under a
// point of a window of the given size, if any. Corners reach a little further along the edges.
std::optional<GdkWindowEdge> border_edge(double x, double y, int width, int height);

// The cursor name that shows resizing from an edge, such as "se-resize".
const char* edge_cursor(GdkWindowEdge edge);

}  // namespace veltrane::shell
