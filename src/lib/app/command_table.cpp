#include "lib/app/command_table.hpp"

#include <chrono>
#include <thread>

#include "commands/job_commands.hpp"
#include "lib/app/arguments.hpp"
#include "lib/core/jobs.hpp"

namespace veltrane::app {
namespace {

using json::codec::String;
using json::codec::U64;

constexpr std::string_view kNull = "null";

Reply cancel_job(const CommandContext& context, const json::Value& args) {
  VELTRANE_ASSIGN(auto job_id, argument<String>(args, "jobId", "cancel_job"));
  VELTRANE_TRY(commands::cancel_job(context.state, job_id));
  return std::string(kNull);
}

// Emits `count` progress events, then replies, so tests can check that events come first.
Reply test_progress(const CommandContext& context, const json::Value& args) {
  VELTRANE_ASSIGN(auto job_id, argument<String>(args, "jobId", "test_progress"));
  VELTRANE_ASSIGN(auto count, argument<U64>(args, "count", "test_progress"));
  for (std::uint64_t i = 1; i <= count; ++i) {
    emit_job_progress(context.host, job_id, "test", i, count, "Test progress");
  }
  return std::string(kNull);
}

// Sleeps, then replies with the time slept; two at once show that tasks run side by side.
Reply test_wait(const CommandContext&, const json::Value& args) {
  VELTRANE_ASSIGN(auto ms, argument<U64>(args, "ms", "test_wait"));
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  return std::to_string(ms);
}

}  // namespace

void register_commands(Dispatcher& dispatcher, bool test_hooks) {
  dispatcher.add("cancel_job", Mode::synchronous, cancel_job);
  if (test_hooks) {
    dispatcher.add("test_progress", Mode::asynchronous, test_progress);
    dispatcher.add("test_wait", Mode::asynchronous, test_wait);
  }
}

}  // namespace veltrane::app
