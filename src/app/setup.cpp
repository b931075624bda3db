#include "app/setup.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

#include "hydat/install.hpp"
#include "storage/cache_database.hpp"

namespace veltrane::app {
namespace {

std::filesystem::path home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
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
  state.cache_readers = storage::make_cache_readers();
  if (auto opened = storage::open_cache(storage::cache_file(state)); !opened) {
    return unexpected(opened.error().message());
  }
  auto client = http::Client::create(options.http);
  if (!client) return unexpected(client.error().text());
  state.http_client = std::make_shared<http::Client>(std::move(client).value());
  state.hydat_dir = data_dir / "hydat";
  // Not fatal: HYDAT then reads as not installed, and the next start tries again.
  (void)hydat::restore_hydat_backup(state.hydat_dir);
  state.cancelled_jobs = std::make_shared<CancelledJobs>();
  state.services = options.services;
  return state;
}

}  // namespace veltrane::app
