#include "app/setup.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "commands/export_commands.hpp"
#include "commands/hydat_commands.hpp"
#include "hydat/hydat.hpp"
#include "platform/text/unicode.hpp"
#include "platform/zip/zip_extract.hpp"
#include "storage/cache_database.hpp"
#include "storage/cache_recovery.hpp"
#include "storage/hydat_status_store.hpp"

namespace veltrane::app {
namespace {

std::filesystem::path home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return {};
}

// What a start knows of the HYDAT status that its new cache lacks: the status left in the cache
// it could not use, when that can still be read.
struct LostHydatStatus {
  std::optional<HydatStatus> left;
};

// The status of the archive in the HYDAT folder, stored in a new cache. The release date comes
// from the status left behind when it tells it for this very file, else from the archive's own
// version table. An archive that is missing or fails its check stores nothing: the status command
// looks again.
void remake_hydat_status(const commands::HydatPlace& place,
                         const std::optional<HydatStatus>& left) {
  auto found = hydat::detect_installed_hydat(place.hydat_dir, std::nullopt);
  if (!found || !*found) return;
  HydatStatus status = std::move(**found);
  if (left && left->sha256 == status.sha256) status.release_date = left->release_date;
  if (!status.release_date && status.database_path)
    status.release_date = hydat::hydat_release_in(*status.database_path);
  (void)commands::store_hydat_status(place, status);
}

// Starts the check beside the window. Commands that read or write the status wait at the gate,
// which opens when the check has stored its answer, or when it could not run.
void check_hydat_beside(AppState& state, LostHydatStatus lost) {
  const commands::HydatPlace place(state);  // made before the gate, which the check never waits at
  state.hydat_checked = std::make_shared<Gate>();
  auto keeper = std::make_shared<GateKeeper>(state.hydat_checked);
  auto check = [place, left = std::move(lost.left), keeper, session = state.session_folder] {
    remake_hydat_status(place, left);
  };
  try {
    state.run_blocking(check);
  } catch (...) {  // no thread to run it on: the start does it itself
    check();
  }
}

std::string damaged_cache_notice(const std::filesystem::path& cache, const std::string& damage,
                                 const std::filesystem::path& aside) {
  return "The station cache " + text::path_text(cache) + " could not be used: " + damage +
         ". It was moved aside to " + text::path_text(aside) +
         " and a new, empty cache was made; Sync fills the station catalogues again. The HYDAT "
         "archive was not touched.";
}

// What keeps a cache from a folder, in words: a full disk says how much room the cache needs.
std::string cache_failure_cause(const AppError& error, const std::filesystem::path& folder,
                                const FreeSpaceReader& free_space) {
  if (auto full = storage::full_disk_words(error, folder, free_space)) return *full;
  return error.cause().value_or(error.message());
}

// Why the data folder's cache is not used, in one sentence.
std::string newer_cache_words(const std::filesystem::path& cache) {
  return "The station cache " + text::path_text(cache) +
         " was written by a newer version of Veltrane and was left as it is.";
}

std::string unusable_folder_words(const std::filesystem::path& data_dir, const AppError& error,
                                  const FreeSpaceReader& free_space) {
  std::error_code ec;
  const bool missing = !std::filesystem::exists(data_dir, ec);
  std::string cause = cache_failure_cause(error, data_dir, free_space);
  if (missing) cause = "it does not exist and cannot be made: " + cause;
  return "Veltrane cannot keep its cache in the data folder " + text::path_text(data_dir) + " (" +
         cause + ").";
}

// A cache in a private temporary folder for this session, when the data folder's cannot be used;
// the error says why none could be made.
Expected<void, std::string> use_session_cache(AppState& state) {
  auto folder = zip::PrivateFolder::create("veltrane-session");
  if (!folder) return unexpected("no temporary folder for the cache: " + folder.error().message);
  state.cache_db_path = folder->path() / storage::kCacheFileName;
  state.session_folder = std::make_shared<const zip::PrivateFolder>(std::move(folder).value());
  if (auto opened = storage::open_cache(storage::cache_file(state)); !opened) {
    return unexpected(
        cache_failure_cause(opened.error(), state.cache_db_path.parent_path(), state.free_space));
  }
  return {};
}

// Readies the cache for the session and says what that took, if anything. Only a failure to
// make any cache at all stops the start. What the new cache lacks of the HYDAT status comes back.
Expected<std::optional<LostHydatStatus>, std::string> start_cache(
    AppState& state, const std::filesystem::path& data_dir) {
  const std::filesystem::path kept = state.cache_db_path;
  auto prepared = storage::prepare_cache(storage::cache_file(state), state.now());
  std::string why;
  if (prepared && prepared->newer_version) {
    why = newer_cache_words(kept);
  } else if (prepared) {
    if (!prepared->damage || !prepared->moved_to) return std::optional<LostHydatStatus>();
    state.startup_notice = damaged_cache_notice(kept, *prepared->damage, *prepared->moved_to);
    return LostHydatStatus{storage::hydat_status_left_in(*prepared->moved_to)};
  } else {
    why = unusable_folder_words(data_dir, prepared.error(), state.free_space);
  }
  if (auto session = use_session_cache(state); !session)
    return unexpected(why + " No temporary cache could be made either: " + session.error() + ".");
  state.startup_notice =
      why +
      " Station catalogues and the HYDAT status are kept in a temporary cache until Veltrane "
      "closes.";
  return LostHydatStatus{storage::hydat_status_left_in(kept)};
}

}  // namespace

Expected<std::filesystem::path, std::string> application_data_dir() {
  std::filesystem::path base;
  if (const char* data_home = std::getenv("XDG_DATA_HOME"); data_home && *data_home) {
    base = data_home;
  }
  // A relative XDG_DATA_HOME is invalid and ignored, as the base-directory rules say.
  if (!base.is_absolute()) {
    std::filesystem::path home = home_dir();
    if (home.empty()) return unexpected(std::string("unknown path: no home folder"));
    base = home / ".local" / "share";
  }
  return base / kApplicationIdentifier;
}

Expected<AppState, std::string> setup_app_state(const SetupOptions& options) {
  VELTRANE_ASSIGN(std::filesystem::path data_dir, application_data_dir());
  AppState state;
  state.run_blocking = options.run_blocking;
  state.free_space = options.free_space;
  state.cache_db_path = storage::cache_database_path(data_dir);
  state.cache_connections = storage::make_cache_connections();
  state.hydat_dir = data_dir / "hydat";
  // Not fatal: HYDAT then reads as not installed, and the next start tries again. Done first, so
  // that a status made again for a new cache describes the archive that stays.
  (void)hydat::restore_hydat_backup(state.hydat_dir);
  VELTRANE_ASSIGN(auto lost, start_cache(state, data_dir));
  commands::settle_interrupted_publications(storage::cache_file(state));
  state.export_targets =
      ExportTargets(commands::cached_publication_log(storage::cache_file(state)));
  auto client = http::Client::create(options.http);
  if (!client) return unexpected(client.error().text());
  state.http_client = std::make_shared<http::Client>(std::move(client).value());
  state.cancelled_jobs = std::make_shared<CancelledJobs>();
  state.services = options.services;
  if (lost) check_hydat_beside(state, std::move(*lost));
  return state;
}

}  // namespace veltrane::app
