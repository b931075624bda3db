#include "storage/cache_database.hpp"

#include <sys/stat.h>

#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "platform/text/unicode.hpp"
#include "storage/cache_recovery.hpp"
#include "storage/cache_schema.hpp"
#include "storage/catalog_tables.hpp"

namespace veltrane::storage {
namespace {

// Run as one batch on every start; "IF NOT EXISTS" makes it a no-op on an existing cache. Tables
// of another shape are made again before it only in a cache of an older version (cache_schema).
// The catalog tables' columns come from their records' descriptions.
std::string schema_script() {
  std::string script = R"sql(
PRAGMA journal_mode = WAL;
PRAGMA foreign_keys = ON;
)sql";
  script +=
      "\nCREATE TABLE IF NOT EXISTS stations (\n  " + column_definitions<StationRecord>() + "\n);";
  script += R"sql(
CREATE INDEX IF NOT EXISTS stations_province_idx ON stations (province);
CREATE INDEX IF NOT EXISTS stations_status_idx ON stations (status);
CREATE INDEX IF NOT EXISTS stations_realtime_idx ON stations (real_time);
)sql";
  // Every column in station-number order, so that the whole list is one walk of this index
  // without a table look-up per row.
  script += "CREATE INDEX IF NOT EXISTS stations_listing_idx ON stations (" +
            column_list<StationRecord>() + ");\n";
  script += "\nCREATE TABLE IF NOT EXISTS climate_stations (\n  " +
            column_definitions<ClimateStationRecord>() + "\n);";
  script += R"sql(
CREATE INDEX IF NOT EXISTS climate_stations_climate_id_idx ON climate_stations (climate_identifier);
CREATE INDEX IF NOT EXISTS climate_stations_wmo_id_idx ON climate_stations (wmo_identifier);
CREATE INDEX IF NOT EXISTS climate_stations_tc_id_idx ON climate_stations (tc_identifier);
CREATE INDEX IF NOT EXISTS climate_stations_province_idx ON climate_stations (province_code);

CREATE TABLE IF NOT EXISTS climate_swob_links (
  stn_id INTEGER PRIMARY KEY,
  identifier_kind TEXT NOT NULL,
  identifier_value TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS metadata (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL,
  updated_at TEXT NOT NULL
);

CREATE TABLE IF NOT EXISTS export_publications (
  target TEXT PRIMARY KEY,
  twin TEXT NOT NULL,
  sidecar TEXT NOT NULL,
  sidecar_twin TEXT NOT NULL
);
)sql";
  return script;
}

constexpr std::string_view kUpsertMetadata =
    "INSERT INTO metadata (key, value, updated_at) VALUES (?1, ?2, ?3) "
    "ON CONFLICT(key) DO UPDATE SET value = excluded.value, updated_at = excluded.updated_at";

using FileIdentity = LentConnection::FileIdentity;

std::optional<FileIdentity> identity_of(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(info.st_dev),
                      static_cast<std::uint64_t>(info.st_ino)};
}

}  // namespace

// The idle connections to the file last used, as many as uses have overlapped, up to a few.
class CacheConnections {
 public:
  // A kept connection to this very file, if there is one; those to another file are let go.
  std::optional<sqlite::Connection> take(const FileIdentity& identity) {
    std::vector<sqlite::Connection> stale;  // closed outside the lock
    const std::lock_guard lock(mutex_);
    if (identity != identity_) {
      stale = std::exchange(idle_, {});
      identity_ = identity;
      return std::nullopt;
    }
    if (idle_.empty()) return std::nullopt;
    sqlite::Connection connection = std::move(idle_.back());
    idle_.pop_back();
    return connection;
  }

  // Kept when its file is still the one in use and there is room.
  void give_back(const FileIdentity& identity, sqlite::Connection connection) {
    constexpr std::size_t kMostKept = 4;
    const std::lock_guard lock(mutex_);
    if (identity == identity_ && idle_.size() < kMostKept) idle_.push_back(std::move(connection));
  }

