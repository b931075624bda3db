#pragma once

// The file steps every export shares: twins created anew beside their targets, and the data twin
// and the sidecar twin moved into place one right after the other.

#include <filesystem>
#include <string_view>
#include <system_error>

#include <vector>

#include "core/app_error.hpp"
#include "core/export_targets.hpp"
#include "platform/json/value.hpp"

namespace veltrane::exports {

AppError io_error(std::string_view action, const std::filesystem::path& path,
                  const std::error_code& ec);

// A twin left by an earlier export of ours that ended without cleaning up is a regular file of
// our own; it is removed so that the twin can be created anew. Anything else stays, and creating
// the twin then fails. Gives the errno that creating the twin would meet, or 0.
int clear_stale_twin(const std::filesystem::path& twin);

void remove_quietly(const std::filesystem::path& path);

// Reserves the paths of one export (csv_export_paths, zip_export_paths) for the job `holder`; a
// path another export holds refuses them all, with a text that names the target.
Result<ExportTargets::Reservation> reserve_export(const ExportTargets& targets,
                                                  const std::vector<std::filesystem::path>& paths,
                                                  std::string_view holder);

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

// Writes `bytes` to a new file at `path`, never through a link; a failure leaves no file.
Status write_new_file(const std::filesystem::path& path, std::string_view bytes);

// Writes the sidecar in its pretty form to its twin, then moves the data twin onto the target
// and the sidecar twin onto the sidecar. `published` turns true once the data is in place.
Status publish_staged(const std::filesystem::path& data_twin, const std::filesystem::path& target,
                      const std::filesystem::path& sidecar_twin,
                      const std::filesystem::path& sidecar, const json::Value& content,
                      bool& published);

}  // namespace veltrane::exports
