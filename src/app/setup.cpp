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

// The status of the archive in the HYDAT folder, stored in a new cache. The release date comes
// from the cache set aside, when it still tells it for this very file. An archive that is
// missing or fails its check stores nothing: the status command looks again.
void remake_hydat_status(const AppState& state, const std::optional<HydatStatus>& left) {
  auto found = hydat::detect_installed_hydat(state.hydat_dir, std::nullopt);
  if (!found || !*found) return;
  HydatStatus status = std::move(**found);
  if (left && left->sha256 == status.sha256) status.release_date = left->release_date;
  (void)commands::store_hydat_status(state, status);
}

std::string damaged_cache_notice(const std::filesystem::path& cache, const std::string& damage,
                                 const std::filesystem::path& aside) {
  return "The station cache " + text::path_text(cache) + " could not be used: " + damage +
         ". It was moved aside to " + text::path_text(aside) +
         " and a new, empty cache was made; Sync fills the station catalogues again. The HYDAT "
         "archive was not touched.";
}

std::string session_cache_notice(const std::filesystem::path& data_dir, const AppError& error) {
  std::error_code ec;
  const bool missing = !std::filesystem::exists(data_dir, ec);
  std::string cause = error.cause().value_or(error.message());
  if (missing) cause = "it does not exist and cannot be made: " + cause;
  return "Veltrane cannot keep its cache in the data folder " + text::path_text(data_dir) + " (" +
         cause +
         "). Station catalogues and the HYDAT status are kept in a temporary cache until "
         "Veltrane closes.";
}

// A cache in a private temporary folder for this session, when the data folder cannot hold one.
Expected<void, std::string> use_session_cache(AppState& state) {
  auto folder = zip::PrivateFolder::create("veltrane-session");
  if (!folder) return unexpected("no temporary folder for the cache: " + folder.error().message);
  state.cache_db_path = folder->path() / storage::kCacheFileName;
  state.session_folder = std::make_shared<const zip::PrivateFolder>(std::move(folder).value());
  if (auto opened = storage::open_cache(storage::cache_file(state)); !opened)
    return unexpected(opened.error().message());
  return {};
}

// Readies the cache for the session and says what that took, if anything. Only a failure to
// make any cache at all stops the start.
Expected<void, std::string> start_cache(AppState& state, const std::filesystem::path& data_dir) {
  auto prepared = storage::prepare_cache(storage::cache_file(state), state.now());
  if (prepared) {
    if (!prepared->damage || !prepared->moved_to) return {};
    remake_hydat_status(state, storage::hydat_status_left_in(*prepared->moved_to));
    state.startup_notice =
        damaged_cache_notice(state.cache_db_path, *prepared->damage, *prepared->moved_to);
    return {};
  }
  std::string notice = session_cache_notice(data_dir, prepared.error());
  VELTRANE_TRY(use_session_cache(state));
  remake_hydat_status(state, std::nullopt);
  state.startup_notice = std::move(notice);
  return {};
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
  state.cache_db_path = storage::cache_database_path(data_dir);
  state.cache_connections = storage::make_cache_connections();
  state.hydat_dir = data_dir / "hydat";
  // Not fatal: HYDAT then reads as not installed, and the next start tries again. Done first, so
  // that a status made again for a new cache describes the archive that stays.
  (void)hydat::restore_hydat_backup(state.hydat_dir);
  VELTRANE_TRY(start_cache(state, data_dir));
  commands::settle_interrupted_publications(storage::cache_file(state));
  state.export_targets =
      ExportTargets(commands::cached_publication_log(storage::cache_file(state)));
  auto client = http::Client::create(options.http);
  if (!client) return unexpected(client.error().text());
  state.http_client = std::make_shared<http::Client>(std::move(client).value());
  state.cancelled_jobs = std::make_shared<CancelledJobs>();
  state.services = options.services;
  return state;
}

}  // namespace veltrane::app
