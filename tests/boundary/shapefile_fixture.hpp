#pragma once

// Shapefiles packed byte by byte, as the tests need them: a header, then records of any kind.

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace veltrane::boundary::testing {

using Ring = std::vector<std::pair<double, double>>;

inline void put_le32(std::string& out, std::int32_t value) {
  char bytes[4];
  std::memcpy(bytes, &value, 4);
  out.append(bytes, 4);
}
inline void put_be32(std::string& out, std::int32_t value) {
  const auto u = static_cast<std::uint32_t>(value);
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<char>((u >> shift) & 0xFF));
}
inline void put_f64(std::string& out, double value) {
  char bytes[8];
  std::memcpy(bytes, &value, 8);
  out.append(bytes, 8);
}

// The content of a Polygon (5), PolygonZ (15) or PolygonM (25) record; z and measures count up.
inline std::string polygon_content(std::int32_t type, const std::vector<Ring>& rings) {
  std::string out;
  put_le32(out, type);
  for (int i = 0; i < 4; ++i)
    put_f64(out, 0);
  std::int32_t points = 0;
  for (const Ring& ring : rings)
    points += static_cast<std::int32_t>(ring.size());
  put_le32(out, static_cast<std::int32_t>(rings.size()));
  put_le32(out, points);
  std::int32_t start = 0;
  for (const Ring& ring : rings) {
    put_le32(out, start);
    start += static_cast<std::int32_t>(ring.size());
  }
  for (const Ring& ring : rings) {
    for (auto [x, y] : ring) {
      put_f64(out, x);
      put_f64(out, y);
    }
  }
  const int extra_arrays = type == 15 ? 2 : type == 25 ? 1 : 0;
  for (int array = 0; array < extra_arrays; ++array) {
    put_f64(out, 0);
    put_f64(out, points);
    for (std::int32_t i = 0; i < points; ++i)
      put_f64(out, 1000.0 + i);
  }
  return out;
}

inline std::string point_content(double x, double y) {
  std::string out;
  put_le32(out, 1);
  put_f64(out, x);
  put_f64(out, y);
  return out;
}

inline std::string null_content() {
  std::string out;
  put_le32(out, 0);
  return out;
}

// The 100-byte header of a .shp or .shx whose length, header included, is `bytes`.
inline std::string main_header(std::int32_t type, std::size_t bytes) {
  std::string out;
  put_be32(out, 9994);
  for (int i = 0; i < 5; ++i)
    put_be32(out, 0);
  put_be32(out, static_cast<std::int32_t>(bytes / 2));
  put_le32(out, 1000);
  put_le32(out, type);
  for (int i = 0; i < 8; ++i)
    put_f64(out, 0);
  return out;
}

// A whole .shp of the given record contents.
inline std::string shp_file(std::int32_t type, const std::vector<std::string>& contents) {
  std::string records;
  std::int32_t number = 1;
  for (const std::string& content : contents) {
    put_be32(records, number++);
    put_be32(records, static_cast<std::int32_t>(content.size() / 2));
    records += content;
  }
  return main_header(type, 100 + records.size()) + records;
}

// The .shx index of shp_file with the same contents.
inline std::string shx_file(std::int32_t type, const std::vector<std::string>& contents) {
  std::string entries;
  std::size_t offset = 100;
  for (const std::string& content : contents) {
    put_be32(entries, static_cast<std::int32_t>(offset / 2));
    put_be32(entries, static_cast<std::int32_t>(content.size() / 2));
    offset += 8 + content.size();
  }
  return main_header(type, 100 + entries.size()) + entries;
}

// A .shp whose header gives `bytes` as the file's length, whatever its records take.
inline std::string with_header_length(std::string shp, std::size_t bytes) {
  std::string length;
  put_be32(length, static_cast<std::int32_t>(bytes / 2));
  shp.replace(24, 4, length);
  return shp;
}

// A .shp whose header length runs `padding` zero bytes past its last record, as some writers
// leave it.
inline std::string zero_padded(std::string shp, std::size_t padding) {
  const std::size_t bytes = shp.size() + padding;
  return with_header_length(std::move(shp), bytes) + std::string(padding, '\0');
}

}  // namespace veltrane::boundary::testing
