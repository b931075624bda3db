/*
 * Runs a GTK window around one WebKit view: it serves the page's files from a private scheme,
 * takes the page's calls and sends back replies and events. A call arrives in receive, which
 * acknowledges it at once and posts it to the core. Replies and events come back as scripts
 * through the shared queue, whose wake-up posts a drain to the main loop, and hand_over_held
 * passes them to the page in order. A generation counter, raised when a new document commits,
 * keeps old replies from later pages. Start-up goes core, view, window, load; once GTK destroys
 * the window, its pointers are null.
 */
#include "platform/shell/window.hpp"

#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <gtk/gtk.h>
#include <sys/mman.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/json/reader.hpp"
#include "platform/json/writer.hpp"
#include "platform/shell/core.hpp"
#include "platform/shell/file_drop.hpp"
#include "platform/shell/glib_support.hpp"
#include "platform/shell/gtk_native.hpp"
#include "platform/shell/navigation.hpp"
#include "platform/shell/page_call.hpp"
#include "platform/shell/script_queue.hpp"
#include "platform/shell/stop_signals.hpp"
#include "platform/shell/test_endpoint.hpp"
#include "platform/shell/web_process_messages.hpp"
#include "platform/shell/window_bridge.hpp"

namespace veltrane::shell {

namespace {

// Has to stay the scheme part of kOrigin: this name is registered with WebKit, while kOrigin is
// what request addresses and the page's address are compared with.
constexpr const char* kScheme = "veltrane";
constexpr std::string_view kOrigin = "veltrane://app";
// Used twice in build_view, to register the handler and as the detail of the signal that listens
// to it. The two have to match, or the page's messages would reach no callback.
constexpr const char* kMessageHandler = "veltrane";

// What the test endpoint runs in the page: the call as a click of the page would make it, with
// the events of the listed names that arrive before its reply and, when `eventsAfter` asks for
// them, that many that arrive after it.
constexpr const char* kTestCallBody = R"js(
const { command, args = {}, events = [], eventsAfter = 0, timed = false } = JSON.parse(request);
const shell = window.__VELTRANE_SHELL__;
const seen = [];
const after = [];
let replied = false;
let heardAfter = null;
const allAfter = new Promise((resolve) => { heardAfter = resolve; });
const stops = await Promise.all(
  events.map((name) => shell.listen(name, (payload) => {
    (replied ? after : seen).push({ event: name, payload });
    if (after.length >= eventsAfter) heardAfter();
  })),
);
const outcome = (fields) =>
  JSON.stringify(eventsAfter > 0 ? { ...fields, events: seen, after } : { ...fields, events: seen });
try {
  const started = performance.now();
  // The first to hear of the value: an event heard before this was heard before the reply.
  const value = await shell.invoke(command, args).finally(() => { replied = true; });
  const ms = performance.now() - started;
  if (eventsAfter > 0) await allAfter;
  if (timed) {
    const length = Array.isArray(value) ? value.length : null;
    return outcome({ ms, length });
  }
  return outcome({ ok: value === undefined ? null : value });
} catch (error) {
  return outcome({ error: String(error) });
} finally {
  for (const stop of stops) stop();
})js";

// Drops the creator's reference only; the content manager holds its own once the script is added.
struct UserScriptDeleter {
  void operator()(WebKitUserScript* script) const { webkit_user_script_unref(script); }
};

// Gives back the reference that show_script_dialog takes for the time the user needs to answer.
struct ScriptDialogDeleter {
  void operator()(WebKitScriptDialog* dialog) const { webkit_script_dialog_unref(dialog); }
};
using ScriptDialogPtr = std::unique_ptr<WebKitScriptDialog, ScriptDialogDeleter>;

// A variable that is set but empty counts as not set, so DISPLAY="" does not pass for a display.
bool env_set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// GBytes calls this when its last reference goes. The argument is the std::string object, not its
// characters, so deleting it frees both.
void free_string(gpointer data) {
  std::unique_ptr<std::string> owned(static_cast<std::string*>(data));
}

// A response body that hands the decoded bytes to WebKit without copying them.
GObjectPtr<GInputStream> body_stream(std::string body) {
  // The string moves to the heap before its data pointer is taken. A short string keeps its
  // characters inside the object itself, so a pointer taken from the parameter would dangle once
  // this function returned.
  auto owned = std::make_unique<std::string>(std::move(body));
  std::unique_ptr<GBytes, decltype(&g_bytes_unref)> bytes(
      g_bytes_new_with_free_func(owned->data(), owned->size(), free_string, owned.get()),
      g_bytes_unref);
  owned.release();  // the bytes own it now
  return GObjectPtr<GInputStream>::adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
}

// Gives up one share of the argument; the laid-out bytes are freed here only if no other share is
// left.
void free_argument(gpointer data) {
  std::unique_ptr<std::shared_ptr<const TextArgument>> owned(
      static_cast<std::shared_ptr<const TextArgument>*>(data));
}

// The function arguments over the laid-out bytes, which the value keeps a share of: megabytes are
// not copied here. A text already found well formed is not checked again; any other is left to
// GLib, which reads it as an empty string, and the page refuses that as JSON.
GVariant* text_argument_variant(const std::shared_ptr<const TextArgument>& argument) {
  // A shared pointer of its own on the heap, because GLib carries a single plain pointer to the
  // free function. It keeps the bytes alive even after the script that brought them is gone.
  auto share = std::make_unique<std::shared_ptr<const TextArgument>>(argument);
  const std::string_view bytes = argument->bytes();
  std::unique_ptr<GBytes, decltype(&g_bytes_unref)> held(
      g_bytes_new_with_free_func(bytes.data(), bytes.size(), free_argument, share.get()),
      g_bytes_unref);
  share.release();  // the bytes own it now
  return g_variant_new_from_bytes(G_VARIANT_TYPE_VARDICT, held.get(), argument->well_formed());
}

// The folder of the web-process extension, beside the program, when it holds the extension.
std::optional<std::filesystem::path> web_extension_folder() {
  // The link names the running program whatever the working directory is. A failure to read it, or
  // a missing extension file, yields nothing, and large replies then take the function-argument
  // way.
  std::error_code error;
  const auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  auto folder = program.parent_path() / kWebExtensionFolder;
  if (!std::filesystem::is_regular_file(folder / kWebExtensionFile, error)) return std::nullopt;
  return folder;
}

// The text as a sealed memory file, owned by the list returned; nothing when one cannot be had.
GObjectPtr<GUnixFDList> sealed_text_file(std::string_view text) {
  // Sealing has to be allowed when the file is made; without that flag the F_ADD_SEALS step below
  // would be refused.
  const int fd = ::memfd_create("veltrane-reply", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return {};
  // The list takes the descriptor over, so the early returns below close it without a close call
  // of their own.
  auto files = GObjectPtr<GUnixFDList>::adopt(g_unix_fd_list_new_from_array(&fd, 1));
  // A write may take fewer bytes than asked, so the loop goes on from where the last one ended:
  // with 10 bytes to write and 4 taken, the next call offers the 6 from offset 4. An empty text
  // writes nothing and is still sealed.
  for (std::size_t written = 0; written < text.size();) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    // Any failed or empty write gives the whole file up, rather than handing over part of a text;
    // the caller then sends the reply as a function argument.
    if (n <= 0) return {};
    written += static_cast<std::size_t>(n);
  }
  // The page's process maps what is there now; sealed, it can never change under it.
  if (::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0)
    return {};
  return files;
}

// The same shape as the catch branch of the test script gives, so a failure outside the page reads
// like one inside it, though without the events list.
json::Value outcome_error(std::string text) {
  return json::Value::object({{"error", std::move(text)}});
}

}  // namespace

