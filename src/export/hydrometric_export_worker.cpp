#include "export/export.hpp"

#include <exception>
#include <memory>
#include <new>
#include <string>
#include <utility>

namespace veltrane::exports {
namespace {

// The writer keeps its own failures and answers them to finish(); only an exception is left.
std::optional<AppError> write_guarded(HydrometricCsvWriter& writer, const StationSeries& series) {
  try {
    (void)writer.write_series(series);
    return std::nullopt;
  } catch (const std::bad_alloc&) {
    // The library's own text says nothing to the user.
    return IoError{0, "the export writer failed: not enough memory"};
  } catch (const std::exception& e) {
    return IoError{0, std::string("the export writer failed: ") + e.what()};
  } catch (...) {
    return IoError{0, "the export writer failed"};
  }
}

}  // namespace

HydrometricExportWorker::HydrometricExportWorker(HydrometricCsvWriter writer, BlockingRunner run)
    : writer_(std::move(writer)), run_(std::move(run)) {}

HydrometricExportWorker::~HydrometricExportWorker() {
  wait_for_written();
}

void HydrometricExportWorker::wait_for_written() {
  if (!written_.valid()) return;
  try {
    if (auto failed = written_.get(); failed && !failure_) failure_ = std::move(failed);
  } catch (const std::future_error&) {
    // The runner let go of the task without running it.
    if (!failure_) failure_ = IoError{0, "the export writer did not start"};
  }
}

void HydrometricExportWorker::add(StationSeries&& series) {
  points_ += series.points.size();
  wait_for_written();
  if (failure_) return;
  auto written = std::make_shared<std::promise<std::optional<AppError>>>();
  written_ = written->get_future();
  auto station = std::make_shared<StationSeries>(std::move(series));
  run_([this, written, station] {
    std::optional<AppError> failed;
    {
      // Let go of the points before the next series may come.
      const StationSeries points = std::move(*station);
      failed = write_guarded(writer_, points);
    }
    written->set_value(std::move(failed));
  });
}

Result<ExportResult> HydrometricExportWorker::finish(const std::optional<HydatStatus>& archive,
                                                     const ServiceSettings& services) {
  wait_for_written();
  if (failure_) return unexpected(*failure_);
  // A cancel request that came after the writer's last test still counts.
  if (writer_.opened() && points_ > 0) VELTRANE_TRY(writer_.job().check_cancelled());
  return writer_.finish(archive, services);
}

}  // namespace veltrane::exports
