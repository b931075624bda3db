#include "hydat/archive.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <limits>
#include <memory>
#include <system_error>
#include <vector>

#include "platform/sqlite/sqlite.hpp"
#include "platform/text/hex.hpp"
#include "platform/text/unicode.hpp"
#include "storage/cache_database.hpp"

namespace veltrane::hydat {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";
constexpr std::size_t kHashBlockBytes = 1024 * 1024;
constexpr std::array<std::string_view, 3> kRequiredTables = {"STATIONS", "DLY_FLOWS", "DLY_LEVELS"};

constexpr std::string_view kCoverageSql =
    "SELECT DATA_TYPE, MIN(YEAR_FROM), MAX(YEAR_TO), SUM(RECORD_LENGTH)\n"
    "         FROM STN_DATA_RANGE\n"
    "         WHERE STATION_NUMBER = ?1 AND DATA_TYPE IN ('Q', 'H')\n"
    "         GROUP BY DATA_TYPE";
constexpr std::string_view kTableCountSql =
    "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = ?1";

using storage::from_sqlite;

// The length of the well-formed character that starts at `bytes[i]`, or the length of the
// longest start of one there (at least 1) when it is ill-formed, with `valid` telling which.
std::size_t utf8_sequence(std::string_view bytes, std::size_t i, bool& valid) {
  const auto lead = static_cast<unsigned char>(bytes[i]);
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead < 0x80) {
    valid = true;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead == 0xE0) {
    length = 3, low = 0xA0;
  } else if (lead == 0xED) {
    length = 3, high = 0x9F;
  } else if (lead >= 0xE1 && lead <= 0xEF) {
    length = 3;
  } else if (lead == 0xF0) {
    length = 4, low = 0x90;
  } else if (lead >= 0xF1 && lead <= 0xF3) {
    length = 4;
  } else if (lead == 0xF4) {
    length = 4, high = 0x8F;
  } else {
    valid = false;
    return 1;
  }
  std::size_t k = 1;
  for (; k < length && i + k < bytes.size(); ++k) {
    const auto next = static_cast<unsigned char>(bytes[i + k]);
    if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) break;
  }
  valid = k == length;
  return k;
}

Result<std::optional<std::int32_t>> optional_i32(const sqlite::Statement& row, int index) {
  VELTRANE_ASSIGN(const auto value, from_sqlite(row.column_optional_int64(index)));
  if (!value) return std::optional<std::int32_t>();
  if (*value < std::numeric_limits<std::int32_t>::min() ||
      *value > std::numeric_limits<std::int32_t>::max()) {
    return unexpected(
        AppError(DatabaseError{0, "column " + std::to_string(index) + ": integer " +
                                      std::to_string(*value) + " is out of range for i32"}));
  }
  return std::optional<std::int32_t>(static_cast<std::int32_t>(*value));
}

Result<std::string> query_quick_check_text(sqlite::Statement& statement) {
  VELTRANE_ASSIGN(const bool row, from_sqlite(statement.step()));
  if (!row) return unexpected(AppError(DatabaseError{0, "quick_check returned no row"}));
  return from_sqlite(statement.column_text(0));
}

// Only the first row of the pragma's answer is read: the first problem it reports.
Status require_quick_check_ok(sqlite::Connection& connection) {
  VELTRANE_ASSIGN(auto statement, from_sqlite(connection.prepare("PRAGMA quick_check")));
  auto answer = query_quick_check_text(statement);
  if (!answer) return unexpected(std::move(answer).error());
  if (answer->compare("ok") == 0) return Ok{};
  return unexpected(AppError::invalid_source("HYDAT integrity check failed: " + *answer));
}

Result<std::int64_t> query_integrity_table_count(sqlite::Statement& statement,
                                                 std::string_view table) {
  statement.reset();
  VELTRANE_TRY(from_sqlite(statement.bind_text(1, table)));
  VELTRANE_ASSIGN(const bool row, from_sqlite(statement.step()));
  if (!row) return unexpected(AppError(DatabaseError{0, "the table count returned no row"}));
  return from_sqlite(statement.column_int64(0));
}

// A file descriptor that closes with its owner.
class FileHandle {
 public:
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

struct DigestFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

AppError digest_error() {
  return IoError{0, "the SHA-256 digest could not be computed"};
}

}  // namespace

std::string path_text(const fs::path& path) {
  const std::string_view bytes = path.native();
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    bool valid = false;
    const std::size_t length = utf8_sequence(bytes, i, valid);
    if (valid) {
      text.append(bytes.substr(i, length));
    } else {
      text.append(kReplacementCharacter);
    }
    i += length;
  }
  return text;
}

