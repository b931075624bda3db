/*
 * Extraction refuses an archive by its own size and its declared directory before libarchive opens
 * it, then takes the entries one header at a time. Each name becomes a path below the folder, or
 * the entry is passed over; then the entry is made a folder, copied out of libarchive, or, for
 * Deflate64, inflated here from a second handle on the same path and checked against its CRC-32
 * and size. One budget lives for the whole run and both ways of writing charge it for each chunk
 * before it reaches the disk. A failure ends the run and leaves what was already written in place.
 */
#include "platform/zip/zip_extract.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <zlib.h>

#include "platform/inflate64/inflate64.hpp"
#include "platform/zip/central_directory.hpp"

namespace veltrane::zip {
namespace {

namespace fs = std::filesystem;

struct ArchiveDeleter {
  void operator()(archive* handle) const { archive_read_free(handle); }
};
using ArchiveHandle = std::unique_ptr<archive, ArchiveDeleter>;

// Owns one descriptor. A negative value means nothing is owned, which covers both a failed open
// and a moved-from object, so the destructor closes each descriptor once.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&&) = delete;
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
// libarchive may have no text for a failure, and a std::string cannot be built from null, hence
// the fallback.
ZipError archive_error(archive* handle) {
  const char* text = archive_error_string(handle);
  return ZipError{ZipError::Kind::archive, 0, text != nullptr ? text : "unreadable ZIP archive"};
}

// A directory record is 46 bytes, a name, an extra field and a comment: far less than this.
constexpr std::uint64_t kDirectoryBytesPerEntry = 1024;

ZipError cap_error(ZipError::Kind kind, std::string message) {
  return ZipError{kind, 0, std::move(message)};
}

// What the extraction may still create, charged before each write so that no cap is ever passed
// on disk.
class Budget {
 public:
  // The allowance is the larger of archive size times ratio and the floor. With a 1,000-byte
  // archive, a ratio of 100 and a floor of 1,000,000, the product is 100,000 and the floor wins. A
  // product that would overflow becomes the largest value instead; a ratio of 0 skips that
  // division and leaves the floor alone to decide.
  Budget(const ExtractLimits& limits, std::uint64_t archive_size) : limits_(limits) {
    const std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t by_ratio = limits.max_ratio != 0 && archive_size > most / limits.max_ratio
                                       ? most
                                       : archive_size * limits.max_ratio;
    ratio_allowance_ = std::max(by_ratio, limits.ratio_floor_bytes);
  }

  Status check_archive_size(std::uint64_t archive_size) const {
    if (archive_size <= limits_.max_total_bytes) return {};
    return unexpected(cap_error(ZipError::Kind::too_many_bytes, "the archive is too large"));
  }

  // The directory a reader holds in memory before the first entry, and the entries it lists.
  Status check_directory(const DirectoryExtent& directory) const {
    // Dividing the size, rather than multiplying the cap, cannot overflow. With a cap of 10
    // entries a directory of 11,263 bytes still passes (11,263 / 1024 is 10) and one of 11,264
    // does not.
    if (directory.entries <= limits_.max_entries &&
        directory.size / kDirectoryBytesPerEntry <= limits_.max_entries) {
      return {};
    }
    return unexpected(cap_error(ZipError::Kind::too_many_entries, "the directory is too large"));
  }

  Status add_entry() {
    // Equality is enough, since the count starts at 0 and rises by one; a cap of 0 refuses the
    // first entry.
    if (entries_ == limits_.max_entries) {
      return unexpected(cap_error(ZipError::Kind::too_many_entries, "too many entries"));
    }
    ++entries_;
    return {};
  }

  // Whether `bytes` more fit, without charging them: for sizes an entry declares.
  Status can_hold(std::uint64_t bytes) const {
    // Compared by subtraction because written_ + bytes could wrap for a huge declared size. The
    // subtraction itself cannot, as spend() adds nothing that this check has not passed, so
    // written_ stays within the cap.
    if (bytes > limits_.max_total_bytes - written_) {
      return unexpected(cap_error(ZipError::Kind::too_many_bytes, "the entries are too large"));
    }
    // With an allowance of 1,000 and 900 written, 100 more pass and 101 do not. The min keeps the
    // difference from wrapping below zero.
    if (bytes > ratio_allowance_ - std::min(written_, ratio_allowance_)) {
      return unexpected(
          cap_error(ZipError::Kind::too_high_ratio, "the entries expand too far from the archive"));
    }
    return {};
  }

  // A refused charge leaves written_ as it was, so the total counts just the bytes that were
  // cleared for writing.
  Status spend(std::uint64_t bytes) {
    VELTRANE_TRY(can_hold(bytes));
    written_ += bytes;
    return {};
  }

