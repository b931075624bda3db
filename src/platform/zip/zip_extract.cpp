#include "platform/zip/zip_extract.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace veltrane::zip {
namespace {

namespace fs = std::filesystem;

struct ArchiveDeleter {
  void operator()(archive* handle) const { archive_read_free(handle); }
};
using ArchiveHandle = std::unique_ptr<archive, ArchiveDeleter>;

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

ZipError io_error(int code) {
  return ZipError{ZipError::Kind::io, code, std::strerror(code)};
}
ZipError io_error(const std::error_code& error) {
  return ZipError{ZipError::Kind::io, error.value(), error.message()};
}
ZipError archive_error(archive* handle) {
  const char* text = archive_error_string(handle);
  return ZipError{ZipError::Kind::archive, 0, text != nullptr ? text : "unreadable ZIP archive"};
}

bool is_drive(std::string_view part) {
  return part.size() == 2 && part[1] == ':' &&
         ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z'));
}

Status write_all(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(fd, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return unexpected(io_error(errno));
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return {};
}

// A regular file of our own mode; a link standing at the place is never followed.
Status extract_file(archive* handle, const fs::path& target) {
  std::error_code error;
  fs::create_directories(target.parent_path(), error);
  if (error) return unexpected(io_error(error));
  const FileDescriptor file(
      ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (file.get() < 0) return unexpected(io_error(errno));
  std::vector<char> buffer(1 << 16);
  while (true) {
    const la_ssize_t got = archive_read_data(handle, buffer.data(), buffer.size());
    if (got == 0) return {};
    if (got < 0) {
      const char* text = archive_error_string(handle);
      return unexpected(ZipError{ZipError::Kind::io, 0, text != nullptr ? text : "read failed"});
    }
    VELTRANE_TRY(write_all(file.get(), buffer.data(), static_cast<std::size_t>(got)));
  }
}

Status extract_entry(archive* handle, archive_entry* entry, const fs::path& folder) {
  if (archive_entry_is_encrypted(entry)) {
    return unexpected(ZipError{ZipError::Kind::archive, 0, "the entry is encrypted"});
  }
  const char* raw = archive_entry_pathname_utf8(entry);
  if (raw == nullptr) raw = archive_entry_pathname(entry);
  if (raw == nullptr) return {};
  const std::string_view name(raw);
  const std::optional<fs::path> relative = enclosed_name(name);
  if (!relative) return {};
  const fs::path target = folder / *relative;
  if (name.ends_with('/') || name.ends_with('\\')) {
    std::error_code error;
    fs::create_directories(target, error);
    if (error) return unexpected(io_error(error));
    return {};
  }
  return extract_file(handle, target);
}

}  // namespace

std::optional<fs::path> enclosed_name(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  bool first = true;
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find_first_of("/\\", start), name.size());
    const std::string_view part = name.substr(start, end - start);
    if (first && is_drive(part)) {
      // a drive letter, dropped like the root after it
    } else if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    first = false;
    start = end + 1;
  }
  if (parts.empty()) return std::nullopt;
  fs::path path;
  for (std::string_view part : parts)
    path /= fs::path(std::string(part));
  return path;
}

Status extract_zip(const fs::path& archive_path, const fs::path& folder) {
  const FileDescriptor file(::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return unexpected(io_error(errno));
  ArchiveHandle handle(archive_read_new());
  if (!handle) return unexpected(ZipError{ZipError::Kind::archive, 0, "out of memory"});
  archive_read_support_format_zip_seekable(handle.get());
  if (archive_read_open_fd(handle.get(), file.get(), 1 << 16) != ARCHIVE_OK) {
    return unexpected(archive_error(handle.get()));
  }
  while (true) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(handle.get(), &entry);
    if (status == ARCHIVE_EOF) return {};
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
      return unexpected(archive_error(handle.get()));
    }
    VELTRANE_TRY(extract_entry(handle.get(), entry, folder));
  }
}

Expected<PrivateFolder, ZipError> PrivateFolder::create(std::string_view prefix) {
  std::error_code error;
  const fs::path temporary = fs::temp_directory_path(error);
  if (error) return unexpected(io_error(error));
  std::string pattern = (temporary / (std::string(prefix) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return unexpected(io_error(errno));
  return PrivateFolder(fs::path(pattern));
}

PrivateFolder::~PrivateFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

}  // namespace veltrane::zip
