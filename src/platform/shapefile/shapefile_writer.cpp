/*
 * Writes a set of points with their attributes as a shapefile: a main file of shapes, an index of
 * offsets into it and a dBase table of cells. Creation checks the fields, makes the three files
 * and fills the space of their headers; each point then appends one record to each file, so the
 * record count and order tie them together. Closing seeks back to write the real headers, which
 * need the final count and bounding box, so a set is complete only once close() has succeeded.
 */
#include "platform/shapefile/shapefile_writer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace veltrane::shapefile {
namespace {

// The main and index files begin with a header of the same size, and the offsets of all records
// are counted from it.
constexpr std::size_t kMainHeaderSize = 100;
constexpr std::int32_t kFileCode = 9994;
constexpr std::int32_t kVersion = 1000;
constexpr std::int32_t kPointType = 1;
constexpr std::int32_t kPointContentWords = 10;  // shape type and x, y: 20 bytes
// An 8-byte record header, holding the record number and content length, and the 20 bytes of
// content.
constexpr std::size_t kPointRecordSize = 28;
// The offset of a record in the main file and its content length, 4 bytes each.
constexpr std::size_t kIndexRecordSize = 8;
constexpr std::uint8_t kDbfVersion = 0x03;
constexpr std::uint8_t kUtf8Mark = 0xF0;
constexpr char kHeaderEnd = 0x0D;
constexpr char kEndOfFile = 0x1A;

struct FileCloser {
  // The result of fclose is dropped here, so this serves abandoned files; close() closes them
  // itself to see late write errors.
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Shifts rather than a memory copy make the byte order independent of the machine. The format
// mixes both orders: lengths, offsets and record numbers are big-endian, shape data little-endian.
void put_be32(std::string& out, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

void put_le32(std::string& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

void put_le16(std::string& out, std::uint16_t value) {
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>(value >> 8));
}

void put_double(std::string& out, double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  for (int shift = 0; shift < 64; shift += 8)
    out.push_back(static_cast<char>((bits >> shift) & 0xFF));
}

struct Box {
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
};

// Gives exactly kMainHeaderSize bytes (4 + 20 + 4 + 4 + 4 + 64), which must hold because it
// overwrites the space that create() filled.
std::string main_header(std::size_t file_bytes, const Box& box) {
  std::string out;
  put_be32(out, kFileCode);
  out.append(20, '\0');
  // File length is counted in 16-bit words: with two points the main file has 156 bytes, written
  // as 78. The four zeros after the box below are the unused Z and M ranges.
  put_be32(out, static_cast<std::int32_t>(file_bytes / 2));
  put_le32(out, kVersion);
  put_le32(out, kPointType);
  for (double v : {box.xmin, box.ymin, box.xmax, box.ymax, 0.0, 0.0, 0.0, 0.0})
    put_double(out, v);
  return out;
}

// The length depends on the number of fields alone, not on the record count, so the header close()
// makes fits exactly over the one from create().
std::string dbf_header(const std::vector<FieldDef>& fields, DbfDate date, std::uint32_t records,
                       std::uint16_t record_size) {
  std::string out;
  out.push_back(static_cast<char>(kDbfVersion));
  // The year is one byte counted from 1900, so 2000 is written as 100.
  out.push_back(static_cast<char>(date.year - 1900));
  out.push_back(static_cast<char>(date.month));
  out.push_back(static_cast<char>(date.day));
  put_le32(out, records);
  // 32 fixed bytes, 32 for each field and the end byte: three fields give 129, where the first
  // record begins.
  put_le16(out, static_cast<std::uint16_t>(32 + 32 * fields.size() + 1));
  put_le16(out, record_size);
  out.append(17, '\0');
  out.push_back(static_cast<char>(kUtf8Mark));
  out.append(2, '\0');
  for (const FieldDef& field : fields) {
    std::string name = field.name;
    // Pads with zero bytes to the fixed 11; create() refuses longer names, so nothing is cut.
    name.resize(11, '\0');
    out += name;
    out.push_back(static_cast<char>(field.type));
    out.append(4, '\0');
    out.push_back(static_cast<char>(field.width));
    out.push_back(static_cast<char>(field.decimals));
    out.append(14, '\0');
  }
  out.push_back(kHeaderEnd);
  return out;
}

// The length of the UTF-8 sequence that begins with `lead`; a stray byte counts as one.
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xF0) return 4;
  if (lead >= 0xE0) return 3;
  if (lead >= 0xC0) return 2;
  return 1;
}

std::string system_text(std::string_view action, const std::filesystem::path& path, int code) {
  return std::string(action) + " " + path.string() + ": " + std::strerror(code);
}

// A new file in the folder, never one reached through a link; null with errno on failure.
std::FILE* create_new_at(int folder, const std::filesystem::path& name) {
  // The name is resolved against the open folder descriptor. O_EXCL makes an existing file of that
  // name an error instead of overwriting it.
  const int fd =
      ::openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    // close() may change errno, and the caller builds its message from the failure of fdopen.
    const int code = errno;
    ::close(fd);
    errno = code;
  }
  return file;
}

