// The ordered channel of the headless bridge: frames, replies to one stream, events to all.

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell/event_streams.hpp"

#include "platform/json/numbers.hpp"
#include "platform/json/rows.hpp"
#include "support/patience.hpp"

namespace veltrane::shell {
namespace {

// Everything queued for a stream, as one text; "<closed>" once it has ended.
std::string take(EventStreams& streams, const std::string& id) {
  std::vector<Buffer> buffers;
  if (!streams.drain(id, buffers)) return "<closed>";
  std::string text;
  for (const Buffer& buffer : buffers)
    text += *buffer;
  return text;
}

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
  EXPECT_EQ(take(streams, first), sse_frame(R"({"type":"hello","stream":")" + first + R"("})"));
  EXPECT_EQ(take(streams, first), "");
}

TEST(EventStreams, SendsRepliesToTheirStreamAndEventsToAllInOrder) {
  EventStreams streams;
  std::string a = streams.open();
  std::string b = streams.open();
  take(streams, a);
  take(streams, b);

  streams.broadcast("job-progress", R"({"completed":1})");
  streams.reply(a, 7, true, R"({"rows":2})");
  streams.broadcast("job-progress", R"({"completed":2})");
  streams.reply(b, 8, false, R"("HYDAT is not installed")");
  streams.reply("404", 9, true, "null");  // a stream that is gone: dropped

  const std::string one =
      sse_frame(R"({"type":"event","event":"job-progress","payload":{"completed":1}})");
  const std::string two =
      sse_frame(R"({"type":"event","event":"job-progress","payload":{"completed":2}})");
  EXPECT_EQ(take(streams, a),
            one + sse_frame(R"({"type":"reply","id":7,"ok":true,"value":{"rows":2}})") + two);
  EXPECT_EQ(
      take(streams, b),
      one + two +
          sse_frame(R"({"type":"reply","id":8,"ok":false,"value":"HYDAT is not installed"})"));
}

TEST(EventStreams, AClosedStreamIsGoneAndCloseAllEndsEveryStream) {
  EventStreams streams;
  int wakes = 0;
  streams.set_wake([&wakes] { ++wakes; });
  std::string a = streams.open();
  streams.close(a);
  EXPECT_FALSE(streams.contains(a));
  EXPECT_EQ(take(streams, a), "<closed>");

  std::string b = streams.open();
  take(streams, b);
  streams.close_all();
  EXPECT_EQ(wakes, 1);
  EXPECT_EQ(take(streams, b), "<closed>");
  EXPECT_EQ(streams.open(), "");
}

TEST(EventStreams, EveryNewFrameWakesTheServer) {
  EventStreams streams;
  int wakes = 0;
  streams.set_wake([&wakes] { ++wakes; });
  std::string a = streams.open();
  take(streams, a);
  streams.broadcast("e", "1");
  EXPECT_EQ(wakes, 1);
  streams.reply(a, 1, true, "null");
  EXPECT_EQ(wakes, 2);
  streams.reply("404", 2, true, "null");
  EXPECT_EQ(wakes, 2);
  EXPECT_EQ(take(streams, a), sse_frame(R"({"type":"event","event":"e","payload":1})") +
                                  sse_frame(R"({"type":"reply","id":1,"ok":true,"value":null})"));
}

// A reply's text travels as it was made, its line breaks flattened in place.
TEST(EventStreams, AReplyIsSentAsTheTextItWasMadeIn) {
  EventStreams streams;
  std::string a = streams.open();
  take(streams, a);
  std::string reply(1 << 20, 'x');
  reply.front() = '"';
  reply.back() = '"';
  const char* made = reply.data();
  streams.reply(a, 3, true, std::move(reply));
  std::vector<Buffer> buffers;
  ASSERT_TRUE(streams.drain(a, buffers));
  ASSERT_EQ(buffers.size(), 3u);
  EXPECT_EQ(buffers[1]->data(), made);
}

// The name an announcement gives its body, or "" when the text holds none.
std::string announced_name(const std::string& text, std::uint64_t call_id) {
  const std::string head = R"("type":"reply","id":)" + std::to_string(call_id) + ",";
  std::size_t at = text.find(head);
  if (at == std::string::npos) return {};
  at = text.find(R"("body":")", at);
  return at == std::string::npos ? "" : text.substr(at + 8, 32);
}

TEST(EventStreams, AnnouncesLargeRepliesInTheirPlaceAndHandsTheirBodyOnceToTheirStream) {
  EventStreams streams(8);
  std::string a = streams.open();
  std::string b = streams.open();
  take(streams, a);
  take(streams, b);

  streams.broadcast("e", "1");
  const std::string text = "\"" + std::string(40, 'x') + "\"";  // past the short-string size
  std::string large = text;
  const char* made = large.data();
  streams.reply(a, 1, true, std::move(large));
  streams.reply(a, 2, false, R"("a failure of some length")");
  streams.reply(a, 3, true, "[1,2,3]");  // under the size: on the stream
  const std::string frames = take(streams, a);
  const std::string first = announced_name(frames, 1);
  const std::string second = announced_name(frames, 2);
  ASSERT_EQ(first.size(), 32u) << frames;
  ASSERT_EQ(second.size(), 32u) << frames;
  EXPECT_NE(first, second);
  EXPECT_EQ(frames,
            sse_frame(R"({"type":"event","event":"e","payload":1})") +
                sse_frame(R"({"type":"reply","id":1,"ok":true,"body":")" + first + "\"}") +
                sse_frame(R"({"type":"reply","id":2,"ok":false,"body":")" + second + "\"}") +
                sse_frame(R"({"type":"reply","id":3,"ok":true,"value":[1,2,3]})"));

  EXPECT_FALSE(streams.take_body(b, first).has_value());  // another stream's
  auto body = streams.take_body(a, first);
  ASSERT_TRUE(body.has_value());
  EXPECT_EQ(*body->text, text);
  EXPECT_EQ(body->form, BodyForm::text);
  EXPECT_EQ(body->text->data(), made);                    // parked as it was made
  EXPECT_FALSE(streams.take_body(a, first).has_value());  // taken once
  EXPECT_FALSE(streams.take_body(a, "").has_value());

  // Closing the stream lets go of what it did not fetch.
  streams.close(a);
  EXPECT_FALSE(streams.take_body(a, second).has_value());
}

