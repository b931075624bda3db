/*
 * Decodes shapefile bytes into records whose polygon rings are split and classed by winding.
 * open() checks the header and leaves the stream at the first record; each next() then reads one
 * record header and its content, and hands the content to parse_shape_record(), which passes
 * polygon kinds to parse_rings(). offset_ must keep step with the stream position, because the
 * bounds checks compare it with size_ before bytes are read. Lengths in the file count 16-bit
 * words and are doubled here. File and record headers mix byte orders: codes and lengths are
 * big-endian, shape types, counts and coordinates little-endian.
 */
#include "platform/shapefile/shp_reader.hpp"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <utility>

namespace veltrane::shapefile {
namespace {

constexpr std::size_t kHeaderSize = 100;
// Also the size of one .shx entry, which holds an offset and a length in four bytes each.
constexpr std::size_t kRecordHeaderSize = 8;
constexpr std::int32_t kFileCode = 9994;

// Copies with memcpy because a field may stand at an address not aligned for its type. There is no
// bounds check, so the caller must have shown that `at` + 4 lies within `bytes`.
std::uint32_t read_u32(std::span<const std::byte> bytes, std::size_t at, std::endian order) {
  std::uint32_t value = 0;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  if (order != std::endian::native) value = __builtin_bswap32(value);
  return value;
}

std::int32_t big_i32(std::span<const std::byte> bytes, std::size_t at) {
  return static_cast<std::int32_t>(read_u32(bytes, at, std::endian::big));
}
std::int32_t little_i32(std::span<const std::byte> bytes, std::size_t at) {
  return static_cast<std::int32_t>(read_u32(bytes, at, std::endian::little));
}

double little_f64(std::span<const std::byte> bytes, std::size_t at) {
  std::uint64_t bits = 0;
  std::memcpy(&bits, bytes.data() + at, sizeof bits);
  if constexpr (std::endian::native != std::endian::little) bits = __builtin_bswap64(bits);
  return std::bit_cast<double>(bits);
}

// The enum has a fixed underlying type, so the cast is defined for every code; one between the
// listed values, such as 2, matches no case and gives false.
bool is_known_type(std::int32_t code) {
  switch (static_cast<ShapeType>(code)) {
    case ShapeType::null_shape:
    case ShapeType::point:
    case ShapeType::polyline:
    case ShapeType::polygon:
    case ShapeType::multipoint:
    case ShapeType::point_z:
    case ShapeType::polyline_z:
    case ShapeType::polygon_z:
    case ShapeType::multipoint_z:
    case ShapeType::point_m:
    case ShapeType::polyline_m:
    case ShapeType::polygon_m:
    case ShapeType::multipoint_m:
    case ShapeType::multipatch:
      return true;
  }
  return false;
}

// Reaching the end of a file need not set errno, so callers clear it before reading; a zero here
// then means the bytes ran out, and a stale error is not reported.
std::string system_cause(int code) {
  return code != 0 ? std::strerror(code) : "unexpected end of file";
}

// Polygon content after the shape type: the box (32 bytes), the counts, the part starts and the
// points. Z and measure arrays may follow; they are not read.
Result<std::vector<Ring>> parse_rings(std::span<const std::byte> content) {
  // The shape type and the box take 36 bytes, so the part count stands at 36, the point count at
  // 40 and the part starts at 44.
  constexpr std::size_t kCounts = 4 + 32;
  constexpr std::size_t kParts = kCounts + 8;
  if (content.size() < kParts) return unexpected(std::string("polygon record is too short"));
  const std::int32_t part_count = little_i32(content, kCounts);
  const std::int32_t point_count = little_i32(content, kCounts + 4);
  if (part_count < 0 || point_count < 0) {
    return unexpected(std::string("polygon record has a negative count"));
  }
  const std::size_t parts = static_cast<std::size_t>(part_count);
  const std::size_t points = static_cast<std::size_t>(point_count);
  const std::size_t room = content.size() - kParts;
  // Dividing the room avoids an overflowing product, and testing the parts first keeps the
  // subtraction from wrapping. Content of 128 bytes leaves 84; one part takes 4, and the other 80
  // hold at most 5 points.
  if (parts > room / 4 || points > (room - 4 * parts) / 16) {
    return unexpected(std::string("polygon record counts run past its length"));
  }
  const std::size_t points_at = kParts + 4 * parts;
  std::vector<Ring> rings(parts);
  for (std::size_t i = 0; i < parts; ++i) {
    const std::int32_t start = little_i32(content, kParts + 4 * i);
    // A part runs up to the next part's start, and the last one to the point count: starts 0 and 5
    // with 9 points give points 0 to 4 and 5 to 8. Equal neighbouring starts give an empty ring,
    // which counts as outer.
    const std::int32_t end =
        i + 1 < parts ? little_i32(content, kParts + 4 * (i + 1)) : point_count;
    if (start < 0 || end < start || end > point_count) {
      return unexpected(std::string("polygon record has a part outside its points"));
    }
    Ring& ring = rings[i];
    ring.xy.reserve(2 * static_cast<std::size_t>(end - start));
    for (auto p = static_cast<std::size_t>(start); p < static_cast<std::size_t>(end); ++p) {
      ring.xy.push_back(little_f64(content, points_at + 16 * p));
      ring.xy.push_back(little_f64(content, points_at + 16 * p + 8));
    }
    ring.outer = is_outer_ring(ring.xy);
  }
  return rings;
}

bool all_zero(std::span<const std::byte> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::byte b) { return b == std::byte{0}; });
}

}  // namespace

