#pragma once

// A writer of ESRI point shapefiles: the .shp and its .shx index, and the dBase III attribute
// table (.dbf) marked as UTF-8. Records stream to the three files; closing writes the headers
// with the final counts, sizes and bounding box.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/expected.hpp"

namespace veltrane::shapefile {

enum class FieldType : char { character = 'C', numeric = 'N', floating = 'F', logical = 'L' };

struct FieldDef {
  std::string name;  // at most 11 bytes
  FieldType type = FieldType::character;
  std::uint8_t width = 0;
  std::uint8_t decimals = 0;
};

// One attribute of a record. An empty cell leaves the field blank; a character field takes
// text, a numeric field an integer, a float field a double and a logical field a boolean.
using Cell = std::variant<std::monostate, std::string, std::int64_t, double, bool>;

struct DbfDate {
  int year = 1970;
  unsigned month = 1;
  unsigned day = 1;
};

// The first `n` characters of UTF-8 text, or the whole text when it is shorter.
std::string truncate_chars(std::string_view text, std::size_t n);

// The cell's bytes in a field of the definition's width, or why it does not fit: text cut to
// the width in whole characters and padded with blanks, numbers right-aligned with the field's
// decimals (a number wider than its field is an error, never cut), logicals "t" or "f".
Expected<std::string, std::string> dbf_cell(const FieldDef& field, const Cell& cell);

class PointWriter {
 public:
  // Creates `base`.shp, .shx and .dbf as new files in the open folder `folder`, never through a
  // link, so that a folder renamed or replaced meanwhile does not redirect them. The date goes
  // into the table's header.
  static Expected<PointWriter, std::string> create(int folder, std::string_view base,
                                                   std::vector<FieldDef> fields, DbfDate date);

  PointWriter(PointWriter&&) noexcept;
  PointWriter& operator=(PointWriter&&) noexcept;
  // Closes the files without finishing them when close() was not called.
  ~PointWriter();

  Expected<void, std::string> write_point(double x, double y, std::span<const Cell> cells);
  // Writes the headers and closes the three files; any failure on the way is reported.
  Expected<void, std::string> close();

 private:
  struct Files;
  explicit PointWriter(std::unique_ptr<Files> files);
  std::unique_ptr<Files> files_;
};

}  // namespace veltrane::shapefile