// One window from start-up to exit. The core reaches it through the Transport methods post and
// send_event; the private methods do the window's work, and the static ones are GTK and WebKit
// callbacks that get the object back from their data pointer. That pointer is raw, so the object
// has to stay at one address and outlive the window, which is why it cannot be copied.
class WindowShell final : public Transport {
 public:
  // Nothing is shown yet: the window, the view and the stop signals come with start. The queue's
  // callback only posts a drain, so a push never evaluates a script from within the caller.
  WindowShell(const ShellConfig& config, const WindowOptions& options, Application application)
      : config_(config),
        options_(options),
        policy_(page_policy(config)),
        queue_(std::make_shared<ScriptQueue>([this] { post([this] { drain_scripts(); }); })),
        core_(*this, native_, std::move(application)) {}

  // The sources of new work are shut first, the window goes last. Destroying it runs on_destroy,
  // which still uses the queue and the native part, so this has to happen here in the body, while
  // the members exist.
  ~WindowShell() override {
    stop_signals_.reset();  // no stop may be posted to a window going away
    queue_->close();
    if (endpoint_) endpoint_->stop();
    // Start-up failed after the window was made.
    if (window_ != nullptr) gtk_widget_destroy(window_);
  }

  WindowShell(const WindowShell&) = delete;
  WindowShell& operator=(const WindowShell&) = delete;

  std::optional<std::string> start();
  void run();

