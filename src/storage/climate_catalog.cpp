/*
 * Stores the climate station catalog in the cache and answers queries on it. A replacement writes
 * station rows, link rows and stamp in one transaction. Reads share one joined select, ordered for
 * the list and keyed for the lookup, and both turn a row into a record through
 * read_climate_station_row. The list filters rows in C++ as it steps through them, while the by-id
 * list and the coverage are built on the single-station lookup.
 */
#include "storage/climate_catalog.hpp"

#include <chrono>
#include <string>

#include "platform/text/dates.hpp"
#include "platform/text/unicode.hpp"
#include "storage/cache_database.hpp"
#include "storage/catalog_rules.hpp"
#include "storage/catalog_tables.hpp"

namespace veltrane::storage {
namespace {

using ClimateStation = ClimateStationRecord;

// The station's columns in field order, so that column I is field I, then the two columns of the
// station's link.
std::string station_select() {
  // The LEFT JOIN keeps a station that has no link row; its two link columns then come back NULL.
  return "SELECT " + column_list<ClimateStation>("c.") +
         ", l.identifier_kind, l.identifier_value "
         "FROM climate_stations c LEFT JOIN climate_swob_links l ON l.stn_id = c.stn_id";
}
// Columns are numbered from 0, so the 23 station columns take 0 to 22, the link's kind is column
// 23 and its value column 24. The select must keep the link columns last and in this order.
constexpr int kLinkKindColumn = static_cast<int>(column_count<ClimateStation>());
constexpr int kLinkValueColumn = kLinkKindColumn + 1;
constexpr std::string_view kInsertLinkSql =
    "INSERT INTO climate_swob_links (stn_id, identifier_kind, identifier_value) "
    "VALUES (?1, ?2, ?3)";
constexpr std::string_view kCountSql = "SELECT COUNT(*) FROM climate_stations";
// The key in this text must equal kClimateCatalogKey, under which the replacement writes its
// stamp; if they differed, no stamp would be found and the catalog would count as stale.
constexpr std::string_view kStampSql =
    "SELECT updated_at FROM metadata WHERE key = 'climate_station_catalog_source'";

// A station is active when its last date is no older than this.
constexpr std::int64_t kActiveDays = 365;

// Built on the first call and kept for the life of the process, so the returned reference stays
// valid.
const std::string& list_sql() {
  static const std::string sql = station_select() + " ORDER BY c.stn_id";
  return sql;
}

const std::string& lookup_sql() {
  static const std::string sql = station_select() + " WHERE c.stn_id = ?1";
  return sql;
}

// A stored kind outside the three texts is no link, and no error.
Result<std::optional<SwobLink>> read_link(const sqlite::Statement& row) {
  // The kind is only a view, used before the statement moves on; the value is read as an owned
  // string because the record outlives the row.
  VELTRANE_ASSIGN(auto kind, row.read<std::optional<std::string_view>>(kLinkKindColumn));
  VELTRANE_ASSIGN(auto value, row.read<std::optional<std::string>>(kLinkValueColumn));
  if (!kind || !value) return std::optional<SwobLink>();
  // The reverse of the enum_text that insert_link stores.
  for (const auto& [text, variant] : json::EnumTraits<SwobLinkKind>::variants) {
    if (*kind == text) return std::optional<SwobLink>(SwobLink{variant, std::move(*value)});
  }
  return std::optional<SwobLink>();
}

// The link is read apart from the other fields because it is not among the table's columns.
Result<ClimateStationRecord> read_climate_station_row(const sqlite::Statement& row) {
  ClimateStationRecord r;
  VELTRANE_ASSIGN(r.swob_link, read_link(row));
  VELTRANE_TRY(read_record(row, r));
  return r;
}

// Runs the caller's prepared statement once. The reset at the end makes it ready for the next
// station, since SQLite refuses new bindings on a statement that is still in a run.
Status insert_link(sqlite::Statement& insert, std::int64_t stn_id, const SwobLink& link) {
  VELTRANE_TRY(insert.bind_int64(1, stn_id));
  VELTRANE_TRY(insert.bind_text(2, json::enum_text(link.kind)));
  VELTRANE_TRY(insert.bind_text(3, link.value));
  VELTRANE_TRY(insert.run());
  insert.reset();
  return Ok{};
}

// Today's UTC date less 365 days, as "%Y-%m-%d" text, which compares bytewise like the dates.
std::string active_cutoff(text::Instant now) {
  // The floor drops the time of day. Counting days rather than a calendar year matters across a
  // leap day: from 2024-03-01 the cutoff is 2023-03-02.
  const auto today = std::chrono::floor<std::chrono::days>(now).time_since_epoch().count();
  return text::format_date(text::civil_from_days(today - kActiveDays));
}

// Holds what one listing needs for each row, with the search text and cutoff worked out once. The
// query is kept by reference and must outlive the filter.
struct ClimateFilter {
  const ClimateStationQuery& query;
  SearchText search;
  std::string cutoff;

  bool active(const std::optional<std::string>& last_date) const {
    if (!last_date) return false;
    // Only the date part is compared, so "2024-05-01 00:00:00" counts as "2024-05-01". A date
    // equal to the cutoff is still active.
    const auto date = text::first_bytes_at_boundary(*last_date, 10);
    return date && *date >= cutoff;
  }

  bool matches_search(const ClimateStationRecord& r) const {
    if (search.empty() || search.found_verbatim(std::to_string(r.stn_id))) return true;
    for (const auto* field :
         {&r.name, &r.climate_identifier, &r.wmo_identifier, &r.tc_identifier}) {
      if (*field && search.found_in(**field)) return true;
    }
    return false;
  }

