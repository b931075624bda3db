#pragma once

// A hydrometric export written through the blocking runner while its caller retrieves the next
// series. Each series handed over is written by a task of its own once the one before it is
// written, so beside the one being retrieved no more than two stations are held. Handing over
// never fails, so the retrieval runs to its end as it would without the worker; what the writing
// met is answered by finish().
//
// It keeps its place by its gain: bench/export_bench (20 stations x 100 years of daily means,
// 1.46 million rows) takes about 0.77 s through it against 1.08 s with the rows written inline
// between the stations' reads, as the climate export writes, about 29% less; held to two cores,
// about 0.86 s against 1.10 s, 21% less.

#include <cstdint>
#include <future>
#include <optional>

#include "core/app_error.hpp"
#include "core/blocking.hpp"
#include "core/replies.hpp"
#include "core/settings.hpp"
#include "export/hydrometric_export.hpp"

namespace veltrane::exports {

class HydrometricExportWorker {
 public:
  // `run` starts each series' writing, on another thread or before it returns.
  HydrometricExportWorker(HydrometricCsvWriter writer, BlockingRunner run);
  HydrometricExportWorker(const HydrometricExportWorker&) = delete;
  HydrometricExportWorker& operator=(const HydrometricExportWorker&) = delete;
  // Waits for the series being written; an unfinished file goes with the writer.
  ~HydrometricExportWorker();

  // Waits while the series before is being written.
  void add(StationSeries&& series);

  // Waits until every series handed over is written, then finishes the export. The answer is
  // that of a writer given every series in turn after the retrieval: a file that could not be
  // opened first, then a cancel request once any point came (the writer tests before each point),
  // then a failure of the rows.
  Result<ExportResult> finish(const std::optional<HydatStatus>& archive,
                              const ServiceSettings& services);

 private:
  // Waits for the series being written, if one is, and keeps what stopped its task.
  void wait_for_written();

  HydrometricCsvWriter writer_;
  BlockingRunner run_;
  // What the writer could not keep itself: a task dropped unrun, or an exception.
  std::future<std::optional<AppError>> written_;
  std::optional<AppError> failure_;
  std::uint64_t points_ = 0;
};

}  // namespace veltrane::exports
