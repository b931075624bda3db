#include "storage/catalog_rules.hpp"

#include <algorithm>
#include <chrono>

#include "platform/text/ascii.hpp"
#include "platform/text/unicode.hpp"
#include "storage/cache_database.hpp"

namespace veltrane::storage {
namespace {

// An age in whole seconds (fraction dropped) above seven days less one second is stale, which
// is an exact age of seven days or more.
constexpr std::chrono::seconds kStaleAge = std::chrono::days(7);

// The stamp text, or none when the statement cannot be prepared or run or finds no row.
std::optional<std::string> read_stamp(sqlite::Connection& connection, std::string_view sql) {
  auto statement = connection.prepare(sql);
  if (!statement) return std::nullopt;
  auto row = statement->step();
  if (!row || !*row) return std::nullopt;
  auto text = statement->read<std::string>(0);
  if (!text) return std::nullopt;
  return std::move(text).value();
}

}  // namespace

bool catalog_is_stale(const std::optional<std::string>& stamp, text::Instant now) {
  if (!stamp) return true;
  // Read wide: a stamp past what an instant in nanoseconds holds is still a stamp in the future.
  const auto stamped = text::parse_rfc3339_wide(*stamp);
  if (!stamped) return true;
  // Whole seconds and their remainders apart: the two instants may lie centuries apart, past
  // what a difference in nanoseconds holds.
  const auto now_seconds = std::chrono::floor<std::chrono::seconds>(now);
  const auto whole = now_seconds - stamped->seconds;
  const auto rest = (now - now_seconds) - stamped->fraction;
  return whole > kStaleAge || (whole == kStaleAge && rest.count() >= 0);
}

Result<CatalogStatus> read_catalog_status(sqlite::Connection& connection,
                                          std::string_view count_sql, std::string_view stamp_sql,
                                          std::string_view source, text::Instant now) {
  VELTRANE_ASSIGN(auto count_statement, connection.prepare(count_sql));
  VELTRANE_ASSIGN(const bool row, count_statement.step());
  if (!row) return unexpected(AppError(DatabaseError{0, "the count query returned no row"}));
  VELTRANE_ASSIGN(const std::int64_t count, count_statement.read<std::int64_t>(0));

  CatalogStatus status;
  status.station_count = static_cast<std::uint64_t>(count);
  status.last_updated = read_stamp(connection, stamp_sql);
  status.source = std::string(source);
  status.stale = catalog_is_stale(status.last_updated, now);
  return status;
}

CatalogStatus replaced_catalog_status(std::size_t count, text::Instant now,
                                      std::string_view source) {
  return CatalogStatus{.station_count = count,
                       .last_updated = text::format_rfc3339_utc(now),
                       .source = std::string(source),
                       .stale = false};
}

SearchText::SearchText(const std::optional<std::string>& search) {
  if (!search) return;
  needle_ = text::to_lower_full(text::trim_unicode_whitespace(*search));
  needle_ascii_ = text::is_ascii(needle_);
}

bool SearchText::found_in(std::string_view field) const {
  if (needle_.empty()) return true;
  if (!text::is_ascii(field)) return text::to_lower_full(field).find(needle_) != std::string::npos;
  // An ASCII field lowers to ASCII, which cannot hold a text with other characters.
  if (!needle_ascii_) return false;
  const auto match = std::search(field.begin(), field.end(), needle_.begin(), needle_.end(),
                                 [](char f, char n) { return text::ascii_lower(f) == n; });
  return match != field.end();
}

bool SearchText::found_verbatim(std::string_view field) const {
  return field.find(needle_) != std::string_view::npos;
}

bool in_provinces(const std::optional<std::vector<std::string>>& provinces,
                  std::optional<std::string_view> province) {
  if (!provinces || provinces->empty()) return true;
  return province && std::find(provinces->begin(), provinces->end(), *province) != provinces->end();
}

bool in_box(const BoundingBox& box, double longitude, double latitude) {
  // Written so that every comparison with a NaN fails the row.
  return box[0] <= longitude && box[1] <= latitude && longitude <= box[2] && latitude <= box[3];
}

}  // namespace veltrane::storage