// The kinds listed here are the ones parse_shape_record() sends to parse_rings(), so a kind added
// here must share that leading layout.
bool is_polygon_type(ShapeType type) {
  return type == ShapeType::polygon || type == ShapeType::polygon_z || type == ShapeType::polygon_m;
}

// The unit square (0,0), (0,1), (1,1), (1,0), (0,0) sums to 2 and is outer; walked the other way
// it sums to -2 and is a hole. The closing edge counts only when the ring repeats its first point.
bool is_outer_ring(std::span<const double> xy) {
  double sum = 0;
  for (std::size_t i = 2; i + 1 < xy.size(); i += 2)
    sum += (xy[i] - xy[i - 2]) * (xy[i + 1] + xy[i - 1]);
  // Written as a negation so that a NaN sum, which compares false with everything, also gives
  // outer.
  return !(sum < 0);
}

// For kinds other than polygons only the type is kept, and their content after it is not checked.
Result<ShapeRecord> parse_shape_record(std::span<const std::byte> content) {
  if (content.size() < 4) return unexpected(std::string("shape record is too short"));
  const std::int32_t code = little_i32(content, 0);
  if (!is_known_type(code)) {
    return unexpected("unknown shape type " + std::to_string(code));
  }
  ShapeRecord record;
  record.type = static_cast<ShapeType>(code);
  if (is_polygon_type(record.type)) {
    auto rings = parse_rings(content);
    if (!rings) return unexpected(std::move(rings).error());
    record.rings = std::move(*rings);
  }
  return record;
}

Result<ShpReader> ShpReader::open(const std::filesystem::path& path) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return unexpected(system_cause(errno));
  std::byte header[kHeaderSize];
  errno = 0;
  if (std::fread(header, 1, kHeaderSize, file.get()) != kHeaderSize) {
    return unexpected("cannot read the header: " + system_cause(errno));
  }
  const std::span<const std::byte> bytes(header);
  if (big_i32(bytes, 0) != kFileCode) return unexpected(std::string("not a shapefile"));
  if (!is_known_type(little_i32(bytes, 32))) {
    return unexpected("unknown shape type " + std::to_string(little_i32(bytes, 32)));
  }
  // The header's length in 16-bit words, held to what the disk has.
  const auto declared = 2 * static_cast<std::uint64_t>(read_u32(bytes, 24, std::endian::big));
  std::error_code error;
  const std::uint64_t on_disk = std::filesystem::file_size(path, error);
  if (error) return unexpected(error.message());
  // The reader's limit becomes the smaller of the two lengths. A declared length below 100 bytes
  // makes the first next() report the end.
  ShpReader reader(std::move(file), declared, on_disk);
  reader.offset_ = kHeaderSize;
  return reader;
}