TEST(EventStreams, ParksALargeReplyWithLongArraysOfRecordsInTheRowsForm) {
  EventStreams streams(8);
  const std::string id = streams.open();
  take(streams, id);
  std::string records = "[";
  for (int i = 0; i < 20; ++i)
    records += std::string(i ? "," : "") + R"({"n":)" + std::to_string(i) + "}";
  records += "]";
  std::string text = records;
  const char* made = text.data();
  streams.reply(id, 1, true, std::move(text));

  const std::string name = announced_name(take(streams, id), 1);
  const auto rows = json::rows_form(records);
  ASSERT_TRUE(rows);
  auto body = streams.take_body(id, name);
  ASSERT_TRUE(body);
  EXPECT_EQ(body->form, BodyForm::rows);
  EXPECT_EQ(*body->text, *rows);
  EXPECT_EQ(body->text->data(), made);  // written over the reply, never beside it
}

// A reply whose long arrays hold tuples of numbers, such as a boundary's rings, is parked in the
// numbers form; one that also holds records takes the rows form, and one with neither stays text.
TEST(EventStreams, ParksALargeReplyWithLongArraysOfNumberTuplesInTheNumbersForm) {
  std::string ring = "[";
  for (int i = 0; i < 20; ++i)
    ring += std::string(i ? "," : "") + "[-76." + std::to_string(i) + ",45.5]";
  ring += "]";
  std::string records = "[";
  for (int i = 0; i < 20; ++i)
    records += std::string(i ? "," : "") + R"({"n":)" + std::to_string(i) + "}";
  records += "]";
  struct Case {
    std::string text;
    BodyForm form;
  };
  const Case cases[] = {
      {R"({"geojson":{"coordinates":[)" + ring + "]}}", BodyForm::numbers},
      {"[" + records + "," + ring + "]", BodyForm::rows},
      {R"({"coordinates":[[1,2],[3,4]]})", BodyForm::text},
  };
  for (const Case& c : cases) {
    EventStreams streams(8);
    const std::string id = streams.open();
    take(streams, id);
    streams.reply(id, 1, true, c.text);
    auto body = streams.take_body(id, announced_name(take(streams, id), 1));
    ASSERT_TRUE(body) << c.text;
    EXPECT_EQ(body->form, c.form) << c.text;
    if (c.form == BodyForm::numbers) {
      EXPECT_EQ(*body->text, *json::numbers_form(c.text));
    }
    if (c.form == BodyForm::text) {
      EXPECT_EQ(*body->text, c.text);
    }
  }
}

