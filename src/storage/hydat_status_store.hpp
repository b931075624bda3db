#pragma once

// The state of the installed HYDAT archive, kept across restarts as compact JSON in the cache's
// metadata row "hydat_status".

#include <string_view>

#include "core/app_error.hpp"
#include "core/replies.hpp"
#include "platform/json/error.hpp"
#include "platform/text/instants.hpp"
#include "storage/cache_database.hpp"

namespace veltrane::storage {

// Replaces the stored status in one statement, dated `now`. An open or SQL failure is Database,
// and the stored row is then unchanged.
Status write_hydat_status(const CacheFile& cache, const HydatStatus& status, text::Instant now);

// The stored status. A missing row, a NULL value and a value that does not decode all give the
// not-installed status (installed false, nothing else). Any SQLite failure, such as a cache
// still locked after the busy time-out, is a Database error, so that no caller mistakes it for
// "nothing stored" and overwrites the stored release date and hash.
Result<HydatStatus> read_stored_hydat_status(const CacheFile& cache);

// The strict reading of the stored text: an object (keys in any order, others skipped, none
// twice, `installed` required) or an array of the five values in order; nothing but white space
// may follow.
json::Result<HydatStatus> hydat_status_from_json(std::string_view text);

}  // namespace veltrane::storage
