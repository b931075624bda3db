/*
 * Covers the set of cancelled job ids and the progress events sent to the host. CancelledJobs is
 * tested in normal use and after a holder of its lock has thrown, when it answers that every job
 * is cancelled. Progress goes through a RecordingHost, which keeps each event as text or throws on
 * demand.
 */
#include "core/jobs.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "platform/shell/host.hpp"

namespace veltrane {

// Stands in for a holder that fails while it holds the lock.
struct CancelledJobsTestAccess {
  // The exception leaves through locked, which is what marks the set as failed, and is caught here
  // so that the test can go on with the same object.
  static void fail_while_holding(CancelledJobs& jobs) {
    try {
      CancelledJobs::locked(jobs, [](auto&) -> int { throw std::runtime_error("holder failed"); });
    } catch (const std::runtime_error&) {
    }
  }
};

namespace {

TEST(CancelledJobs, IdsStayUntilTheirJobClearsThem) {
  CancelledJobs jobs;
  EXPECT_FALSE(jobs.contains("a"));
  EXPECT_TRUE(jobs.cancel("a"));
  EXPECT_TRUE(jobs.cancel("a"));
  EXPECT_TRUE(jobs.contains("a"));
  EXPECT_FALSE(jobs.contains("A"));
  jobs.clear("a");
  // Clearing an id that was never cancelled does nothing.
  jobs.clear("never-cancelled");
  EXPECT_FALSE(jobs.contains("a"));
}

// The failure is lasting: cancel reports false, and clear cannot make contains answer false again,
// so a job stops instead of running on with a set nobody can rely on.
TEST(CancelledJobs, AFailedHolderMakesEveryTestAnswerCancelled) {
  CancelledJobs jobs;
  jobs.cancel("kept");
  CancelledJobsTestAccess::fail_while_holding(jobs);
  EXPECT_FALSE(jobs.cancel("b"));
  EXPECT_TRUE(jobs.contains("anything"));
  jobs.clear("kept");
  EXPECT_TRUE(jobs.contains("kept"));
}

// Event name and payload are joined by a space into one string, and posted tasks run at once on
// the calling thread.
class RecordingHost : public shell::Host {
 public:
  void emit(std::string_view event, std::string payload) override {
    if (fail) throw std::runtime_error("view gone");
    events.emplace_back(std::string(event) + " " + payload);
  }
  void post(std::function<void()> task) override { task(); }
  void grant_path(const std::string&) override {}
  std::vector<std::string> events;
  bool fail = false;
};

TEST(JobProgress, EmitsTheCompactPayloadAndDropsEmitFailures) {
  RecordingHost host;
  emit_job_progress(host, "job-1", "query", 2, 5, "Retrieving station records");
  emit_job_progress(host, "job-1", "download", 0, std::nullopt, "Downloading");
  ASSERT_EQ(host.events.size(), 2u);
  EXPECT_EQ(host.events[0],
            R"(job-progress {"jobId":"job-1","phase":"query","completed":2,"total":5,)"
            R"("message":"Retrieving station records"})");
  EXPECT_EQ(host.events[1],
            R"(job-progress {"jobId":"job-1","phase":"download","completed":0,"total":null,)"
            R"("message":"Downloading"})");
  // The call below needs no expectation: an exception escaping from emit_job_progress would fail
  // the test by itself.
  host.fail = true;
  emit_job_progress(host, "job-1", "write", 1, 1, "Writing");
}

}  // namespace
}  // namespace veltrane
