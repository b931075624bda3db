/*
 * Checks that passing station series through a worker gives the same CSV, sidecar and result as
 * using the writer directly, and that abandoned, failing or cancelled exports leave no files of
 * their own. Generated series yield a request, the request goes into a writer, and the writer into
 * a worker along with the function that runs its work. Series then go in through add(), and
 * finish() returns the result or the error. Writers made by one fixture share its targets and
 * cancel list, so a test can occupy a path or cancel the job from outside.
 */
#include "export/export.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "export/export_files.hpp"
#include "export/staged_csv.hpp"
#include "support/recording_host.hpp"
#include "support/temp_folder.hpp"

namespace veltrane::exports {
namespace {

namespace fs = std::filesystem;
using namespace test_files;
using test_support::TempFolder;
using V = HydrometricVariable;

// Stations of a few hundred days each, with symbols, a provisional tail, a second source label,
// a value missing now and then and a text that needs quoting.
std::vector<StationSeries> stations(int count, int days) {
  // The day number decides which parts a point has, so expected rows can be worked out by hand.
  // Day 10 has a symbol but no discharge (10 % 7 is 3), and day 31 has neither value (31 % 7 is 3
  // and 31 % 5 is 1).
  std::vector<StationSeries> all;
  for (int s = 0; s < count; ++s) {
    StationSeries series{"0" + std::to_string(s) + "AB00" + std::to_string(s), {}, "WSC HYDAT"};
    for (int d = 0; d < days; ++d) {
      HydroPoint p;
      p.timestamp = "2020-01-01T00:00:00Z#" + std::to_string(d);
      if (d % 7 != 3) p.discharge = 1.5 + d * 0.01 + s;
      // The trip through float leaves single-precision digits in the double: day 374 gives
      // 0.6240000128746033, not 0.624.
      if (d % 5 != 1) p.level = static_cast<double>(static_cast<float>(0.25 + d * 0.001));
      if (d % 10 == 0) p.discharge_symbol = d % 20 == 0 ? "B" : "E";
      // With 400 days the tail starts at day 370; with 30 days or fewer the whole series is
      // provisional.
      p.provisional = d >= days - 30;
      p.source = p.provisional ? "ECCC Water Office, provisional" : "WSC HYDAT";
      series.points.push_back(std::move(p));
    }
    all.push_back(std::move(series));
  }
  return all;
}

DataRequest request_of(const std::vector<StationSeries>& series) {
  DataRequest request{{},
                      "2020-01-01",
                      "2020-12-31",
                      {V::level, V::discharge},
                      SourcePreference::hydat,
                      RecordType::daily_means};
  // The numbers keep the order of the series, which the exported stations are later compared with.
  for (const StationSeries& one : series)
    request.station_numbers.push_back(one.station_number);
  return request;
}

class HydrometricExportWorkerTest : public ::testing::Test {
 protected:
  // Contexts share the job id and cancelled_, so a cancel still reaches a writer that has moved
  // into a worker. The default clock stands still, which lets two exports be compared byte for
  // byte.
  JobContext job(Clock now = [] { return fixed_instant(); }) {
    return JobContext(host_, "job-1", cancelled_, std::move(now));
  }
  HydrometricCsvWriter writer(const fs::path& chosen, const DataRequest& request) {
    return HydrometricCsvWriter(chosen, request, targets_, job());
  }

