#include "export/staged_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/json/writer.hpp"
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

int clear_stale_twin(const fs::path& twin) {
  struct stat info {};
  if (::lstat(twin.c_str(), &info) != 0) return 0;
  if (S_ISDIR(info.st_mode)) return EISDIR;
  if (S_ISREG(info.st_mode) && info.st_uid == ::geteuid()) ::unlink(twin.c_str());
  return 0;
}

Result<ExportTargets::Reservation> reserve_export(const ExportTargets& targets,
                                                  const std::vector<fs::path>& paths,
                                                  std::string_view holder) {
  auto reservation = targets.reserve(paths, holder);
  if (!reservation) {
    return unexpected(IoError{0, "another export is writing " + text::path_text(paths.front())});
  }
  return std::move(reservation).value();
}

void remove_quietly(const fs::path& path) {
  std::error_code ignored;
  fs::remove(path, ignored);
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

Status write_new_file(const fs::path& path, std::string_view bytes) {
  if (const int refused = clear_stale_twin(path); refused != 0) {
    return unexpected(io_error("cannot create", path, system_code(refused)));
  }
  return write_new_at(AT_FDCWD, path, path, bytes);
}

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

Status publish_staged(const fs::path& data_twin, const fs::path& target,
                      const fs::path& sidecar_twin, const fs::path& sidecar,
                      const json::Value& content, bool& published) {
  VELTRANE_TRY(write_new_file(sidecar_twin, json::pretty_text(content)));
  std::error_code ec;
  fs::rename(data_twin, target, ec);
  if (ec) {
    remove_quietly(sidecar_twin);
    return unexpected(io_error("cannot move the finished file to", target, ec));
  }
  published = true;
  fs::rename(sidecar_twin, sidecar, ec);
  if (ec) {
    remove_quietly(sidecar_twin);
    return unexpected(io_error("cannot move the sidecar to", sidecar, ec));
  }
  return Ok{};
}

}  // namespace veltrane::exports
