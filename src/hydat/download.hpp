#pragma once

// HYDAT releases on the server: the newest one named by the folder's listing page, and the
// resumable download of a release archive into its staging file, retried on transient failures.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.hpp"
#include "core/blocking.hpp"
#include "core/disk_space.hpp"
#include "core/jobs.hpp"
#include "hydat/hydat.hpp"
#include "platform/http/client.hpp"

namespace veltrane::hydat {

inline constexpr std::uint32_t kDownloadAttempts = 8;
inline constexpr std::string_view kDownloadPhase = "download";

// The greatest eight-digit date of an archive name "Hydat_sqlite3_YYYYMMDD.zip" in the text.
Result<std::string> newest_hydat_release_date(std::string_view listing);

// A listing page names a few dozen archives; one past this is no listing and is not read on.
inline constexpr std::size_t kListingLimit = std::size_t{4} << 20;

// Exactly eight ASCII digits; never read as a calendar date.
bool is_hydat_release_date(std::string_view text);
std::string hydat_archive_name(std::string_view release_date);
// The archive's name followed by ".download", in the HYDAT folder.
std::filesystem::path hydat_staging_path(const std::filesystem::path& hydat_dir,
                                         std::string_view release_date);

// The complete length that Content-Range names after its last "/", absent when the header is
// missing, holds other than visible ASCII and tabs, or ends in "*".
std::optional<std::uint64_t> content_range_total(const http::ResponseHead& head);

// Whether a failed attempt is worth another: I/O failures other than a full disk, time-outs,
// failures to connect or to read a body, and the statuses 408 and 500 to 599.
bool is_retryable_download_error(const AppError& error);

struct DownloadContext {
  const http::Client& client;
  const JobContext& job;
  const Sleeper& sleep;
  const FreeSpaceReader& free_space;
};

// Downloads `url` into `staging` in up to eight attempts, each resuming from the staging file's
// size, pausing 2 s times the attempt's number before the next. The staging file is kept after
// a failure so that a later call resumes it, except when the body runs past the length the
// server announced (InvalidSource) or would leave less than the disk margin free (Io, "No space
// left on device" or its own text): then it is removed, and the download is not retried.
Status download_hydat_archive(const DownloadContext& context, const std::string& url,
                              const std::filesystem::path& staging);

}  // namespace veltrane::hydat
