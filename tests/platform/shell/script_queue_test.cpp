// The window's ordered channel: scripts come out in the order they went in, from any number of
// threads, with one wake-up per batch; and the scripts carry replies and events intact, a large
// reply's value beside its script.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/json/reader.hpp"
#include "platform/json/writer.hpp"
#include "platform/shell/script_queue.hpp"

namespace veltrane::shell {
namespace {

std::vector<std::string> drain_all(ScriptQueue& queue) {
  std::vector<std::string> out;
  queue.drain([&out](const PageScript& script) { out.push_back(script.source); });
  return out;
}

// The text of string literals joined with '+', as the page's script engine reads them.
std::string joined_literals(std::string_view code) {
  std::string text;
  while (!code.empty()) {
    std::size_t end = 1;  // past the opening quote
    while (end < code.size() && code[end] != '"')
      end += code[end] == '\\' ? 2 : 1;
    auto literal = json::parse(code.substr(0, end + 1));
    EXPECT_TRUE(literal && literal->kind() == json::Value::Kind::string) << code;
    if (!literal) return text;
    text += literal->as_string();
    code.remove_prefix(std::min(code.size(), end + 1));
    if (!code.empty()) {
      EXPECT_EQ(code.front(), '+') << code;
      code.remove_prefix(1);
    }
  }
  return text;
}

// The message a receiver call hands the page, read back from its string literals.
json::Value message_of(const std::string& script) {
  const std::string prefix = "window." + std::string(kReceiverName) + "(";
  EXPECT_TRUE(script.starts_with(prefix)) << script;
  EXPECT_TRUE(script.ends_with(");")) << script;
  std::string text = joined_literals(
      std::string_view(script).substr(prefix.size(), script.size() - prefix.size() - 2));
  auto message = json::parse(text);
  EXPECT_TRUE(message) << text;
  return message ? *message : json::Value();
}

TEST(ScriptQueue, WakesOncePerBatchAndDrainsInOrder) {
  int wakes = 0;
  ScriptQueue queue([&wakes] { ++wakes; });
  queue.push("a");
  queue.push("b");
  EXPECT_EQ(wakes, 1);
  EXPECT_EQ(drain_all(queue), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(drain_all(queue).empty());
  queue.push("c");
  EXPECT_EQ(wakes, 2);
  EXPECT_EQ(drain_all(queue), (std::vector<std::string>{"c"}));
}

TEST(ScriptQueue, DropsEverythingOnceClosed) {
  int wakes = 0;
  ScriptQueue queue([&wakes] { ++wakes; });
  queue.push("queued");
  queue.close();
  queue.push("late");
  EXPECT_EQ(wakes, 1);
  EXPECT_TRUE(drain_all(queue).empty());
}

// Producers on many threads while the main loop drains: each producer's scripts come out in its
// own order, and none is lost or doubled.
TEST(ScriptQueue, KeepsEachThreadsOrderUnderConcurrentDrains) {
  constexpr int kThreads = 8;
  constexpr int kEach = 2000;
  std::atomic<int> wakes{0};
  ScriptQueue queue([&wakes] { ++wakes; });
  std::atomic<bool> done{false};
  std::vector<std::string> out;
  std::thread main_loop([&] {
    while (!done) {
      queue.drain([&out](const PageScript& script) { out.push_back(script.source); });
    }
    queue.drain([&out](const PageScript& script) { out.push_back(script.source); });
  });
  std::vector<std::thread> producers;
  for (int t = 0; t < kThreads; ++t) {
    producers.emplace_back([&queue, t] {
      for (int i = 0; i < kEach; ++i)
        queue.push(std::to_string(t) + ":" + std::to_string(i));
    });
  }
  for (std::thread& producer : producers)
    producer.join();
  done = true;
  main_loop.join();

  ASSERT_EQ(out.size(), static_cast<std::size_t>(kThreads * kEach));
  std::vector<int> next(kThreads, 0);
  for (const std::string& script : out) {
    const int thread = std::stoi(script.substr(0, script.find(':')));
    const int index = std::stoi(script.substr(script.find(':') + 1));
    ASSERT_EQ(index, next[thread]) << "thread " << thread;
    ++next[thread];
  }
  EXPECT_GE(wakes.load(), 1);
}

TEST(ScriptQueue, AnEventQueuedBeforeAReplyIsEvaluatedFirst) {
  ScriptQueue queue([] {});
  queue.push(event_script("job-progress", R"({"jobId":"j","phase":"complete"})"));
  queue.push(reply_script(7, true, R"({"path":"/tmp/a.csv"})"));
  std::vector<std::string> out = drain_all(queue);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(
      json::compact_text(message_of(out[0])),
      R"({"event":"job-progress","payload":{"jobId":"j","phase":"complete"},"type":"event"})");
  EXPECT_EQ(json::compact_text(message_of(out[1])),
            R"({"id":7,"ok":true,"type":"reply","value":{"path":"/tmp/a.csv"}})");
}

// A large reply keeps its place between the events around it, its value as a text of its own:
// handed over as it was made, never escaped into the script.
TEST(ScriptQueue, ALargeReplyKeepsItsPlaceWithItsValueBesideTheScript) {
  ScriptQueue queue([] {});
  std::string value = "\"" + std::string(1 << 20, 'x') + "\"";
  value.reserve(value.size() + 64);  // room for the arguments' framing
  const std::string expected = value;
  const char* made = value.data();
  queue.push(event_script("job-progress", R"({"n":1})"));
  queue.push(large_reply_script(9, true, std::move(value)));
  queue.push(large_reply_script(10, false, R"("a failure")"));
  queue.push(event_script("job-progress", R"({"n":2})"));
  std::vector<PageScript> out;
  queue.drain([&out](const PageScript& script) { out.push_back(script); });
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0].argument, nullptr);
  EXPECT_EQ(out[3].argument, nullptr);
  EXPECT_EQ(json::compact_text(message_of(out[3].source)),
            R"({"event":"job-progress","payload":{"n":2},"type":"event"})");
  struct Case {
    std::size_t at;
    const char* message;
    std::string value;
  };
  const Case cases[] = {
      {1, R"({"id":9,"ok":true,"type":"reply"})", expected},
      {2, R"({"id":10,"ok":false,"type":"reply"})", R"("a failure")"},
  };
  for (const Case& c : cases) {
    const PageScript& script = out[c.at];
    ASSERT_NE(script.argument, nullptr) << c.at;
    EXPECT_EQ(script.argument->text(), c.value) << c.at;
    // The function's body reads the message from its literal and the value from its argument.
    const std::string call = "window." + std::string(kReceiverName) + "(";
    ASSERT_TRUE(script.source.starts_with(call)) << script.source;
    ASSERT_TRUE(script.source.ends_with(", text);")) << script.source;
    const std::string literal =
        script.source.substr(call.size(), script.source.size() - call.size() - 8);
    auto message = json::parse(literal);
    ASSERT_TRUE(message && message->kind() == json::Value::Kind::string) << literal;
    EXPECT_EQ(json::compact_text(*json::parse(message->as_string())), c.message);
  }
  EXPECT_EQ(out[1].argument->bytes().data(), made);
}

// A reload starts call ids again: a reply owed to the page before it, whether it was still being
// made or already queued, must not settle the new page's call of the same id.
TEST(ScriptQueue, DropsRepliesOwedToAnEarlierPageLoad) {
  auto queue = std::make_shared<ScriptQueue>([] {});
  const std::uint64_t first = queue->begin_generation();
  Responder queued_before = page_responder(queue, 1, first, 1 << 20);
  Responder still_running = page_responder(queue, 2, first, 1 << 20);
  Responder large_running = page_responder(queue, 3, first, 8);
  queue->push(event_script("job-progress", R"({"n":1})"));
  queued_before.resolve(R"("old 1")");
  queue->push(event_script("job-progress", R"({"n":2})"));

  const std::uint64_t second = queue->begin_generation();
  ASSERT_NE(second, first);
  EXPECT_EQ(queue->generation(), second);
  still_running.resolve(R"("old 2")");
  large_running.reject("old 3, a long failure");
  page_responder(queue, 2, second, 1 << 20).resolve(R"("new 2")");
  queue->push(event_script("job-progress", R"({"n":3})"));

  std::vector<std::string> messages;
  for (const std::string& script : drain_all(*queue))
    messages.push_back(json::compact_text(message_of(script)));
  const std::vector<std::string> expected = {
      R"({"event":"job-progress","payload":{"n":1},"type":"event"})",
      R"({"event":"job-progress","payload":{"n":2},"type":"event"})",
      R"({"id":2,"ok":true,"type":"reply","value":"new 2"})",
      R"({"event":"job-progress","payload":{"n":3},"type":"event"})",
  };
  EXPECT_EQ(messages, expected);
}

// Within one page load the responder answers once, large replies with their value beside.
TEST(ScriptQueue, APageResponderAnswersOnceInItsOwnLoad) {
  auto queue = std::make_shared<ScriptQueue>([] {});
  const std::uint64_t load = queue->begin_generation();
  Responder small = page_responder(queue, 4, load, 16);
  Responder large = page_responder(queue, 5, load, 16);
  small.resolve(R"("short")");
  small.resolve(R"("again")");
  large.resolve(R"("a value of more than sixteen bytes")");
  std::vector<PageScript> out;
  queue->drain([&out](const PageScript& script) { out.push_back(script); });
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(json::compact_text(message_of(out[0].source)),
            R"({"id":4,"ok":true,"type":"reply","value":"short"})");
  ASSERT_NE(out[1].argument, nullptr);
  EXPECT_EQ(out[1].argument->text(), R"("a value of more than sixteen bytes")");
  EXPECT_EQ(out[1].generation, load);
}

// Whatever the texts hold, they reach the page as data: quotes, backslashes, line breaks, the
// script-closing tag and the separators that old script parsers took for line ends.
TEST(ScriptQueue, CarriesAnyTextAsData) {
  const std::string texts[] = {
      "plain",
      "quote \" and backslash \\",
      "line\nbreak\r\n",
      "</script><script>alert(1)</script>",
      "\xE2\x80\xA8 and \xE2\x80\xA9",
      "\");alert(1);(\"",
  };
  for (const std::string& text : texts) {
    std::string json;
    json::append_json_string(json, text);
    json::Value reply = message_of(reply_script(1, false, json));
    ASSERT_NE(reply.find("value"), nullptr);
    EXPECT_EQ(reply.find("value")->as_string(), text);
    EXPECT_FALSE(reply.find("ok")->as_bool());
    json::Value event = message_of(event_script(text, "null"));
    EXPECT_EQ(event.find("event")->as_string(), text);
  }
}

}  // namespace
}  // namespace veltrane::shell