// The room a long reply leaves behind its shorter rows form goes back to the system while the
// body waits: none of the whole pages past the form's end stays resident.
TEST(EventStreams, ARowsBodyGivesBackTheRoomItsReplyLeft) {
  EventStreams streams(8);
  const std::string id = streams.open();
  take(streams, id);
  std::string text = "[";
  for (int i = 0; i < 100'000; ++i)
    text += std::string(i ? "," : "") + R"({"a rather long key":)" + std::to_string(i) + "}";
  text += "]";
  streams.reply(id, 1, true, std::move(text));
  auto body = streams.take_body(id, announced_name(take(streams, id), 1));
  ASSERT_TRUE(body && body->form == BodyForm::rows);

  const std::string& form = *body->text;
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto start = reinterpret_cast<std::uintptr_t>(form.data());
  const std::uintptr_t first = (start + form.size() + 1 + page - 1) / page * page;
  const std::uintptr_t last = (start + form.capacity() + 1) / page * page;
  ASSERT_GT(last, first + 64 * page) << "the form is not much shorter than its reply";
  std::vector<unsigned char> resident((last - first) / page);
  ASSERT_EQ(mincore(reinterpret_cast<void*>(first), last - first, resident.data()), 0);
  EXPECT_EQ(std::count_if(resident.begin(), resident.end(), [](unsigned char p) { return p & 1; }),
            0);
}

// A body asked for while it is still being written is handed over once that is done; one whose
// stream closes meanwhile is gone.
TEST(ParkedReplies, ABodyAskedForWhileBeingWrittenComesWhenItIsDone) {
  ParkedReplies parked;
  const auto written = parked.park("a", make_buffer("[1]"));
  const auto dropped = parked.park("a", make_buffer("[2]"));
  ASSERT_TRUE(written && dropped);
  std::optional<ParkedBody> first;
  std::optional<ParkedBody> second = ParkedBody{};
  std::thread asks_first([&] { first = parked.take("a", *written); });
  std::thread asks_second([&] { second = parked.take("a", *dropped); });
  parked.finish(*written, ParkedBody{make_buffer("rows of [1]"), BodyForm::rows});
  asks_first.join();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->form, BodyForm::rows);
  EXPECT_EQ(*first->text, "rows of [1]");
  parked.forget("a");
  asks_second.join();
  EXPECT_FALSE(second);
}

// What is parked counts towards the bounds as it is held: a body's rows form in its text's place,
// and nothing once it is fetched or its stream is gone.
TEST(ParkedReplies, CountsWhatItHoldsUnfetched) {
  ParkedReplies parked;
  const auto a_text = parked.park("a", make_buffer(std::string(40, 'x')));
  const auto a_rows = parked.park("a", make_buffer(std::string(30, 'x')));
  const auto b_text = parked.park("b", make_buffer(std::string(20, 'x')));
  ASSERT_TRUE(a_text && a_rows && b_text);
  EXPECT_EQ(parked.held_bytes("a"), 70u);
  EXPECT_EQ(parked.total_bytes(), 90u);
  parked.finish(*a_text, std::nullopt);
  parked.finish(*a_rows, ParkedBody{make_buffer(std::string(10, 'r')), BodyForm::rows});
  parked.finish(*b_text, std::nullopt);
  EXPECT_EQ(parked.held_bytes("a"), 50u);
  EXPECT_EQ(parked.total_bytes(), 70u);
  EXPECT_FALSE(parked.take("b", *a_text));  // another owner's
  EXPECT_TRUE(parked.take("a", *a_text));
  EXPECT_EQ(parked.held_bytes("a"), 10u);
  EXPECT_EQ(parked.held_bytes("b"), 20u);
  parked.forget("a");
  EXPECT_EQ(parked.held_bytes("a"), 0u);
  EXPECT_EQ(parked.total_bytes(), 20u);
}

