#pragma once

// What the layers above ask of the exports: the paths an export of a chosen path writes and their
// reservation, the two series writers (the hydrometric one through a worker beside the
// retrieval), and the station metadata exports. Staging, sidecars and columns stay inside the
// folder.

#include <cstdint>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "core/blocking.hpp"
#include "core/enums.hpp"
#include "core/export_targets.hpp"
#include "core/jobs.hpp"
#include "core/replies.hpp"
#include "core/requests.hpp"
#include "core/settings.hpp"

namespace veltrane::exports {

// Every path that an export of the chosen path writes.
struct ExportPaths {
  std::filesystem::path target;
  std::filesystem::path twin;
  std::filesystem::path sidecar;
  std::filesystem::path sidecar_twin;
  std::optional<std::filesystem::path> staging;  // of the zipped form only
  std::filesystem::path chosen;                  // as the user gave it

  // The target first.
  std::vector<std::filesystem::path> all() const;
  Publication publication() const { return {target, twin, sidecar, sidecar_twin}; }
};
ExportPaths csv_export_paths(const std::filesystem::path& chosen);
ExportPaths zip_export_paths(const std::filesystem::path& chosen);

// Checks the target of one export and reserves its paths for the job `holder`; a path another
// export holds refuses them all, with a text that names the target. The twins a killed export
// of the target left are cleared then, so that none stays beside the files it did publish.
// A target whose sidecar would replace the one of another data file that still stands beside it
// is refused.
Result<ExportTargets::Reservation> reserve_export(const ExportTargets& targets,
                                                  const ExportPaths& paths,
                                                  std::string_view holder);

// A hydrometric export written as its series come, one after the other. The staged file opens at
// the first series (or at finish() when none came), with the header and the generated-at
// instant; each series' rows are written as it is given, the job tested for cancellation before
// each point; finish() writes the sidecar and puts both files in place. A station with no rows is
// omitted, and requested numbers are compared in their canonical form, as the series carry them.
// Dropped unfinished, it leaves no file. The first failure sticks: every later call answers it
// again.
class HydrometricCsvWriter {
 public:
  HydrometricCsvWriter(std::filesystem::path chosen, DataRequest request,
                       const ExportTargets& targets, JobContext job);
  HydrometricCsvWriter(HydrometricCsvWriter&&) noexcept;
  HydrometricCsvWriter& operator=(HydrometricCsvWriter&&) noexcept;
  ~HydrometricCsvWriter();

  Status write_series(const StationSeries& series);
  // Whether the staged file was created; when creating it failed, that is what every call answers.
  bool opened() const;
  const JobContext& job() const;

  // `archive` is the stored status of the archive the series were read from, if they were.
  Result<ExportResult> finish(const std::optional<HydatStatus>& archive,
                              const ServiceSettings& services);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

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

// A climate export written as its series come, one station after the other, through the
// streamed file both series exports share (StreamedCsvExport): each station's rows are written
// as it is given, the job tested for cancellation before each point, and only a summary of the
// station is kept; finish() writes the sidecar and puts both files in place. The retrieved stations
// with rows are exported, those without and then the requested stations that were not retrieved
// (in request order, repeats kept) are omitted. Dropped unfinished, it leaves no file.
class ClimateCsvWriter {
 public:
  ClimateCsvWriter(std::filesystem::path chosen, ClimateDataRequest request,
                   const ExportTargets& targets, JobContext job);
  ClimateCsvWriter(ClimateCsvWriter&&) noexcept;
  ClimateCsvWriter& operator=(ClimateCsvWriter&&) noexcept;
  ~ClimateCsvWriter();

  Status write_series(const ClimateSeries& series);
  Result<ExportResult> finish(const ServiceSettings& services);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Finishes or undoes a publication that a kill interrupted between or before its two moves, so
// that the old pair or the new pair stands: when the data twin is still there nothing was moved
// and both twins are removed, else the sidecar twin is moved onto the sidecar. False when an
// export of a running process holds the publication; it is left to that export.
bool settle_publication(const Publication& publication);

// Writes the records in the chosen form with their sidecar, with the paths reserved in `targets`.
// The job is tested for cancellation before each station and gives the generated-at time.
Result<ExportResult> write_station_metadata_export(const std::filesystem::path& chosen,
                                                   std::span<const StationRecord> records,
                                                   MetadataExportFormat format,
                                                   const ExportTargets& targets,
                                                   const JobContext& job);
Result<ExportResult> write_climate_station_metadata_export(
    const std::filesystem::path& chosen, std::span<const ClimateStationRecord> records,
    MetadataExportFormat format, const ExportTargets& targets, const JobContext& job);

}  // namespace veltrane::exports