// `text` must not be longer than `width`, or the unsigned subtraction wraps round; number_cell
// checks this first.
std::string right_aligned(std::string_view text, std::size_t width) {
  return std::string(width - text.size(), ' ') + std::string(text);
}

Expected<std::string, std::string> number_cell(const FieldDef& field, std::string text) {
  // A number too wide is an error rather than cut, since fewer digits would be a different number:
  // 12345 does not become 1234 in a field of four.
  if (text.size() > field.width) {
    return unexpected("the value " + text + " does not fit the " + std::to_string(field.width) +
                      "-character field " + field.name);
  }
  return right_aligned(text, field.width);
}

}  // namespace

std::string truncate_chars(std::string_view text, std::size_t n) {
  std::size_t at = 0;
  for (std::size_t count = 0; at < text.size() && count < n; ++count)
    at += sequence_length(static_cast<unsigned char>(text[at]));
  // `n` counts characters, not bytes. A sequence broken off at the end of the text can carry `at`
  // past it, hence the min.
  return std::string(text.substr(0, std::min(at, text.size())));
}

// Every cell returned has exactly field.width bytes, padded with spaces on the right for text and
// on the left for numbers. The table has no separators, so readers find cells by these widths
// alone.
Expected<std::string, std::string> dbf_cell(const FieldDef& field, const Cell& cell) {
  const std::string blank(field.width, ' ');
  if (std::holds_alternative<std::monostate>(cell)) return blank;
  switch (field.type) {
    case FieldType::character: {
      const auto* text = std::get_if<std::string>(&cell);
      if (!text) break;
      std::string cut = truncate_chars(*text, field.width);
      // Whole characters only: back off to the start of the sequence that crosses the width.
      if (cut.size() > field.width) {
        // cut[end] is the first byte left out; while it is a continuation byte the cut would split
        // a character. Three 2-byte characters in a field of three: byte 3 continues the second
        // character, so the cut moves to 2 and one space is added.
        std::size_t end = field.width;
        while (end > 0 && (static_cast<unsigned char>(cut[end]) & 0xC0) == 0x80)
          --end;
        cut.resize(end);
      }
      cut.resize(field.width, ' ');
      return cut;
    }
    case FieldType::numeric: {
      const auto* value = std::get_if<std::int64_t>(&cell);
      if (!value) break;
      return number_cell(field, std::to_string(*value));
    }
    case FieldType::floating: {
      const auto* value = std::get_if<double>(&cell);
      if (!value) break;
      // Infinity and NaN have no digits to write in the table.
      if (!std::isfinite(*value)) return unexpected("a float field cannot hold " + field.name);
      // Fixed notation needs up to 309 digits before the point for the largest doubles;
      // number_cell then applies the field's width.
      std::array<char, 400> digits{};
      const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), *value,
                                         std::chars_format::fixed, field.decimals);
      return number_cell(field, std::string(digits.data(), written.ptr));
    }
    case FieldType::logical: {
      const auto* value = std::get_if<bool>(&cell);
      if (!value) break;
      return std::string(*value ? "t" : "f") + std::string(field.width - 1, ' ');
    }
  }
  // Reached when the cell holds another type than the field's. Nothing is converted: an integer
  // given to a floating field is refused.
  return unexpected("the value of field " + field.name + " is of the wrong kind");
}