// Bodies a page does not fetch cannot pile up: past the stream's share its own oldest give way,
// past the whole the oldest of the streams that hold the most, and all of a page's go once it
// has neither fetched nor been sent one for the wait. A stream's newest body is always kept.
TEST(ParkedReplies, UnfetchedBodiesGiveWayOldestFirstAndAfterTheWait) {
  using namespace std::chrono_literals;
  struct Step {
    const char* owner;
    std::size_t bytes;           // parks a body this large; 0 fetches the owner's newest
    std::chrono::seconds later;  // the clock moves on this much first
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<std::string> kept;  // "owner:bytes" of the bodies left, oldest first
  };
  const ParkedLimits limits{.owner_bytes = 100, .total_bytes = 150, .unfetched_wait = 60s};
  const Case cases[] = {
      {"within the limits all are kept",
       {{"a", 40, 0s}, {"a", 40, 0s}, {"b", 60, 0s}},
       {"a:40", "a:40", "b:60"}},
      {"past its share, the owner's oldest gives way",
       {{"a", 40, 0s}, {"b", 10, 0s}, {"a", 70, 0s}},
       {"b:10", "a:70"}},
      {"past the whole, the stream that holds the most gives way, not the oldest body",
       {{"b", 30, 0s}, {"a", 40, 0s}, {"a", 40, 0s}, {"c", 50, 0s}},
       {"b:30", "a:40", "c:50"}},
      {"past the whole, the parking stream's own older bodies count with the one coming",
       {{"b", 60, 0s}, {"a", 50, 0s}, {"a", 50, 0s}},
       {"b:60", "a:50"}},
      {"no stream's newest gives way to another stream",
       {{"a", 60, 0s}, {"b", 60, 0s}, {"c", 60, 0s}},
       {"a:60", "b:60", "c:60"}},
      {"one body past every limit is kept alone", {{"a", 40, 0s}, {"a", 500, 0s}}, {"a:500"}},
      {"a page idle for the wait loses what it did not fetch",
       {{"a", 10, 0s}, {"b", 10, 0s}, {"b", 10, 59s}, {"c", 10, 2s}},
       {"b:10", "b:10", "c:10"}},
      {"fetching keeps a page's other bodies",
       {{"a", 10, 0s}, {"a", 20, 0s}, {"a", 0, 50s}, {"c", 10, 50s}},
       {"a:10", "c:10"}},
  };
  for (const Case& c : cases) {
    // Read by the parked bodies' timer too.
    std::atomic<std::chrono::steady_clock::time_point> now{};
    ParkedReplies parked(limits, [&now] { return now.load(); });
    std::vector<std::pair<std::string, std::string>> names;  // owner:bytes, name
    for (const Step& step : c.steps) {
      now = now.load() + step.later;
      const std::string owner = step.owner;
      if (step.bytes == 0) {
        EXPECT_TRUE(parked.take(owner, names.back().second)) << c.what;
        names.pop_back();
        continue;
      }
      auto name = parked.park(owner, make_buffer(std::string(step.bytes, 'x')));
      ASSERT_TRUE(name) << c.what;
      parked.finish(*name, std::nullopt);
      names.emplace_back(owner + ":" + std::to_string(step.bytes), *name);
    }
    std::vector<std::string> kept;
    for (auto& [label, name] : names) {
      if (parked.take(label.substr(0, label.find(':')), name)) kept.push_back(label);
    }
    EXPECT_EQ(kept, c.kept) << c.what;
    EXPECT_EQ(parked.total_bytes(), 0u) << c.what;
  }
}

