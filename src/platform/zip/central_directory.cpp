/*
 * Finds a ZIP archive's end record by searching back from the end of the file, then follows its
 * figures to the directory and from an entry there to its stored bytes. The entry list rests on
 * the 32-bit figures alone, while the declared extent also consults the ZIP64 end record. The
 * functions given the file seek to an absolute offset before they read, so they can be called in
 * any order, but they leave its position changed.
 */
#include "platform/zip/central_directory.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace veltrane::zip {
namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kEntrySignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64EndSize = 56;
constexpr std::size_t kEntrySize = 46;
constexpr std::size_t kLocalSize = 30;
constexpr std::size_t kLongestComment = 65535;

// The casts come before the shifts because a top byte of 0x80 or more, shifted as an int, would
// reach the sign bit.
std::uint32_t le32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t le16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::uint64_t le64(const unsigned char* p) {
  return le32(p) | static_cast<std::uint64_t>(le32(p + 4)) << 32;
}

std::int64_t file_length(std::FILE* file) {
  if (std::fseek(file, 0, SEEK_END) != 0) return -1;
  return std::ftell(file);
}

// A short read counts as failure. A count of zero succeeds once the seek does, so an empty entry
// reads as no bytes.
bool read_at(std::FILE* file, std::uint64_t offset, void* into, std::size_t count) {
  return std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0 &&
         std::fread(into, 1, count, file) == count;
}

// The end-of-central-directory record, the last one in the file, and where it starts.
struct EndRecord {
  std::array<unsigned char, kEndSize> bytes{};
  std::uint64_t offset = 0;
  std::uint64_t file_size = 0;
};

std::optional<EndRecord> find_end_record(std::FILE* file) {
  const std::int64_t length = file_length(file);
  if (length < static_cast<std::int64_t>(kEndSize)) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(length);
  // Only a comment of at most 65535 bytes may follow the 22-byte record, so the last 65557 bytes
  // are enough to search.
  const std::uint64_t tail = std::min<std::uint64_t>(size, kEndSize + kLongestComment);
  std::vector<unsigned char> end(tail);
  if (!read_at(file, size - tail, end.data(), end.size())) return std::nullopt;
  // Starts one past the last place a whole record fits, because the loop steps down before it
  // looks: a 22-byte tail has only index 0 to try. Going backwards makes the last signature win.
  // With no match the final step wraps `at` to its maximum, which the check after the loop
  // catches.
  std::size_t at = end.size() - kEndSize + 1;
  while (at-- > 0) {
    if (le32(&end[at]) == kEndSignature) break;
  }
  if (at == static_cast<std::size_t>(-1)) return std::nullopt;
  EndRecord record;
  std::copy_n(&end[at], kEndSize, record.bytes.begin());
  record.offset = size - tail + at;
  record.file_size = size;
  return record;
}

}  // namespace

std::optional<DirectoryExtent> declared_directory(std::FILE* file) {
  const std::optional<EndRecord> end = find_end_record(file);
  if (!end) return std::nullopt;
  DirectoryExtent extent{le16(&end->bytes[10]), le32(&end->bytes[12])};
  // A ZIP64 archive keeps its wide figures in a record that a locator just before this one
  // points at; the larger of the two counts, whichever a reader believes.
  unsigned char locator[kZip64LocatorSize];
  // Without room for a locator, or with another signature in its place, the end record's own
  // figures stand.
  if (end->offset < kZip64LocatorSize ||
      !read_at(file, end->offset - kZip64LocatorSize, locator, kZip64LocatorSize) ||
      le32(locator) != kZip64LocatorSignature) {
    return extent;
  }
  const std::uint64_t record_at = le64(locator + 8);
  unsigned char record[kZip64EndSize];
  if (record_at > end->file_size - kZip64EndSize ||
      !read_at(file, record_at, record, kZip64EndSize) || le32(record) != kZip64EndSignature) {
    return extent;
  }
  extent.entries = std::max(extent.entries, le64(record + 32));
  extent.size = std::max(extent.size, le64(record + 40));
  return extent;
}

std::vector<DirectoryEntry> read_central_directory(std::FILE* file) {
  const std::optional<EndRecord> end = find_end_record(file);
  if (!end) return {};
  const std::uint64_t size = end->file_size;
  const std::uint64_t directory_size = le32(&end->bytes[12]);
  const std::uint64_t directory_offset = le32(&end->bytes[16]);
  // Both figures come from 32-bit fields, so the 64-bit sum cannot wrap. Passing this test also
  // keeps the allocation below within the file's length.
  if (directory_offset + directory_size > size) return {};
  std::vector<unsigned char> directory(directory_size);
  if (!read_at(file, directory_offset, directory.data(), directory.size())) return {};

  std::vector<DirectoryEntry> entries;
  // A wrong signature or a record that overruns the directory ends the walk, and the entries read
  // before it are still returned.
  for (std::size_t p = 0; p + kEntrySize <= directory.size();) {
    const unsigned char* e = &directory[p];
    if (le32(e) != kEntrySignature) break;
    const std::size_t name_length = le16(e + 28);
    // The name, extra field and comment follow the fixed 46 bytes: a 9-byte name, a 24-byte extra
    // field and no comment put the next record 79 bytes on.
    const std::size_t record = kEntrySize + name_length + le16(e + 30) + le16(e + 32);
    if (p + record > directory.size()) break;
    DirectoryEntry entry;
    entry.encrypted = (le16(e + 8) & 1) != 0;
    entry.method = le16(e + 10);
    entry.crc32 = le32(e + 16);
    entry.compressed_size = le32(e + 20);
    entry.size = le32(e + 24);
    entry.local_header_offset = le32(e + 42);
    entry.name.assign(reinterpret_cast<const char*>(e + kEntrySize), name_length);
    entries.push_back(std::move(entry));
    p += record;
  }
  return entries;
}

Expected<std::uint64_t, std::string> stored_bytes_start(std::FILE* file,
                                                        const DirectoryEntry& entry) {
  const std::int64_t length = file_length(file);
  unsigned char local[kLocalSize];
  if (length < 0 || !read_at(file, entry.local_header_offset, local, kLocalSize) ||
      le32(local) != kLocalSignature) {
    return unexpected(std::string("the entry's local header is missing"));
  }
  // The lengths are taken from the local header because its extra field can differ in length from
  // the directory's copy.
  const std::uint64_t start =
      entry.local_header_offset + kLocalSize + le16(local + 26) + le16(local + 28);
  // The first test keeps the subtraction in the second from wrapping, and comparing with the room
  // left avoids a sum that could overflow.
  if (start > static_cast<std::uint64_t>(length) ||
      entry.compressed_size > static_cast<std::uint64_t>(length) - start) {
    return unexpected(std::string("the entry runs past the end of the archive"));
  }
  return start;
}

Expected<std::vector<std::byte>, std::string> read_stored_bytes(std::FILE* file,
                                                                const DirectoryEntry& entry) {
  const auto start = stored_bytes_start(file, entry);
  if (!start) return unexpected(start.error());
  std::vector<std::byte> bytes(entry.compressed_size);
  if (!read_at(file, *start, bytes.data(), bytes.size())) {
    return unexpected(std::string("the entry cannot be read"));
  }
  return bytes;
}

}  // namespace veltrane::zip
