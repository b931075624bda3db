#include "export/staged_csv.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>

#include "export/export_paths.hpp"
#include "platform/csv/csv_writer.hpp"
#include "platform/digest/sha256.hpp"
#include "platform/json/writer.hpp"
#include "platform/text/unicode.hpp"

namespace veltrane::exports {
namespace {

namespace fs = std::filesystem;

// The targets that exports of this process are writing. Two exports of one target would write
// the same twin and corrupt each other, so the second is refused.
class TargetRegistry {
 public:
  static TargetRegistry& instance() {
    static TargetRegistry registry;
    return registry;
  }
  bool claim(const std::string& key) {
    std::lock_guard lock(mutex_);
    return targets_.insert(key).second;
  }
  void release(const std::string& key) {
    std::lock_guard lock(mutex_);
    targets_.erase(key);
  }

 private:
  std::mutex mutex_;
  std::set<std::string> targets_;
};

// The same file however the path was spelt: absolute, lexically normal.
std::string claim_key(const fs::path& target) {
  std::error_code ignored;
  const fs::path absolute = fs::absolute(target, ignored);
  return (absolute.empty() ? target : absolute).lexically_normal().native();
}

AppError io_error(std::string_view action, const fs::path& path, const std::error_code& ec) {
  return IoError{ec.value(),
                 std::string(action) + " " + text::path_text(path) + ": " + ec.message()};
}

AppError csv_error(csv::WriteError error) {
  return CsvError{std::move(error.message)};
}

Status write_whole_file(const fs::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return unexpected(io_error("cannot create", path, {errno, std::generic_category()}));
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
    return unexpected(io_error("cannot write", path, {failure, std::generic_category()}));
  }
  return Ok{};
}

}  // namespace

struct StagedCsvExport::State {
  fs::path target;
  fs::path twin;
  fs::path sidecar;
  std::string claim;
  std::optional<csv::Writer> writer;
  bool twin_created = false;
  bool renamed = false;

  State(fs::path target_path, std::string claimed)
      : target(std::move(target_path)),
        twin(csv_twin_path(target)),
        sidecar(sidecar_path(target)),
        claim(std::move(claimed)) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    writer.reset();
    if (twin_created && !renamed) {
      std::error_code ignored;
      fs::remove(twin, ignored);
    }
    TargetRegistry::instance().release(claim);
  }
};

Result<StagedCsvExport> StagedCsvExport::open(const fs::path& chosen) {
  const fs::path target = ensure_csv_extension(chosen);
  std::string claim = claim_key(target);
  if (!TargetRegistry::instance().claim(claim)) {
    return unexpected(IoError{0, "another export is writing " + text::path_text(target)});
  }
  // From here on the state's end releases the claim and removes the twin it created.
  auto state = std::make_unique<State>(target, std::move(claim));

  if (const fs::path parent = target.parent_path(); !parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return unexpected(io_error("cannot create the folder", parent, ec));
  }
  auto writer = csv::Writer::create(state->twin);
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
  std::error_code ec;
  fs::rename(state_->twin, state_->target, ec);
  if (ec) return unexpected(io_error("cannot move the finished file to", state_->target, ec));
  state_->renamed = true;
  auto digest = digest::file_sha256_hex(state_->target);
  if (!digest) return unexpected(IoError{digest.error().code, std::move(digest).error().message});
  return std::move(digest).value();
}

Status StagedCsvExport::write_sidecar(const json::Value& sidecar) const {
  return write_whole_file(state_->sidecar, json::pretty_text(sidecar));
}

}  // namespace veltrane::exports