std::optional<fs::path> stored_database_file(const HydatStatus& status) {
  if (!status.database_path) return std::nullopt;
  fs::path stored(*status.database_path);
  std::error_code ec;
  // is_regular_file follows links; a path that cannot be examined counts as missing.
  if (!fs::is_regular_file(stored, ec) || ec) return std::nullopt;
  return stored;
}

Result<fs::path> resolve_hydat_path(const HydatStatus& status, const fs::path& hydat_dir) {
  if (auto stored = stored_database_file(status)) return *stored;
  fs::path installed = hydat_dir / kHydatFileName;
  std::error_code ec;
  if (fs::exists(installed, ec) && !ec) return installed;
  return unexpected(AppError::hydat_not_installed());
}

Result<StationCoverage> hydat_station_coverage(const fs::path& archive,
                                               std::string_view station_number) {
  VELTRANE_ASSIGN(auto connection, from_sqlite(sqlite::open_foreign_read_only(archive)));
  VELTRANE_ASSIGN(auto statement, from_sqlite(connection.prepare(kCoverageSql)));
  VELTRANE_TRY(from_sqlite(statement.bind_text(1, text::trim_unicode_whitespace(station_number))));
  StationCoverage coverage;
  coverage.station_number = std::string(station_number);
  while (true) {
    VELTRANE_ASSIGN(const bool row, from_sqlite(statement.step()));
    if (!row) break;
    VELTRANE_ASSIGN(const auto data_type, from_sqlite(statement.column_text(0)));
    VELTRANE_ASSIGN(const auto year_from, optional_i32(statement, 1));
    VELTRANE_ASSIGN(const auto year_to, optional_i32(statement, 2));
    VELTRANE_ASSIGN(const auto record_length, optional_i32(statement, 3));
    if (!year_from || !year_to || !record_length) continue;
    const CoverageSpan span{*year_from, *year_to, *record_length};
    if (data_type == "Q") coverage.discharge = span;
    if (data_type == "H") coverage.level = span;
  }
  return coverage;
}

Status check_hydat_integrity(const fs::path& database) {
  VELTRANE_ASSIGN(auto connection, from_sqlite(sqlite::open_foreign_read_only(database)));
  VELTRANE_TRY(require_quick_check_ok(connection));
  VELTRANE_ASSIGN(auto count, from_sqlite(connection.prepare(kTableCountSql)));
  for (const std::string_view table : kRequiredTables) {
    VELTRANE_ASSIGN(const std::int64_t tables, query_integrity_table_count(count, table));
    if (tables != 1)
      return unexpected(
          AppError::invalid_source("HYDAT table " + std::string(table) + " is missing"));
  }
  return Ok{};
}

Result<std::string> hydat_file_sha256(const fs::path& file) {
  const FileHandle handle(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (handle.get() < 0) return unexpected(AppError::io_from_errno(errno));
  const std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
    return unexpected(digest_error());
  std::vector<unsigned char> block(kHashBlockBytes);
  while (true) {
    const ssize_t count = ::read(handle.get(), block.data(), block.size());
    if (count < 0) {
      if (errno == EINTR) continue;
      return unexpected(AppError::io_from_errno(errno));
    }
    if (count == 0) break;
    if (EVP_DigestUpdate(context.get(), block.data(), static_cast<std::size_t>(count)) != 1)
      return unexpected(digest_error());
  }
  std::array<std::uint8_t, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context.get(), digest.data(), &length) != 1)
    return unexpected(digest_error());
  return text::hex_lower(std::span<const std::uint8_t>(digest.data(), length));
}

Result<std::optional<HydatStatus>> detect_installed_hydat(
    const fs::path& hydat_dir, const std::optional<std::string>& release_date) {
  const fs::path target = hydat_dir / kHydatFileName;
  std::error_code ec;
  if (!fs::exists(target, ec) || ec) return std::optional<HydatStatus>();
  // A staged file beside it marks an installation that has not finished.
  if (fs::exists(hydat_dir / kStagedHydatFileName, ec) && !ec) return std::optional<HydatStatus>();
  VELTRANE_TRY(check_hydat_integrity(target));
  VELTRANE_ASSIGN(auto sha256, hydat_file_sha256(target));
  const std::uintmax_t size = fs::file_size(target, ec);
  if (ec) return unexpected(AppError::io_from_errno(ec.value()));
  return std::optional<HydatStatus>(HydatStatus{.installed = true,
                                                .database_path = path_text(target),
                                                .release_date = release_date,
                                                .sha256 = std::move(sha256),
                                                .size_bytes = size});
}

}  // namespace veltrane::hydat
