#include "export/staged_files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>
#include <utility>

#include "platform/digest/sha256.hpp"
#include "platform/json/reader.hpp"
#include "platform/json/writer.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/unicode.hpp"

namespace veltrane::exports {
namespace {

namespace fs = std::filesystem;

std::error_code system_code(int code) {
  return {code, std::generic_category()};
}

}  // namespace

AppError io_error(std::string_view action, const fs::path& path, const std::error_code& ec) {
  return IoError{ec.value(),
                 std::string(action) + " " + text::path_text(path) + ": " + ec.message()};
}

namespace {

// A twin left by an earlier export of ours that ended without cleaning up is a regular file of
// our own; it is removed so that the twin can be made anew. Anything else stays and refuses the
// twin. Gives the errno that making the twin meets, or 0.
int clear_stale_twin(const fs::path& twin) {
  struct stat info {};
  if (::lstat(twin.c_str(), &info) != 0) return 0;
  if (S_ISDIR(info.st_mode)) return EISDIR;
  if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) return EEXIST;
  if (::unlink(twin.c_str()) != 0 && errno != ENOENT) return errno;
  return 0;
}

AppError target_refused(const fs::path& target, std::string_view why) {
  return IoError{0, "the export file " + text::path_text(target) + " " + std::string(why)};
}

// The move into place replaces whatever is at the target: only a regular file may be there.
Status check_existing_target(const fs::path& target) {
  struct stat info {};
  if (::lstat(target.c_str(), &info) != 0) return Ok{};
  if (S_ISLNK(info.st_mode)) {
    return unexpected(target_refused(target, "is a link; choose the file it links to"));
  }
  if (!S_ISREG(info.st_mode)) return unexpected(target_refused(target, "is not a regular file"));
  return Ok{};
}

// A chosen path whose last component is empty, "." or ".." names a folder, not a file in it.
bool names_only_a_folder(const fs::path& chosen) {
  const std::string& native = chosen.native();
  const std::size_t slash = native.rfind('/');
  if (slash == std::string::npos) return false;
  const std::string_view last = std::string_view(native).substr(slash + 1);
  return last.empty() || last == "." || last == "..";
}

// A sidecar larger than this is no sidecar of ours: the largest, of a whole climate catalogue,
// holds a few megabytes.
constexpr std::uintmax_t kMostSidecarBytes = 64 * 1024 * 1024;

// What a sidecar of ours says of its data file: the extension of its kind and its hash.
struct DescribedFile {
  std::string_view extension;
  std::string sha256;
};

std::optional<DescribedFile> described_file(const fs::path& sidecar) {
  struct stat info {};
  if (::lstat(sidecar.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  if (static_cast<std::uintmax_t>(info.st_size) > kMostSidecarBytes) return std::nullopt;
  auto folder = OpenFolder::open(sidecar.parent_path());
  if (!folder) return std::nullopt;
  const auto bytes = read_file_at(*folder, sidecar.filename().native());
  if (!bytes) return std::nullopt;
  const auto content = json::parse(*bytes);
  if (!content || content->kind() != json::Value::Kind::object) return std::nullopt;
  const auto text_of = [&](std::string_view key) -> std::optional<std::string> {
    const json::Value* value = content->find(key);
    if (!value || value->kind() != json::Value::Kind::string) return std::nullopt;
    return value->as_string();
  };
  // The series exports write CSV files; the metadata exports name their format.
  if (auto hash = text_of("csvSha256")) return DescribedFile{"csv", std::move(*hash)};
  const auto format = text_of("format");
  const std::string hash = text_of("fileSha256").value_or("");
  if (format == "csv") return DescribedFile{"csv", hash};
  if (format == "shapefile-zip") return DescribedFile{"zip", hash};
  return std::nullopt;
}

// The target's name with each spelling of a three-letter extension in upper and lower case.
std::vector<fs::path> extension_spellings(const fs::path& target, std::string_view extension) {
  const std::string upper = text::ascii_upper(extension);
  std::vector<fs::path> spellings;
  for (unsigned mask = 0; mask < 8; ++mask) {
    std::string spelled(extension);
    for (unsigned i = 0; i < 3; ++i) {
      if ((mask & (1u << i)) != 0) spelled[i] = upper[i];
    }
    spellings.push_back(with_extension(target, spelled));
  }
  return spellings;
}

bool is_plain_file(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool has_sha256(const fs::path& path, std::string_view sha256) {
  const auto hash = digest::file_sha256_hex(path);
  return hash && *hash == sha256;
}

}  // namespace

Status check_sidecar_owner(const fs::path& target, const fs::path& sidecar) {
  const std::optional<DescribedFile> described = described_file(sidecar);
  if (!described) return Ok{};
  std::vector<fs::path> others;
  bool target_is_of_its_kind = false;
  for (const fs::path& spelling : extension_spellings(target, described->extension)) {
    if (!is_plain_file(spelling)) continue;
    if (spelling == target) {
      target_is_of_its_kind = true;
    } else {
      others.push_back(spelling);
    }
  }
  if (others.empty()) return Ok{};
  // Only names that differ in case alone need the hash to tell which file it describes.
  if (target_is_of_its_kind && has_sha256(target, described->sha256)) return Ok{};
  return unexpected(target_refused(
      target, "would replace the sidecar " + text::path_text(sidecar) + " of " +
                  text::path_text(others.front()) +
                  ", which still stands beside it; choose another name for this export"));
}

Status check_export_target(const ExportPaths& paths) {
  const fs::path& target = paths.target;
  if (!target.is_absolute()) {
    return unexpected(
        AppError::invalid_input("the export file must be named by an absolute path, not \"" +
                                text::path_text(target) + "\""));
  }
  if (names_only_a_folder(paths.chosen)) {
    return unexpected(
        AppError::invalid_input("the export file must be named, not only the folder \"" +
                                text::path_text(paths.chosen) + "\""));
  }
  // The sidecar's name is the longer one; it must fit beside the data.
  const std::size_t name_bytes = target.filename().native().size();
  const std::size_t sidecar_bytes = paths.sidecar.filename().native().size();
  if (sidecar_bytes > kMaxFileNameBytes) {
    const std::size_t longest = kMaxFileNameBytes - (sidecar_bytes - name_bytes);
    return unexpected(AppError::invalid_input(
        "the export file " + text::path_text(target) +
        " has a name too long for its sidecar beside it: at most " + std::to_string(longest) +
        " bytes fit, it has " + std::to_string(name_bytes)));
  }
  VELTRANE_TRY(check_existing_target(target));
  return check_sidecar_owner(target, paths.sidecar);
}

Result<ExportTargets::Reservation> reserve_export(const ExportTargets& targets,
                                                  const ExportPaths& paths,
                                                  std::string_view holder) {
  VELTRANE_TRY(check_export_target(paths));
  auto reservation = targets.reserve(paths.all(), holder);
  if (!reservation) {
    return unexpected(IoError{0, "another export is writing " + text::path_text(paths.target)});
  }
  // A twin that is not ours stays, and refuses the export once it stages.
  clear_stale_twin(paths.twin);
  clear_stale_twin(paths.sidecar_twin);
  return std::move(reservation).value();
}

OpenFolder::OpenFolder(OpenFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

OpenFolder& OpenFolder::operator=(OpenFolder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

OpenFolder::~OpenFolder() {
  if (fd_ >= 0) ::close(fd_);
}

Result<OpenFolder> OpenFolder::open(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return unexpected(io_error("cannot open the folder", path, system_code(errno)));
  return OpenFolder(fd, path);
}

namespace {

// Writes every byte to a file created anew at `path` (relative to `folder`); a failure removes it.
Status write_new_at(int folder, const fs::path& path, const fs::path& shown,
                    std::string_view bytes) {
  const int fd =
      ::openat(folder, path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return unexpected(io_error("cannot create", shown, system_code(errno)));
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
    ::unlinkat(folder, path.c_str(), 0);
    return unexpected(io_error("cannot write", shown, system_code(failure)));
  }
  return Ok{};
}

}  // namespace

Status write_new_file_at(const OpenFolder& folder, std::string_view name, std::string_view bytes) {
  return write_new_at(folder.fd(), fs::path(name), folder.path_of(name), bytes);
}

Result<std::string> read_file_at(const OpenFolder& folder, std::string_view name) {
  const fs::path shown = folder.path_of(name);
  const int fd =
      ::openat(folder.fd(), std::string(name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return unexpected(io_error("cannot read", shown, system_code(errno)));
  std::string bytes;
  char piece[64 * 1024];
  int failure = 0;
  while (true) {
    const ssize_t n = ::read(fd, piece, sizeof piece);
    if (n > 0) {
      bytes.append(piece, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      failure = errno;
      break;
    }
  }
  ::close(fd);
  if (failure != 0) return unexpected(io_error("cannot read", shown, system_code(failure)));
  return bytes;
}

void remove_quietly_at(const OpenFolder& folder, std::string_view name) {
  ::unlinkat(folder.fd(), std::string(name).c_str(), 0);
}

namespace {

fs::path folder_of(const fs::path& path) {
  fs::path folder = path.parent_path();
  return folder.empty() ? fs::path(".") : folder;
}

bool refused_unnamed(int code) {
  // EISDIR and EINVAL: a kernel or file system that does not know the flag.
  return code == EOPNOTSUPP || code == EISDIR || code == EINVAL;
}

Status write_all(int fd, std::string_view bytes, const fs::path& shown) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (errno != EINTR) {
      return unexpected(io_error("cannot write", shown, system_code(errno)));
    }
  }
  return Ok{};
}

// Gives the open unnamed file a name. Through /proc any user may; AT_EMPTY_PATH needs a
// capability, so it is the second road.
int link_unnamed(int fd, const fs::path& name) {
  const std::string proc = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, proc.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  const int code = errno;
  if (code != ENOENT) return code;
  if (::linkat(fd, "", AT_FDCWD, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
  return errno;
}

}  // namespace

Result<MissingFolders> MissingFolders::above(const fs::path& path) {
  MissingFolders folders;
  folders.folder_ = folder_of(path);
  for (fs::path at = folders.folder_;; at = folder_of(at)) {
    std::error_code ec;
    const fs::file_status status = fs::status(at, ec);
    if (fs::exists(status)) {
      if (!fs::is_directory(status)) {
        return unexpected(
            io_error("cannot create the folder", folders.folder_, system_code(ENOTDIR)));
      }
      folders.existing_ = at;
      return folders;
    }
    if (ec && ec != std::errc::no_such_file_or_directory) {
      return unexpected(io_error("cannot create the folder", folders.folder_, ec));
    }
    folders.missing_.push_back(at);
  }
}

MissingFolders::MissingFolders(MissingFolders&& other) noexcept
    : folder_(std::move(other.folder_)),
      existing_(std::move(other.existing_)),
      missing_(std::move(other.missing_)),
      made_(std::exchange(other.made_, {})) {}

MissingFolders& MissingFolders::operator=(MissingFolders&& other) noexcept {
  if (this != &other) {
    remove_made();
    folder_ = std::move(other.folder_);
    existing_ = std::move(other.existing_);
    missing_ = std::move(other.missing_);
    made_ = std::exchange(other.made_, {});
  }
  return *this;
}

MissingFolders::~MissingFolders() {
  remove_made();
}

void MissingFolders::remove_made() noexcept {
  for (auto folder = made_.rbegin(); folder != made_.rend(); ++folder)
    ::rmdir(folder->c_str());
  made_.clear();
}

Status MissingFolders::make() {
  while (!missing_.empty()) {
    const fs::path& folder = missing_.back();
    if (::mkdir(folder.c_str(), 0777) == 0) {
      made_.push_back(folder);
    } else if (errno != EEXIST || !fs::is_directory(folder)) {
      return unexpected(io_error("cannot create the folder", folder_, system_code(errno)));
    }
    missing_.pop_back();
  }
  return Ok{};
}

struct StagedFile::State {
  fs::path twin;
  fs::path hidden;  // the named stand-in where unnamed files are refused
  StagedFailure failure = StagedFailure::io;
  int fd = -1;
  MissingFolders folders;
  bool named = false;
  bool kept = false;

  State(fs::path twin_path, StagedFailure kind, MissingFolders missing)
      : twin(std::move(twin_path)), failure(kind), folders(std::move(missing)) {}
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  // The folders go last, once nothing of the file is left in them.
  ~State() {
    if (fd >= 0) ::close(fd);
    if (kept) return;
    if (named) ::unlink(twin.c_str());
    if (!hidden.empty()) ::unlink(hidden.c_str());
  }

  AppError file_error(std::string_view action, const fs::path& path, int code) const {
    if (failure == StagedFailure::io) return io_error(action, path, system_code(code));
    return CsvError{std::string(action) + " " + text::path_text(path) + ": " +
                    system_code(code).message()};
  }

  Status open_hidden() {
    VELTRANE_TRY(folders.make());
    hidden = folder_of(twin) / ("." + twin.filename().string());
    if (const int refused = clear_stale_twin(hidden); refused != 0) {
      hidden.clear();
      return unexpected(file_error("cannot create", twin, refused));
    }
    fd = ::open(hidden.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
      const int code = errno;
      hidden.clear();
      return unexpected(file_error("cannot create", twin, code));
    }
    return Ok{};
  }
};

StagedFile::StagedFile(std::unique_ptr<State> state) : state_(std::move(state)) {}
StagedFile::StagedFile(StagedFile&&) noexcept = default;
StagedFile& StagedFile::operator=(StagedFile&&) noexcept = default;
StagedFile::~StagedFile() = default;

Result<StagedFile> StagedFile::create(const fs::path& twin, StagedFailure failure,
                                      Unnamed unnamed) {
  VELTRANE_ASSIGN(MissingFolders folders, MissingFolders::above(twin));
  auto state = std::make_unique<State>(twin, failure, std::move(folders));
  if (state->folders.all_exist()) {
    if (const int refused = clear_stale_twin(twin); refused != 0) {
      return unexpected(state->file_error("cannot create", twin, refused));
    }
  }
  if (unnamed == Unnamed::allowed) {
    state->fd = ::open(state->folders.existing().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (state->fd < 0 && !refused_unnamed(errno)) {
      return unexpected(state->file_error("cannot create", twin, errno));
    }
  }
  if (state->fd < 0) VELTRANE_TRY(state->open_hidden());
  return StagedFile(std::move(state));
}

int StagedFile::fd() const {
  return state_->fd;
}

const fs::path& StagedFile::twin() const {
  return state_->twin;
}

Status StagedFile::write(std::string_view bytes) {
  return write_all(state_->fd, bytes, state_->twin);
}

Status StagedFile::name() {
  State& s = *state_;
  if (s.named) return Ok{};
  VELTRANE_TRY(s.folders.make());
  if (const int refused = clear_stale_twin(s.twin); refused != 0) {
    return unexpected(io_error("cannot create", s.twin, system_code(refused)));
  }
  if (s.hidden.empty()) {
    if (const int failed = link_unnamed(s.fd, s.twin); failed != 0) {
      return unexpected(io_error("cannot create", s.twin, system_code(failed)));
    }
  } else {
    if (::rename(s.hidden.c_str(), s.twin.c_str()) != 0) {
      return unexpected(io_error("cannot create", s.twin, system_code(errno)));
    }
    s.hidden.clear();
  }
  s.named = true;
  return Ok{};
}

void StagedFile::keep() {
  state_->kept = true;
  state_->folders.keep();
}

namespace {

// A twin that could not be named fails as the move it stood for: the user knows the target, not
// the twin.
Status in_place(Status named, std::string_view action, const fs::path& path) {
  if (named) return named;
  const auto* io = named.error().get<IoError>();
  if (io == nullptr || io->code == 0) return named;
  return unexpected(io_error(action, path, system_code(io->code)));
}

// Ends the record of a publication however the moves went.
class PublicationRecord {
 public:
  PublicationRecord(const PublicationLog& log, const Publication& moves)
      : log_(log), moves_(moves) {}
  PublicationRecord(const PublicationRecord&) = delete;
  PublicationRecord& operator=(const PublicationRecord&) = delete;
  ~PublicationRecord() {
    if (log_.end) log_.end(moves_);
  }

 private:
  const PublicationLog& log_;
  const Publication& moves_;
};

}  // namespace

Status publish_staged(StagedFile& data, const Publication& moves, const json::Value& content,
                      const ExportTargets& targets) {
  VELTRANE_ASSIGN(StagedFile side, StagedFile::create(moves.sidecar_twin));
  // Held until this process ends or the twin is gone: the mark of a publication under way. A
  // file system without locks publishes all the same.
  (void)::flock(side.fd(), LOCK_EX | LOCK_NB);
  VELTRANE_TRY(side.write(json::pretty_text(content)));
  // The target and the files beside it may have changed since the export began.
  VELTRANE_TRY(check_existing_target(moves.target));
  VELTRANE_TRY(check_sidecar_owner(moves.target, moves.sidecar));
  VELTRANE_TRY(in_place(data.name(), "cannot move the finished file to", moves.target));
  VELTRANE_TRY(in_place(side.name(), "cannot move the sidecar to", moves.sidecar));
  const PublicationLog& log = targets.publications();
  if (log.begin) VELTRANE_TRY(log.begin(moves));
  const PublicationRecord record(log, moves);
  std::error_code ec;
  fs::rename(data.twin(), moves.target, ec);
  if (ec) return unexpected(io_error("cannot move the finished file to", moves.target, ec));
  data.keep();
  if (log.between) log.between(moves);
  fs::rename(moves.sidecar_twin, moves.sidecar, ec);
  if (ec) return unexpected(io_error("cannot move the sidecar to", moves.sidecar, ec));
  side.keep();
  return Ok{};
}

bool settle_publication(const Publication& publication) {
  const int fd = ::open(publication.sidecar_twin.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  // No sidecar twin: both moves were made, or nothing of the publication is left to move.
  if (fd < 0) return true;
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK;
  if (free) {
    if (is_plain_file(publication.twin)) {
      // Killed before the first move: the old pair stands.
      clear_stale_twin(publication.twin);
      clear_stale_twin(publication.sidecar_twin);
    } else {
      // Killed between the moves: the new data stands, its sidecar follows.
      std::error_code ignored;
      fs::rename(publication.sidecar_twin, publication.sidecar, ignored);
    }
  }
  ::close(fd);
  return free;
}

}  // namespace veltrane::exports