 private:
  ExtractLimits limits_;
  std::uint64_t ratio_allowance_ = 0;
  std::uint64_t written_ = 0;
  std::uint64_t entries_ = 0;
};

bool is_drive(std::string_view part) {
  return part.size() == 2 && part[1] == ':' &&
         ((part[0] >= 'A' && part[0] <= 'Z') || (part[0] >= 'a' && part[0] <= 'z'));
}

// write() may take fewer bytes than asked, so the loop goes on from where it stopped. A call
// interrupted by a signal wrote nothing and is repeated unchanged.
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

// Charges the budget, then writes: a chunk that would pass a cap is never written.
Status write_counted(int fd, const void* data, std::size_t size, Budget& budget) {
  VELTRANE_TRY(budget.spend(size));
  return write_all(fd, data, size);
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// The Deflate64 entries of the archive by name, which libarchive cannot unpack itself.
class Deflate64Entries {
 public:
  // If the file cannot be opened the map stays empty, so take() finds nothing and each entry goes
  // to libarchive. A record from take() therefore implies that file() is not null.
  explicit Deflate64Entries(const fs::path& archive_path)
      : file_(std::fopen(archive_path.c_str(), "rb")) {
    if (!file_) return;
    for (DirectoryEntry& entry : read_central_directory(file_.get())) {
      // The key is copied before the record is moved from, because the pair builds its first
      // member first.
      if (entry.method == kDeflate64) by_name_.emplace(entry.name, std::move(entry));
    }
  }

  // The first entry of that name not yet taken.
  std::optional<DirectoryEntry> take(std::string_view name) {
    auto it = by_name_.find(std::string(name));
    if (it == by_name_.end()) return std::nullopt;
    DirectoryEntry entry = std::move(it->second);
    // Removing the taken record leaves a further entry of the same name its own record.
    by_name_.erase(it);
    return entry;
  }

  std::FILE* file() const { return file_.get(); }

 private:
  std::unique_ptr<std::FILE, FileCloser> file_;
  std::multimap<std::string, DirectoryEntry> by_name_;
};

// A regular file of our own mode; a link standing at the place is never followed.
Expected<FileDescriptor, ZipError> create_file(const fs::path& target) {
  // An archive need not list a folder before the files in it, so the missing parents are made
  // here. When two entries lead to the same path, O_TRUNC lets the later one replace the earlier
  // one's contents.
  std::error_code error;
  fs::create_directories(target.parent_path(), error);
  if (error) return unexpected(io_error(error));
  FileDescriptor file(
      ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (file.get() < 0) return unexpected(io_error(errno));
  return file;
}

Status inflate_entry(std::FILE* archive_file, const DirectoryEntry& entry, const fs::path& target,
                     Budget& budget) {
  if (entry.encrypted) {
    return unexpected(ZipError{ZipError::Kind::archive, 0, "the entry is encrypted"});
  }
  // A declared size that cannot fit is refused before the stored bytes are read and before the
  // file is created.
  VELTRANE_TRY(budget.can_hold(entry.size));
  auto stored = read_stored_bytes(archive_file, entry);
  if (!stored) return unexpected(ZipError{ZipError::Kind::archive, 0, stored.error()});
  VELTRANE_ASSIGN(FileDescriptor file, create_file(target));
  uLong crc = crc32(0, nullptr, 0);
  std::uint64_t written = 0;
  // The sink can report a failure only as text. The full error is kept here and looked at first
  // after the inflating, or a passed cap would come back as a damaged entry and lose its kind.
  std::optional<ZipError> write_failure;
  auto inflated = inflate64::inflate(
      *stored, [&](std::span<const std::byte> bytes) -> Expected<void, std::string> {
        crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()),
                    static_cast<uInt>(bytes.size()));
        written += bytes.size();
        if (auto status = write_counted(file.get(), bytes.data(), bytes.size(), budget); !status) {
          write_failure = std::move(status).error();
          return unexpected(write_failure->message);
        }
        return {};
      });
  if (write_failure) return unexpected(std::move(*write_failure));
  if (!inflated) {
    return unexpected(
        ZipError{ZipError::Kind::io, 0, "Deflate64 entry is damaged: " + inflated.error()});
  }
  // Both values are known only once the stream has ended, so by then the file is on disk and stays
  // there when the check fails.
  if (crc != entry.crc32 || written != entry.size) {
    return unexpected(ZipError{ZipError::Kind::io, 0, "Deflate64 entry fails its checksum"});
  }
  return {};
}

Status extract_file(archive* handle, archive_entry* entry, const fs::path& target, Budget& budget) {
  // The declared size serves for an early refusal, and may be unset. The loop below charges the
  // bytes that really arrive. Testing for more than 0 keeps a negative size from turning into a
  // huge unsigned one.
  if (archive_entry_size_is_set(entry) && archive_entry_size(entry) > 0) {
    VELTRANE_TRY(budget.can_hold(static_cast<std::uint64_t>(archive_entry_size(entry))));
  }
  VELTRANE_ASSIGN(const FileDescriptor file, create_file(target));
  std::vector<char> buffer(1 << 16);
  while (true) {
    const la_ssize_t got = archive_read_data(handle, buffer.data(), buffer.size());
    if (got == 0) return {};
    // libarchive's retry, warning and failure codes are negative alike, so each of them ends the
    // extraction here, unlike a warning on a header.
    if (got < 0) {
      const char* text = archive_error_string(handle);
      return unexpected(ZipError{ZipError::Kind::io, 0, text != nullptr ? text : "read failed"});
    }
    VELTRANE_TRY(write_counted(file.get(), buffer.data(), static_cast<std::size_t>(got), budget));
  }
}

Status extract_entry(archive* handle, archive_entry* entry, const fs::path& folder,
                     Deflate64Entries& deflate64, Budget& budget) {
  // The UTF-8 form is preferred, with the name as stored when there is no such form. An entry with
  // neither is passed over without an error.
  const char* raw = archive_entry_pathname_utf8(entry);
  if (raw == nullptr) raw = archive_entry_pathname(entry);
  if (raw == nullptr) return {};
  const std::string_view name(raw);
  const std::optional<fs::path> relative = enclosed_name(name);
  // A name that leads outside the folder, such as "../x", is skipped as a success and is not
  // charged to the entry count.
  if (!relative) return {};
  const fs::path target = folder / *relative;
  VELTRANE_TRY(budget.add_entry());
  // The trailing separator is looked for in the raw name, since enclosed_name() drops it from the
  // path.
  if (name.ends_with('/') || name.ends_with('\\')) {
    std::error_code error;
    fs::create_directories(target, error);
    if (error) return unexpected(io_error(error));
    return {};
  }
  if (archive_entry_is_encrypted(entry)) {
    return unexpected(ZipError{ZipError::Kind::archive, 0, "the entry is encrypted"});
  }
  // Looked up by the raw name, not the cleaned path, because the map is keyed by the names of the
  // directory records.
  if (auto packed = deflate64.take(name)) {
    return inflate_entry(deflate64.file(), *packed, target, budget);
  }
  return extract_file(handle, entry, target, budget);
}

// Has to run before libarchive opens the archive, as the cap is on the directory a reader would
// hold in memory. Where no declared directory is found the check passes and libarchive judges the
// file.
Status check_declared_directory(const fs::path& archive_path, const Budget& budget) {
  const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(archive_path.c_str(), "rb"));
  if (!file) return unexpected(io_error(errno));
  if (const auto directory = declared_directory(file.get())) {
    return budget.check_directory(*directory);
  }
  return {};
}

}  // namespace

