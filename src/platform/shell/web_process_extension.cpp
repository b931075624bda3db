// Loaded by WebKit into the window's web process. It takes a large reply the shell sends as a
// sealed memory file and sets its text aside in the page as a string made straight from those
// bytes, sparing WebKit's own road for a function's arguments: a copy into a serialized value, a
// transfer through the connection's buffers and a copy out again.

#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <memory>

#include "platform/shell/web_process_messages.hpp"

namespace {

using veltrane::shell::kLargeReplyMessage;
using veltrane::shell::kLargeReplyTaken;
using veltrane::shell::kLargeValueName;

template <class T>
struct GObjectUnref {
  void operator()(T* object) const {
    if (object != nullptr) g_object_unref(object);
  }
};
template <class T>
using Owned = std::unique_ptr<T, GObjectUnref<T>>;

// The text of the file, mapped for as long as the string is made from it.
class MappedFile {
 public:
  explicit MappedFile(int fd) : fd_(fd) {
    struct stat status {};
    if (fd_ < 0 || ::fstat(fd_, &status) != 0 || status.st_size <= 0) return;
    size_ = static_cast<std::size_t>(status.st_size);
    void* data = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd_, 0);
    if (data != MAP_FAILED) data_ = data;
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile() {
    if (data_ != nullptr) ::munmap(data_, size_);
    if (fd_ >= 0) ::close(fd_);
  }
  bool mapped() const { return data_ != nullptr; }
  const void* data() const { return data_; }
  std::size_t size() const { return size_; }

 private:
  int fd_;
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

// Sets the file's text aside in the page as kLargeValueName, for the evaluation the shell sends
// next to hand it to the receiver: calling the receiver from here would leave the promises it
// settles to run after whatever the page evaluates next. False when the file cannot be read, so
// that the shell sends the reply its other way.
bool set_aside(WebKitWebPage* page, WebKitUserMessage* message) {
  GUnixFDList* files = webkit_user_message_get_fd_list(message);
  if (files == nullptr || g_unix_fd_list_get_length(files) != 1) return false;
  const MappedFile file(g_unix_fd_list_get(files, 0, nullptr));
  if (!file.mapped()) return false;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS  // the main frame's context is the page's own
      WebKitFrame* frame = webkit_web_page_get_main_frame(page);
  G_GNUC_END_IGNORE_DEPRECATIONS
  const Owned<JSCContext> context(webkit_frame_get_js_context(frame));
  std::unique_ptr<GBytes, decltype(&g_bytes_unref)> bytes(
      g_bytes_new_static(file.data(), file.size()), g_bytes_unref);
  const Owned<JSCValue> text(jsc_value_new_string_from_bytes(context.get(), bytes.get()));
  jsc_context_set_value(context.get(), kLargeValueName.data(), text.get());
  return true;
}

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (std::strcmp(webkit_user_message_get_name(message), kLargeReplyMessage) != 0) return FALSE;
  if (!set_aside(page, message)) return FALSE;  // unhandled: the shell falls back
  webkit_user_message_send_reply(message, webkit_user_message_new(kLargeReplyTaken, nullptr));
  return TRUE;
}

void on_page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(on_page_created), nullptr);
}
