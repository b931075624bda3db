#pragma once

// The state of the installed HYDAT archive, kept across restarts as compact JSON in the cache's
// metadata row "hydat_status".

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_error.hpp"
#include "core/replies.hpp"
#include "platform/json/error.hpp"
#include "platform/text/instants.hpp"
#include "storage/cache_database.hpp"

namespace veltrane::storage {

// What the status's database file looked like when the status was made, so that a reader can
// tell whether the file at that path is still the one described. Kept beside the status under
// its own metadata key "hydat_file": older versions neither write nor read it.
struct HydatFileStamp {
  std::string sha256;  // the status's, which ties the stamp to it
  std::uint64_t size_bytes = 0;
  std::int64_t modified_ns = 0;  // the file's modification time
  bool operator==(const HydatFileStamp&) const = default;
};

struct StoredHydatStatus {
  HydatStatus status;
  std::optional<HydatFileStamp> stamp;  // none when not stored, or not for this status
};

// Replaces the stored status and its file stamp in one transaction, dated `now`. An open or SQL
// failure is Database, and the stored rows are then unchanged.
Status write_hydat_status(const CacheFile& cache, const HydatStatus& status, text::Instant now,
                          const std::optional<HydatFileStamp>& stamp = std::nullopt);

// The stored status as read_stored_hydat_status gives it, with its stamp when one was stored
// for it.
Result<StoredHydatStatus> read_stored_hydat_record(const CacheFile& cache);

// The stored status. A missing row, a NULL value and a value that does not decode all give the
// not-installed status (installed false, nothing else). Any SQLite failure, such as a cache
// still locked after the busy time-out, is a Database error, so that no caller mistakes it for
// "nothing stored" and overwrites the stored release date and hash.
Result<HydatStatus> read_stored_hydat_status(const CacheFile& cache);

// The status stored in a cache this start does not use (one set aside as damaged, one of a newer
// version, one in a folder it cannot write), when it can still be read from it; none otherwise.
// Only a regular file is opened, read-only and as a foreign database.
std::optional<HydatStatus> hydat_status_left_in(const std::filesystem::path& cache);

// The strict reading of the stored text: an object (keys in any order, others skipped, none
// twice, `installed` required) or an array of the five values in order; nothing but white space
// may follow.
json::Result<HydatStatus> hydat_status_from_json(std::string_view text);

}  // namespace veltrane::storage
