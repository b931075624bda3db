#include "storage/hydat_status_store.hpp"

#include <string>

#include "platform/json/reader.hpp"
#include "platform/json/record.hpp"
#include "storage/cache_database.hpp"

namespace veltrane::storage {
namespace {

constexpr std::string_view kSelectStatusSql =
    "SELECT value FROM metadata WHERE key = 'hydat_status'";

}  // namespace

json::Result<HydatStatus> hydat_status_from_json(std::string_view text) {
  // The record reader passes over unknown values without counting their nesting; a full read
  // first holds the whole text to the reader's nesting budget.
  VELTRANE_TRY(json::parse(text));
  return json::record_from_text<HydatStatus>(text);
}

Status write_hydat_status(const CacheFile& cache, const HydatStatus& status, text::Instant now) {
  VELTRANE_ASSIGN(auto connection, connect_cache(cache));
  return upsert_metadata(connection, kHydatStatusKey, reply_text(status), now);
}

Result<HydatStatus> read_stored_hydat_status(const CacheFile& cache) {
  VELTRANE_ASSIGN(auto reader, CacheReader::lend(cache));
  sqlite::Connection& connection = reader.connection();
  VELTRANE_ASSIGN(auto statement, connection.prepare(kSelectStatusSql));
  VELTRANE_ASSIGN(const bool row, statement.step());
  // Only what was stored can mean "nothing stored": no row, NULL, or a value that is no status
  // text (another storage class, bytes that are not UTF-8, JSON that does not decode).
  if (!row) return HydatStatus{};
  auto text = statement.column_text(0);
  if (!text) return HydatStatus{};
  auto status = hydat_status_from_json(*text);
  if (!status) return HydatStatus{};
  return std::move(status).value();
}

}  // namespace veltrane::storage
