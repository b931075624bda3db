/*
 * Streams CSV records into a staged file, hashes them on the way and then puts data and sidecar in
 * place. StagedCsvExport holds the reservation, the staged file, the writer and the running hash;
 * its calls go open, write, finish, publish, and the presence of the writer tells whether the data
 * is still growing. StreamedCsvExport drives one such export: its first write opens the file, and
 * its publish runs finish, the cancellation test and the moves in that order.
 */
#include "export/staged_csv.hpp"

#include <fcntl.h>

#include <cerrno>
#include <optional>
#include <system_error>

#include "export/export_paths.hpp"
#include "export/sidecar.hpp"
#include "export/staged_files.hpp"
#include "platform/csv/csv_writer.hpp"
#include "platform/digest/sha256.hpp"
#include "platform/text/hex.hpp"
#include "platform/text/unicode.hpp"

namespace veltrane::exports {
namespace {

namespace fs = std::filesystem;

// Large pieces mean few system calls; an export of a century of daily values runs to hundreds of
// megabytes.
constexpr std::size_t kTwinBufferSize = 1024 * 1024;

// Only the message survives in a CsvError; finish() answers with IoError instead and so keeps the
// code.
AppError csv_error(csv::WriteError error) {
  return CsvError{std::move(error.message)};
}

Status csv_status(csv::WriteStatus written) {
  if (!written) return unexpected(csv_error(std::move(written).error()));
  return Ok{};
}

}  // namespace

struct StagedCsvExport::State {
  fs::path target;
  fs::path twin;
  fs::path sidecar;
  fs::path sidecar_twin;
  ExportTargets targets;
  std::optional<ExportTargets::Reservation> reservation;
  std::optional<StagedFile> staged;
  std::optional<csv::Writer> writer;
  digest::Sha256 hash;  // of every byte the writer hands to the twin
  bool published = false;

  // `target` is declared first because the three other paths are derived from it, and members are
  // initialised in the order of declaration.
  State(fs::path target_path, const ExportTargets& export_targets)
      : target(std::move(target_path)),
        twin(csv_twin_path(target)),
        sidecar(sidecar_path(target)),
        sidecar_twin(sidecar_twin_path(target)),
        targets(export_targets) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    writer.reset();
    staged.reset();
    // The reservation ends after the twins are gone.
  }
};

Result<StagedCsvExport> StagedCsvExport::open(const ExportTargets& targets, const fs::path& chosen,
                                              std::string_view holder) {
  auto state = std::make_unique<State>(ensure_csv_extension(chosen), targets);
  // Reserving comes before staging because StagedFile::create() may delete a stale twin, which
  // without the reservation could belong to another running export.
  VELTRANE_ASSIGN(auto reservation, reserve_export(targets, csv_export_paths(chosen), holder));
  state->reservation.emplace(std::move(reservation));

  VELTRANE_ASSIGN(StagedFile staged, StagedFile::create(state->twin, StagedFailure::csv));
  state->staged.emplace(std::move(staged));
  // The writer has a descriptor of its own: the staged file keeps its one open to name the file.
  const int fd = ::fcntl(state->staged->fd(), F_DUPFD_CLOEXEC, 0);
  if (fd < 0) {
    return unexpected(CsvError{"cannot create " + text::path_text(state->twin) + ": " +
                               std::error_code(errno, std::generic_category()).message()});
  }
  // The hash callback keeps a reference to the State. That holds when the export is moved, since
  // only the pointer moves and the State stays at its heap address.
  State& kept = *state;
  state->writer.emplace(csv::Writer::adopt(
      fd, state->twin,
      {kTwinBufferSize, [&kept](std::string_view bytes) { kept.hash.update(bytes); }}));
  return StagedCsvExport(std::move(state));
}

