#pragma once

// Rules the two catalog stores share: the replacement, the stamp and its staleness, the search
// text, the bounding box and the list limit. Internal to the storage module.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/app_error.hpp"
#include "core/replies.hpp"
#include "core/station_query.hpp"
#include "platform/sqlite/sqlite.hpp"
#include "platform/text/instants.hpp"
#include "storage/cache_database.hpp"
#include "storage/row_merge.hpp"
#include "storage/stored_record.hpp"
#include "storage/table_refill.hpp"

namespace veltrane::storage {

// A catalog is stale without a stamp, with one that is not RFC 3339, or once its age in whole
// seconds (fraction dropped) passes seven days less one second. A stamp ahead of `now` is fresh.
bool catalog_is_stale(const std::optional<std::string>& stamp, text::Instant now);

// A catalog's status from its row count and its stamp, each read by its statement. A stamp that
// cannot be read counts as none; only a failure of the count is an error.
Result<CatalogStatus> read_catalog_status(sqlite::Connection& connection,
                                          std::string_view count_sql, std::string_view stamp_sql,
                                          std::string_view source, text::Instant now);

// The catalog status a replacement reports.
CatalogStatus replaced_catalog_status(std::size_t count, text::Instant now,
                                      std::string_view source);

// What a catalog keeps beside its table: nothing.
struct NothingBeside {
  Status operator()(TableRefill&, sqlite::Connection&) const { return Ok{}; }
};

// Replaces every row of R's table with `records`, in list order, and stamps the catalog under
// `key` with `source` at `now`, all in one transaction: on any failure the previous rows and stamp
// stay. `beside` writes, in the same transaction, what the catalog keeps in tables of its own.
// The status counts the records given.
template <StoredRecord R, class Beside = NothingBeside>
Result<CatalogStatus> replace_catalog(const CacheFile& cache, std::span<const R> records,
                                      std::string_view key, std::string_view source,
                                      text::Instant now, Beside beside = {}) {
  // A kept connection has the schema read and often the pages; and closing the file's last
  // connection would copy the log back into the file on every refresh.
  VELTRANE_ASSIGN(auto lent, LentConnection::lend(cache));
  sqlite::Connection& connection = lent.connection();
  // Rolled back by its destructor on any early return.
  VELTRANE_ASSIGN(auto refill, TableRefill::open(connection));
  VELTRANE_TRY(write_table_rows(refill, connection, records));
  VELTRANE_TRY(beside(refill, connection));
  VELTRANE_TRY(upsert_metadata(connection, key, source, now));
  VELTRANE_TRY(refill.commit());
  return replaced_catalog_status(records.size(), now, source);
}

// The query's search text: trimmed of Unicode white space and lower-cased with the full mapping
// once per list; a row passes when a candidate field, lower-cased the same way, contains it.
class SearchText {
 public:
  explicit SearchText(const std::optional<std::string>& search);

  bool empty() const { return needle_.empty(); }
  // Whether the lower-cased field contains the text; ASCII fields skip the Unicode mapping.
  bool found_in(std::string_view field) const;
  // For texts that are compared as they are, such as a decimal id.
  bool found_verbatim(std::string_view field) const;

 private:
  std::string needle_;
  bool needle_ascii_ = true;
};

// An absent or empty list passes every row; otherwise the row's code must be present and equal
// one entry exactly, bytewise.
bool in_provinces(const std::optional<std::vector<std::string>>& provinces,
                  std::optional<std::string_view> province);

// Every edge counts as inside; a NaN bound or coordinate fails; the box never wraps.
bool in_box(const BoundingBox& box, double longitude, double latitude);

inline constexpr std::uint64_t kDefaultListLimit = 10000;

inline std::uint64_t list_limit(const std::optional<std::uint64_t>& limit) {
  return limit.value_or(kDefaultListLimit);
}

}  // namespace veltrane::storage