struct PointWriter::Files {
  std::filesystem::path shp_path, shx_path, dbf_path;
  File shp, shx, dbf;
  std::vector<FieldDef> fields;
  DbfDate date;
  // Starts at 1 for the flag byte that precedes the cells of each dBase record.
  std::uint16_t record_size = 1;
  std::uint32_t records = 0;
  Box box;
  std::string record;  // reused for each record
};

Expected<PointWriter, std::string> PointWriter::create(int folder, std::string_view base,
                                                       std::vector<FieldDef> fields, DbfDate date) {
  auto files = std::make_unique<Files>();
  files->shp_path = std::string(base) + ".shp";
  files->shx_path = std::string(base) + ".shx";
  files->dbf_path = std::string(base) + ".dbf";
  std::size_t record_size = 1;
  for (const FieldDef& field : fields) {
    if (field.name.empty() || field.name.size() > 11 || field.width == 0) {
      return unexpected("invalid field definition " + field.name);
    }
    // Summed in a wide type so that the limit can be tested before narrowing to the 16 bits the
    // table header has for it.
    record_size += field.width;
  }
  if (record_size > std::numeric_limits<std::uint16_t>::max()) {
    return unexpected(std::string("the record is too long for a dBase table"));
  }
  files->record_size = static_cast<std::uint16_t>(record_size);
  files->fields = std::move(fields);
  files->date = date;
  // On a failure part way, the files already opened are closed as `files` goes out of scope, but
  // stay in the folder.
  for (auto [file, path] :
       {std::pair{&files->shp, &files->shp_path}, std::pair{&files->shx, &files->shx_path},
        std::pair{&files->dbf, &files->dbf_path}}) {
    file->reset(create_new_at(folder, *path));
    if (!*file) return unexpected(system_text("cannot create", *path, errno));
  }
  // Room for the headers; close() writes them once the counts are known.
  const std::string main(kMainHeaderSize, '\0');
  const std::string table = dbf_header(files->fields, date, 0, files->record_size);
  if (std::fwrite(main.data(), 1, main.size(), files->shp.get()) != main.size() ||
      std::fwrite(main.data(), 1, main.size(), files->shx.get()) != main.size() ||
      std::fwrite(table.data(), 1, table.size(), files->dbf.get()) != table.size()) {
    return unexpected(system_text("cannot write", files->shp_path, errno));
  }
  return PointWriter(std::move(files));
}

// These members are defined here, where Files is complete, because deleting through the unique_ptr
// needs the full type.
PointWriter::PointWriter(std::unique_ptr<Files> files) : files_(std::move(files)) {}
PointWriter::PointWriter(PointWriter&&) noexcept = default;
PointWriter& PointWriter::operator=(PointWriter&&) noexcept = default;
PointWriter::~PointWriter() = default;