// Only the last entry is read. An offset of 50 words and a length of 10 give 100 + 8 + 20 = 128,
// the 8 being the record's own header, which the length leaves out.
Result<std::uint64_t> shx_records_end(const std::filesystem::path& shx) {
  struct Closer {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::unique_ptr<std::FILE, Closer> file(std::fopen(shx.c_str(), "rb"));
  if (!file) return unexpected(system_cause(errno));
  std::error_code error;
  const std::uint64_t size = std::filesystem::file_size(shx, error);
  if (error) return unexpected(error.message());
  // The size is compared with the header first, since the unsigned subtraction would wrap for a
  // shorter file.
  if (size < kHeaderSize || (size - kHeaderSize) % kRecordHeaderSize != 0) {
    return unexpected(std::string("the index is not a whole number of entries"));
  }
  if (size == kHeaderSize) return std::uint64_t{kHeaderSize};
  std::byte entry[kRecordHeaderSize];
  errno = 0;
  if (std::fseek(file.get(), static_cast<long>(size - kRecordHeaderSize), SEEK_SET) != 0 ||
      std::fread(entry, 1, kRecordHeaderSize, file.get()) != kRecordHeaderSize) {
    return unexpected("cannot read the index: " + system_cause(errno));
  }
  const std::span<const std::byte> bytes(entry);
  // The offset and the content length, both in 16-bit words.
  return 2 * static_cast<std::uint64_t>(read_u32(bytes, 0, std::endian::big)) + kRecordHeaderSize +
         2 * static_cast<std::uint64_t>(read_u32(bytes, 4, std::endian::big));
}

// Reads by whole chunks, so after false the stream stands past the non-zero byte and records
// cannot be resumed from there. With nothing left to read the answer is true.
Result<bool> ShpReader::only_zeros_remain() {
  std::byte chunk[4096];
  while (offset_ < size_) {
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, size_ - offset_));
    errno = 0;
    if (std::fread(chunk, 1, want, file_.get()) != want) {
      return unexpected("cannot read a record header: " + system_cause(errno));
    }
    offset_ += want;
    if (!all_zero(std::span(chunk, want))) return false;
  }
  return true;
}

Result<std::optional<ShapeRecord>> ShpReader::next() {
  // Fewer than 8 bytes left over count as the end, not as an error. Nothing is consumed, so after
  // read_to_file_end() raises size_ the next call goes on from the same place.
  if (offset_ + kRecordHeaderSize > size_) return std::optional<ShapeRecord>();
  std::byte header[kRecordHeaderSize];
  errno = 0;
  if (std::fread(header, 1, kRecordHeaderSize, file_.get()) != kRecordHeaderSize) {
    return unexpected("cannot read a record header: " + system_cause(errno));
  }
  offset_ += kRecordHeaderSize;
  // Some writers leave the header's length past the last record and zeros up to it.
  if (all_zero(header)) {
    auto padding = only_zeros_remain();
    if (!padding) return unexpected(std::move(padding).error());
    if (*padding) return std::optional<ShapeRecord>();
    return unexpected(std::string("a record of no length stands before the end of the file"));
  }
  // The record number in the first four bytes serves only the error texts. A numbered record of
  // zero length passes the checks here and fails in parse_shape_record() as too short.
  const std::int32_t words = big_i32(header, 4);
  if (words < 0) {
    return unexpected("record " + std::to_string(big_i32(header, 0)) + " has a negative length");
  }
  // offset_ cannot exceed size_ here, so the subtraction does not wrap. The check precedes the
  // resize, which keeps a damaged length from asking for more memory than the file has bytes.
  if (2 * static_cast<std::uint64_t>(words) > size_ - offset_) {
    return unexpected("the file is cut short: record " + std::to_string(big_i32(header, 0)) +
                      " ends past the end of the file");
  }
  content_.resize(2 * static_cast<std::size_t>(words));
  errno = 0;
  if (std::fread(content_.data(), 1, content_.size(), file_.get()) != content_.size()) {
    return unexpected("cannot read a record: " + system_cause(errno));
  }
  offset_ += content_.size();
  // The stream and offset_ already stand at the following record, so a content error does not
  // disturb the position.
  auto record = parse_shape_record(content_);
  if (!record) {
    return unexpected("record " + std::to_string(big_i32(header, 0)) + ": " + record.error());
  }
  return std::optional<ShapeRecord>(std::move(*record));
}

}  // namespace veltrane::shapefile
