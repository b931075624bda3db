#pragma once

// A hydrometric export written on a worker while its caller retrieves the next series. Each
// series handed over is written as soon as the worker is free and at most one waits its turn, so
// beside the one being retrieved no more than two stations are held. Handing over never fails,
// so the retrieval runs to its end as it would without the worker; what the writing met is
// answered by finish().

#include <cstdint>
#include <memory>

#include "core/app_error.hpp"
#include "core/blocking.hpp"
#include "core/jobs.hpp"
#include "core/replies.hpp"
#include "core/settings.hpp"
#include "export/hydrometric_export.hpp"

namespace veltrane::exports {

class HydrometricExportWorker {
 public:
  // `run` must start the worker on another thread.
  HydrometricExportWorker(HydrometricCsvWriter writer, const BlockingRunner& run);
  HydrometricExportWorker(const HydrometricExportWorker&) = delete;
  HydrometricExportWorker& operator=(const HydrometricExportWorker&) = delete;
  // Drops what waits, lets the worker end and removes an unfinished file before it returns.
  ~HydrometricExportWorker();

  // Waits while another series waits its turn.
  void add(StationSeries&& series);

  // Waits until every series handed over is written, then finishes the export. The answer is
  // that of a writer given every series in turn after the retrieval: a file that could not be
  // opened first, then a cancel request once any point came (the writer tests before each point),
  // then a failure of the rows.
  Result<ExportResult> finish(const HydatStatus& hydat, const ServiceSettings& services);

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  JobContext job_;
  std::uint64_t points_ = 0;
};

}  // namespace veltrane::exports
