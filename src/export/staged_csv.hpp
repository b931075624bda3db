#pragma once

// The file protocol of a CSV export. The data goes to a staged twin beside the target
// ("flows.csv.partial"), which takes the target's place only once complete; the target is then
// hashed and the sidecar written beside it. An export that ends before the rename, by failure or
// cancellation, deletes its twin and leaves the target and the sidecar as they were. While an
// export writes, no other export of the process may write the same target.

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "core/app_error.hpp"
#include "core/app_state.hpp"
#include "core/jobs.hpp"
#include "platform/json/value.hpp"

namespace veltrane::exports {

// The test a writer makes before each unit of work: it holds the shared set and its own copy of
// the job id, not the application state.
class JobCancellation {
 public:
  JobCancellation(std::shared_ptr<const CancelledJobs> cancelled, std::string job_id)
      : cancelled_(std::move(cancelled)), job_id_(std::move(job_id)) {}
  // True when the id was cancelled or the set is unusable.
  bool requested() const { return cancelled_->contains(job_id_); }

 private:
  std::shared_ptr<const CancelledJobs> cancelled_;
  std::string job_id_;
};

// What a writer needs of its job besides the data.
struct ExportJob {
  JobCancellation cancellation;
  Clock now;
};

class StagedCsvExport {
 public:
  // Makes the target from the chosen path, claims it for this export, creates its missing
  // parent folders and opens the twin. A target another export is writing is refused at once.
  static Result<StagedCsvExport> open(const std::filesystem::path& chosen);

  StagedCsvExport(StagedCsvExport&&) noexcept;
  StagedCsvExport& operator=(StagedCsvExport&&) noexcept;
  // Before finish(): closes and deletes the twin. Always releases the target.
  ~StagedCsvExport();

  const std::filesystem::path& target() const;
  const std::filesystem::path& sidecar() const;

  Status write_record(std::span<const std::string_view> fields);
  Status write_record(std::initializer_list<std::string_view> fields) {
    return write_record(std::span(fields.begin(), fields.size()));
  }

  // Flushes and closes the twin, moves it onto the target (replacing a file there) and gives
  // the target's SHA-256. From the rename on, the target stays whatever follows.
  Result<std::string> finish();

  // Writes the sidecar in its pretty form, in one piece, replacing a file there.
  Status write_sidecar(const json::Value& sidecar) const;

 private:
  struct State;
  explicit StagedCsvExport(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace veltrane::exports
