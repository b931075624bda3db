// The dispatcher's matching, argument texts, threading and error rules, with a recording host.

#include "app/dispatcher.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "app/arguments.hpp"
#include "platform/json/reader.hpp"
#include "support/patience.hpp"

namespace veltrane::app::sample {

struct Count {
  std::uint64_t count = 0;
};
struct Days {
  std::optional<std::int64_t> days;
};

}  // namespace veltrane::app::sample

// An explicit specialisation must be declared before the first use that would instantiate it, so
// this one and the next stand ahead of the fixture, whose commands read these records.
template <>
struct veltrane::json::RecordTraits<veltrane::app::sample::Count> {
  using R = veltrane::app::sample::Count;
  static constexpr std::string_view name = "Count";
  static constexpr std::array fields = {field<&R::count>("count", Presence::required)};
};

template <>
struct veltrane::json::RecordTraits<veltrane::app::sample::Days> {
  using R = veltrane::app::sample::Days;
  static constexpr std::string_view name = "Days";
  // Not marked required, so `{}` and `{"days":null}` both reach the command with an empty
  // optional, and "later" answers "null" to either.
  static constexpr std::array fields = {field<&R::days>("days")};
};

namespace veltrane::app {
namespace {

using sample::Count;
using sample::Days;

class RecordingHost : public shell::Host {
 public:
  void emit(std::string_view, std::string) override {}
  // Runs the task at once on the thread that posts it. No event loop is needed, and posting cannot
  // move an answer to another thread, which the threading test relies on.
  void post(std::function<void()> task) override { task(); }
  void grant_path(const std::string&) override {}
};

// Collects the answer of one call, which may arrive on another thread.
struct Answer {
  std::mutex mutex;
  std::condition_variable ready;
  bool done = false;
  bool ok = false;
  std::string json;
  std::thread::id thread;

  shell::Responder responder() {
    // The callback keeps a pointer to this Answer, which must therefore outlive the call. It
    // notifies with the mutex still held, so a waiter cannot return and destroy the condition
    // variable before notify_all is done.
    return shell::Responder([this](bool is_ok, std::string text) {
      std::lock_guard lock(mutex);
      ok = is_ok;
      json = std::move(text);
      thread = std::this_thread::get_id();
      done = true;
      ready.notify_all();
    });
  }
  std::string wait() {
    std::unique_lock lock(mutex);
    // The predicate covers a synchronous answer that came before the wait began, as well as
    // spurious wakeups. If time runs out, the initial values give "error " with no text, which
    // matches no row of the case table, so a lost answer fails there instead of hanging.
    ready.wait_for(lock, test_support::patient(std::chrono::seconds(5)), [&] { return done; });
    return (ok ? "ok " : "error ") + json;
  }
};

class DispatcherTest : public ::testing::Test {
 protected:
  DispatcherTest() : dispatcher_(runtime_) {
    dispatcher_.add("echo_count", Mode::synchronous,
                    [](const CommandContext&, const json::Value& args) -> Reply {
                      VELTRANE_ASSIGN(auto read, read_arguments<Count>(args, "echo_count"));
                      return std::to_string(read.count);
                    });
    dispatcher_.add("later", Mode::asynchronous,
                    [](const CommandContext&, const json::Value& args) -> Reply {
                      VELTRANE_ASSIGN(auto read, read_arguments<Days>(args, "later"));
                      return read.days ? std::to_string(*read.days) : "null";
                    });
    dispatcher_.add("fails", Mode::synchronous,
                    [](const CommandContext&, const json::Value&) -> Reply {
                      return unexpected(AppError::hydat_not_installed());
                    });
    dispatcher_.add("throws", Mode::asynchronous,
                    [](const CommandContext&, const json::Value&) -> Reply {
                      throw std::runtime_error("boom");
                    });
    dispatcher_.add(
        "exhausts", Mode::synchronous,
        [](const CommandContext&, const json::Value&) -> Reply { throw std::bad_alloc(); });
    // An int does not derive from std::exception, unlike the two exceptions above, so it carries
    // no text and the expected answer names no cause.
    dispatcher_.add("throws_other", Mode::synchronous,
                    [](const CommandContext&, const json::Value&) -> Reply { throw 42; });
    // Without this step the commands would be found but refused, as DispatcherBeforeSetup shows.
    dispatcher_.attach(state_, host_);
  }

