#pragma once

// Files dragged onto the window from outside the program, caught at the GTK level before the web
// view sees them and handed to the page as `shell:drag-drop` events: {type: "enter", paths},
// {type: "over"}, {type: "drop", paths} or {type: "leave"}. A drop never navigates the view.
// Drags that start inside the page stay the view's own.

#include <gtk/gtk.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/shell/glib_support.hpp"

namespace veltrane::shell {

// The local paths among URIs of a "text/uri-list", in order; other URIs are left out.
std::vector<std::string> file_paths(const std::vector<std::string>& uris);

// The JSON payload of a `shell:drag-drop` event; `paths` only for "enter" and "drop".
std::string drag_drop_payload(std::string_view type, const std::vector<std::string>* paths);

class FileDrop {
 public:
  using Emit = std::function<void(std::string payload_json)>;

  // Watches `view`, which must outlive this object or be destroyed first.
  FileDrop(GtkWidget* view, Emit emit);
  FileDrop(const FileDrop&) = delete;
  FileDrop& operator=(const FileDrop&) = delete;

 private:
  enum class Want { enter, drop };

  static gboolean on_motion(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer);
  static void on_leave(GtkWidget*, GdkDragContext*, guint, gpointer);
  static gboolean on_drop(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer);
  static void on_data(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData*, guint, guint,
                      gpointer);

  bool ours(GdkDragContext* context) const { return context == drag_.get(); }
  void request(GdkDragContext* context, Want want, guint time);
  void reset();

  GtkWidget* view_;
  Emit emit_;
  GObjectPtr<GdkDragContext> drag_;  // the file drag in progress
  unsigned generation_ = 0;          // counts file drags, to tell a later one from this one
  bool entered_ = false;             // "enter" was sent
  bool dropping_ = false;
  std::deque<Want> requests_;  // what each awaited piece of drag data is for
};

}  // namespace veltrane::shell
