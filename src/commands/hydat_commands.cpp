#include "commands/hydat_commands.hpp"

#include "hydat/archive.hpp"
#include "platform/text/unicode.hpp"
#include "storage/hydat_status_store.hpp"

namespace veltrane::commands {

Result<std::filesystem::path> installed_hydat_path(const AppState& state, HydatStatus& status) {
  VELTRANE_ASSIGN(auto path, hydat::resolve_hydat_path(status, state.hydat_dir));
  std::string text = text::path_text(path);
  if (status.installed && status.database_path == text) return path;
  status.installed = true;
  status.database_path = std::move(text);
  VELTRANE_TRY(storage::write_hydat_status(state.cache_db_path, status, state.now()));
  return path;
}

Result<StationCoverage> station_coverage(const AppState& state, std::string_view station_number) {
  VELTRANE_ASSIGN(auto status, storage::read_stored_hydat_status(state.cache_db_path));
  VELTRANE_ASSIGN(const auto archive, installed_hydat_path(state, status));
  return hydat::hydat_station_coverage(archive, station_number);
}

Result<HydatStatus> hydat_status(const AppState& state) {
  VELTRANE_ASSIGN(const auto stored, storage::read_stored_hydat_status(state.cache_db_path));
  // Only a regular file counts: a folder at the stored path is no database.
  if (stored.installed && hydat::stored_database_file(stored)) return stored;

  VELTRANE_ASSIGN(auto found, hydat::detect_installed_hydat(state.hydat_dir, stored.release_date));
  if (found) {
    VELTRANE_TRY(storage::write_hydat_status(state.cache_db_path, *found, state.now()));
    return std::move(*found);
  }
  if (!stored.installed) return stored;
  HydatStatus vanished = stored;
  vanished.installed = false;
  VELTRANE_TRY(storage::write_hydat_status(state.cache_db_path, vanished, state.now()));
  return vanished;
}

}  // namespace veltrane::commands