  // A row must pass every test. An absent flag and a false one both mean no restriction, and the
  // search comes last, so fields are lower-cased only for rows that passed the rest.
  bool passes(const ClimateStationRecord& r) const {
    if (query.active_only.value_or(false) && !active(r.last_date)) return false;
    if (query.has_daily_data.value_or(false) && !r.daily_first_date) return false;
    // Either sign of hourly data is enough: a station whose flag is false or absent still passes
    // when it has a first hourly date.
    if (query.has_hourly_data.value_or(false) && !r.has_hourly_data.value_or(false) &&
        !r.hourly_first_date)
      return false;
    if (query.recent_only.value_or(false) && !r.swob_link) return false;
    if (!in_provinces(query.provinces, r.province_code)) return false;
    if (query.bbox &&
        !(r.longitude && r.latitude && in_box(*query.bbox, *r.longitude, *r.latitude)))
      return false;
    return matches_search(r);
  }
};

}  // namespace

Result<CatalogStatus> replace_climate_catalog(const CacheFile& cache,
                                              std::span<const ClimateStationRecord> records,
                                              text::Instant now) {
  // The links are few and narrow: written whole each time, beside a station table that is
  // merged or refilled.
  const auto links = [&](TableRefill& refill, sqlite::Connection& connection) -> Status {
    // Runs inside the replacement's transaction, after the station rows are written. Emptying
    // first removes the links of stations that have lost theirs.
    VELTRANE_TRY(refill.empty({"climate_swob_links"}));
    VELTRANE_ASSIGN(auto insert_link_row, connection.prepare(kInsertLinkSql));
    for (const ClimateStationRecord& record : records) {
      if (record.swob_link)
        VELTRANE_TRY(insert_link(insert_link_row, record.stn_id, *record.swob_link));
    }
    return Ok{};
  };
  return replace_catalog(cache, records, kClimateCatalogKey, kClimateCatalogSource, now, links);
}

Status visit_climate_stations_cached(const CacheFile& cache, const ClimateStationQuery& query,
                                     text::Instant now, const ClimateStationVisitor& visit) {
  VELTRANE_ASSIGN(auto lent, LentConnection::lend(cache));
  sqlite::Connection& connection = lent.connection();
  VELTRANE_ASSIGN(auto statement, connection.prepare(list_sql()));
  const ClimateFilter filter{query, SearchText(query.search), active_cutoff(now)};
  const std::uint64_t limit = list_limit(query.limit);
  // Counts stations handed over, not rows read, so rejected rows don't use up the limit. With a
  // limit of 0 the statement is never stepped.
  for (std::uint64_t passed = 0; passed < limit;) {
    VELTRANE_ASSIGN(const bool row, statement.step());
    if (!row) break;
    // An error here ends the listing, but stations already visited are not taken back.
    VELTRANE_ASSIGN(auto record, read_climate_station_row(statement));
    if (!filter.passes(record)) continue;
    visit(std::move(record));
    ++passed;
  }
  return Ok{};
}

Result<CatalogStatus> climate_catalog_status_cached(const CacheFile& cache, text::Instant now) {
  VELTRANE_ASSIGN(auto lent, LentConnection::lend(cache));
  sqlite::Connection& connection = lent.connection();
  return read_catalog_status(connection, kCountSql, kStampSql, kClimateCatalogSource, now);
}

Result<std::optional<ClimateStationRecord>> get_climate_station(const CacheFile& cache,
                                                                std::int64_t stn_id) {
  VELTRANE_ASSIGN(auto lent, LentConnection::lend(cache));
  sqlite::Connection& connection = lent.connection();
  VELTRANE_ASSIGN(auto lookup, connection.prepare(lookup_sql()));
  VELTRANE_TRY(lookup.bind_int64(1, stn_id));
  VELTRANE_ASSIGN(const bool row, lookup.step());
  if (!row) return std::optional<ClimateStationRecord>();
  VELTRANE_ASSIGN(auto record, read_climate_station_row(lookup));
  return std::optional<ClimateStationRecord>(std::move(record));
}

Result<std::vector<ClimateStationRecord>> get_climate_stations_by_id(
    const CacheFile& cache, std::span<const std::int64_t> stn_ids) {
  std::vector<ClimateStationRecord> stations;
  // A repeated id gives its station again, and one failed lookup fails the whole list.
  for (const std::int64_t stn_id : stn_ids) {
    VELTRANE_ASSIGN(auto station, get_climate_station(cache, stn_id));
    if (station) stations.push_back(std::move(*station));
  }
  return stations;
}

Result<std::optional<ClimateStationCoverage>> climate_station_coverage_cached(
    const CacheFile& cache, std::int64_t stn_id) {
  VELTRANE_ASSIGN(auto station, get_climate_station(cache, stn_id));
  if (!station) return std::optional<ClimateStationCoverage>();
  // A period needs both ends; with either one missing it is none.
  const auto span = [](const std::optional<std::string>& first,
                       const std::optional<std::string>& last) -> std::optional<DateSpan> {
    if (!first || !last) return std::nullopt;
    return DateSpan{*first, *last};
  };
  return std::optional<ClimateStationCoverage>(ClimateStationCoverage{
      .stn_id = stn_id,
      .climate_identifier = std::move(station->climate_identifier),
      .daily = span(station->daily_first_date, station->daily_last_date),
      .hourly = span(station->hourly_first_date, station->hourly_last_date),
  });
}

}  // namespace veltrane::storage
