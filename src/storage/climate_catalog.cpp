#include "storage/climate_catalog.hpp"

#include <chrono>
#include <string>

#include "platform/text/dates.hpp"
#include "platform/text/unicode.hpp"
#include "storage/cache_database.hpp"
#include "storage/catalog_rules.hpp"
#include "storage/table_refill.hpp"

namespace veltrane::storage {
namespace {

// The 23 station columns in table order, which is the field order of ClimateStationRecord, then
// the two columns of the station's link.
constexpr std::string_view kStationSelect =
    "SELECT c.stn_id, c.climate_identifier, c.wmo_identifier, c.tc_identifier, c.name, "
    "c.province_code, c.province_name, c.country, c.timezone, c.elevation, c.station_type, "
    "c.operator_name, c.first_date, c.last_date, c.daily_first_date, c.daily_last_date, "
    "c.hourly_first_date, c.hourly_last_date, c.has_hourly_data, c.has_normals_data, "
    "c.has_monthly_summary, c.longitude, c.latitude, l.identifier_kind, l.identifier_value "
    "FROM climate_stations c LEFT JOIN climate_swob_links l ON l.stn_id = c.stn_id";
constexpr std::string_view kInsertStationSql =
    "INSERT INTO climate_stations (stn_id, climate_identifier, wmo_identifier, tc_identifier, "
    "name, province_code, province_name, country, timezone, elevation, station_type, "
    "operator_name, first_date, last_date, daily_first_date, daily_last_date, hourly_first_date, "
    "hourly_last_date, has_hourly_data, has_normals_data, has_monthly_summary, longitude, "
    "latitude) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, "
    "?17, ?18, ?19, ?20, ?21, ?22, ?23)";
constexpr std::string_view kInsertLinkSql =
    "INSERT INTO climate_swob_links (stn_id, identifier_kind, identifier_value) "
    "VALUES (?1, ?2, ?3)";
constexpr std::string_view kCountSql = "SELECT COUNT(*) FROM climate_stations";
constexpr std::string_view kStampSql =
    "SELECT updated_at FROM metadata WHERE key = 'climate_station_catalog_source'";

// A station is active when its last date is no older than this.
constexpr std::int64_t kActiveDays = 365;

std::string list_sql() {
  return std::string(kStationSelect) + " ORDER BY c.stn_id";
}

std::string lookup_sql() {
  return std::string(kStationSelect) + " WHERE c.stn_id = ?1";
}

// A stored kind outside the three texts is no link, and no error.
Result<std::optional<SwobLink>> read_link(const sqlite::Statement& row) {
  VELTRANE_ASSIGN(auto kind, row.column_optional_text(23));
  VELTRANE_ASSIGN(auto value, row.column_optional_text(24));
  if (!kind || !value) return std::optional<SwobLink>();
  for (const auto& [text, variant] : json::EnumTraits<SwobLinkKind>::variants) {
    if (*kind == text) return std::optional<SwobLink>(SwobLink{variant, std::move(*value)});
  }
  return std::optional<SwobLink>();
}

Result<ClimateStationRecord> read_climate_station_row(const sqlite::Statement& row) {
  ClimateStationRecord r;
  VELTRANE_ASSIGN(r.swob_link, read_link(row));
  VELTRANE_TRY(read_into(r.stn_id, row.column_int64(0)));
  VELTRANE_TRY(read_into(r.climate_identifier, row.column_optional_text(1)));
  VELTRANE_TRY(read_into(r.wmo_identifier, row.column_optional_text(2)));
  VELTRANE_TRY(read_into(r.tc_identifier, row.column_optional_text(3)));
  VELTRANE_TRY(read_into(r.name, row.column_optional_text(4)));
  VELTRANE_TRY(read_into(r.province_code, row.column_optional_text(5)));
  VELTRANE_TRY(read_into(r.province_name, row.column_optional_text(6)));
  VELTRANE_TRY(read_into(r.country, row.column_optional_text(7)));
  VELTRANE_TRY(read_into(r.timezone, row.column_optional_text(8)));
  VELTRANE_TRY(read_into(r.elevation, row.column_optional_double(9)));
  VELTRANE_TRY(read_into(r.station_type, row.column_optional_text(10)));
  VELTRANE_TRY(read_into(r.operator_name, row.column_optional_text(11)));
  VELTRANE_TRY(read_into(r.first_date, row.column_optional_text(12)));
  VELTRANE_TRY(read_into(r.last_date, row.column_optional_text(13)));
  VELTRANE_TRY(read_into(r.daily_first_date, row.column_optional_text(14)));
  VELTRANE_TRY(read_into(r.daily_last_date, row.column_optional_text(15)));
  VELTRANE_TRY(read_into(r.hourly_first_date, row.column_optional_text(16)));
  VELTRANE_TRY(read_into(r.hourly_last_date, row.column_optional_text(17)));
  VELTRANE_TRY(read_into(r.has_hourly_data, row.column_optional_bool(18)));
  VELTRANE_TRY(read_into(r.has_normals_data, row.column_optional_bool(19)));
  VELTRANE_TRY(read_into(r.has_monthly_summary, row.column_optional_bool(20)));
  VELTRANE_TRY(read_into(r.longitude, row.column_optional_double(21)));
  VELTRANE_TRY(read_into(r.latitude, row.column_optional_double(22)));
  return r;
}

std::optional<std::int64_t> flag(const std::optional<bool>& value) {
  if (!value) return std::nullopt;
  return *value ? 1 : 0;
}

Status bind_climate_station(sqlite::Statement& insert, const ClimateStationRecord& r) {
  const std::optional<std::string>* texts_2_to_9[] = {
      &r.climate_identifier, &r.wmo_identifier, &r.tc_identifier, &r.name,
      &r.province_code,      &r.province_name,  &r.country,       &r.timezone};
  const std::optional<std::string>* texts_11_to_18[] = {
      &r.station_type,     &r.operator_name,   &r.first_date,        &r.last_date,
      &r.daily_first_date, &r.daily_last_date, &r.hourly_first_date, &r.hourly_last_date};
  VELTRANE_TRY(insert.bind_int64(1, r.stn_id));
  int index = 2;
  for (const auto* text : texts_2_to_9)
    VELTRANE_TRY(insert.bind_optional_text(index++, *text));
  VELTRANE_TRY(insert.bind_optional_double(10, r.elevation));
  index = 11;
  for (const auto* text : texts_11_to_18)
    VELTRANE_TRY(insert.bind_optional_text(index++, *text));
  VELTRANE_TRY(insert.bind_optional_int64(19, flag(r.has_hourly_data)));
  VELTRANE_TRY(insert.bind_optional_int64(20, flag(r.has_normals_data)));
  VELTRANE_TRY(insert.bind_optional_int64(21, flag(r.has_monthly_summary)));
  VELTRANE_TRY(insert.bind_optional_double(22, r.longitude));
  return insert.bind_optional_double(23, r.latitude);
}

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
  const auto today = std::chrono::floor<std::chrono::days>(now).time_since_epoch().count();
  return text::format_date(text::civil_from_days(today - kActiveDays));
}

struct ClimateFilter {
  const ClimateStationQuery& query;
  SearchText search;
  std::string cutoff;

