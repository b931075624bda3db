#include "storage/station_catalog.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/json/record.hpp"
#include "storage/cache_database.hpp"
#include "storage/catalog_rules.hpp"
#include "storage/table_refill.hpp"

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

// One row's values as the statement holds them, valid until the next step: the filters and the
// reply read them where they lie, and only the list of records copies them.
struct StationCells {
  std::string_view station_number;
  std::string_view name;
  std::string_view province;
  std::string_view status;
  std::optional<std::string_view> contributor;
  std::optional<std::string_view> vertical_datum;
  bool real_time = false;
  bool rhbn = false;
  std::optional<double> drainage_area_gross;
  std::optional<double> drainage_area_effective;
  double longitude = 0.0;
  double latitude = 0.0;
};

Status read_station_cells(const sqlite::Statement& row, StationCells& c) {
  sqlite::RowReader cells(row);
  c.station_number = cells.text();
  c.name = cells.text();
  c.province = cells.text();
  c.status = cells.text();
  c.contributor = cells.optional_text();
  c.vertical_datum = cells.optional_text();
  c.real_time = cells.boolean();
  c.rhbn = cells.boolean();
  c.drainage_area_gross = cells.optional_real();
  c.drainage_area_effective = cells.optional_real();
  c.longitude = cells.real();
  c.latitude = cells.real();
  VELTRANE_TRY(cells.status());
  return Ok{};
}