// "C:\a\..\b/c.txt" drops "C:", adds "a", takes it back at "..", and gives "b/c.txt". "a/../../b"
// gives none, because the second ".." finds no part left to take back.
std::optional<fs::path> enclosed_name(std::string_view name) {
  if (name.find('\0') != std::string_view::npos) return std::nullopt;
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  bool first = true;
  // The bound includes name.size(), so an empty name or one ending in a separator gets a last,
  // empty part, which is ignored; the next start is past the end and stops the loop.
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find_first_of("/\\", start), name.size());
    const std::string_view part = name.substr(start, end - start);
    // Only the very first part can be a drive: in "/C:/x" that part is empty, so "C:" stays as an
    // ordinary folder name.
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

Status extract_zip(const fs::path& archive_path, const fs::path& folder,
                   const ExtractLimits& limits) {
  const FileDescriptor file(::open(archive_path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return unexpected(io_error(errno));
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return unexpected(io_error(errno));
  const auto archive_size = static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0));
  Budget budget(limits, archive_size);
  VELTRANE_TRY(budget.check_archive_size(archive_size));
  VELTRANE_TRY(check_declared_directory(archive_path, budget));
  // Declared after the descriptor, so it is freed first, while the descriptor it reads from is
  // still open.
  ArchiveHandle handle(archive_read_new());
  if (!handle) return unexpected(ZipError{ZipError::Kind::archive, 0, "out of memory"});
  archive_read_support_format_zip_seekable(handle.get());
  if (archive_read_open_fd(handle.get(), file.get(), 1 << 16) != ARCHIVE_OK) {
    return unexpected(archive_error(handle.get()));
  }
  Deflate64Entries deflate64(archive_path);
  while (true) {
    archive_entry* entry = nullptr;
    const int status = archive_read_next_header(handle.get(), &entry);
    if (status == ARCHIVE_EOF) return {};
    // A warning still comes with a usable entry, so the extraction goes on.
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
      return unexpected(archive_error(handle.get()));
    }
    // The entry's data need not have been read: the next header call skips what is left, which the
    // skipped and the Deflate64 entries rely on.
    VELTRANE_TRY(extract_entry(handle.get(), entry, folder, deflate64, budget));
  }
}

Expected<PrivateFolder, ZipError> PrivateFolder::create(std::string_view prefix) {
  std::error_code error;
  const fs::path temporary = fs::temp_directory_path(error);
  if (error) return unexpected(io_error(error));
  std::string pattern = (temporary / (std::string(prefix) + "-XXXXXX")).string();
  // mkdtemp() writes the chosen name over the six X's in place, so the pattern must be a writable
  // string and holds the real path afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) return unexpected(io_error(errno));
  return PrivateFolder(fs::path(pattern));
}

PrivateFolder::~PrivateFolder() {
  // An empty path marks a moved-from object, whose folder now belongs to another. A failed removal
  // is ignored, as a destructor has no way to report it.
  if (path_.empty()) return;
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

}  // namespace veltrane::zip