 private:
  std::mutex mutex_;
  FileIdentity identity_;
  std::vector<sqlite::Connection> idle_;
};

std::shared_ptr<CacheConnections> make_cache_connections() {
  return std::make_shared<CacheConnections>();
}

Result<LentConnection> LentConnection::lend(const CacheFile& cache) {
  const std::optional<FileIdentity> identity = identity_of(cache.path);
  if (cache.connections && identity) {
    if (auto kept = cache.connections->take(*identity)) {
      // A kept connection may have been opened with another wait.
      VELTRANE_TRY(kept->set_busy_timeout(cache.busy_timeout));
      return LentConnection(cache.connections, identity, std::move(*kept));
    }
  }
  VELTRANE_ASSIGN(auto connection, connect_cache(cache));
  // Looked at before the open, or after it when the open made the file.
  return LentConnection(cache.connections, identity ? identity : identity_of(cache.path),
                        std::move(connection));
}

LentConnection::LentConnection(std::shared_ptr<CacheConnections> pool,
                               std::optional<FileIdentity> identity, sqlite::Connection connection)
    : pool_(std::move(pool)), identity_(identity), connection_(std::move(connection)) {}

LentConnection::LentConnection(LentConnection&& other) noexcept
    : pool_(std::move(other.pool_)),
      identity_(other.identity_),
      connection_(std::exchange(other.connection_, std::nullopt)) {}

LentConnection::~LentConnection() {
  if (!pool_ || !connection_ || !identity_ || connection_->in_transaction()) return;
  pool_->give_back(*identity_, std::move(*connection_));
}

Status create_parent_folders(const std::filesystem::path& path) {
  const std::filesystem::path parent = path.parent_path();
  if (parent.empty()) return Ok{};
  std::error_code ec;
  std::filesystem::create_directories(parent, ec);
  if (ec) return unexpected(AppError::io_from_errno(ec.value()));
  return Ok{};
}

std::string_view cache_schema_script() {
  static const std::string kScript = schema_script();
  return kScript;
}

std::filesystem::path cache_database_path(const std::filesystem::path& data_dir) {
  return data_dir / kCacheFileName;
}

CacheFile cache_file(const AppState& state) {
  return CacheFile(state.cache_db_path, state.cache_busy_timeout, state.cache_connections);
}

Result<sqlite::Connection> connect_cache(const CacheFile& cache) {
  VELTRANE_ASSIGN(auto connection,
                  sqlite::Connection::open(cache.path, {.mode = sqlite::OpenMode::read_write_create,
                                                        .accept_uri = true}));
  VELTRANE_TRY(connection.set_busy_timeout(cache.busy_timeout));
  connection.on_damaged_file([path = cache.path] { mark_cache_damaged(path); });
  return connection;
}

Status open_cache(const CacheFile& cache) {
  VELTRANE_TRY(create_parent_folders(cache.path));
  // The connection closes when it leaves scope, whether the script ran or not.
  VELTRANE_ASSIGN(auto connection, connect_cache(cache));
  VELTRANE_ASSIGN(const SchemaOutcome outcome, apply_cache_schema(connection));
  if (!outcome.newer) return Ok{};
  return unexpected(AppError(IoError{0, "the cache " + text::path_text(cache.path) +
                                            " was written by a newer version of Veltrane"}));
}

Status upsert_metadata(sqlite::Connection& connection, std::string_view key, std::string_view value,
                       text::Instant updated_at) {
  VELTRANE_ASSIGN(auto statement, connection.prepare(kUpsertMetadata));
  VELTRANE_TRY(statement.bind_text(1, key));
  VELTRANE_TRY(statement.bind_text(2, value));
  VELTRANE_TRY(statement.bind_text(3, text::format_rfc3339_utc(updated_at)));
  return statement.run();
}

}  // namespace veltrane::storage
