// The shell core with a fake transport and native side: routing, the shell commands' grants and
// scopes, and the application's answers.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "platform/json/reader.hpp"
#include "platform/json/writer.hpp"
#include "platform/shell/core.hpp"

namespace veltrane::shell {
namespace {

// One answer as the responder's callback received it: whether the call succeeded, and the raw JSON
// text. Tests compare that text exactly, so key order and spacing count as much as the values do.
struct Answer {
  bool ok = false;
  std::string json;
  bool operator==(const Answer&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// `Answer`; without it a failed comparison would print raw bytes.
void PrintTo(const Answer& answer, std::ostream* out) {
  *out << (answer.ok ? "resolved " : "rejected ") << answer.json;
}

Answer resolved(std::string json) {
  return {true, std::move(json)};
}
// Takes plain text and encodes it, unlike `resolved`, which takes finished JSON: `rejected("x")`
// holds the three characters `"x"`, quotes included.
Answer rejected(std::string_view text) {
  std::string json;
  json::append_json_string(json, text);
  return {false, json};
}

class FakeTransport : public Transport {
 public:
  // Runs the task before returning, so a test can check its effects straight after the post, with
  // no thread or loop to wait for.
  void post(std::function<void()> task) override { task(); }
  void send_event(std::string_view event, std::string payload_json) override {
    events.emplace_back(std::string(event), std::move(payload_json));
  }
  std::vector<std::pair<std::string, std::string>> events;
};

class FakeNative : public Native {
 public:
  // The comma operator records the call first and then yields the value to return; the openers
  // below use the same form.
  bool is_maximized() override { return record("is_maximized"), maximized; }
  void minimize() override { record("minimize"); }
  void toggle_maximize() override { record("toggle_maximize"); }
  void close() override { record("close"); }
  void start_dragging() override { record("start_dragging"); }
  void open_dialog(const OpenDialogRequest& request,
                   std::function<void(std::vector<std::string>)> done) override {
    record("open_dialog");
    last_open = request;
    // Answers before returning, and after the request has been stored. `call` relies on this,
    // since it collects answers in a local vector.
    done(open_answer);
  }
  void save_dialog(const SaveDialogRequest& request,
                   std::function<void(std::optional<std::string>)> done) override {
    record("save_dialog");
    last_save = request;
    done(save_answer);
  }
  std::optional<std::string> open_url(const std::string& url) override {
    // An empty `failure` means the system accepted the address; a text becomes the rejection the
    // page sees.
    return record("open_url " + url), failure;
  }
  std::optional<std::string> open_path(const std::string& path) override {
    return record("open_path " + path), failure;
  }
  void show_in_folder(const std::vector<std::string>& paths,
                      std::function<void(std::optional<std::string>)> done) override {
    // Joins the paths into a single entry, each with a space before it, so one request for `/a`
    // and `/b` is recorded as `show_in_folder /a /b` and can't be mistaken for two requests.
    std::string joined;
    for (const auto& path : paths)
      joined += " " + path;
    record("show_in_folder" + joined);
    done(failure);
  }

  std::vector<std::string> calls;
  bool maximized = false;
  std::vector<std::string> open_answer;
  // Empty stands for a dialog the user cancelled.
  std::optional<std::string> save_answer;
  // Shared by `open_url`, `open_path` and `show_in_folder`, so once set it makes each of them fail
  // until it is reset.
  std::optional<std::string> failure;
  OpenDialogRequest last_open;
  SaveDialogRequest last_save;

 private:
  void record(std::string call) { calls.push_back(std::move(call)); }
};

// Wires one core to the two fakes and a small application. A test sets the fakes' answers, sends a
// command through `call`, then compares the answers and what `native_` recorded. GoogleTest builds
// a new fixture for each test, so grants and recorded calls don't carry over.
class ShellCoreTest : public ::testing::Test {
 protected:
  ShellCoreTest() : core_(transport_, native_, application()) {}

  Application application() {
    Application app;
    // Reads the member when setup runs, not when the hook is made, so a test can change the
    // outcome between two `setup()` calls.
    app.setup = [this](Host&) { return setup_result_; };
    app.invoke = [this](Call&& call) {
      if (call.command == "echo") {
        call.responder.resolve(json::compact_text(call.args));
        // True tells the core that the application took the command; false, returned at the end
        // for unknown names, leads to the "not found" rejection.
        return true;
      }
      // Leaves without using the responder, so the rejection the test expects has to come from the
      // core.
      if (call.command == "throw") throw std::runtime_error("the body threw");
      return false;
    };
    return app;
  }

  // Delivers one call and returns its answers (exactly one is expected).
  std::vector<Answer> call(std::string command, std::string args_json = "{}") {
    // A vector rather than a single value, so a missing or doubled answer fails the comparison.
    // The callback holds it by reference, which works only while answers arrive before `deliver`
    // returns; a later one would write to a dead local.
    std::vector<Answer> answers;
    auto args = json::parse(args_json);
    EXPECT_TRUE(args.has_value()) << args_json;
    core_.deliver(
        Call{std::move(command), std::move(*args), Responder([&answers](bool ok, std::string json) {
               answers.push_back({ok, std::move(json)});
             })});
    return answers;
  }

  // Declaration order matters: the fakes and `setup_result_` are built before `core_`, which is
  // given references to them, and are destroyed after it.
  FakeTransport transport_;
  FakeNative native_;
  std::optional<std::string> setup_result_;
  ShellCore core_;
};

TEST_F(ShellCoreTest, RefusesShellCommandsOutsideTheGrantsBeforeAnyHandler) {
  // Includes near misses of granted names, such as a trailing space, a capital letter and the bare
  // prefix: names must match exactly, and an unknown `shell:` name is not passed on to the
  // application.
  for (const char* name :
       {"shell:window.set_title", "shell:window.maximize", "shell:window.unminimize",
        "shell:dialog.message", "shell:dialog.ask", "shell:opener.open_url ",
        "shell:Window.minimize", "shell:", "shell:x"}) {
    EXPECT_EQ(call(name),
              std::vector{rejected(std::string("shell command ") + name + " is not allowed")})
        << name;
  }
  EXPECT_TRUE(native_.calls.empty());
}

TEST_F(ShellCoreTest, HandsOtherNamesToTheApplication) {
  // The keys go in as b, a and come back as a, b, while the array keeps its order.
  EXPECT_EQ(call("echo", R"({"b":[1,2],"a":"x"})"),
            std::vector{resolved(R"({"a":"x","b":[1,2]})")});
  EXPECT_EQ(call("list_Stations"), std::vector{rejected("Command list_Stations not found")});
  EXPECT_EQ(call("Echo"), std::vector{rejected("Command Echo not found")});
  // The two spaces are right: the empty name stands between them.
  EXPECT_EQ(call(""), std::vector{rejected("Command  not found")});
  EXPECT_EQ(call("throw"), std::vector{rejected("the body threw")});
}

TEST_F(ShellCoreTest, WithoutAnInvokeHandlerEveryCommandIsUnknown) {
  // Both hooks are empty here, so the core must check for them before calling; a missing setup
  // hook counts as success.
  ShellCore bare(transport_, native_, Application{});
  std::vector<Answer> answers;
  bare.deliver(
      Call{"cancel_job", json::Value::object({}), Responder([&](bool ok, std::string json) {
             answers.push_back({ok, json});
           })});
  EXPECT_EQ(answers, std::vector{rejected("Command cancel_job not found")});
  EXPECT_EQ(bare.setup(), std::nullopt);
}

TEST_F(ShellCoreTest, WindowCommandsReachTheNativeSide) {
  struct Case {
    const char* command;
    const char* native_call;
    const char* reply;
  };
  // Differs from the fake's default, so the reply `true` shows that the native value was passed
  // on.
  native_.maximized = true;
  const Case cases[] = {
      {"shell:window.is_maximized", "is_maximized", "true"},
      {"shell:window.minimize", "minimize", "null"},
      {"shell:window.toggle_maximize", "toggle_maximize", "null"},
      {"shell:window.close", "close", "null"},
      {"shell:window.start_dragging", "start_dragging", "null"},
  };
  for (const Case& c : cases) {
    // The cases share one fixture; without this the second case would also see the first one's
    // call.
    native_.calls.clear();
    EXPECT_EQ(call(c.command), std::vector{resolved(c.reply)}) << c.command;
    EXPECT_EQ(native_.calls, std::vector<std::string>{c.native_call}) << c.command;
  }
}

TEST_F(ShellCoreTest, OpenDialogAnswersInTheShapeItWasAskedFor) {
  struct Case {
    bool multiple;
    std::vector<std::string> chosen;
    const char* reply;
  };
  // Choosing nothing gives `null` in both modes, not an empty array when `multiple` is set.
  // Otherwise the flag decides the shape: a bare string for one path, an array for several.
  const Case cases[] = {
      {false, {}, "null"},
      {false, {"/data/hydat.zip"}, R"("/data/hydat.zip")"},
      {true, {}, "null"},
      {true, {"/b/x.shp", "/b/x.dbf"}, R"(["/b/x.shp","/b/x.dbf"])"},
  };
  for (const Case& c : cases) {
    native_.open_answer = c.chosen;
    std::string args =
        std::string(R"({"multiple":)") + (c.multiple ? "true" : "false") +
        R"(,"directory":false,"filters":[{"name":"HYDAT","extensions":["zip","db"]}]})";
    EXPECT_EQ(call("shell:dialog.open", args), std::vector{resolved(c.reply)}) << c.reply;
    EXPECT_EQ(native_.last_open.multiple, c.multiple);
    EXPECT_EQ(native_.last_open.filters, (std::vector<DialogFilter>{{"HYDAT", {"zip", "db"}}}));
  }
}

TEST_F(ShellCoreTest, DialogOptionsMayBeLeftOut) {
  EXPECT_EQ(call("shell:dialog.open"), std::vector{resolved("null")});
  EXPECT_FALSE(native_.last_open.multiple);
  EXPECT_FALSE(native_.last_open.directory);
  native_.save_answer = "/tmp/a.csv";
  // An explicit null counts the same as leaving the field out.
  EXPECT_EQ(call("shell:dialog.save", R"({"defaultPath":null})"),
            std::vector{resolved(R"("/tmp/a.csv")")});
  EXPECT_EQ(native_.last_save.default_path, std::nullopt);
  // The reply is still the path the dialog returned; `defaultPath` only reaches the request.
  EXPECT_EQ(call("shell:dialog.save", R"({"defaultPath":"/e/b.csv","filters":[]})"),
            std::vector{resolved(R"("/tmp/a.csv")")});
  EXPECT_EQ(native_.last_save.default_path, "/e/b.csv");
}

TEST_F(ShellCoreTest, RefusesMalformedArgumentsWithTheDecodersReason) {
  struct Case {
    const char* command;
    const char* args;
    const char* reason;
  };
  // Covers absent fields, wrong types and a field missing inside a nested filter. Decoding has to
  // finish before the native side is touched, which the empty call list at the end confirms.
  const Case cases[] = {
      {"shell:opener.open_url", "{}", "missing field `url`"},
      {"shell:opener.open_url", R"({"url":5})", "invalid type: integer `5`, expected a string"},
      {"shell:opener.open_path", "{}", "missing field `path`"},
      {"shell:opener.show_in_folder", R"({"paths":"/a"})",
       "invalid type: string \"/a\", expected a sequence"},
      {"shell:dialog.open", R"({"filters":[{"name":"x"}]})", "missing field `extensions`"},
      {"shell:dialog.save", R"({"defaultPath":1})", "invalid type: integer `1`, expected a string"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call(c.command, c.args),
              std::vector{rejected(std::string("invalid args for command `") + c.command +
                                   "`: " + c.reason)})
        << c.command << " " << c.args;
  }
  EXPECT_TRUE(native_.calls.empty());
}

TEST_F(ShellCoreTest, OpenUrlPassesOnlyItsPatternsToTheSystem) {
  EXPECT_EQ(call("shell:opener.open_url", R"({"url":"file:///etc/passwd"})"),
            std::vector{rejected("url not allowed by the opener's scope: file:///etc/passwd")});
  EXPECT_TRUE(native_.calls.empty());

  EXPECT_EQ(call("shell:opener.open_url", R"({"url":"mailto:a@example.org"})"),
            std::vector{resolved("null")});
  // The scope check has passed by now, so this text comes from the native side and must reach the
  // page unchanged.
  native_.failure = "no handler for the address";
  EXPECT_EQ(call("shell:opener.open_url", R"({"url":"https://example.org"})"),
            std::vector{rejected("no handler for the address")});
  // The refused `file:` address is absent, while the failed `https:` one is present because it was
  // tried.
  EXPECT_EQ(native_.calls, (std::vector<std::string>{"open_url mailto:a@example.org",
                                                     "open_url https://example.org"}));
}

TEST_F(ShellCoreTest, OpenPathReachesOnlySaveAnswersAndGrantedPaths) {
  EXPECT_EQ(call("shell:opener.open_path", R"({"path":"/home/u/notes.txt"})"),
            std::vector{rejected("path not allowed by the opener's scope: /home/u/notes.txt")});
  EXPECT_EQ(call("shell:opener.show_in_folder", R"({"paths":["/home/u/notes.txt"]})"),
            std::vector{rejected("path not allowed by the opener's scope: /home/u/notes.txt")});
  EXPECT_TRUE(native_.calls.empty());

  // The `./` is deliberate: the grant must match the normalised `/home/u/exports/a.csv` that is
  // asked for below.
  native_.save_answer = "/home/u/exports/./a.csv";
  // The answer is ignored; the call is made because a completed save dialog grants its path to the
  // opener.
  call("shell:dialog.save", R"({"defaultPath":"a.csv"})");
  core_.grant_path("/home/u/exports/a.csv.metadata.json");
  // A relative path gains nothing from being granted, as the refusal below shows.
  core_.grant_path("relative.csv");
  // Drops the `save_dialog` entry so that the final comparison holds opener calls alone.
  native_.calls.clear();

  EXPECT_EQ(call("shell:opener.open_path", R"({"path":"/home/u/exports/a.csv"})"),
            std::vector{resolved("null")});
  EXPECT_EQ(call("shell:opener.show_in_folder",
                 R"({"paths":["/home/u/exports/a.csv","/home/u/exports/a.csv.metadata.json"]})"),
            std::vector{resolved("null")});
  EXPECT_EQ(call("shell:opener.open_path", R"({"path":"relative.csv"})"),
            std::vector{rejected("path not allowed by the opener's scope: relative.csv")});
  // One path without a grant refuses the whole request, even though the other is granted; the
  // native side gets no shortened list.
  EXPECT_EQ(
      call("shell:opener.show_in_folder",
           R"({"paths":["/home/u/exports/a.csv","/home/u/exports/other.csv"]})"),
      std::vector{rejected("path not allowed by the opener's scope: /home/u/exports/other.csv")});
  EXPECT_EQ(native_.calls,
            (std::vector<std::string>{
                "open_path /home/u/exports/a.csv",
                "show_in_folder /home/u/exports/a.csv /home/u/exports/a.csv.metadata.json"}));
}

TEST_F(ShellCoreTest, ACancelledSaveDialogGrantsNothing) {
  native_.save_answer = std::nullopt;
  EXPECT_EQ(call("shell:dialog.save", "{}"), std::vector{resolved("null")});
  // Asks for the root to show that an empty dialog answer has not become a broad grant.
  EXPECT_EQ(call("shell:opener.open_path", R"({"path":"/"})"),
            std::vector{rejected("path not allowed by the opener's scope: /")});
}

TEST_F(ShellCoreTest, SetupFailuresCarryTheShellsText) {
  EXPECT_EQ(core_.setup(), std::nullopt);
  setup_result_ = "database operation failed: unable to open database file";
  EXPECT_EQ(core_.setup(),
            "Failed to setup app: error encountered during setup hook: database operation "
            "failed: unable to open database file");

  // A hook that throws is reported in the same words as one that returns a text. It needs its own
  // core, because the fixture's hook was fixed at construction.
  Application throwing;
  throwing.setup = [](Host&) -> std::optional<std::string> {
    throw std::runtime_error("no data folder");
  };
  ShellCore core(transport_, native_, std::move(throwing));
  EXPECT_EQ(core.setup(),
            "Failed to setup app: error encountered during setup hook: no data folder");
}

TEST_F(ShellCoreTest, EventsAndPostsGoThroughTheTransport) {
  // Goes through the `Host` interface, the same type the setup hook is given.
  Host& host = core_;
  host.emit("job-progress", R"({"jobId":"a"})");
  bool ran = false;
  host.post([&ran] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_EQ(
      transport_.events,
      (std::vector<std::pair<std::string, std::string>>{{"job-progress", R"({"jobId":"a"})"}}));
}

}  // namespace
}  // namespace veltrane::shell
