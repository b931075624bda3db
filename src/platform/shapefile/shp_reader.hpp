#pragma once

// A sequential reader of ESRI .shp files: the header, then one shape record after another. Only
// the .shp is read (no .dbf table; the .shx index only to check the .shp's length). Every count and
// length is checked against the bytes that hold it, so a damaged file gives an error, never a read
// past the end or an allocation larger than the file.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/expected.hpp"

namespace veltrane::shapefile {

enum class ShapeType : std::int32_t {
  null_shape = 0,
  point = 1,
  polyline = 3,
  polygon = 5,
  multipoint = 8,
  point_z = 11,
  polyline_z = 13,
  polygon_z = 15,
  multipoint_z = 18,
  point_m = 21,
  polyline_m = 23,
  polygon_m = 25,
  multipoint_m = 28,
  multipatch = 31,
};

bool is_polygon_type(ShapeType type);

// One ring of a polygon record: its points' x and y, one after another, and whether its winding
// makes it an outer ring (clockwise, without area, or too short to tell) or a hole.
struct Ring {
  std::vector<double> xy;
  bool outer = true;
};

struct ShapeRecord {
  ShapeType type = ShapeType::null_shape;
  std::vector<Ring> rings;  // polygon kinds only; z and measures are not kept
};

template <class T>
using Result = Expected<T, std::string>;

// Outer unless the ring winds counter-clockwise: the sum of (x2 - x1) * (y2 + y1) over each pair
// of consecutive points is below zero for a hole.
bool is_outer_ring(std::span<const double> xy);

// Reads one record's content: its shape type, then for the polygon kinds the parts and points.
Result<ShapeRecord> parse_shape_record(std::span<const std::byte> content);

// Where the records of a .shp end by its .shx index: past the last record the index lists, or
// at the .shp's header for an index of no records.
Result<std::uint64_t> shx_records_end(const std::filesystem::path& shx);

class ShpReader {
 public:
  // Opens the file and reads its 100-byte header.
  static Result<ShpReader> open(const std::filesystem::path& path);

  // The next record, or nothing at the end of the file. Zeros after the last record, up to the
  // length the header gives, end the file too.
  Result<std::optional<ShapeRecord>> next();

  // The file's length as its header gives it, and as the disk has it.
  std::uint64_t declared_length() const { return declared_; }
  std::uint64_t file_length() const { return on_disk_; }
  // Reads the records up to the end of the file, past a header length that is too short.
  void read_to_file_end() { size_ = on_disk_; }

 private:
  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  ShpReader(std::unique_ptr<std::FILE, FileCloser> file, std::uint64_t declared,
            std::uint64_t on_disk)
      : file_(std::move(file)),
        size_(std::min(declared, on_disk)),
        declared_(declared),
        on_disk_(on_disk) {}
  // Reads the rest of the file; false at its first byte that is not zero.
  Result<bool> only_zeros_remain();

  std::unique_ptr<std::FILE, FileCloser> file_;
  std::uint64_t size_ = 0;  // bytes of the file, as its header and the disk agree
  std::uint64_t declared_ = 0;
  std::uint64_t on_disk_ = 0;
  std::uint64_t offset_ = 0;
  std::vector<std::byte> content_;
};

}  // namespace veltrane::shapefile