  bool active(const std::optional<std::string>& last_date) const {
    if (!last_date) return false;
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

  bool passes(const ClimateStationRecord& r) const {
    if (query.active_only.value_or(false) && !active(r.last_date)) return false;
    if (query.has_daily_data.value_or(false) && !r.daily_first_date) return false;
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
  VELTRANE_ASSIGN(auto connection, connect_cache(cache));
  // Rolled back by its destructor on any early return.
  VELTRANE_ASSIGN(auto refill,
                  TableRefill::begin(connection, {"climate_swob_links", "climate_stations"}));
  {
    VELTRANE_ASSIGN(auto insert_station, connection.prepare(kInsertStationSql));
    VELTRANE_ASSIGN(auto insert_link_row, connection.prepare(kInsertLinkSql));
    for (const ClimateStationRecord& record : records) {
      VELTRANE_TRY(bind_climate_station(insert_station, record));
      VELTRANE_TRY(insert_station.run());
      insert_station.reset();
      if (record.swob_link)
        VELTRANE_TRY(insert_link(insert_link_row, record.stn_id, *record.swob_link));
    }
  }
  VELTRANE_TRY(upsert_metadata(connection, kClimateCatalogKey, kClimateCatalogSource, now));
  VELTRANE_TRY(refill.commit());
  return replaced_catalog_status(records.size(), now, kClimateCatalogSource);
}

Status visit_climate_stations_cached(const CacheFile& cache, const ClimateStationQuery& query,
                                     text::Instant now, const ClimateStationVisitor& visit) {
  VELTRANE_ASSIGN(auto reader, CacheReader::lend(cache));
  sqlite::Connection& connection = reader.connection();
  VELTRANE_ASSIGN(auto statement, connection.prepare(list_sql()));
  const ClimateFilter filter{query, SearchText(query.search), active_cutoff(now)};
  const std::uint64_t limit = list_limit(query.limit);
  for (std::uint64_t passed = 0; passed < limit;) {
    VELTRANE_ASSIGN(const bool row, statement.step());
    if (!row) break;
    VELTRANE_ASSIGN(auto record, read_climate_station_row(statement));
    if (!filter.passes(record)) continue;
    visit(std::move(record));
    ++passed;
  }
  return Ok{};
}

Result<std::vector<ClimateStationRecord>> list_climate_stations_cached(
    const CacheFile& cache, const ClimateStationQuery& query, text::Instant now) {
  std::vector<ClimateStationRecord> stations;
  VELTRANE_TRY(visit_climate_stations_cached(
      cache, query, now, [&](ClimateStationRecord&& r) { stations.push_back(std::move(r)); }));
  return stations;
}

Result<CatalogStatus> climate_catalog_status_cached(const CacheFile& cache, text::Instant now) {
  VELTRANE_ASSIGN(auto reader, CacheReader::lend(cache));
  sqlite::Connection& connection = reader.connection();
  return read_catalog_status(connection, kCountSql, kStampSql, kClimateCatalogSource, now);
}

Result<std::optional<ClimateStationRecord>> get_climate_station(const CacheFile& cache,
                                                                std::int64_t stn_id) {
  VELTRANE_ASSIGN(auto reader, CacheReader::lend(cache));
  sqlite::Connection& connection = reader.connection();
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
