/*
 * Gives each member type the SQLite bind that stores it; bind_record picks the overload by the
 * member's type, counts indexes from 1 and stops at the first failure.
 */
#include "storage/stored_record.hpp"

namespace veltrane::storage::detail {

Status bind_value(sqlite::Statement& statement, int index, const std::string& value) {
  return statement.bind_text(index, value);
}

Status bind_value(sqlite::Statement& statement, int index,
                  const std::optional<std::string>& value) {
  return statement.bind_optional_text(index, value);
}

Status bind_value(sqlite::Statement& statement, int index, bool value) {
  // A merge compares the stored integer with exactly 1 or 0, so any other value would make the row
  // count as changed.
  return statement.bind_int64(index, value ? 1 : 0);
}

Status bind_value(sqlite::Statement& statement, int index, std::optional<bool> value) {
  // Keeps an absent flag apart from false: NULL against 0.
  if (!value) return statement.bind_null(index);
  return bind_value(statement, index, *value);
}

Status bind_value(sqlite::Statement& statement, int index, std::int64_t value) {
  return statement.bind_int64(index, value);
}

Status bind_value(sqlite::Statement& statement, int index, std::optional<std::int64_t> value) {
  return statement.bind_optional_int64(index, value);
}

Status bind_value(sqlite::Statement& statement, int index, double value) {
  // SQLite stores a NaN as NULL, so a NOT NULL column refuses it when the statement runs.
  return statement.bind_double(index, value);
}

Status bind_value(sqlite::Statement& statement, int index, std::optional<double> value) {
  return statement.bind_optional_double(index, value);
}

}  // namespace veltrane::storage::detail
