#include "export/staged_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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
