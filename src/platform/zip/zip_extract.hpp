#pragma once

// Unpacking a ZIP archive into a folder of our own: every entry with an enclosed name becomes a
// folder or a regular file of mode 0600 at its relative place, never a link, never outside the
// folder, never with the mode or owner the archive stores.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/expected.hpp"

namespace veltrane::zip {

struct ZipError {
  enum class Kind { io, archive };
  Kind kind = Kind::archive;
  int code = 0;  // errno for I/O failures, when there is one
  std::string message;
};

using Status = Expected<void, ZipError>;

// The entry's name as a relative path inside the folder: parts split at "/" and "\", a leading
// drive or root dropped, "." dropped, ".." taking back the part before it. None when the name
// holds NUL, climbs out of the folder, or names the folder itself.
std::optional<std::filesystem::path> enclosed_name(std::string_view name);

// Extracts every entry of the archive, in its order, below `folder`.
Status extract_zip(const std::filesystem::path& archive, const std::filesystem::path& folder);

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
