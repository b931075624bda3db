#pragma once

// The installed HYDAT archive on disk: finding it, checking and hashing it, and the period of
// record of a station. Every archive is a foreign SQLite file and is opened read-only and
// defensively, so nothing inside it can act.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.hpp"
#include "core/replies.hpp"
#include "hydat/hydat.hpp"

namespace veltrane::hydat {

// The installed database in the "hydat" folder, and the staged one an unfinished
// installation leaves beside it.
inline constexpr std::string_view kHydatFileName = "Hydat.sqlite3";
inline constexpr std::string_view kStagedHydatFileName = "Hydat.sqlite3.new";

// "PRAGMA quick_check" must answer "ok", and the tables STATIONS, DLY_FLOWS and DLY_LEVELS must
// exist; the first missing one is named. No table the queries read may be a view or a virtual
// table.
Status check_hydat_integrity(const std::filesystem::path& database,
                             CheckedFile whose = CheckedFile::installed);

// The SHA-256 of the whole file as 64 lower-case hexadecimal digits, read in blocks of 1 MiB.
Result<std::string> hydat_file_sha256(const std::filesystem::path& file);

}  // namespace veltrane::hydat
