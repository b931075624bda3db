#include "storage/station_catalog.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "storage/cache_database.hpp"
#include "storage/catalog_rules.hpp"
#include "storage/catalog_tables.hpp"

namespace veltrane::storage {
namespace {

using Station = StationRecord;
using StationCells = Cells<Station>;

// The columns in field order, so that column I is field I.
const std::string& list_sql() {
  static const std::string sql =
      "SELECT " + column_list<Station>() + " FROM stations ORDER BY station_number";
  return sql;
}
const std::string& lookup_sql() {
  static const std::string sql =
      "SELECT " + column_list<Station>() + " FROM stations WHERE station_number = ?1";
  return sql;
}
constexpr std::string_view kCountSql = "SELECT COUNT(*) FROM stations";
constexpr std::string_view kStampSql =
    "SELECT updated_at FROM metadata WHERE key = 'station_catalog_source'";

// "active" in any mix of ASCII case, with nothing before or after.
bool is_active_status(std::string_view status) {
  constexpr std::string_view kActive = "active";
  if (status.size() != kActive.size()) return false;
  for (std::size_t i = 0; i < kActive.size(); ++i) {
    const char c = status[i];
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
    if (lower != kActive[i]) return false;
  }
  return true;
}

// The cheap tests first; the name is lower-cased only when the number did not match.
bool passes(const StationCells& c, const StationQuery& query, const SearchText& search) {
  if (query.active_only.value_or(false) && !is_active_status(c.get<&Station::status>()))
    return false;
  if (query.real_time_only.value_or(false) && !c.get<&Station::real_time>()) return false;
  if (!in_provinces(query.provinces, c.get<&Station::province>())) return false;
  if (query.bbox && !in_box(*query.bbox, c.get<&Station::longitude>(), c.get<&Station::latitude>()))
    return false;
  return search.empty() || search.found_in(c.get<&Station::station_number>()) ||
         search.found_in(c.get<&Station::name>());
}

// Hands each row that passes the query to `take`, in station-number order, up to the limit.
template <class Take>
Status walk_stations(const CacheFile& cache, const StationQuery& query, Take&& take) {
  VELTRANE_ASSIGN(auto lent, LentConnection::lend(cache));
  sqlite::Connection& connection = lent.connection();
  VELTRANE_ASSIGN(auto statement, connection.prepare(list_sql()));
  const SearchText search(query.search);
  const std::uint64_t limit = list_limit(query.limit);
  StationCells cells;
  for (std::uint64_t passed = 0; passed < limit;) {
    VELTRANE_ASSIGN(const bool row, statement.step());
    if (!row) break;
    VELTRANE_TRY(read_cells(statement, cells));
    if (!passes(cells, query, search)) continue;
    take(cells);
    ++passed;
  }
  return Ok{};
}

// About what a catalog row's JSON text takes, so that a whole catalog's text is not moved as it
// grows. Room that a shorter list leaves untouched costs nothing.
constexpr std::size_t kTypicalRowJsonBytes = 320;

// The list's JSON array, each row written from its cells as it is read.
class StationListText {
 public:
  explicit StationListText(std::uint64_t limit) {
    text_.reserve(1 + std::min(limit, kDefaultListLimit) * kTypicalRowJsonBytes);
    text_ += '[';
  }

  void add(const StationCells& cells) {
    const std::size_t room = json_room(cells);
    if (room > scratch_size_) {
      scratch_ = std::make_unique_for_overwrite<char[]>(room);
      scratch_size_ = room;
    }
    if (rows_++ > 0) text_ += ',';
    text_.append(scratch_.get(), put_json(scratch_.get(), cells));
  }

  std::string finish() {
    text_ += ']';
    if (text_.capacity() > 2 * text_.size()) text_.shrink_to_fit();
    return std::move(text_);
  }

 private:
  std::string text_;
  std::unique_ptr<char[]> scratch_;  // one row's text, before it joins the list
  std::size_t scratch_size_ = 0;
  std::size_t rows_ = 0;
};

}  // namespace

Result<CatalogStatus> replace_station_catalog(const CacheFile& cache,
                                              std::span<const StationRecord> records,
                                              text::Instant now) {
  return replace_catalog(cache, records, kStationCatalogKey, kStationCatalogSource, now);
}

Result<std::string> list_stations_json(const CacheFile& cache, const StationQuery& query) {
  StationListText reply(list_limit(query.limit));
  VELTRANE_TRY(walk_stations(cache, query, [&](const StationCells& c) { reply.add(c); }));
  return reply.finish();
}

Result<CatalogStatus> station_catalog_status(const CacheFile& cache, text::Instant now) {
  VELTRANE_ASSIGN(auto lent, LentConnection::lend(cache));
  sqlite::Connection& connection = lent.connection();
  return read_catalog_status(connection, kCountSql, kStampSql, kStationCatalogSource, now);
}

Result<std::vector<StationRecord>> get_stations_by_number(const CacheFile& cache,
                                                          std::span<const std::string> numbers) {
  VELTRANE_ASSIGN(auto lent, LentConnection::lend(cache));
  sqlite::Connection& connection = lent.connection();
  VELTRANE_ASSIGN(auto lookup, connection.prepare(lookup_sql()));
  std::vector<StationRecord> stations;
  for (const std::string& number : numbers) {
    lookup.reset();
    VELTRANE_TRY(lookup.bind_text(1, number));
    VELTRANE_ASSIGN(const bool row, lookup.step());
    if (!row) continue;
    VELTRANE_TRY(read_record(lookup, stations.emplace_back()));
  }
  return stations;
}

}  // namespace veltrane::storage
