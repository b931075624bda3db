/*
 * Turns each dialog or opener request into a JSON log entry and an immediate result, without
 * waiting on a user. Queued answers have their shape checked before they are stored, so the
 * dialogs later only tell text, list and null apart. Callbacks run inside the call that received
 * them, on its thread. One mutex guards both queues and both logs; it is released before a
 * callback runs.
 */
#include "platform/shell/headless_native.hpp"

namespace veltrane::shell {

namespace {

json::Value filters_value(const std::vector<DialogFilter>& filters) {
  json::Value::Array out;
  for (const DialogFilter& filter : filters) {
    json::Value::Array extensions(filter.extensions.begin(), filter.extensions.end());
    out.push_back(json::Value::object(
        {{"name", filter.name}, {"extensions", json::Value(std::move(extensions))}}));
  }
  return json::Value(std::move(out));
}

bool is_text(const json::Value& value) {
  return value.kind() == json::Value::Kind::string;
}

// An empty array passes, so a queued [] is accepted for "open" and reaches the caller as no paths,
// just like a cancel.
bool is_path_list(const json::Value& value) {
  if (value.kind() != json::Value::Kind::array) return false;
  for (const json::Value& path : value.as_array()) {
    if (!is_text(path)) return false;
  }
  return true;
}

// A queued answer as paths: null is a cancel, a text one path, a list several.
std::vector<std::string> answer_paths(const json::Value& answer) {
  if (is_text(answer)) return {answer.as_string()};
  std::vector<std::string> paths;
  if (is_path_list(answer)) {
    for (const json::Value& path : answer.as_array())
      paths.push_back(path.as_string());
  }
  return paths;
}

}  // namespace

void HeadlessNative::open_dialog(const OpenDialogRequest& request,
                                 std::function<void(std::vector<std::string>)> done) {
  if (!test_hooks_) return done({});
  append(dialog_log_, "shell:dialog.open",
         {{"multiple", request.multiple},
          {"directory", request.directory},
          {"filters", filters_value(request.filters)}});
  // next_answer has released the mutex by now, so the callback may open another dialog or read a
  // log without deadlock.
  done(answer_paths(next_answer(open_answers_)));
}

void HeadlessNative::save_dialog(const SaveDialogRequest& request,
                                 std::function<void(std::optional<std::string>)> done) {
  if (!test_hooks_) return done(std::nullopt);
  // Stays null without a default path, so the log entry has the "defaultPath" key either way.
  json::Value default_path = nullptr;
  if (request.default_path) default_path = *request.default_path;
  append(dialog_log_, "shell:dialog.save",
         {{"defaultPath", std::move(default_path)}, {"filters", filters_value(request.filters)}});
  json::Value answer = next_answer(save_answers_);
  // Null stands for both a queued cancel and an empty queue; a queued cancel is still used up.
  if (!is_text(answer)) return done(std::nullopt);
  done(answer.as_string());
}

std::optional<std::string> HeadlessNative::open_url(const std::string& url) {
  if (test_hooks_) append(opener_log_, "shell:opener.open_url", {{"url", url}});
  return std::string(kHeadlessOpenerRefusal);
}

std::optional<std::string> HeadlessNative::open_path(const std::string& path) {
  if (test_hooks_) append(opener_log_, "shell:opener.open_path", {{"path", path}});
  return std::string(kHeadlessOpenerRefusal);
}

void HeadlessNative::show_in_folder(const std::vector<std::string>& paths,
                                    std::function<void(std::optional<std::string>)> done) {
  if (test_hooks_) {
    json::Value::Array list(paths.begin(), paths.end());
    append(opener_log_, "shell:opener.show_in_folder", {{"paths", json::Value(std::move(list))}});
  }
  done(std::string(kHeadlessOpenerRefusal));
}

bool HeadlessNative::queue_answer(const json::Value& request) {
  const json::Value* kind = request.find("kind");
  const json::Value* answer = request.find("answer");
  // A missing answer differs from a null one: {"kind": "open"} is refused, while {"kind": "open",
  // "answer": null} queues a cancel.
  if (kind == nullptr || !is_text(*kind) || answer == nullptr) return false;
  bool open = kind->as_string() == "open";
  if (!open && kind->as_string() != "save") return false;
  // A list such as ["/a", "/b"] passes for "open" but is refused for "save", whose callback takes
  // at most one path.
  if (!answer->is_null() && !is_text(*answer) && !(open && is_path_list(*answer))) return false;
  std::lock_guard lock(mutex_);
  (open ? open_answers_ : save_answers_).push_back(*answer);
  return true;
}

json::Value HeadlessNative::opener_log() const {
  std::lock_guard lock(mutex_);
  return json::Value(opener_log_);
}

json::Value HeadlessNative::dialog_log() const {
  std::lock_guard lock(mutex_);
  return json::Value(dialog_log_);
}

json::Value HeadlessNative::next_answer(std::deque<json::Value>& answers) {
  std::lock_guard lock(mutex_);
  if (answers.empty()) return nullptr;
  // Moved out before pop_front, which destroys the front element.
  json::Value answer = std::move(answers.front());
  answers.pop_front();
  return answer;
}

void HeadlessNative::append(json::Value::Array& log, std::string_view command,
                            json::Value::Object args) {
  // Built before the lock is taken, so other threads wait only for the push.
  json::Value entry = json::Value::object(
      {{"command", std::string(command)}, {"args", json::Value::object(std::move(args))}});
  std::lock_guard lock(mutex_);
  log.push_back(std::move(entry));
}

}  // namespace veltrane::shell
