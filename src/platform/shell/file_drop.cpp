/*
 * Turns GTK's drag signals on one widget into JSON messages for the page. The first motion of an
 * outside file drag takes hold of its context and asks for the URI list; the answer sends "enter",
 * and later motions send "over". A drop asks for the list again, and that second answer sends
 * "drop", finishes the drag and clears the state. Each handler first checks that the context is
 * the held one, so other drags pass through to the view.
 */
#include "platform/shell/file_drop.hpp"

#include <memory>

#include "platform/json/writer.hpp"

namespace veltrane::shell {

namespace {

GdkAtom uri_list() {
  return gdk_atom_intern_static_string("text/uri-list");
}

// A drag from another program that carries files.
bool external_file_drag(GdkDragContext* context) {
  // GTK names a source widget only when the drag began in this same program.
  if (gtk_drag_get_source_widget(context) != nullptr) return false;
  for (GList* target = gdk_drag_context_list_targets(context); target != nullptr;
       target = target->next) {
    // Atoms are interned, so equal names give equal pointers and no text need be compared.
    if (GDK_POINTER_TO_ATOM(target->data) == uri_list()) return true;
  }
  return false;
}

std::vector<std::string> selection_uris(GtkSelectionData* data) {
  std::vector<std::string> uris;
  // The array and its strings belong to the caller; g_strfreev releases both, and a selection
  // without URIs gives null.
  std::unique_ptr<gchar*, decltype(&g_strfreev)> list(gtk_selection_data_get_uris(data),
                                                      g_strfreev);
  if (!list) return uris;
  for (gchar** uri = list.get(); *uri != nullptr; ++uri)
    uris.emplace_back(*uri);
  return uris;
}

}  // namespace

std::vector<std::string> file_paths(const std::vector<std::string>& uris) {
  std::vector<std::string> paths;
  for (const std::string& uri : uris) {
    char* host = nullptr;
    GCharPtr path(g_filename_from_uri(uri.c_str(), &host, nullptr));
    GCharPtr host_name(host);
    // A file of another host is no local path, whatever its name.
    const bool local = !host_name || std::string_view(host) == "localhost" ||
                       std::string_view(host) == g_get_host_name();
    // A URI that is not a valid file URI leaves `path` null and is skipped, so the result may be
    // shorter than the input, or empty.
    if (path && local) paths.emplace_back(path.get());
  }
  return paths;
}

std::string drag_drop_payload(std::string_view type, const std::vector<std::string>* paths) {
  json::Writer writer;
  writer.begin_object();
  writer.key("type");
  writer.string(type);
  // Null leaves the key out, as in {"type":"over"}, while an empty list still writes "paths":[].
  if (paths != nullptr) {
    writer.key("paths");
    writer.begin_array();
    for (const std::string& path : *paths)
      writer.string(path);
    writer.end_array();
  }
  writer.end_object();
  return writer.take();
}

FileDrop::FileDrop(GtkWidget* view, Emit emit) : view_(view), emit_(std::move(emit)) {
  // Connected handlers run before the view's own, and a handled motion or drop stops there.
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), this);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), this);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), this);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), this);
}

void FileDrop::request(GdkDragContext* context, Want want, guint time) {
  // Answers are matched to requests by order alone: a drop made before the first answer leaves
  // enter, drop in the queue, and the answers then send those two in turn.
  requests_.push_back(want);
  gtk_drag_get_data(view_, context, uri_list(), time);
}

void FileDrop::reset() {
  drag_.reset();
  entered_ = false;
  dropping_ = false;
  // `generation_` stays as it is, since a posted leave still compares against it.
  requests_.clear();
}

gboolean FileDrop::on_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint time,
                             gpointer data) {
  auto* self = static_cast<FileDrop*>(data);
  if (!self->ours(context)) {
    if (!external_file_drag(context)) return FALSE;
    self->reset();
    self->drag_ = GObjectPtr<GdkDragContext>::share(context);
    ++self->generation_;
    // "enter" carries the paths, which come with the drag data.
    self->request(context, Want::enter, time);
  } else if (self->entered_) {
    self->emit_(drag_drop_payload("over", nullptr));
  }
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

void FileDrop::on_leave(GtkWidget* view, GdkDragContext* context, guint, gpointer data) {
  auto* self = static_cast<FileDrop*>(data);
  if (!self->ours(context)) return;
  // This signal returns nothing, so unlike motion and drop it must be stopped by name to keep it
  // from the view.
  g_signal_stop_emission_by_name(view, "drag-leave");
  // GTK sends a leave right before every drop, so only a leave that no drop follows counts.
  post_to_main_loop([self, drag = self->generation_] {
    // By now a drop has set `dropping_`, and a newer drag has changed the generation; either way
    // the state must survive.
    if (self->generation_ != drag || !self->drag_ || self->dropping_) return;
    if (self->entered_) self->emit_(drag_drop_payload("leave", nullptr));
    self->reset();
  });
}

gboolean FileDrop::on_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint time,
                           gpointer data) {
  auto* self = static_cast<FileDrop*>(data);
  if (!self->ours(context)) return FALSE;
  self->dropping_ = true;
  self->request(context, Want::drop, time);
  return TRUE;
}

void FileDrop::on_data(GtkWidget* view, GdkDragContext* context, gint, gint,
                       GtkSelectionData* selection, guint, guint time, gpointer data) {
  auto* self = static_cast<FileDrop*>(data);
  if (!self->ours(context) || self->requests_.empty()) return;
  g_signal_stop_emission_by_name(view, "drag-data-received");
  const Want want = self->requests_.front();
  self->requests_.pop_front();
  std::vector<std::string> paths = file_paths(selection_uris(selection));
  if (want == Want::enter) {
    self->entered_ = true;
    self->emit_(drag_drop_payload("enter", &paths));
    return;
  }
  if (!self->entered_) self->emit_(drag_drop_payload("enter", &paths));
  self->emit_(drag_drop_payload("drop", &paths));
  // The FALSE tells the source not to delete its data, as this was a copy.
  gtk_drag_finish(context, TRUE, FALSE, time);
  self->reset();
}

}  // namespace veltrane::shell