  TempFolder folder_;
  test_support::RecordingHost host_;
  std::shared_ptr<CancelledJobs> cancelled_ = std::make_shared<CancelledJobs>();
  ServiceSettings services_;
  ExportTargets targets_;
};

TEST_F(HydrometricExportWorkerTest, WritesWhatTheWriterAloneWritesFromTheSameSeries) {
  const std::vector<StationSeries> series = stations(5, 400);
  const DataRequest request = request_of(series);
  // The lambda destroys the lone writer before the worker starts. Its loop uses EXPECT because a
  // fatal assertion returns without a value, which a lambda with a result does not allow.
  auto alone = [&] {
    HydrometricCsvWriter by_itself = writer(folder_.path() / "alone.csv", request);
    for (const StationSeries& one : series)
      EXPECT_TRUE(by_itself.write_series(one));
    return by_itself.finish({}, services_);
  }();
  ASSERT_TRUE(alone) << alone.error().message();

  HydrometricExportWorker worker(writer(folder_.path() / "worker.csv", request), run_on_own_thread);
  for (StationSeries one : series)
    worker.add(std::move(one));
  auto overlapped = worker.finish({}, services_);
  ASSERT_TRUE(overlapped) << overlapped.error().message();

  // The files must match although their names differ, so nothing taken from the target's name may
  // enter the CSV or the sidecar.
  EXPECT_EQ(read_file(folder_.path() / "worker.csv"), read_file(folder_.path() / "alone.csv"));
  EXPECT_EQ(read_file(folder_.path() / "worker.metadata.json"),
            read_file(folder_.path() / "alone.metadata.json"));
  EXPECT_EQ(overlapped->sha256, alone->sha256);
  EXPECT_EQ(overlapped->row_count, alone->row_count);
  EXPECT_EQ(overlapped->exported_stations, request.station_numbers);
  // The job's events are its command's to emit.
  EXPECT_TRUE(host_.lines().empty());
  // Day 374 of the first station has a level, is past day 370 and so provisional, and its source
  // contains a comma, which forces the quotes. It has no discharge, since 374 % 7 is 3.
  EXPECT_NE(read_file(folder_.path() / "worker.csv")
                .find("\n00AB000,2020-01-01T00:00:00Z#374,level,0.6240000128746033,m,,true,"
                      "\"ECCC Water Office, provisional\",2026-01-02T03:04:05+00:00\n"),
            std::string::npos);
}

TEST_F(HydrometricExportWorkerTest, AnUnfinishedExportLeavesNoFileOnceTheWorkerIsGone) {
  const std::vector<StationSeries> series = stations(3, 200);
  const fs::path target = folder_.write("flows.csv", "an earlier export\n");
  {
    // The block ends without finish(). The folder is inspected right after it, so the destructor
    // has to be done with the thread and the staged file by then.
    HydrometricExportWorker worker(writer(target, request_of(series)), run_on_own_thread);
    for (StationSeries one : series)
      worker.add(std::move(one));
  }
  EXPECT_EQ(folder_entries(folder_.path()), std::vector<std::string>{"flows.csv"});
  EXPECT_EQ(read_file(target), "an earlier export\n");
  // Its paths are free again.
  EXPECT_TRUE(StagedCsvExport::open(targets_, target));
}

TEST_F(HydrometricExportWorkerTest, AWorkerThatCannotWriteIsAFailureNotAWait) {
  const std::vector<StationSeries> series = stations(3, 10);
  // Either way finish() has to return an error: in the first case the work never runs, in the
  // second it ends by an exception on another thread.
  const struct {
    const char* name;
    BlockingRunner run;
    Clock now;
    std::string error;
  } cases[] = {
      {"a runner that drops the work", [](std::function<void()>) {}, [] { return fixed_instant(); },
       "file operation failed: the export writer did not start"},
      // The file opens on the worker, which reads the clock there.
      {"an exception on the worker", run_on_own_thread,
       []() -> text::Instant { throw std::runtime_error("no clock"); },
       "file operation failed: the export writer failed: no clock"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The worker is gone before the folder is checked, so its cleanup is part of what is tested.
    auto result = [&] {
      HydrometricExportWorker worker(HydrometricCsvWriter(folder_.path() / "flows.csv",
                                                          request_of(series), targets_, job(c.now)),
                                     c.run);
      for (StationSeries one : series)
        worker.add(std::move(one));
      return worker.finish({}, services_);
    }();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), c.error);
    EXPECT_TRUE(folder_entries(folder_.path()).empty());
  }
}

TEST_F(HydrometricExportWorkerTest, FailuresAreAnsweredInTheOrderOfAWriterAfterTheRetrieval) {
  const std::vector<StationSeries> series = stations(2, 50);
  const std::vector<StationSeries> no_points = {{"01AB001", {}, "WSC HYDAT"}};
  const fs::path target = folder_.path() / "flows.csv";
  struct Case {
    const char* name;
    const std::vector<StationSeries>* series;
    bool target_taken;  // another export writes the target
    std::string error;  // none: the export succeeds
  };
  const Case cases[] = {
      // The points were all written before the cancel, which still counts.
      {"a cancel after the last point", &series, false, "job was cancelled"},
      // Without points only the test before the files take their places sees it.
      {"a cancel without points", &no_points, false, "job was cancelled"},
      {"a target being written and a cancel", &series, true,
       "file operation failed: another export is writing " + target.string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<StagedCsvExport> other;
    // This holds the target until the case is over, and the writer then reports the taken path
    // although the job is cancelled too.
    if (c.target_taken) other.emplace(StagedCsvExport::open(targets_, target).value());
    // The cases share one job id, so the cancel of the previous case has to be withdrawn first.
    cancelled_->clear("job-1");
    auto result = [&] {
      // Each series is written before it is handed over, so that only finish() can see the cancel.
      HydrometricExportWorker worker(writer(target, request_of(*c.series)),
                                     [](std::function<void()> work) { work(); });
      for (StationSeries one : *c.series)
        worker.add(std::move(one));
      cancelled_->cancel("job-1");
      return worker.finish({}, services_);
    }();
    if (c.error.empty()) {
      ASSERT_TRUE(result) << result.error().message();
      EXPECT_EQ(result->row_count, 0u);
      fs::remove(target);
      fs::remove(folder_.path() / "flows.metadata.json");
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().message(), c.error);
    }
    // The competing export must let go of its files before the folder can be expected to be empty,
    // and of the path before the next case uses it.
    other.reset();
    EXPECT_TRUE(folder_entries(folder_.path()).empty());
  }
}

}  // namespace
}  // namespace veltrane::exports
