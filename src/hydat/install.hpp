#pragma once

// Installing a HYDAT database: extracting it from a release archive, proving it, and swapping it
// in for the installed one, which stays aside until the new one is in place. The download and
// the import from a picked file both end here.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.hpp"
#include "core/blocking.hpp"
#include "core/jobs.hpp"
#include "core/replies.hpp"
#include "platform/http/client.hpp"

namespace veltrane::hydat {

// Writes the first entry of the ZIP whose name ends in .db, .sqlite or .sqlite3 (any case) to
// `target`. Entries with unsafe names are skipped. A damaged or oversized entry is an Archive
// error, no database entry InvalidSource, and a file that cannot be read or written Io.
Status extract_hydat_sqlite(const std::filesystem::path& archive,
                            const std::filesystem::path& target);

// Moves `staged` to `target`, keeping the previous target as "*.sqlite3.backup" until the move
// succeeded; a failed move puts the previous one back.
Status swap_in_hydat_database(const std::filesystem::path& staged,
                              const std::filesystem::path& target);

struct InstallContext {
  const http::Client& client;
  std::string hydat_url;
  std::filesystem::path hydat_dir;
  const JobContext& job;
  BlockingRunner run_blocking;
  Sleeper sleep;
};

// Downloads the release, extracts, validates and installs it, reporting "download", "extract",
// "validate" and "install". The stored status is left to the caller.
Result<HydatStatus> install_hydat_release(const InstallContext& context,
                                          std::string_view release_date);

// Installs a picked ZIP archive or database file in the same staged way, so the installed
// database survives a file that fails its checks. Reports "complete" only.
Result<HydatStatus> import_hydat_file(const JobContext& job, const std::filesystem::path& source,
                                      const std::filesystem::path& hydat_dir);

// One HYDAT job at a time in the process: the jobs wait for each other, and the import, which
// must not block the event loop, gets nothing while one runs.
std::unique_lock<std::mutex> wait_for_hydat_jobs();
std::optional<std::unique_lock<std::mutex>> try_claim_hydat_jobs();

}  // namespace veltrane::hydat
