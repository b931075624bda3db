#include "storage/station_catalog.hpp"

#include "storage/cache_database.hpp"
#include "storage/catalog_rules.hpp"

namespace veltrane::storage {
namespace {

// The twelve columns in table order, which is the field order of StationRecord.
constexpr std::string_view kListSql =
    "SELECT station_number, name, province, status, contributor, vertical_datum, real_time, "
    "rhbn, drainage_area_gross, drainage_area_effective, longitude, latitude "
    "FROM stations ORDER BY station_number";
constexpr std::string_view kLookupSql =
    "SELECT station_number, name, province, status, contributor, vertical_datum, real_time, "
    "rhbn, drainage_area_gross, drainage_area_effective, longitude, latitude "
    "FROM stations WHERE station_number = ?1";
constexpr std::string_view kInsertSql =
    "INSERT INTO stations (station_number, name, province, status, contributor, "
    "vertical_datum, real_time, rhbn, drainage_area_gross, drainage_area_effective, longitude, "
    "latitude) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)";
constexpr std::string_view kCountSql = "SELECT COUNT(*) FROM stations";
constexpr std::string_view kStampSql =
    "SELECT updated_at FROM metadata WHERE key = 'station_catalog_source'";

// Reads the current row into `r`, whose texts keep their storage from row to row.
Status read_station_row(const sqlite::Statement& row, StationRecord& r) {
  VELTRANE_TRY(read_into(r.station_number, row.column_text_view(0)));
  VELTRANE_TRY(read_into(r.name, row.column_text_view(1)));
  VELTRANE_TRY(read_into(r.province, row.column_text_view(2)));
  VELTRANE_TRY(read_into(r.status, row.column_text_view(3)));
  VELTRANE_TRY(read_into(r.contributor, row.column_optional_text_view(4)));
  VELTRANE_TRY(read_into(r.vertical_datum, row.column_optional_text_view(5)));
  VELTRANE_TRY(read_into(r.real_time, row.column_bool(6)));
  VELTRANE_TRY(read_into(r.rhbn, row.column_bool(7)));
  VELTRANE_TRY(read_into(r.drainage_area_gross, row.column_optional_double(8)));
  VELTRANE_TRY(read_into(r.drainage_area_effective, row.column_optional_double(9)));
  VELTRANE_TRY(read_into(r.longitude, row.column_double(10)));
  return read_into(r.latitude, row.column_double(11));
}

Status bind_station(sqlite::Statement& insert, const StationRecord& r) {
  VELTRANE_TRY(insert.bind_text(1, r.station_number));
  VELTRANE_TRY(insert.bind_text(2, r.name));
  VELTRANE_TRY(insert.bind_text(3, r.province));
  VELTRANE_TRY(insert.bind_text(4, r.status));
  VELTRANE_TRY(insert.bind_optional_text(5, r.contributor));
  VELTRANE_TRY(insert.bind_optional_text(6, r.vertical_datum));
  VELTRANE_TRY(insert.bind_int64(7, r.real_time ? 1 : 0));
  VELTRANE_TRY(insert.bind_int64(8, r.rhbn ? 1 : 0));
  VELTRANE_TRY(insert.bind_optional_double(9, r.drainage_area_gross));
  VELTRANE_TRY(insert.bind_optional_double(10, r.drainage_area_effective));
  VELTRANE_TRY(insert.bind_double(11, r.longitude));
  return insert.bind_double(12, r.latitude);
}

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
bool passes(const StationRecord& r, const StationQuery& query, const SearchText& search) {
  if (query.active_only.value_or(false) && !is_active_status(r.status)) return false;
  if (query.real_time_only.value_or(false) && !r.real_time) return false;
  if (!in_provinces(query.provinces, &r.province)) return false;
  if (query.bbox && !in_box(*query.bbox, r.longitude, r.latitude)) return false;
  return search.empty() || search.found_in(r.station_number) || search.found_in(r.name);
}

}  // namespace

Result<CatalogStatus> replace_station_catalog(const std::filesystem::path& path,
                                              std::span<const StationRecord> records,
                                              text::Instant now) {
  VELTRANE_ASSIGN(auto connection, connect_cache(path));
  // Rolled back by its destructor on any early return.
  VELTRANE_ASSIGN(auto transaction, sqlite::Transaction::begin(connection));
  VELTRANE_TRY(connection.exec("DELETE FROM stations"));
  {
    VELTRANE_ASSIGN(auto insert, connection.prepare(kInsertSql));
    for (const StationRecord& record : records) {
      VELTRANE_TRY(bind_station(insert, record));
      VELTRANE_TRY(insert.run());
      insert.reset();
    }
  }
  VELTRANE_TRY(upsert_metadata(connection, kStationCatalogKey, kStationCatalogSource, now));
  VELTRANE_TRY(transaction.commit());
  return replaced_catalog_status(records.size(), now, kStationCatalogSource);
}

Status visit_stations_cached(const std::filesystem::path& path, const StationQuery& query,
                             const StationVisitor& visit) {
  VELTRANE_ASSIGN(auto connection, connect_cache(path));
  VELTRANE_ASSIGN(auto statement, connection.prepare(kListSql));
  const SearchText search(query.search);
  const std::uint64_t limit = list_limit(query.limit);
  StationRecord record;
  for (std::uint64_t passed = 0; passed < limit;) {
    VELTRANE_ASSIGN(const bool row, statement.step());
    if (!row) break;
    VELTRANE_TRY(read_station_row(statement, record));
    if (!passes(record, query, search)) continue;
    visit(record);
    ++passed;
  }
  return Ok{};
}

Result<std::vector<StationRecord>> list_stations_cached(const std::filesystem::path& path,
                                                        const StationQuery& query) {
  std::vector<StationRecord> stations;
  VELTRANE_TRY(
      visit_stations_cached(path, query, [&](const StationRecord& r) { stations.push_back(r); }));
  return stations;
}

Result<CatalogStatus> station_catalog_status(const std::filesystem::path& path, text::Instant now) {
  VELTRANE_ASSIGN(auto connection, connect_cache(path));
  return read_catalog_status(connection, kCountSql, kStampSql, kStationCatalogSource, now);
}

Result<std::vector<StationRecord>> get_stations_by_number(const std::filesystem::path& path,
                                                          std::span<const std::string> numbers) {
  VELTRANE_ASSIGN(auto connection, connect_cache(path));
  VELTRANE_ASSIGN(auto lookup, connection.prepare(kLookupSql));
  std::vector<StationRecord> stations;
  for (const std::string& number : numbers) {
    lookup.reset();
    VELTRANE_TRY(lookup.bind_text(1, number));
    VELTRANE_ASSIGN(const bool row, lookup.step());
    if (!row) continue;
    VELTRANE_TRY(read_station_row(lookup, stations.emplace_back()));
  }
  return stations;
}

}  // namespace veltrane::storage
