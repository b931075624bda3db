#pragma once

// Installing a HYDAT database: extracting it from a release archive, proving it, and swapping it
// in for the installed one, which stays aside until the new one is in place. The download and
// the import from a picked file both end here.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.hpp"
#include "core/blocking.hpp"
#include "core/disk_space.hpp"
#include "core/jobs.hpp"
#include "core/replies.hpp"
#include "platform/http/client.hpp"

namespace veltrane::hydat {

// Writes the first entry of the ZIP whose name ends in .db, .sqlite or .sqlite3 (any case) to
// `target`. Entries with unsafe names are skipped. A damaged or oversized entry is an Archive
// error, no database entry InvalidSource, and a file that cannot be read or written Io. An entry
// that would leave less than the disk margin free on the target's file system is refused, or
// stopped once it grows past that room when it declares no size, with an Archive error. What a
// failure wrote stays for the caller to remove.
Status extract_hydat_sqlite(const std::filesystem::path& archive,
                            const std::filesystem::path& target,
                            const FreeSpaceReader& free_space = system_free_space);

// The steps of a swap, in order.
enum class SwapStep { link_backup, replace_target, remove_backup };

// Called before each step of a swap; false stops it right there, as a crash would. For tests.
using SwapCheckpoint = std::function<bool(SwapStep)>;

// Puts `staged` in the place of `target` with one rename, so that a crash at any moment leaves
// either database whole at the target's name. The previous target is kept as "*.sqlite3.backup"
// by a link taken first, and removed once the new one stands.
Status swap_in_hydat_database(const std::filesystem::path& staged,
                              const std::filesystem::path& target,
                              const SwapCheckpoint& checkpoint = {});

// A swap of an older version that stopped between its two renames left the previous database
// only under the backup's name; this puts it back when the target's name is free.
Status restore_hydat_backup(const std::filesystem::path& hydat_dir);

struct InstallContext {
  const http::Client& client;
  std::string hydat_url;
  std::filesystem::path hydat_dir;
  const JobContext& job;
  BlockingRunner run_blocking;
  Sleeper sleep;
  FreeSpaceReader free_space = system_free_space;
};

// Downloads the release, extracts, validates and installs it, reporting "download", "extract",
// "validate" and "install". The stored status is left to the caller.
Result<HydatStatus> install_hydat_release(const InstallContext& context,
                                          std::string_view release_date);

// Installs a picked ZIP archive or database file in the same staged way, so the installed
// database survives a file that fails its checks. The HYDAT folder's own files may be picked:
// the installed database is checked where it stands, the staged one installed, and none of
// them is ever removed by a failure. Reports "complete" only.
Result<HydatStatus> import_hydat_file(const JobContext& job, const std::filesystem::path& source,
                                      const std::filesystem::path& hydat_dir,
                                      const FreeSpaceReader& free_space = system_free_space);

// One HYDAT job at a time in the process: the jobs wait for each other, and the import, which
// must not block the event loop, gets nothing while one runs.
std::unique_lock<std::mutex> wait_for_hydat_jobs();
std::optional<std::unique_lock<std::mutex>> try_claim_hydat_jobs();

}  // namespace veltrane::hydat