StagedCsvExport::StagedCsvExport(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defaulted here, where State is complete, as unique_ptr needs for deleting it. A moved-from
// export has no State, so its other methods must not be called.
StagedCsvExport::StagedCsvExport(StagedCsvExport&&) noexcept = default;
StagedCsvExport& StagedCsvExport::operator=(StagedCsvExport&&) noexcept = default;
StagedCsvExport::~StagedCsvExport() = default;

const fs::path& StagedCsvExport::target() const {
  return state_->target;
}

const fs::path& StagedCsvExport::sidecar() const {
  return state_->sidecar;
}

Status StagedCsvExport::write_record(std::span<const std::string_view> fields) {
  if (!state_->writer) return unexpected(CsvError{"the export file is already finished"});
  return csv_status(state_->writer->write_record(fields));
}

Status StagedCsvExport::write_records(std::string_view records) {
  if (!state_->writer) return unexpected(CsvError{"the export file is already finished"});
  return csv_status(state_->writer->write_records(records));
}

Result<std::string> StagedCsvExport::finish() {
  if (!state_->writer) return unexpected(IoError{0, "the export file is already finished"});
  // Closing flushes the last buffered bytes through the hash callback, so it must come before the
  // hash is finished. If it fails the writer stays, and publish() goes on refusing.
  if (auto closed = state_->writer->close(); !closed) {
    return unexpected(IoError{closed.error().code, std::move(closed).error().message});
  }
  state_->writer.reset();
  auto digest = state_->hash.finish();
  if (!digest) return unexpected(IoError{digest.error().code, std::move(digest).error().message});
  return text::hex_lower(std::span<const std::uint8_t>(*digest));
}

Status StagedCsvExport::publish(const json::Value& sidecar) {
  // Passes only once finish() has dropped the writer, and no more after a publish that succeeded.
  if (state_->writer || !state_->staged || state_->published) {
    return unexpected(IoError{0, "the export file is not finished"});
  }
  const State& s = *state_;
  VELTRANE_TRY(publish_staged(*state_->staged, {s.target, s.twin, s.sidecar, s.sidecar_twin},
                              sidecar, s.targets));
  state_->published = true;
  return Ok{};
}

// The column names are kept as views: their text must live until the first write() or publish()
// has written the header.
StreamedCsvExport::StreamedCsvExport(fs::path chosen, std::span<const std::string_view> columns,
                                     const ExportTargets& targets, JobContext job)
    : chosen_(std::move(chosen)),
      columns_(columns.begin(), columns.end()),
      targets_(targets),
      job_(std::move(job)) {}

Status StreamedCsvExport::open() {
  VELTRANE_ASSIGN(StagedCsvExport opened, StagedCsvExport::open(targets_, chosen_, job_.job_id()));
  file_.emplace(std::move(opened));
  VELTRANE_TRY(file_->write_record(columns_));
  generated_at_ = generated_at_text(job_.now());
  return {};
}

// A failure of the step sticks just like one of opening or of the header, so no later step runs on
// a file that may be incomplete.
Status StreamedCsvExport::write(const Step& step) {
  if (failure_) return unexpected(*failure_);
  Status done = file_ ? Status{} : open();
  if (done) done = step(*file_, generated_at_);
  if (!done) failure_ = done.error();
  return done;
}

Result<StreamedCsvExport::Published> StreamedCsvExport::publish(const SidecarOf& sidecar) {
  // The empty step opens the file if no station did, which gives a CSV with only its header, and
  // answers an earlier failure before anything is finished.
  VELTRANE_TRY(write([](StagedCsvExport&, std::string_view) { return Status{}; }));
  // The lambda gathers the failures of all its steps in one result, so that each is recorded
  // below. A second publish() after a success fails in finish(), as the writer is gone.
  Result<Published> published = [&]() -> Result<Published> {
    VELTRANE_ASSIGN(std::string sha256, file_->finish());
    // The last test: a cancel that came after the last point still keeps the older files.
    VELTRANE_TRY(job_.check_cancelled());
    VELTRANE_TRY(file_->publish(sidecar(generated_at_, sha256)));
    return Published{file_->target(), file_->sidecar(), std::move(sha256)};
  }();
  if (!published) failure_ = published.error();
  return published;
}

}  // namespace veltrane::exports