  // The args must be valid JSON, because the parse result is dereferenced unchecked. When invoke
  // returns false there is no answer to wait for. The caller supplies the Answer so that it can
  // look at the answering thread afterwards.
  std::string call(const std::string& name, const std::string& args, Answer& answer) {
    bool handled = dispatcher_.invoke({name, *json::parse(args), answer.responder()});
    return handled ? answer.wait() : "not handled";
  }
  std::string call(const std::string& name, const std::string& args) {
    Answer answer;
    return call(name, args, answer);
  }

  // Declared before dispatcher_, which is constructed with it; members are initialised in
  // declaration order.
  TaskPool runtime_;
  Dispatcher dispatcher_;
  AppState state_;
  RecordingHost host_;
};

TEST_F(DispatcherTest, AnswersWithRepliesAndTheShellsArgumentTexts) {
  struct Case {
    std::string name, args, answer;
  };
  // Names match exactly: a capital letter or a trailing space leaves the call unhandled. Error
  // texts arrive as JSON strings, with outer quotes and inner ones escaped, so a count of "3"
  // shows up as \"3\" inside the message. A fraction such as 1.5 is refused, not rounded.
  const Case cases[] = {
      {"echo_count", R"({"count":3})", "ok 3"},
      {"Echo_count", R"({"count":3})", "not handled"},
      {"echo_count ", R"({"count":3})", "not handled"},
      {"echo_count", R"({})",
       "error \"invalid args `count` for command `echo_count`: command echo_count missing "
       "required key count\""},
      {"echo_count", R"({"count":"3"})",
       "error \"invalid args `count` for command `echo_count`: invalid type: string \\\"3\\\", "
       "expected u64\""},
      {"later", R"({})", "ok null"},
      {"later", R"({"days":null})", "ok null"},
      {"later", R"({"days":-4})", "ok -4"},
      {"later", R"({"days":1.5})",
       "error \"invalid args `days` for command `later`: invalid type: floating point `1.5`, "
       "expected i64\""},
      {"fails", R"({})", "error \"HYDAT is not installed\""},
      // A library's exception text is no message for the user.
      {"throws", R"({})", "error \"command throws failed: internal error\""},
      {"exhausts", R"({})", "error \"command exhausts failed: not enough memory\""},
      {"throws_other", R"({})", "error \"command throws_other failed\""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(call(c.name, c.args), c.answer) << c.name << c.args;
}

TEST_F(DispatcherTest, SynchronousBodiesRunOnTheCallingThreadAndOthersOnWorkers) {
  Answer sync, async;
  call("echo_count", R"({"count":1})", sync);
  call("later", R"({})", async);
  EXPECT_EQ(sync.thread, std::this_thread::get_id());
  EXPECT_NE(async.thread, std::this_thread::get_id());
}

// Uses no fixture, because DispatcherTest attaches a state in its constructor.
TEST(DispatcherBeforeSetup, RefusesCallsUntilTheStateExists) {
  TaskPool runtime;
  Dispatcher dispatcher(runtime);
  dispatcher.add("x", Mode::synchronous, [](const CommandContext&, const json::Value&) -> Reply {
    return std::string("null");
  });
  Answer answer;
  // The command is known, so invoke still returns true and the refusal comes through the
  // responder. Had the body run, the answer would be "ok null".
  ASSERT_TRUE(dispatcher.invoke({"x", *json::parse("{}"), answer.responder()}));
  EXPECT_EQ(answer.wait(), "error \"state not managed for field `state` on command `x`\"");
}

}  // namespace
}  // namespace veltrane::app
