// The ordered channel of the headless bridge: frames, replies to one stream, events to all.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/shell/event_streams.hpp"

namespace veltrane::shell {
namespace {

using std::chrono::milliseconds;

TEST(SseFrame, KeepsEachMessageOnOneDataLine) {
  EXPECT_EQ(sse_frame(R"({"a":1})"), "data: {\"a\":1}\n\n");
  EXPECT_EQ(sse_frame("{\n  \"a\": 1\r\n}"), "data: {   \"a\": 1  }\n\n");
  EXPECT_EQ(sse_frame(R"(["line\nbreak"])"), "data: [\"line\\nbreak\"]\n\n");
}

TEST(EventStreams, GreetsEachStreamWithItsId) {
  EventStreams streams;
  std::string first = streams.open();
  std::string second = streams.open();
  EXPECT_NE(first, second);
  EXPECT_EQ(streams.next(first, milliseconds(0)).frames,
            sse_frame(R"({"type":"hello","stream":")" + first + R"("})"));
  EXPECT_EQ(streams.next(first, milliseconds(0)).frames, "");
}

TEST(EventStreams, SendsRepliesToTheirStreamAndEventsToAllInOrder) {
  EventStreams streams;
  std::string a = streams.open();
  std::string b = streams.open();
  streams.next(a, milliseconds(0));
  streams.next(b, milliseconds(0));

  streams.broadcast("job-progress", R"({"completed":1})");
  streams.reply(a, 7, true, R"({"rows":2})");
  streams.broadcast("job-progress", R"({"completed":2})");
  streams.reply(b, 8, false, R"("HYDAT is not installed")");
  streams.reply("404", 9, true, "null");  // a stream that is gone: dropped

  const std::string one =
      sse_frame(R"({"type":"event","event":"job-progress","payload":{"completed":1}})");
  const std::string two =
      sse_frame(R"({"type":"event","event":"job-progress","payload":{"completed":2}})");
  EXPECT_EQ(streams.next(a, milliseconds(0)).frames,
            one + sse_frame(R"({"type":"reply","id":7,"ok":true,"value":{"rows":2}})") + two);
  EXPECT_EQ(
      streams.next(b, milliseconds(0)).frames,
      one + two +
          sse_frame(R"({"type":"reply","id":8,"ok":false,"value":"HYDAT is not installed"})"));
}

TEST(EventStreams, AClosedStreamIsGoneAndCloseAllWakesWaiters) {
  EventStreams streams;
  std::string a = streams.open();
  streams.close(a);
  EXPECT_FALSE(streams.contains(a));
  EXPECT_TRUE(streams.next(a, milliseconds(0)).closed);

  std::string b = streams.open();
  streams.next(b, milliseconds(0));
  std::thread stopper([&streams] {
    std::this_thread::sleep_for(milliseconds(50));
    streams.close_all();
  });
  auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(streams.next(b, std::chrono::seconds(10)).closed);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  stopper.join();
  EXPECT_EQ(streams.open(), "");
}

TEST(EventStreams, AWaitEndsWithTheFirstFrame) {
  EventStreams streams;
  std::string a = streams.open();
  streams.next(a, milliseconds(0));
  std::thread sender([&streams] {
    std::this_thread::sleep_for(milliseconds(50));
    streams.broadcast("e", "1");
  });
  EXPECT_EQ(streams.next(a, std::chrono::seconds(10)).frames,
            sse_frame(R"({"type":"event","event":"e","payload":1})"));
  sender.join();
}

}  // namespace
}  // namespace veltrane::shell
