/*
 * Keeps the log of export publications in the cache table export_publications, one row of four
 * paths per target. Each function opens its own connection and runs one statement, so every change
 * commits by itself.
 */
#include "storage/publication_log.hpp"

namespace veltrane::storage {
namespace {

// OR REPLACE lets a target be recorded again without a conflict: the new row takes the place of
// the old one.
constexpr std::string_view kRecordSql =
    "INSERT OR REPLACE INTO export_publications (target, twin, sidecar, sidecar_twin) "
    "VALUES (?1, ?2, ?3, ?4)";
constexpr std::string_view kForgetSql = "DELETE FROM export_publications WHERE target = ?1";
// The column order here must match the indexes 0 to 3 paired with the paths in
// recorded_publications.
constexpr std::string_view kRecordedSql =
    "SELECT target, twin, sidecar, sidecar_twin FROM export_publications ORDER BY target";

}  // namespace

Status record_publication(const CacheFile& cache, const Publication& publication) {
  VELTRANE_ASSIGN(auto connection, connect_cache(cache));
  VELTRANE_ASSIGN(auto statement, connection.prepare(kRecordSql));
  VELTRANE_TRY(statement.bind_text(1, publication.target.native()));
  VELTRANE_TRY(statement.bind_text(2, publication.twin.native()));
  VELTRANE_TRY(statement.bind_text(3, publication.sidecar.native()));
  VELTRANE_TRY(statement.bind_text(4, publication.sidecar_twin.native()));
  return statement.run();
}

// Only the target is used to find the row, and deleting one that is not there is no error.
Status forget_publication(const CacheFile& cache, const Publication& publication) {
  VELTRANE_ASSIGN(auto connection, connect_cache(cache));
  VELTRANE_ASSIGN(auto statement, connection.prepare(kForgetSql));
  VELTRANE_TRY(statement.bind_text(1, publication.target.native()));
  return statement.run();
}

Result<std::vector<Publication>> recorded_publications(const CacheFile& cache) {
  VELTRANE_ASSIGN(auto connection, connect_cache(cache));
  VELTRANE_ASSIGN(auto statement, connection.prepare(kRecordedSql));
  std::vector<Publication> publications;
  while (true) {
    VELTRANE_ASSIGN(const bool row, statement.step());
    if (!row) return publications;
    // The element is added first and filled in place; the reference holds because the vector does
    // not grow again until the next row.
    Publication& publication = publications.emplace_back();
    for (auto [column, path] :
         {std::pair{0, &publication.target}, std::pair{1, &publication.twin},
          std::pair{2, &publication.sidecar}, std::pair{3, &publication.sidecar_twin}}) {
      // One path that cannot be read fails the whole call, and the rows gathered so far are
      // dropped.
      VELTRANE_ASSIGN(std::string text, statement.read<std::string>(column));
      *path = std::move(text);
    }
  }
}

}  // namespace veltrane::storage
