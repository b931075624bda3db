#pragma once

// The one managed state of the process, built by setup and read by every command body.

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/blocking.hpp"
#include "core/clock.hpp"
#include "core/disk_space.hpp"
#include "core/export_targets.hpp"
#include "core/gate.hpp"
#include "core/jobs.hpp"
#include "core/settings.hpp"

namespace veltrane {

namespace http {
class Client;
}
namespace storage {
class CacheConnections;
}

// Every cache connection waits this long for a lock another holds before its statement fails.
inline constexpr std::chrono::milliseconds kCacheBusyTimeout{5000};

struct AppState {
  std::filesystem::path cache_db_path;
  std::chrono::milliseconds cache_busy_timeout = kCacheBusyTimeout;
  // The cache connections kept open between reads and catalog replacements; none keeps none, and
  // each opens its own.
  std::shared_ptr<storage::CacheConnections> cache_connections;
  // What this start had to do about the cache, in plain words for the page; none when nothing.
  std::optional<std::string> startup_notice;
  // The temporary folder of a cache kept for this session only, removed with the last copy of
  // the state; none when the cache is in the data folder.
  std::shared_ptr<const void> session_folder;
  std::filesystem::path hydat_dir;
  // Shut while the start's check of the HYDAT archive runs beside the window; nothing reads or
  // writes the stored HYDAT status before it opens. None when the start had nothing to check.
  std::shared_ptr<Gate> hydat_checked;
  // Shared by every request of the process; safe for concurrent use.
  std::shared_ptr<http::Client> http_client;
  std::shared_ptr<CancelledJobs> cancelled_jobs;
  // The files running exports write; shared by copies of the state.
  ExportTargets export_targets;
  ServiceSettings services;
  // The most values one series reply may carry (kMaxReplyValues); tests set it small.
  std::uint64_t max_reply_values = kMaxReplyValues;
  Clock now = system_now;
  // Where the blocking steps of a HYDAT installation, an export's writer beside its retrieval
  // and the decoding of GeoMet pages beside their download run, and how a download pauses
  // between attempts.
  BlockingRunner run_blocking = run_on_own_thread;
  Sleeper sleep = system_sleep;
  // How much a HYDAT download or extraction may still write.
  FreeSpaceReader free_space = system_free_space;
};

}  // namespace veltrane