// Copies the cells into `r`, whose texts keep their storage from row to row.
void copy_station(const StationCells& c, StationRecord& r) {
  r.station_number.assign(c.station_number);
  r.name.assign(c.name);
  r.province.assign(c.province);
  r.status.assign(c.status);
  assign_text(r.contributor, c.contributor);
  assign_text(r.vertical_datum, c.vertical_datum);
  r.real_time = c.real_time;
  r.rhbn = c.rhbn;
  r.drainage_area_gross = c.drainage_area_gross;
  r.drainage_area_effective = c.drainage_area_effective;
  r.longitude = c.longitude;
  r.latitude = c.latitude;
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
bool passes(const StationCells& c, const StationQuery& query, const SearchText& search) {
  if (query.active_only.value_or(false) && !is_active_status(c.status)) return false;
  if (query.real_time_only.value_or(false) && !c.real_time) return false;
  if (!in_provinces(query.provinces, c.province)) return false;
  if (query.bbox && !in_box(*query.bbox, c.longitude, c.latitude)) return false;
  return search.empty() || search.found_in(c.station_number) || search.found_in(c.name);
}

// Hands each row that passes the query to `take`, in station-number order, up to the limit.
template <class Take>
Status walk_stations(const CacheFile& cache, const StationQuery& query, Take&& take) {
  VELTRANE_ASSIGN(auto reader, CacheReader::lend(cache));
  sqlite::Connection& connection = reader.connection();
  VELTRANE_ASSIGN(auto statement, connection.prepare(kListSql));
  const SearchText search(query.search);
  const std::uint64_t limit = list_limit(query.limit);
  StationCells cells;
  for (std::uint64_t passed = 0; passed < limit;) {
    VELTRANE_ASSIGN(const bool row, statement.step());
    if (!row) break;
    VELTRANE_TRY(read_station_cells(statement, cells));
    if (!passes(cells, query, search)) continue;
    take(cells);
    ++passed;
  }
  return Ok{};
}

// The bytes of the row's six texts.
std::size_t text_bytes(const StationCells& c) {
  return c.station_number.size() + c.name.size() + c.province.size() + c.status.size() +
         c.contributor.value_or("").size() + c.vertical_datum.value_or("").size();
}

// A station's compact JSON form, as write_json writes its record, laid out here from the cells:
// the keys come from the record's description, the values are written in one pass.
// Room for everything put_station may write; "null" and the flags fit in a number's room.
std::size_t station_room(const StationCells& c) {
  // The closing brace and the comma before the next station; every value but the six texts.
  constexpr std::size_t kKeysAndBraces =
      2 + json::field_prefixes_bytes<StationRecord>() + 8 * json::kNumberTextBytes;
  return kKeysAndBraces + json::json_string_bytes(text_bytes(c));
}

template <std::size_t I>
char* put_key(char* at) {
  return json::put_field_prefix<StationRecord, I>(at);
}

char* put_station(char* at, const StationCells& c) {
  static_assert(json::RecordTraits<StationRecord>::fields.size() == 12);
  using json::put_json_bool, json::put_json_number, json::put_json_or_null, json::put_json_string;
  at = put_json_string(put_key<0>(at), c.station_number);
  at = put_json_string(put_key<1>(at), c.name);
  at = put_json_string(put_key<2>(at), c.province);
  at = put_json_string(put_key<3>(at), c.status);
  at = put_json_or_null(put_key<4>(at), c.contributor);
  at = put_json_or_null(put_key<5>(at), c.vertical_datum);
  at = put_json_bool(put_key<6>(at), c.real_time);
  at = put_json_bool(put_key<7>(at), c.rhbn);
  at = put_json_or_null(put_key<8>(at), c.drainage_area_gross);
  at = put_json_or_null(put_key<9>(at), c.drainage_area_effective);
  at = put_json_number(put_key<10>(at), c.longitude);
  at = put_json_number(put_key<11>(at), c.latitude);
  *at++ = '}';
  return at;
}

// About what a catalog row's texts take, so that a usual batch's rows are rarely moved as it
// fills.
constexpr std::size_t kTypicalRowTextBytes = 64;

// Rows copied out of the statement for another thread to write. Their texts live in one arena
// that never grows, so the copied cells stay valid while the reader goes on.
class StationBatch {
 public:
  explicit StationBatch(std::size_t text_capacity)
      : arena_(std::make_unique_for_overwrite<char[]>(text_capacity)), capacity_(text_capacity) {
    rows_.reserve(std::min(text_capacity, kStationBatchTextBytes) / kTypicalRowTextBytes);
  }

  bool fits(std::size_t text_bytes) const { return text_bytes <= capacity_ - used_; }

  // The caller has checked that the row's texts fit.
  void add(const StationCells& c) {
    StationCells& kept = rows_.emplace_back(c);
    kept.station_number = keep(c.station_number);
    kept.name = keep(c.name);
    kept.province = keep(c.province);
    kept.status = keep(c.status);
    if (c.contributor) kept.contributor = keep(*c.contributor);
    if (c.vertical_datum) kept.vertical_datum = keep(*c.vertical_datum);
    room_ += station_room(c);
  }

  // The rows' JSON objects, comma-separated, in a buffer it makes for them. Only what is written
  // is touched.
  std::string_view write(std::unique_ptr<char[]>& buffer) const {
    buffer = std::make_unique_for_overwrite<char[]>(room_);
    char* at = buffer.get();
    for (std::size_t i = 0; i < rows_.size(); ++i) {
      if (i > 0) *at++ = ',';
      at = put_station(at, rows_[i]);
    }
    return {buffer.get(), static_cast<std::size_t>(at - buffer.get())};
  }

 private:
  std::string_view keep(std::string_view text) {
    char* const kept = std::copy(text.begin(), text.end(), arena_.get() + used_) - text.size();
    used_ += text.size();
    return {kept, text.size()};
  }

  std::unique_ptr<char[]> arena_;
  std::size_t capacity_;
  std::size_t used_ = 0;
  std::vector<StationCells> rows_;
  std::size_t room_ = 0;  // for their JSON text
};

// The reply's text from the rows the reader hands in: each full batch is written on the
// runner's threads while the reader goes on, the last one on the reader's, and the pieces are
// joined in row order.
class StationListText {
 public:
  explicit StationListText(const BlockingRunner& run) : writers_(run) {}

  void add(const StationCells& c) {
    const std::size_t bytes = text_bytes(c);
    if (open_ == nullptr || !open_->rows.fits(bytes)) start_batch(bytes);
    open_->rows.add(c);
  }

  std::string finish() {
    if (open_ != nullptr) open_->write();
    writers_.wait();
    return joined();
  }

 private:
  struct Piece {
    explicit Piece(std::size_t text_capacity) : rows(text_capacity) {}
    void write() { text = rows.write(buffer); }
    StationBatch rows;
    std::unique_ptr<char[]> buffer;
    std::string_view text;
  };

  // A row larger than a batch gets one of its own size.
  void start_batch(std::size_t bytes) {
    if (open_ != nullptr) writers_.add([full = open_] { full->write(); });
    open_ = pieces_.emplace_back(std::make_unique<Piece>(std::max(kStationBatchTextBytes, bytes)))
                .get();
  }

  std::string joined() const {
    std::size_t size = 2 + (pieces_.empty() ? 0 : pieces_.size() - 1);
    for (const auto& piece : pieces_)
      size += piece->text.size();
    std::string text;
    text.reserve(size);
    text += '[';
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
      if (i > 0) text += ',';
      text += pieces_[i]->text;
    }
    text += ']';
    return text;
  }

  std::vector<std::unique_ptr<Piece>> pieces_;
  Piece* open_ = nullptr;
  TaskGroup writers_;  // last, so that its tasks have ended before the pieces go
};

}  // namespace