// A page that fetches its bodies faster than it reads them holds at most its share: a body counts
// until the server lets go of it, and one asked for past the share while others are still being
// sent is let go. A page that reads one body at a time gets each of them.
TEST(ParkedReplies, FetchedBodiesCountUntilTheirLastByteIsWritten) {
  const ParkedLimits limits{.owner_bytes = 100, .total_bytes = 150};
  ParkedReplies parked(limits);
  std::vector<ParkedBody> being_sent;
  std::size_t refused = 0;
  for (int i = 0; i < 10; ++i) {
    auto name = parked.park("a", make_buffer(std::string(20, 'x')));
    ASSERT_TRUE(name);
    parked.finish(*name, std::nullopt);
    if (auto body = parked.take("a", *name)) {
      being_sent.push_back(std::move(*body));
    } else {
      ++refused;
    }
  }
  EXPECT_EQ(being_sent.size(), 5u);
  EXPECT_EQ(refused, 5u);
  EXPECT_EQ(parked.held_bytes("a"), 100u);
  EXPECT_EQ(parked.total_bytes(), 100u);

  // Another stream's body is let go neither for these nor at its fetch.
  auto other = parked.park("b", make_buffer(std::string(60, 'y')));
  ASSERT_TRUE(other);
  parked.finish(*other, std::nullopt);
  EXPECT_EQ(parked.total_bytes(), 160u);
  EXPECT_TRUE(parked.take("b", *other));

  being_sent.clear();  // every last byte written
  EXPECT_EQ(parked.held_bytes("a"), 0u);
  EXPECT_EQ(parked.total_bytes(), 0u);
  for (int i = 0; i < 10; ++i) {
    auto name = parked.park("a", make_buffer(std::string(60, 'x')));
    ASSERT_TRUE(name);
    parked.finish(*name, std::nullopt);
    EXPECT_TRUE(parked.take("a", *name)) << i;  // read whole before the next
  }
}

// The timer of unfetched bodies, driven by hand: its clock moves only when the test says, and
// each of its sleeps ends when the test lets it.
class HandTimer {
 public:
  std::chrono::steady_clock::time_point now() const { return now_.load(); }
  void sleep(std::chrono::steady_clock::duration time, const std::stop_token& stop) {
    std::unique_lock lock(mutex_);
    sleeps_.push_back(time);
    const std::size_t mine = sleeps_.size();
    changed_.notify_all();
    changed_.wait(lock, stop, [&] { return ended_ >= mine; });
  }
  // Moves the clock to `at` and ends the sleep under way; then waits for the next one to begin,
  // which the timer only does once it has let go of what was due. Its length, or none.
  std::optional<std::chrono::steady_clock::duration> wake_at(std::chrono::seconds at) {
    std::unique_lock lock(mutex_);
    now_ = std::chrono::steady_clock::time_point(at);
    ended_ = sleeps_.size();
    changed_.notify_all();
    return next_sleep(lock, ended_ + 1);
  }
  std::optional<std::chrono::steady_clock::duration> first_sleep() {
    std::unique_lock lock(mutex_);
    return next_sleep(lock, 1);
  }

 private:
  std::optional<std::chrono::steady_clock::duration> next_sleep(std::unique_lock<std::mutex>& lock,
                                                                std::size_t count) {
    if (!changed_.wait_for(lock, test_support::patient(std::chrono::seconds(10)),
                           [&] { return sleeps_.size() >= count; }))
      return std::nullopt;
    return sleeps_[count - 1];
  }

  std::atomic<std::chrono::steady_clock::time_point> now_{};
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::vector<std::chrono::steady_clock::duration> sleeps_;
  std::size_t ended_ = 0;
};

// Bodies of a page idle for the wait go when the wait is over, with nothing else parked or
// fetched; a page that parked later keeps its own until its wait is over too.
TEST(ParkedReplies, UnfetchedBodiesGoOnTheirTimer) {
  using namespace std::chrono_literals;
  HandTimer timer;
  ParkedReplies parked(
      {.unfetched_wait = 60s}, [&timer] { return timer.now(); },
      [&timer](std::chrono::steady_clock::duration time, std::stop_token stop) {
        timer.sleep(time, stop);
      });
  const auto first = parked.park("a", make_buffer("[1]"));
  ASSERT_TRUE(first);
  EXPECT_EQ(timer.first_sleep(), std::optional<std::chrono::steady_clock::duration>(60s));
  EXPECT_EQ(timer.wake_at(30s), std::optional<std::chrono::steady_clock::duration>(30s));
  EXPECT_EQ(parked.held_bytes("a"), 3u);
  // Parked while the timer sleeps: its wait ends later, so the timer need not wake for it.
  const auto later = parked.park("b", make_buffer("[2]"));
  ASSERT_TRUE(later);

  EXPECT_EQ(timer.wake_at(61s), std::optional<std::chrono::steady_clock::duration>(29s));
  EXPECT_EQ(parked.held_bytes("a"), 0u);
  EXPECT_EQ(parked.held_bytes("b"), 3u);
  EXPECT_FALSE(parked.take("a", *first));
}

}  // namespace
}  // namespace veltrane::shell
