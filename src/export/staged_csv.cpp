#include "export/staged_csv.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

#include "export/export_paths.hpp"
#include "platform/csv/csv_writer.hpp"
#include "platform/digest/sha256.hpp"
#include "platform/json/writer.hpp"
#include "platform/text/unicode.hpp"

namespace veltrane::exports {
namespace {

namespace fs = std::filesystem;

std::error_code system_code(int code) {
  return {code, std::generic_category()};
}

AppError io_error(std::string_view action, const fs::path& path, const std::error_code& ec) {
  return IoError{ec.value(),
                 std::string(action) + " " + text::path_text(path) + ": " + ec.message()};
}

AppError csv_error(csv::WriteError error) {
  return CsvError{std::move(error.message)};
}

// A twin left by an earlier export of ours that ended without cleaning up is a regular file of
// our own; it is removed so that the twin can be created anew. Anything else stays, and creating
// the twin then fails. Gives the errno that creating the twin would meet, or 0.
int clear_stale_twin(const fs::path& twin) {
  struct stat info {};
  if (::lstat(twin.c_str(), &info) != 0) return 0;
  if (S_ISDIR(info.st_mode)) return EISDIR;
  if (S_ISREG(info.st_mode) && info.st_uid == ::geteuid()) ::unlink(twin.c_str());
  return 0;
}

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
}

Status write_new_file(const fs::path& path, std::string_view bytes) {
  if (const int refused = clear_stale_twin(path); refused != 0) {
    return unexpected(io_error("cannot create", path, system_code(refused)));
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return unexpected(io_error("cannot create", path, system_code(errno)));
  int failure = 0;
  while (!bytes.empty() && failure == 0) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (errno != EINTR) {
      failure = errno;
    }
  }
  if (::close(fd) != 0 && failure == 0 && errno != EINTR) failure = errno;
  if (failure != 0) {
    remove_quietly(path);
    return unexpected(io_error("cannot write", path, system_code(failure)));
  }
  return Ok{};
}

}  // namespace

struct StagedCsvExport::State {
  fs::path target;
  fs::path twin;
  fs::path sidecar;
  fs::path sidecar_twin;
  std::optional<ExportTargets::Reservation> reservation;
  std::optional<csv::Writer> writer;
  bool twin_created = false;
  bool published = false;

  explicit State(fs::path target_path)
      : target(std::move(target_path)),
        twin(csv_twin_path(target)),
        sidecar(sidecar_path(target)),
        sidecar_twin(sidecar_twin_path(target)) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    writer.reset();
    if (twin_created && !published) remove_quietly(twin);
    // The reservation ends after the twins are gone.
  }
};

Result<StagedCsvExport> StagedCsvExport::open(const ExportTargets& targets,
                                              const fs::path& chosen) {
  auto state = std::make_unique<State>(ensure_csv_extension(chosen));
  state->reservation =
      targets.reserve({state->target, state->twin, state->sidecar, state->sidecar_twin});
  if (!state->reservation) {
    return unexpected(IoError{0, "another export is writing " + text::path_text(state->target)});
  }

  if (const fs::path parent = state->target.parent_path(); !parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return unexpected(io_error("cannot create the folder", parent, ec));
  }
  if (const int refused = clear_stale_twin(state->twin); refused != 0) {
    return unexpected(CsvError{"cannot create " + text::path_text(state->twin) + ": " +
                               system_code(refused).message()});
  }
  auto writer = csv::Writer::create_new(state->twin);
  if (!writer) return unexpected(csv_error(std::move(writer).error()));
  state->writer.emplace(std::move(writer).value());
  state->twin_created = true;
  return StagedCsvExport(std::move(state));
}

StagedCsvExport::StagedCsvExport(std::unique_ptr<State> state) : state_(std::move(state)) {}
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
  if (auto written = state_->writer->write_record(fields); !written) {
    return unexpected(csv_error(std::move(written).error()));
  }
  return Ok{};
}

Result<std::string> StagedCsvExport::finish() {
  if (!state_->writer) return unexpected(IoError{0, "the export file is already finished"});
  if (auto closed = state_->writer->close(); !closed) {
    return unexpected(IoError{closed.error().code, std::move(closed).error().message});
  }
  state_->writer.reset();
  auto digest = digest::file_sha256_hex(state_->twin);
  if (!digest) return unexpected(IoError{digest.error().code, std::move(digest).error().message});
  return std::move(digest).value();
}

Status StagedCsvExport::publish(const json::Value& sidecar) {
  if (state_->writer || !state_->twin_created || state_->published) {
    return unexpected(IoError{0, "the export file is not finished"});
  }
  VELTRANE_TRY(write_new_file(state_->sidecar_twin, json::pretty_text(sidecar)));
  std::error_code ec;
  fs::rename(state_->twin, state_->target, ec);
  if (ec) {
    remove_quietly(state_->sidecar_twin);
    return unexpected(io_error("cannot move the finished file to", state_->target, ec));
  }
  state_->published = true;
  fs::rename(state_->sidecar_twin, state_->sidecar, ec);
  if (ec) {
    remove_quietly(state_->sidecar_twin);
    return unexpected(io_error("cannot move the sidecar to", state_->sidecar, ec));
  }
  return Ok{};
}

}  // namespace veltrane::exports
