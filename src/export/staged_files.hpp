#pragma once

// The file steps every export shares: files staged where nothing shows until they are complete,
// then named as twins beside their targets, and the data twin and the sidecar twin moved into
// place one right after the other.

#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

#include <vector>

#include "core/app_error.hpp"
#include "core/export_targets.hpp"
#include "export/export_paths.hpp"
#include "platform/json/value.hpp"

namespace veltrane::exports {

AppError io_error(std::string_view action, const std::filesystem::path& path,
                  const std::error_code& ec);

// What every export asks of its target before it retrieves or writes anything: an absolute path
// that names a file, not only a folder ("out/", "out/."), a name that leaves room for its
// sidecar's, nothing at it but a regular file (never a link, which the move into place would
// replace, nor a pipe or a device) or no file at all, and no sidecar of another data file at its
// sidecar's path.
Status check_export_target(const ExportPaths& paths);

// Refuses a target whose sidecar path holds the sidecar of another data file that still stands
// beside it: out/flows.csv and out/flows.zip share out/flows.metadata.json. A sidecar tells the
// kind of file it describes by its keys; between two files of that kind whose names differ only
// in the extension's case, its hash tells.
Status check_sidecar_owner(const std::filesystem::path& target,
                           const std::filesystem::path& sidecar);

// A folder held open, so that its files are made and read by name in that folder even when its
// path is renamed or replaced by a link meanwhile.
class OpenFolder {
 public:
  // Opens the folder at `path`, which must be a folder itself, not a link to one.
  static Result<OpenFolder> open(const std::filesystem::path& path);

  OpenFolder(OpenFolder&& other) noexcept;
  OpenFolder& operator=(OpenFolder&& other) noexcept;
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  ~OpenFolder();

  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path path_of(std::string_view name) const { return path_ / name; }

 private:
  OpenFolder(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::filesystem::path path_;
};

// Writes `bytes` to a new file `name` of the folder, never through a link; a failure leaves no
// file.
Status write_new_file_at(const OpenFolder& folder, std::string_view name, std::string_view bytes);
// The bytes of the file `name` of the folder, never read through a link.
Result<std::string> read_file_at(const OpenFolder& folder, std::string_view name);
// Removes the file `name` of the folder, ignoring a failure.
void remove_quietly_at(const OpenFolder& folder, std::string_view name);

// The folders missing above a path: made on demand, and removed again, innermost first and only
// while empty, unless kept.
class MissingFolders {
 public:
  // A part of the path that exists but is not a folder is refused.
  static Result<MissingFolders> above(const std::filesystem::path& path);

  MissingFolders(MissingFolders&& other) noexcept;
  MissingFolders& operator=(MissingFolders&& other) noexcept;
  MissingFolders(const MissingFolders&) = delete;
  MissingFolders& operator=(const MissingFolders&) = delete;
  ~MissingFolders();

  // The nearest folder above the path that existed.
  const std::filesystem::path& existing() const { return existing_; }
  bool all_exist() const { return missing_.empty(); }
  Status make();
  void keep() { made_.clear(); }

 private:
  MissingFolders() = default;
  void remove_made() noexcept;

  std::filesystem::path folder_;                // the path's own folder
  std::filesystem::path existing_;              // the nearest folder that existed
  std::vector<std::filesystem::path> missing_;  // innermost first, until made
  std::vector<std::filesystem::path> made_;     // outermost first
};

// The variant of a failure to create a staged file: the data twin of a CSV export fails as CSV,
// every other file as I/O.
enum class StagedFailure { io, csv };

// A file on its way to its twin path. It is written unnamed (O_TMPFILE) in the nearest folder
// that exists above the twin, so nothing shows in the user's folders and a crash leaves nothing
// there; name() makes the missing folders and gives it the twin's name once it is complete.
// Where the file system has no unnamed files, the folders are made at once and the file is a
// hidden twin (".flows.csv.partial") that the next export of the target clears. Dropped before
// keep(), it removes whatever of it has a name and the folders it made, if they are empty.
class StagedFile {
 public:
  // `refused` behaves as a file system without unnamed files does.
  enum class Unnamed { allowed, refused };

  // A leftover twin of ours is cleared; anything else at the twin's path refuses the file.
  static Result<StagedFile> create(const std::filesystem::path& twin,
                                   StagedFailure failure = StagedFailure::io,
                                   Unnamed unnamed = Unnamed::allowed);

  StagedFile(StagedFile&&) noexcept;
  StagedFile& operator=(StagedFile&&) noexcept;
  ~StagedFile();

  // Open for writing until the staged file ends.
  int fd() const;
  const std::filesystem::path& twin() const;

  Status write(std::string_view bytes);
  // Makes the missing folders and gives the complete file the twin's name.
  Status name();
  // The twin was moved into place; nothing of it is removed any more.
  void keep();

 private:
  struct State;
  explicit StagedFile(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

// Stages the sidecar in its pretty form, names both files as twins, records the publication in
// the log of `targets`, then moves the data twin onto the target and the sidecar twin onto the
// sidecar, replacing files there. The data is kept once it is in place. The sidecar twin stays
// locked while the publication is under way, so that a start meanwhile leaves it alone.
Status publish_staged(StagedFile& data, const Publication& moves, const json::Value& content,
                      const ExportTargets& targets);

}  // namespace veltrane::exports
