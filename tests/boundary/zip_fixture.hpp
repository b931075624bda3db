#pragma once

// ZIP archives written by libarchive with exactly the entry names a test gives, "../" and
// absolute ones included (a name ending in "/" is a folder), and crafted ones written by hand.

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace veltrane::boundary::testing {

using ZipEntries = std::vector<std::pair<std::string, std::string>>;

// The archive's bytes, written in memory.
inline std::string zip_bytes(const ZipEntries& entries) {
  struct Writer {
    void operator()(archive* a) const { archive_write_free(a); }
  };
  struct Entry {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
  };
  std::size_t room = 65536;
  for (const auto& [name, content] : entries)
    room += 2 * (name.size() + content.size()) + 1024;
  std::string bytes(room, '\0');
  std::size_t used = 0;
  std::unique_ptr<archive, Writer> zip(archive_write_new());
  archive_write_set_format_zip(zip.get());
  archive_write_set_bytes_in_last_block(zip.get(), 1);
  if (archive_write_open_memory(zip.get(), bytes.data(), bytes.size(), &used) != ARCHIVE_OK) {
    std::abort();
  }
  for (const auto& [name, content] : entries) {
    std::unique_ptr<archive_entry, Entry> entry(archive_entry_new());
    archive_entry_set_pathname(entry.get(), name.c_str());
    const bool folder = name.ends_with('/');
    archive_entry_set_filetype(entry.get(), folder ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(entry.get(), folder ? 0777 : 04777);
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(content.size()));
    if (archive_write_header(zip.get(), entry.get()) != ARCHIVE_OK) std::abort();
    if (!content.empty()) archive_write_data(zip.get(), content.data(), content.size());
  }
  if (archive_write_close(zip.get()) != ARCHIVE_OK) std::abort();
  bytes.resize(used);
  return bytes;
}

inline void write_zip(const std::filesystem::path& path, const ZipEntries& entries) {
  std::ofstream(path, std::ios::binary) << zip_bytes(entries);
}

inline void put_le(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i)
    out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// A one-entry deflated ZIP written byte by byte, whose headers declare `declared_size` for the
// content whatever its true size: a crafted archive that lies about what it unpacks to.
inline std::string zip_declaring(const std::string& name, const std::string& content,
                                 std::uint32_t declared_size) {
  z_stream stream{};
  if (deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) std::abort();
  std::string packed(deflateBound(&stream, content.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  stream.avail_in = static_cast<uInt>(content.size());
  stream.next_out = reinterpret_cast<Bytef*>(packed.data());
  stream.avail_out = static_cast<uInt>(packed.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) std::abort();
  packed.resize(stream.total_out);
  deflateEnd(&stream);
  const auto crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));

  auto le = [](std::string& out, std::uint32_t value, int bytes) { put_le(out, value, bytes); };
  auto sizes = [&](std::string& out) {
    le(out, crc, 4);
    le(out, static_cast<std::uint32_t>(packed.size()), 4);
    le(out, declared_size, 4);
    le(out, static_cast<std::uint32_t>(name.size()), 2);
  };
  std::string zip;
  le(zip, 0x04034b50, 4);
  le(zip, 20, 2);    // version needed
  le(zip, 0, 2);     // flags
  le(zip, 8, 2);     // deflate
  le(zip, 0, 2);     // time
  le(zip, 0x21, 2);  // 1980-01-01
  sizes(zip);
  le(zip, 0, 2);  // extra
  zip += name;
  zip += packed;
  const auto directory_at = static_cast<std::uint32_t>(zip.size());
  le(zip, 0x02014b50, 4);
  le(zip, 20, 2);  // made by
  le(zip, 20, 2);  // version needed
  le(zip, 0, 2);
  le(zip, 8, 2);
  le(zip, 0, 2);
  le(zip, 0x21, 2);
  sizes(zip);
  le(zip, 0, 2);  // extra
  le(zip, 0, 2);  // comment
  le(zip, 0, 2);  // disk
  le(zip, 0, 2);  // internal attributes
  le(zip, 0, 4);  // external attributes
  le(zip, 0, 4);  // local header offset
  zip += name;
  const auto directory_size = static_cast<std::uint32_t>(zip.size()) - directory_at;
  le(zip, 0x06054b50, 4);
  le(zip, 0, 2);
  le(zip, 0, 2);
  le(zip, 1, 2);
  le(zip, 1, 2);
  le(zip, directory_size, 4);
  le(zip, directory_at, 4);
  le(zip, 0, 2);
  return zip;
}

// The archive with a ZIP64 end record and its locator before its end record, the ZIP64 record
// declaring `entries` entries over the same directory.
inline std::string with_zip64_end(std::string zip, std::uint64_t entries) {
  const std::size_t end = zip.rfind(std::string("PK\x05\x06", 4));
  if (end == std::string::npos) std::abort();
  auto field = [&](std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
      value = value << 8 | static_cast<unsigned char>(zip[end + at + static_cast<std::size_t>(i)]);
    return value;
  };
  std::string record;
  put_le(record, 0x06064b50, 4);
  put_le(record, 44, 8);  // the bytes after this field
  put_le(record, 45, 2);
  put_le(record, 45, 2);
  put_le(record, 0, 4);
  put_le(record, 0, 4);
  put_le(record, entries, 8);
  put_le(record, entries, 8);
  put_le(record, field(12), 8);  // the directory's size and offset, unchanged
  put_le(record, field(16), 8);
  put_le(record, 0x07064b50, 4);
  put_le(record, 0, 4);
  put_le(record, end, 8);  // where the ZIP64 record starts
  put_le(record, 1, 4);
  zip.insert(end, record);
  return zip;
}

}  // namespace veltrane::boundary::testing
