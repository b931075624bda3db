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
#include "hydat/hydat.hpp"
#include "platform/http/client.hpp"

namespace veltrane::hydat {

// Writes the first entry of the ZIP whose name ends in .db, .sqlite or .sqlite3 (any case) to
// `target`. Entries with unsafe names are skipped. A damaged or oversized entry is an Archive
// error, no database entry InvalidSource, and a file that cannot be read or written Io. An entry
// that would leave less than the disk margin free on the target's file system is refused, or
// stopped once it grows past that room when it declares no size, with an Archive error. What a
// failure wrote stays for the caller to remove. Answers the digest and size of what it wrote,
// taken on the way.
Result<ValidatedHydat> extract_hydat_sqlite(const std::filesystem::path& archive,
                                            const std::filesystem::path& target,
                                            const FreeSpaceReader& free_space = system_free_space);

// The steps of a swap, in order.
enum class SwapStep { link_backup, replace_target, remove_backup };

// Called before each step of a swap; false stops it right there, as a crash would. For tests.
using SwapCheckpoint = std::function<bool(SwapStep)>;

// Removes a file that nothing needs any more.
using Removal = std::function<void(const std::filesystem::path&)>;

// Hands `file` to `run` for removal under a name of its own ("<file>.removed-N"), so that no
// later file of its name goes with it; a removal that a stop leaves undone is finished by
// restore_hydat_backup. The file's space stays counted until the runner frees it.
void remove_on(const BlockingRunner& run, const std::filesystem::path& file);

// Puts `staged` in the place of `target` with one rename, so that a crash at any moment leaves
// either database whole at the target's name. The previous target is kept as "*.sqlite3.backup"
// by a link taken first, and removed (by `removal` when given) once the new one stands.
Status swap_in_hydat_database(const std::filesystem::path& staged,
                              const std::filesystem::path& target,
                              const SwapCheckpoint& checkpoint = {}, const Removal& removal = {});

}  // namespace veltrane::hydat