Expected<void, std::string> PointWriter::write_point(double x, double y,
                                                     std::span<const Cell> cells) {
  // The first test covers a writer that was moved from, the second one that close() has finished.
  if (!files_ || !files_->shp) return unexpected(std::string("the shapefile is closed"));
  Files& f = *files_;
  if (cells.size() != f.fields.size()) {
    return unexpected("a record needs " + std::to_string(f.fields.size()) + " cells");
  }
  // A space in the flag byte marks the record as not deleted.
  f.record.assign(1, ' ');
  for (std::size_t i = 0; i < cells.size(); ++i) {
    // All cells are made before any file is written, so a refused cell leaves the files, the count
    // and the box as they were.
    auto cell = dbf_cell(f.fields[i], cells[i]);
    if (!cell) return unexpected(std::move(cell).error());
    f.record += *cell;
  }
  // The third point, with two written before it, starts at 100 + 28 * 2 = 156; the index stores
  // this as 78 words.
  const std::size_t offset = kMainHeaderSize + kPointRecordSize * f.records;
  std::string shape;
  // Record numbers in the main file start at 1.
  put_be32(shape, static_cast<std::int32_t>(f.records + 1));
  put_be32(shape, kPointContentWords);
  put_le32(shape, kPointType);
  put_double(shape, x);
  put_double(shape, y);
  std::string index;
  put_be32(index, static_cast<std::int32_t>(offset / 2));
  put_be32(index, kPointContentWords);
  if (std::fwrite(shape.data(), 1, shape.size(), f.shp.get()) != shape.size() ||
      std::fwrite(index.data(), 1, index.size(), f.shx.get()) != index.size() ||
      std::fwrite(f.record.data(), 1, f.record.size(), f.dbf.get()) != f.record.size()) {
    return unexpected(system_text("cannot write", f.shp_path, errno));
  }
  // The first point sets the box outright; widening the initial zeros would pull the origin into
  // it. Without points the box stays zero.
  if (f.records == 0) {
    f.box = {x, y, x, y};
  } else {
    f.box = {std::min(f.box.xmin, x), std::min(f.box.ymin, y), std::max(f.box.xmax, x),
             std::max(f.box.ymax, y)};
  }
  // Raised last, since the offset, the record number and the first-point test above use the count
  // before this point.
  ++f.records;
  return {};
}

Expected<void, std::string> PointWriter::close() {
  if (!files_ || !files_->shp) return unexpected(std::string("the shapefile is closed"));
  Files& f = *files_;
  // Both headers carry the same box and differ in file length alone: two points give 156 bytes
  // here and 116 for the index.
  const std::string shp_header = main_header(kMainHeaderSize + kPointRecordSize * f.records, f.box);
  const std::string shx_header = main_header(kMainHeaderSize + kIndexRecordSize * f.records, f.box);
  const std::string table = dbf_header(f.fields, f.date, f.records, f.record_size);
  const auto finish = [](File& file, const std::filesystem::path& path, std::string_view header,
                         bool end_mark) -> Expected<void, std::string> {
    std::FILE* raw = file.get();
    // The end mark must go out before the seek, while the position is still just after the last
    // record.
    bool ok = !end_mark || std::fputc(kEndOfFile, raw) != EOF;
    ok = ok && std::fseek(raw, 0, SEEK_SET) == 0 &&
         std::fwrite(header.data(), 1, header.size(), raw) == header.size() &&
         std::fflush(raw) == 0;
    // Kept now because fclose may change errno.
    int code = ok ? 0 : errno;
    // release() keeps the deleter from closing the file again and leaves the pointer null, by
    // which later calls see that the writer is closed. Buffered data can fail as late as fclose,
    // so its result counts too.
    if (std::fclose(file.release()) != 0 && ok) {
      ok = false;
      code = errno;
    }
    if (!ok) return unexpected(system_text("cannot finish", path, code));
    return {};
  };
  // All three are finished before any result is looked at, so one failure leaves no file open; the
  // first error in this order is returned.
  auto shp = finish(f.shp, f.shp_path, shp_header, false);
  auto shx = finish(f.shx, f.shx_path, shx_header, false);
  auto dbf = finish(f.dbf, f.dbf_path, table, true);
  if (!shp) return shp;
  if (!shx) return shx;
  return dbf;
}

}  // namespace veltrane::shapefile