Result<CatalogStatus> replace_station_catalog(const CacheFile& cache,
                                              std::span<const StationRecord> records,
                                              text::Instant now) {
  VELTRANE_ASSIGN(auto connection, connect_cache(cache));
  // Rolled back by its destructor on any early return.
  VELTRANE_ASSIGN(auto refill, TableRefill::begin(connection, {"stations"}));
  {
    VELTRANE_ASSIGN(auto insert, connection.prepare(kInsertSql));
    for (const StationRecord& record : records) {
      VELTRANE_TRY(bind_station(insert, record));
      VELTRANE_TRY(insert.run());
      insert.reset();
    }
  }
  VELTRANE_TRY(upsert_metadata(connection, kStationCatalogKey, kStationCatalogSource, now));
  VELTRANE_TRY(refill.commit());
  return replaced_catalog_status(records.size(), now, kStationCatalogSource);
}

Result<std::vector<StationRecord>> list_stations_cached(const CacheFile& cache,
                                                        const StationQuery& query) {
  std::vector<StationRecord> stations;
  VELTRANE_TRY(walk_stations(
      cache, query, [&](const StationCells& c) { copy_station(c, stations.emplace_back()); }));
  return stations;
}

Result<std::string> list_stations_json(const CacheFile& cache, const StationQuery& query,
                                       const BlockingRunner& run) {
  StationListText reply(run);
  VELTRANE_TRY(walk_stations(cache, query, [&](const StationCells& c) { reply.add(c); }));
  return reply.finish();
}

Result<CatalogStatus> station_catalog_status(const CacheFile& cache, text::Instant now) {
  VELTRANE_ASSIGN(auto reader, CacheReader::lend(cache));
  sqlite::Connection& connection = reader.connection();
  return read_catalog_status(connection, kCountSql, kStampSql, kStationCatalogSource, now);
}

Result<std::vector<StationRecord>> get_stations_by_number(const CacheFile& cache,
                                                          std::span<const std::string> numbers) {
  VELTRANE_ASSIGN(auto reader, CacheReader::lend(cache));
  sqlite::Connection& connection = reader.connection();
  VELTRANE_ASSIGN(auto lookup, connection.prepare(kLookupSql));
  std::vector<StationRecord> stations;
  for (const std::string& number : numbers) {
    lookup.reset();
    VELTRANE_TRY(lookup.bind_text(1, number));
    VELTRANE_ASSIGN(const bool row, lookup.step());
    if (!row) continue;
    StationCells cells;
    VELTRANE_TRY(read_station_cells(lookup, cells));
    copy_station(cells, stations.emplace_back());
  }
  return stations;
}

}  // namespace veltrane::storage
