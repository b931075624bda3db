#pragma once

// Unpacking a ZIP archive into a folder of our own: every entry with an enclosed name becomes a
// folder or a regular file of mode 0600 at its relative place, never a link, never outside the
// folder, never with the mode or owner the archive stores.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/expected.hpp"

namespace veltrane::zip {

struct ZipError {
  // The last three: a cap of `ExtractLimits` was reached, and extraction stopped there.
  enum class Kind { io, archive, too_many_bytes, too_high_ratio, too_many_entries };
  Kind kind = Kind::archive;
  int code = 0;  // errno for I/O failures, when there is one
  std::string message;
};

using Status = Expected<void, ZipError>;

// The entry's name as a relative path inside the folder: parts split at "/" and "\", a leading
// drive or root dropped, "." dropped, ".." taking back the part before it. None when the name
// holds NUL, climbs out of the folder, or names the folder itself.
std::optional<std::filesystem::path> enclosed_name(std::string_view name);

// What one extraction may write, so that a small or crafted archive cannot fill the disk. Bytes
// are counted as they are written, whatever sizes the archive declares.
struct ExtractLimits {
  std::uint64_t max_total_bytes = 0;    // all entries together; also caps the archive's own size
  std::uint64_t max_ratio = 0;          // extracted bytes per byte of the archive
  std::uint64_t ratio_floor_bytes = 0;  // an extraction this small passes whatever its ratio
  std::uint64_t max_entries = 0;        // files and folders created
};

// Extracts every entry of the archive, in its order, below `folder`, and stops at the first
// failure or passed cap; the caller removes what the folder then holds.
Status extract_zip(const std::filesystem::path& archive, const std::filesystem::path& folder,
                   const ExtractLimits& limits);

// A new folder of mode 0700 under the system's temporary folder, removed with all it holds
// when this goes out of scope.
class PrivateFolder {
 public:
  static Expected<PrivateFolder, ZipError> create(std::string_view prefix);
  PrivateFolder(PrivateFolder&& other) noexcept : path_(std::move(other.path_)) {
    other.path_.clear();
  }
  PrivateFolder& operator=(PrivateFolder&&) = delete;
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;
  ~PrivateFolder();

  const std::filesystem::path& path() const { return path_; }

 private:
  explicit PrivateFolder(std::filesystem::path path) : path_(std::move(path)) {}
  std::filesystem::path path_;
};

}  // namespace veltrane::zip
