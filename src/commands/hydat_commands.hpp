#pragma once

// The HYDAT commands: installing the newest release, importing a picked file, the status, and
// the lookup of the installed archive that keeps the stored status in step with the disk.

#include <filesystem>
#include <string_view>

#include "commands/contexts.hpp"
#include "core/app_error.hpp"
#include "core/replies.hpp"
#include "hydat/hydat.hpp"

namespace veltrane {
namespace shell {
class Host;
}
}  // namespace veltrane

namespace veltrane::commands {

// The stored status, checked against the file it names: when that file's size or modification
// time is not the stored one (an installation cut off between the swap and the store, say), the
// status is made again from the file and stored. A status stored without that record gains it.
// Both this and store_hydat_status wait for the start's check of the archive to answer.
Result<HydatStatus> read_checked_hydat_status(const HydatPlace& place);

// Stores the status with the record of the file it names.
Status store_hydat_status(const HydatPlace& place, const HydatStatus& status);

// The installed archive for `status` (the stored database file, else "Hydat.sqlite3" in the
// HYDAT folder), or HydatNotInstalled. When the status does not already say installed at that
// path, it is updated in place and stored; a failure to store is the error.
Result<std::filesystem::path> installed_hydat_path(const HydatPlace& place, HydatStatus& status);

// The installed archive opened for reading, with the stored status of the very file the
// connection holds: a run of queries through it reads one release, and the status names it.
struct OpenedHydat {
  HydatStatus status;
  hydat::OpenArchive archive;
};

// Opens the installed archive (as installed_hydat_path finds it) between two readings of the
// status, and takes it only when both agree: an install that swaps the file meanwhile changes
// the status or the file's record, and the opening is tried again.
Result<OpenedHydat> open_installed_hydat(const HydatPlace& place);

// The period of record of a station in the installed archive.
Result<StationCoverage> station_coverage(const HydatPlace& place, std::string_view station_number);

// The stored status while its database file stands; otherwise what the HYDAT folder holds,
// checked, hashed and stored. Nothing is written when the stored status cannot be read.
Result<HydatStatus> hydat_status(const HydatPlace& place);

// Finds the newest release on the HYDAT server, installs it and stores its status. Waits while
// another HYDAT job runs.
Result<HydatStatus> install_latest_hydat(const HydatInstallContext& context, shell::Host& host,
                                         std::string_view job_id);

// Keeps a current install, adopts a finished archive already on disk, or installs the newest
// release. An archive on disk that fails its check is installed over.
Result<HydatStatus> ensure_latest_hydat(const HydatInstallContext& context, shell::Host& host,
                                        std::string_view job_id);

// Installs a picked ZIP archive or database file and stores its status. Fails at once while
// another HYDAT job or the start's check of the archive runs, since it runs on the main thread.
Result<HydatStatus> import_hydat(const HydatImportContext& context, shell::Host& host,
                                 std::string_view path, std::string_view job_id);

}  // namespace veltrane::commands
