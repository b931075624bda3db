#include "storage/hydat_status_store.hpp"

#include <array>
#include <string>
#include <utility>

#include "platform/json/reader.hpp"
#include "platform/json/record.hpp"
#include "platform/json/writer.hpp"
#include "storage/cache_database.hpp"

template <>
struct veltrane::json::RecordTraits<veltrane::storage::HydatFileStamp> {
  using R = veltrane::storage::HydatFileStamp;
  static constexpr std::string_view name = "HydatFileStamp";
  static constexpr std::array fields = {
      field<&R::sha256>("sha256", Presence::required),
      field<&R::size_bytes>("sizeBytes", Presence::required),
      field<&R::modified_ns>("modifiedNs", Presence::required),
  };
};

namespace veltrane::storage {
namespace {

constexpr std::string_view kSelectStatusSql =
    "SELECT value FROM metadata WHERE key = 'hydat_status'";
constexpr std::string_view kSelectStampSql = "SELECT value FROM metadata WHERE key = 'hydat_file'";
constexpr std::string_view kHydatFileKey = "hydat_file";

std::string stamp_text(const std::optional<HydatFileStamp>& stamp) {
  if (!stamp) return "null";
  json::Writer writer;
  json::write_record(writer, *stamp);
  return writer.take();
}

// The stored text under `sql`'s key, or none for a missing row or a value that is no text.
Result<std::optional<std::string>> stored_text(sqlite::Connection& connection,
                                               std::string_view sql) {
  VELTRANE_ASSIGN(auto statement, connection.prepare(sql));
  VELTRANE_ASSIGN(const bool row, statement.step());
  if (!row) return std::optional<std::string>();
  auto text = statement.read<std::string>(0);
  if (!text) return std::optional<std::string>();
  return std::optional<std::string>(std::move(text).value());
}

}  // namespace

json::Result<HydatStatus> hydat_status_from_json(std::string_view text) {
  // The record reader passes over unknown values without counting their nesting; a full read
  // first holds the whole text to the reader's nesting budget.
  VELTRANE_TRY(json::parse(text));
  return json::record_from_text<HydatStatus>(text);
}

Status write_hydat_status(const CacheFile& cache, const HydatStatus& status, text::Instant now,
                          const std::optional<HydatFileStamp>& stamp) {
  VELTRANE_ASSIGN(auto connection, connect_cache(cache));
  VELTRANE_ASSIGN(auto transaction,
                  sqlite::Transaction::begin(connection, sqlite::TransactionKind::immediate));
  VELTRANE_TRY(upsert_metadata(connection, kHydatStatusKey, reply_text(status), now));
  VELTRANE_TRY(upsert_metadata(connection, kHydatFileKey, stamp_text(stamp), now));
  return transaction.commit();
}

Result<StoredHydatStatus> read_stored_hydat_record(const CacheFile& cache) {
  VELTRANE_ASSIGN(auto lent, LentConnection::lend(cache));
  sqlite::Connection& connection = lent.connection();
  StoredHydatStatus stored;
  // Only what was stored can mean "nothing stored": no row, NULL, or a value that is no status
  // text (another storage class, bytes that are not UTF-8, JSON that does not decode).
  VELTRANE_ASSIGN(const auto status_text, stored_text(connection, kSelectStatusSql));
  if (!status_text) return stored;
  auto status = hydat_status_from_json(*status_text);
  if (!status) return stored;
  stored.status = std::move(status).value();
  VELTRANE_ASSIGN(const auto stamp_text, stored_text(connection, kSelectStampSql));
  if (!stamp_text) return stored;
  auto stamp = json::record_from_text<HydatFileStamp>(*stamp_text);
  // A stamp written for another status (by a version that knows nothing of it) does not count.
  if (stamp && stored.status.sha256 == stamp->sha256) stored.stamp = std::move(stamp).value();
  return stored;
}

std::optional<HydatStatus> hydat_status_left_in(const std::filesystem::path& cache) {
  std::error_code ec;
  // A pipe at the path would hold the open until something writes into it.
  if (!std::filesystem::is_regular_file(cache, ec) || ec) return std::nullopt;
  auto connection = sqlite::open_foreign_read_only(cache);
  if (!connection) return std::nullopt;
  auto text = stored_text(*connection, kSelectStatusSql);
  if (!text || !*text) return std::nullopt;
  auto status = hydat_status_from_json(**text);
  if (!status) return std::nullopt;
  return std::move(status).value();
}

Result<HydatStatus> read_stored_hydat_status(const CacheFile& cache) {
  VELTRANE_ASSIGN(auto stored, read_stored_hydat_record(cache));
  return std::move(stored.status);
}

}  // namespace veltrane::storage