  void post(std::function<void()> task) override { post_to_main_loop(std::move(task)); }
  // The event becomes a script in the same queue as the replies, which keeps the two in the order
  // they were pushed.
  void send_event(std::string_view event, std::string payload_json) override {
    queue_->push(event_script(event, payload_json));
  }

 private:
  void build_view();
  void build_window();
  std::optional<std::string> start_test_endpoint();

  void drain_scripts();
  void hand_over_held();
  void hand_large_reply(const PageScript& script);
  void call_with_argument(const PageScript& script);
  bool page_at_app_origin() const;
  void serve(WebKitURISchemeRequest* request);
  void receive(JSCValue* message, WebKitScriptMessageReply* reply);
  bool decide(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  bool show_script_dialog(WebKitScriptDialog* dialog);
  void on_size_or_state();
  void run_test_call(const json::Value& request, std::function<void(json::Value)> settle);

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* message,
                             WebKitScriptMessageReply* reply, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_button_release(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_motion(GtkWidget* view, GdkEventMotion* event, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer self);
  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  void close_on_signal();
  static void on_destroy(GtkWidget*, gpointer self);

  ShellConfig config_;
  WindowOptions options_;
  // Worked out once from the configuration and sent as the Content-Security-Policy of the HTML
  // files that serve hands out.
  std::string policy_;
  // Shared with the responders, which may outlive the window in a job that ends with the process.
  std::shared_ptr<ScriptQueue> queue_;
  // Declared before core_, which is handed it on construction: members are built in this order and
  // destroyed in the reverse, so it is there for as long as the core is.
  GtkNative native_;
  ShellCore core_;

  GObjectPtr<WebKitWebContext> context_;
  GObjectPtr<WebKitUserContentManager> content_;
  GtkWidget* window_ = nullptr;    // owned by GTK until destroyed
  WebKitWebView* view_ = nullptr;  // owned by the window
  std::unique_ptr<FileDrop> file_drop_;
  bool border_cursor_ = false;  // the pointer shows a resize cursor over the window's border
  // Means something only while border_cursor_ is true; on_motion compares it to see whether the
  // pointer has moved on to another edge.
  GdkWindowEdge border_edge_ = GDK_WINDOW_EDGE_SOUTH_EAST;
  // No real size is -1, so the first report always differs from it and is sent.
  int last_width_ = -1;
  int last_height_ = -1;
  bool last_maximized_ = false;
  // Watched off the main loop, so that a command holding the loop cannot keep the program alive.
  std::optional<StopSignals> stop_signals_;

  std::unique_ptr<TestEndpoint> endpoint_;
  // Set at the first finished load and never cleared; a reload does not make test calls wait
  // again.
  bool page_loaded_ = false;
  // Test calls that came before the page was there to run them, in order of arrival. Touched on
  // the main loop only, like page_loaded_, so the two need no lock.
  std::vector<std::function<void()>> calls_before_load_;
  // The web process loads the extension that takes large replies as memory files.
  bool web_extension_ = false;
  // Scripts drained from the queue, and whether they wait for the extension's answer.
  std::deque<PageScript> held_;
  // While true, hand_over_held sends nothing. The answer callback in hand_large_reply clears it,
  // whether the extension took the value or failed.
  bool awaiting_extension_ = false;
};

// Returns the text of a failure, or nothing on success. The core is set up first, so its failure
// leaves no window behind; the view comes before the window that holds it.
std::optional<std::string> WindowShell::start() {
  if (auto failure = core_.setup()) return failure;
  build_view();
  build_window();
  webkit_web_view_load_uri(view_, (std::string(kOrigin) + config_.start_page).c_str());
  gtk_widget_show_all(window_);
  gtk_window_present(GTK_WINDOW(window_));
  // The inner post moves the work to the main loop, since GTK must not be called from the place
  // where the signals are watched.
  stop_signals_.emplace([this] { post([this] { close_on_signal(); }); });
  // Comes last because a caller may use the endpoint as soon as its address is printed; calls made
  // before the page has loaded are held back.
  if (options_.test_hooks) return start_test_endpoint();
  return std::nullopt;
}

// Blocks until on_destroy ends the loop. The endpoint is stopped before the caller goes on to tear
// the shell down.
void WindowShell::run() {
  gtk_main();
  if (endpoint_) endpoint_->stop();
}

// Builds from the inside out: data manager, context, content manager, then the view. The context
// and the content manager can be given to a view only when it is made, so both have to be complete
// objects by then.
void WindowShell::build_view() {
  GObjectPtr<WebKitWebsiteDataManager> data;
  // Without a data folder the page's storage lives in memory and ends with the program. With one,
  // say /srv/d, it goes to /srv/d/webview/data and the cache to /srv/d/webview/cache.
  if (options_.data_dir.empty()) {
    data = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new_ephemeral());
  } else {
    const std::filesystem::path base = options_.data_dir / "webview";
    data = GObjectPtr<WebKitWebsiteDataManager>::adopt(
        webkit_website_data_manager_new("base-data-directory", (base / "data").c_str(),
                                        "base-cache-directory", (base / "cache").c_str(), nullptr));
  }
  context_ = GObjectPtr<WebKitWebContext>::adopt(
      webkit_web_context_new_with_website_data_manager(data.get()));
  // The folder has to be known before the first load starts a web process. The flag says that the
  // file was found, not that the extension answers; hand_large_reply deals with silence or
  // failure.
  if (auto folder = web_extension_folder()) {
    webkit_web_context_set_web_extensions_directory(context_.get(), folder->c_str());
    web_extension_ = true;
  }
  // Has to precede the load in start, which already asks for an address of this scheme.
  webkit_web_context_register_uri_scheme(context_.get(), kScheme, on_scheme_request, this, nullptr);
  // A secure scheme with a stable origin: local storage survives restarts.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_.get());
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
  if (!config_.window.language.empty()) {
    // WebKit reads the list up to the null entry.
    const gchar* languages[] = {config_.window.language.c_str(), nullptr};
    webkit_web_context_set_preferred_languages(context_.get(), languages);
  }

  content_ = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  const std::string bootstrap(window_bridge_script());
  // Injected at document start, so the shell's page-side functions exist before the page's own
  // scripts run. Frames inside the page do not get them.
  std::unique_ptr<WebKitUserScript, UserScriptDeleter> script(
      webkit_user_script_new(bootstrap.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(content_.get(), script.get());
  webkit_user_content_manager_register_script_message_handler_with_reply(content_.get(),
                                                                         kMessageHandler, nullptr);
  g_signal_connect(content_.get(),
                   (std::string("script-message-with-reply-received::") + kMessageHandler).c_str(),
                   G_CALLBACK(on_message), this);

  auto settings = GObjectPtr<WebKitSettings>::adopt(webkit_settings_new());
  webkit_settings_set_enable_developer_extras(settings.get(), FALSE);
  // The view starts with a floating reference, which the window takes over when build_window adds
  // it; view_ is therefore a plain pointer that on_destroy clears.
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_.get(),
                                       "user-content-manager", content_.get(), "settings",
                                       settings.get(), nullptr));
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(on_script_dialog), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(view_, "button-release-event", G_CALLBACK(on_button_release), this);
  g_signal_connect(view_, "motion-notify-event", G_CALLBACK(on_motion), this);
  file_drop_ = std::make_unique<FileDrop>(GTK_WIDGET(view_), [this](std::string payload) {
    send_event("shell:drag-drop", std::move(payload));
  });
}

// Needs the view from build_view. The window is filled and connected here but not yet shown.
void WindowShell::build_window() {
  const WindowSettings& settings = config_.window;
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, settings.title.c_str());
  gtk_window_set_default_size(window, settings.width, settings.height);
  // One limit is enough to set the hint; the other may stay 0, which leaves that side without a
  // minimum of its own.
  if (settings.min_width > 0 || settings.min_height > 0) {
    GdkGeometry hints{};
    hints.min_width = settings.min_width;
    hints.min_height = settings.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_decorated(window, settings.decorations);
  gtk_window_set_resizable(window, settings.resizable);
  if (settings.centered) gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  const WindowIcon& icon = settings.icon;
  // Four bytes for a pixel, and the length has to fit exactly: a 32 by 32 icon needs 4096 bytes,
  // with rows of 128. Any other length leaves the window without this icon, since GDK would read
  // past the end of a shorter one. The cast makes the product a size_t from the first factor on.
  if (icon.width > 0 && icon.height > 0 &&
      icon.rgba.size() == static_cast<std::size_t>(icon.width) * icon.height * 4) {
    // The pixels are the program's own constant data, so the image keeps no copy.
    auto image = GObjectPtr<GdkPixbuf>::adopt(
        gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                 icon.height, icon.width * 4, nullptr, nullptr));
    gtk_window_set_icon(window, image.get());
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  native_.attach(window);
}

// The endpoint's callback does nothing but post, so the page state is read and the call is made on
// the main loop. Returns the endpoint's error when it cannot start.
std::optional<std::string> WindowShell::start_test_endpoint() {
  auto endpoint = TestEndpoint::start(
      options_.test_port, [this](json::Value request, std::function<void(json::Value)> settle) {
        post([this, request = std::move(request), settle = std::move(settle)]() mutable {
          if (page_loaded_) return run_test_call(request, std::move(settle));
          calls_before_load_.push_back([this, request, settle = std::move(settle)]() mutable {
            run_test_call(request, std::move(settle));
          });
        });
      });
  if (!endpoint) return endpoint.error();
  endpoint_ = std::move(*endpoint);
  std::printf("%s\n", endpoint_->url().c_str());
  // Standard output is buffered in blocks when it is a pipe; without the flush a program waiting
  // for the address might not see it.
  std::fflush(stdout);
  return std::nullopt;
}

// Empties the queue into held_ even while an answer is awaited; new scripts then line up behind
// the ones already held.
void WindowShell::drain_scripts() {
  queue_->drain([this](const PageScript& script) { held_.push_back(script); });
  hand_over_held();
}

// Evaluations reach the page in the order they are made, whichever of the two they are. A large
// reply sent to the extension travels apart from evaluations, so what follows it waits for the
// extension's answer.
void WindowShell::hand_over_held() {
  // Suppose a large reply A and an event B are held. A goes to the extension and sets the flag, so
  // the loop stops with B still held. The answer clears the flag, has A evaluated and calls this
  // again, which sends B. Had B gone out at once, the page would have heard it before A.
  while (!awaiting_extension_ && !held_.empty()) {
    PageScript script = std::move(held_.front());
    held_.pop_front();
    // With the window gone the scripts are dropped one by one, so the loop still ends with an
    // empty list.
    if (view_ == nullptr) continue;
    // A reply owed to an earlier page load, whose call ids start again, is dropped.
    if (script.generation && *script.generation != queue_->generation()) continue;
    // Without an argument the source is complete and is evaluated as it stands. A text argument
    // goes to the extension if that is present and the text is well formed, otherwise to the page
    // as a function argument.
    if (!script.argument) {
      webkit_web_view_evaluate_javascript(view_, script.source.data(),
                                          static_cast<gssize>(script.source.size()), nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
    } else if (web_extension_ && script.argument->well_formed()) {
      hand_large_reply(script);
    } else {
      call_with_argument(script);
    }
  }
}

// Sends and forgets: no callback is given, so a failure in the page is not reported here. The call
// takes over the floating variant.
void WindowShell::call_with_argument(const PageScript& script) {
  webkit_web_view_call_async_javascript_function(
      view_, script.source.data(), static_cast<gssize>(script.source.size()),
      text_argument_variant(script.argument), nullptr, nullptr, nullptr, nullptr, nullptr);
}

// A large reply goes to the web-process extension as a memory file: WebKit's own road for a
// function's argument copies it twice more and sends it through the connection's buffers. Should
// the extension not take it, it goes that other way, still before what follows it.
void WindowShell::hand_large_reply(const PageScript& script) {
  auto files = sealed_text_file(script.argument->text());
  // Without a memory file the flag stays false, so the loop in hand_over_held goes straight on to
  // the next script.
  if (!files) return call_with_argument(script);
  awaiting_extension_ = true;
  WebKitUserMessage* message =
      webkit_user_message_new_with_fd_list(kLargeReplyMessage, nullptr, files.get());
  // What the answer needs, with its own copy of the script, because the one passed in is gone when
  // the loop moves on. It travels as a plain pointer and on_answer takes ownership back in its
  // first line.
  struct Pending {
    WindowShell* shell;
    PageScript script;
  };
  auto on_answer = +[](GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
    GErrorSlot error;
    auto answer = GObjectPtr<WebKitUserMessage>::adopt(
        webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, error.out()));
    WindowShell& shell = *pending->shell;
    shell.awaiting_extension_ = false;
    // A failed send gives no answer object, which counts as not taken just like an answer of
    // another name.
    const bool taken =
        answer && std::string_view(webkit_user_message_get_name(answer.get())) == kLargeReplyTaken;
    // Not to a later page load, whose call ids start again.
    if (shell.view_ != nullptr && pending->script.generation == shell.queue_->generation()) {
      if (!taken) {
        shell.call_with_argument(pending->script);
      } else {
        const std::string& source = pending->script.set_aside_source;
        webkit_web_view_evaluate_javascript(shell.view_, source.data(),
                                            static_cast<gssize>(source.size()), nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
      }
    }
    // Runs even when the reply itself was dropped; otherwise the scripts held behind it would wait
    // until something else was pushed.
    shell.hand_over_held();
  };
  webkit_web_view_send_message_to_page(view_, message, nullptr, on_answer,
                                       std::make_unique<Pending>(Pending{this, script}).release());
}

// False when the view is gone or has no address yet, so a caller is refused in doubt.
bool WindowShell::page_at_app_origin() const {
  const gchar* uri = view_ != nullptr ? webkit_web_view_get_uri(view_) : nullptr;
  return uri != nullptr && at_origin(uri, kOrigin);
}

// Answers one request for a page file. The checks go from address to method to file, and each
// refusal finishes the request, as a request left unfinished would keep the page waiting.
void WindowShell::serve(WebKitURISchemeRequest* request) {
  auto refuse = [request](GIOErrorEnum code, const char* text) {
    std::unique_ptr<GError, decltype(&g_error_free)> error(
        g_error_new_literal(G_IO_ERROR, code, text), g_error_free);
    webkit_uri_scheme_request_finish_error(request, error.get());
  };
  if (!at_origin(webkit_uri_scheme_request_get_uri(request), kOrigin)) {
    return refuse(G_IO_ERROR_NOT_FOUND, "not found");
  }
  const std::string_view method = webkit_uri_scheme_request_get_http_method(request);
  if (method != "GET" && method != "HEAD") {
    return refuse(G_IO_ERROR_NOT_SUPPORTED, "method not allowed");
  }
  auto file =
      page_file(config_.assets, webkit_uri_scheme_request_get_path(request), config_.start_page);
  if (!file) return refuse(G_IO_ERROR_NOT_FOUND, "not found");

  // Read before the next statement moves the body into the stream, after which its size would no
  // longer be that of the file.
  const gint64 length = static_cast<gint64>(file->body.size());
  auto response = GObjectPtr<WebKitURISchemeResponse>::adopt(
      webkit_uri_scheme_response_new(body_stream(std::move(file->body)).get(), length));
  webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
  webkit_uri_scheme_response_set_content_type(response.get(), std::string(file->mime).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", std::string(file->mime).c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  if (file->html) soup_message_headers_append(headers, "Content-Security-Policy", policy_.c_str());
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// Checks the sender, the type and the form of a call in that order, and answers the page in each
// case. Success is answered with null at once, meaning only that the call was accepted; the result
// follows later through the queue under the call's id. The generation is read here rather than in
// the posted task, because a new document could commit in between and the reply would then be
// tagged for the wrong page.
void WindowShell::receive(JSCValue* message, WebKitScriptMessageReply* reply) {
  auto refuse = [reply](const std::string& text) {
    webkit_script_message_reply_return_error_message(reply, text.c_str());
  };
  // Every navigation away from the app is refused, so this holds unless something went wrong.
  if (!page_at_app_origin()) return refuse("the shell refuses calls from outside the app");
  if (!jsc_value_is_string(message)) return refuse("invalid call: expected a JSON text");
  GCharPtr text(jsc_value_to_string(message));
  auto call = read_page_call<false>(text.get());
  if (!call) return refuse(call.error());
  auto acknowledged =
      GObjectPtr<JSCValue>::adopt(jsc_value_new_null(jsc_value_get_context(message)));
  webkit_script_message_reply_return_value(reply, acknowledged.get());
  // Served from the loop, not inside WebKit's signal: a command may close the window.
  // Tagged with the page load it came from: after a reload its reply is owed to no one.
  Responder responder =
      page_responder(queue_, call->id, queue_->generation(), options_.large_reply_bytes);
  post([this, delivered = Call{std::move(call->command), std::move(call->args),
                               std::move(responder)}]() mutable {
    core_.deliver(std::move(delivered));
  });
}

bool WindowShell::decide(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type) {
  // The other kind of decision, about a response, is left to WebKit by returning false. It also
  // has to be sorted out before the cast below, which fits navigation decisions only.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return false;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const std::string url = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  switch (navigation_verdict(url, kOrigin, type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)) {
    case NavigationVerdict::load:
      webkit_policy_decision_use(decision);
      return true;
    case NavigationVerdict::open_system:
      webkit_policy_decision_ignore(decision);
      // A failure to open the address outside is only logged. The navigation has already been
      // refused, so true is still the right answer to WebKit.
      if (auto failure = native_.open_url(url))
        std::fprintf(stderr, "shell: %s\n", failure->c_str());
      return true;
    case NavigationVerdict::drop:
      webkit_policy_decision_ignore(decision);
      return true;
  }
  return false;
}

bool WindowShell::show_script_dialog(WebKitScriptDialog* dialog) {
  const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
  // False leaves the other kinds, such as prompts, to WebKit's own dialogs.
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return false;
  const bool alert = type == WEBKIT_SCRIPT_DIALOG_ALERT;
  // The page's message is passed as an argument to "%s" and not as the format itself, so a percent
  // sign in it is shown as text.
  GtkWidget* box = gtk_message_dialog_new(
      GTK_WINDOW(window_),
      static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      alert ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
      alert ? GTK_BUTTONS_OK : GTK_BUTTONS_OK_CANCEL, "%s",
      webkit_script_dialog_get_message(dialog));
  gtk_window_set_title(GTK_WINDOW(box), config_.product_name.c_str());
  // The page waits until the user answers; the dialog is closed from the response.
  auto on_response = +[](GtkDialog* box, gint response, gpointer data) {
    ScriptDialogPtr dialog(static_cast<WebKitScriptDialog*>(data));
    if (webkit_script_dialog_get_dialog_type(dialog.get()) == WEBKIT_SCRIPT_DIALOG_CONFIRM) {
      // OK alone confirms. Cancel, or closing the box by its frame, comes in as another response
      // and the page reads false.
      webkit_script_dialog_confirm_set_confirmed(dialog.get(), response == GTK_RESPONSE_OK);
    }
    webkit_script_dialog_close(dialog.get());
    gtk_widget_destroy(GTK_WIDGET(box));
  };
  // The extra reference keeps the dialog open after this handler returns; without it WebKit would
  // close it and the page would go on unanswered. on_response gives the reference back.
  g_signal_connect(box, "response", G_CALLBACK(on_response), webkit_script_dialog_ref(dialog));
  gtk_widget_show(box);
  return true;
}

// Called for configure and state events alike, so one change may bring it here twice. The
// comparison with the last values lets the first through and stops the second, as it stops a mere
// move of the window.
void WindowShell::on_size_or_state() {
  if (window_ == nullptr) return;
  int width = 0;
  int height = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
  const bool maximized = gtk_window_is_maximized(GTK_WINDOW(window_));
  if (width == last_width_ && height == last_height_ && maximized == last_maximized_) return;
  last_width_ = width;
  last_height_ = height;
  last_maximized_ = maximized;
  // In physical pixels, as the page's window client reports sizes.
  const int scale = gtk_widget_get_scale_factor(window_);
  json::Writer payload;
  payload.begin_object();
  payload.key("width");
  payload.number(static_cast<std::uint64_t>(width * scale));
  payload.key("height");
  payload.number(static_cast<std::uint64_t>(height * scale));
  payload.end_object();
  send_event("shell:window.resized", payload.take());
}

// Runs kTestCallBody in the page and passes its JSON outcome to settle, which is called exactly
// once on each path: window closed, script failed, no JSON, or an outcome.
void WindowShell::run_test_call(const json::Value& request,
                                std::function<void(json::Value)> settle) {
  if (view_ == nullptr) return settle(json::Value::object({{"closed", true}}));
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  // The key becomes the name of a parameter in the page, so it has to be the "request" that
  // kTestCallBody parses.
  g_variant_dict_insert(&arguments, "request", "s", json::compact_text(request).c_str());
  auto on_done = +[](GObject* view, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::function<void(json::Value)>> settle(
        static_cast<std::function<void(json::Value)>*>(data));
    GErrorSlot error;
    auto value = GObjectPtr<JSCValue>::adopt(webkit_web_view_call_async_javascript_function_finish(
        WEBKIT_WEB_VIEW(view), result, error.out()));
    if (!value)
      return (*settle)(
          outcome_error(std::string("the page could not make the call: ") + error.message()));
    GCharPtr text(jsc_value_to_string(value.get()));
    auto outcome = json::parse(text ? text.get() : "");
    (*settle)(outcome ? std::move(*outcome) : outcome_error("the page answered no JSON"));
  };
  // The length of -1 tells WebKit to read the script up to its terminating null. The callback's
  // function object goes along as a plain pointer, and on_done deletes it after use.
  webkit_web_view_call_async_javascript_function(
      view_, kTestCallBody, -1, g_variant_dict_end(&arguments), nullptr, nullptr, nullptr, on_done,
      std::make_unique<std::function<void(json::Value)>>(std::move(settle)).release());
}

void WindowShell::on_scheme_request(WebKitURISchemeRequest* request, gpointer self) {
  static_cast<WindowShell*>(self)->serve(request);
}

gboolean WindowShell::on_message(WebKitUserContentManager*, JSCValue* message,
                                 WebKitScriptMessageReply* reply, gpointer self) {
  static_cast<WindowShell*>(self)->receive(message, reply);
  // True says the message is dealt with: receive has replied by now in each of its branches.
  return TRUE;
}

gboolean WindowShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer self) {
  return static_cast<WindowShell*>(self)->decide(decision, type);
}

gboolean WindowShell::on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) {
  return static_cast<WindowShell*>(self)->show_script_dialog(dialog);
}

void WindowShell::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* shell = static_cast<WindowShell*>(self);
  // From here on the page is a new document, whose call ids start again.
  if (event == WEBKIT_LOAD_COMMITTED) shell->queue_->begin_generation();
  if (event != WEBKIT_LOAD_FINISHED || shell->page_loaded_) return;
  shell->page_loaded_ = true;
  // The list is emptied before the calls run, so the loop walks over a list that nothing else can
  // change.
  for (auto& call : std::exchange(shell->calls_before_load_, {}))
    call();
}

