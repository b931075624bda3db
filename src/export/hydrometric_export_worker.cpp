#include "export/hydrometric_export_worker.hpp"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <utility>

namespace veltrane::exports {

struct HydrometricExportWorker::Shared {
  explicit Shared(HydrometricCsvWriter csv) : writer(std::move(csv)) {}

  std::mutex mutex;
  std::condition_variable changed;
  std::optional<StationSeries> waiting;
  bool closed = false;     // no series comes any more
  bool abandoned = false;  // what is left goes unwritten
  bool ended = false;      // the worker touches nothing any more
  // What the writer could not keep itself: the work dropped unrun, or an exception.
  std::optional<AppError> failure;
  // The worker's alone until it ends.
  std::optional<HydrometricCsvWriter> writer;

  void work() {
    std::optional<AppError> thrown;
    try {
      write_until_closed();
    } catch (const std::bad_alloc&) {
      // The library's own text says nothing to the user.
      thrown = IoError{0, "the export writer failed: not enough memory"};
    } catch (const std::exception& e) {
      thrown = IoError{0, std::string("the export writer failed: ") + e.what()};
    } catch (...) {
      thrown = IoError{0, "the export writer failed"};
    }
    end(std::move(thrown));
  }

  void write_until_closed() {
    std::unique_lock lock(mutex);
    while (true) {
      changed.wait(lock, [this] { return waiting.has_value() || closed; });
      if (!waiting) return;
      std::optional<StationSeries> series = std::exchange(waiting, std::nullopt);
      changed.notify_all();
      const bool write = !abandoned;
      lock.unlock();
      // The writer keeps its first failure and answers it to finish().
      if (write) (void)writer->write_series(*series);
      series.reset();
      lock.lock();
    }
  }

  void end(std::optional<AppError> why) {
    std::lock_guard lock(mutex);
    if (ended) return;
    ended = true;
    failure = std::move(why);
    changed.notify_all();
  }

  void wait_for_end(std::unique_lock<std::mutex>& lock) {
    closed = true;
    changed.notify_all();
    changed.wait(lock, [this] { return ended; });
  }

  static void start(const std::shared_ptr<Shared>& shared, const BlockingRunner& run) {
    // Ends the worker's part when the runner drops the work unrun, so that nothing waits for it.
    struct Start {
      explicit Start(std::shared_ptr<Shared> state) : shared(std::move(state)) {}
      Start(const Start&) = delete;
      Start& operator=(const Start&) = delete;
      ~Start() {
        if (!ran) shared->end(AppError(IoError{0, "the export writer did not start"}));
      }
      std::shared_ptr<Shared> shared;
      bool ran = false;
    };
    auto start = std::make_shared<Start>(shared);
    run([start] {
      start->ran = true;
      start->shared->work();
    });
  }
};

HydrometricExportWorker::HydrometricExportWorker(HydrometricCsvWriter writer,
                                                 const BlockingRunner& run)
    : shared_(std::make_shared<Shared>(std::move(writer))), job_(shared_->writer->job()) {
  Shared::start(shared_, run);
}

HydrometricExportWorker::~HydrometricExportWorker() {
  std::unique_lock lock(shared_->mutex);
  shared_->abandoned = true;
  shared_->waiting.reset();
  shared_->wait_for_end(lock);
  // The twin goes now, not whenever the worker lets go of the shared state.
  shared_->writer.reset();
}

void HydrometricExportWorker::add(StationSeries&& series) {
  points_ += series.points.size();
  std::unique_lock lock(shared_->mutex);
  shared_->changed.wait(lock, [this] { return !shared_->waiting || shared_->ended; });
  if (shared_->ended) return;
  shared_->waiting.emplace(std::move(series));
  shared_->changed.notify_all();
}

Result<ExportResult> HydrometricExportWorker::finish(const HydatStatus& hydat,
                                                     const ServiceSettings& services) {
  {
    std::unique_lock lock(shared_->mutex);
    shared_->wait_for_end(lock);
    if (shared_->failure) return unexpected(*shared_->failure);
  }
  HydrometricCsvWriter& writer = *shared_->writer;
  // A cancel request that came after the worker's last test still counts.
  if (writer.opened() && points_ > 0) VELTRANE_TRY(job_.check_cancelled());
  return writer.finish(hydat, services);
}

}  // namespace veltrane::exports
