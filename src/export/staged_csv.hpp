#pragma once

// The file protocol of a CSV export. The data goes to an unnamed staged file (StagedFile) that is
// named as the twin beside the target ("flows.csv.partial") only once complete, and the sidecar
// to a twin of its own; both take their places one rename right after the other, so a failure or
// a crash before then leaves the target and the sidecar as they were, and nothing of the export
// shows beside them while it writes. Twins are always new files: a link or a file that is not
// ours at a twin's path is never written through. While an export writes, no other export of
// the process may write any of its paths.

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "core/export_targets.hpp"
#include "core/jobs.hpp"
#include "platform/json/value.hpp"

namespace veltrane::exports {

class StagedCsvExport {
 public:
  // Makes the target from the chosen path, reserves the target, the sidecar and their twins in
  // `targets` for the job `holder` and opens the staged file; the missing parent folders are
  // made when it is published. A path another export is writing is refused at once.
  static Result<StagedCsvExport> open(const ExportTargets& targets,
                                      const std::filesystem::path& chosen,
                                      std::string_view holder = {});

  StagedCsvExport(StagedCsvExport&&) noexcept;
  StagedCsvExport& operator=(StagedCsvExport&&) noexcept;
  // Before publish(): closes and deletes the twins. Always releases the paths.
  ~StagedCsvExport();

  const std::filesystem::path& target() const;
  const std::filesystem::path& sidecar() const;

  Status write_record(std::span<const std::string_view> fields);
  Status write_record(std::initializer_list<std::string_view> fields) {
    return write_record(std::span(fields.begin(), fields.size()));
  }
  // Records already laid out in the dialect (csv::Writer::write_records).
  Status write_records(std::string_view records);

  // Flushes and closes the twin and gives the SHA-256 of the finished data, taken from the bytes
  // as they went to the twin. Nothing is in place yet.
  Result<std::string> finish();

  // Writes the sidecar in its pretty form to its twin, then moves the data twin onto the target
  // and the sidecar twin onto the sidecar, replacing files there.
  Status publish(const json::Value& sidecar);

 private:
  struct State;
  explicit StagedCsvExport(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// The staged file of a series export written as its series come, one station at a time; both
// series exports write through it. It opens at its first use, writes the header and takes the
// generated-at instant once, right after the header: at the first station's rows, or at finish
// when no station came. The first failure sticks: every later use answers it again. Before the
// files take their places the job is tested for cancellation a last time.
class StreamedCsvExport {
 public:
  StreamedCsvExport(std::filesystem::path chosen, std::span<const std::string_view> columns,
                    const ExportTargets& targets, JobContext job);

  // Runs `step` on the open file with the generated-at text.
  using Step = std::function<Status(StagedCsvExport& file, std::string_view generated_at)>;
  Status write(const Step& step);
  bool opened() const { return file_.has_value(); }
  const JobContext& job() const { return job_; }

  struct Published {
    std::filesystem::path target;
    std::filesystem::path sidecar;
    std::string sha256;
  };
  // Finishes the data, tests cancellation, and puts the data and the sidecar that `sidecar`
  // builds (from the generated-at text and the data's hash) in place.
  using SidecarOf =
      std::function<json::Value(std::string_view generated_at, std::string_view sha256)>;
  Result<Published> publish(const SidecarOf& sidecar);

 private:
  Status open();

  std::filesystem::path chosen_;
  std::vector<std::string_view> columns_;
  ExportTargets targets_;
  JobContext job_;
  std::optional<StagedCsvExport> file_;
  std::string generated_at_;
  std::optional<AppError> failure_;
};

}  // namespace veltrane::exports