gboolean WindowShell::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* shell = static_cast<WindowShell*>(self);
  // A press on the window's own border resizes it; the page never sees that press.
  if (shell->native_.begin_border_resize(*event)) return TRUE;
  shell->native_.record_press(*event);
  return FALSE;
}

// Shows the resize cursor over the border. True keeps the event from the view, which would
// otherwise put the page's cursor back.
gboolean WindowShell::on_motion(GtkWidget* view, GdkEventMotion* event, gpointer self) {
  auto* shell = static_cast<WindowShell*>(self);
  auto edge = shell->native_.edge_under(event->x_root, event->y_root);
  if (!edge) {
    // Off the border the view sets the page's own cursor again.
    shell->border_cursor_ = false;
    return FALSE;
  }
  // The cursor is made anew only on entering the border or changing edges, not for each motion
  // along the same edge.
  if (!shell->border_cursor_ || *edge != shell->border_edge_) {
    GdkWindow* surface = gtk_widget_get_window(view);
    auto cursor = GObjectPtr<GdkCursor>::adopt(
        gdk_cursor_new_from_name(gdk_window_get_display(surface), edge_cursor(*edge)));
    gdk_window_set_cursor(surface, cursor.get());
    shell->border_cursor_ = true;
    shell->border_edge_ = *edge;
  }
  return TRUE;
}

