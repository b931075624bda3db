#pragma once

// The exports' publications under way, one row per target in the cache's table
// export_publications: written before an export's first move and removed after its last, so that
// the next start finds the one a kill interrupted.

#include <vector>

#include "core/app_error.hpp"
#include "core/export_targets.hpp"
#include "storage/cache_database.hpp"

namespace veltrane::storage {

// Records the publication, replacing an earlier one of its target. Failures are Database.
Status record_publication(const CacheFile& cache, const Publication& publication);
Status forget_publication(const CacheFile& cache, const Publication& publication);
// Every recorded publication, in target order.
Result<std::vector<Publication>> recorded_publications(const CacheFile& cache);

}  // namespace veltrane::storage