gboolean WindowShell::on_button_release(GtkWidget*, GdkEventButton* event, gpointer self) {
  static_cast<WindowShell*>(self)->native_.record_release(*event);
  // False lets the page have the release as well; it was only noted here.
  return FALSE;
}

gboolean WindowShell::on_configure(GtkWidget*, GdkEventConfigure*, gpointer self) {
  // The window's size is up to date only once the event has been handled.
  auto* shell = static_cast<WindowShell*>(self);
  shell->post([shell] { shell->on_size_or_state(); });
  return FALSE;
}

gboolean WindowShell::on_window_state(GtkWidget*, GdkEventWindowState*, gpointer self) {
  static_cast<WindowShell*>(self)->on_size_or_state();
  return FALSE;
}

// The window may have gone between the signal and this posted task, hence the check. Closing goes
// the same way as the user's own close request, and on_destroy then ends the loop.
void WindowShell::close_on_signal() {
  if (window_ != nullptr) gtk_window_close(GTK_WINDOW(window_));
}

// Clearing the pointers is what the other methods rely on: they test window_ or view_ before use,
// since posted tasks and late answers can still arrive.
void WindowShell::on_destroy(GtkWidget*, gpointer self) {
  // The window and its view are gone: nothing more reaches the page.
  auto* shell = static_cast<WindowShell*>(self);
  shell->window_ = nullptr;
  shell->view_ = nullptr;
  shell->native_.attach(nullptr);
  shell->queue_->close();
  // No loop runs when the destructor destroys the window after a failed start, and there would be
  // nothing to quit.
  if (gtk_main_level() > 0) gtk_main_quit();
}

// False means that no window can be shown here. GTK gets no command line, so it takes no options
// from it.
bool init_display() {
  if (!env_set("DISPLAY") && !env_set("WAYLAND_DISPLAY")) return false;
  return gtk_init_check(nullptr, nullptr);
}

// Expects GTK to be initialised, as nothing below does that. Returns 1 when start-up fails, with
// the reason on standard error, and 0 after the window has closed; the shell's destructor cleans
// up in both cases.
int run_window(const ShellConfig& config, const WindowOptions& options, Application application) {
  WindowShell shell(config, options, std::move(application));
  if (auto failure = shell.start()) {
    std::fprintf(stderr, "%s\n", failure->c_str());
    return 1;
  }
  shell.run();
  return 0;
}

}  // namespace veltrane::shell
