/*
 * Entries are registered with libzip over a growable memory source, and the finished archive is
 * then read back from that source as one string. Adding an entry only records its bytes and
 * attributes; the deflating and writing happen in zip_close(), so the callers' bytes must stay
 * valid until then. The source is reference-counted, and one reference is held past the close
 * because the result is read through it. A failure on the way discards the open archive and
 * returns libzip's text with the step that failed.
 */
#include "platform/zip/zip_writer.hpp"

#include <zip.h>

#include <memory>

namespace veltrane::zip {
namespace {

constexpr int kDeflateLevel = 6;
constexpr zip_uint32_t kRegularFile0644 = 0100644;

ZipError archive_error(std::string_view action, zip_t* archive) {
  return ZipError{ZipError::Kind::archive, 0,
                  std::string(action) + ": " + zip_error_strerror(zip_get_error(archive))};
}

// The DOS date and time fields of a UTC instant.
std::pair<zip_uint16_t, zip_uint16_t> dos_time_and_date(std::time_t instant) {
  std::tm utc{};
  gmtime_r(&instant, &utc);
  // The DOS year counts from 1980 in steps of one, so an earlier year becomes 1980 with its month
  // and day kept. Seconds are stored halved: 2024-03-05 10:20:31 gives time 21135 (10, 20, 15) and
  // date 22629 (44, 3, 5), which reads back as 10:20:30.
  const int year = utc.tm_year < 80 ? 0 : utc.tm_year - 80;
  const auto time =
      static_cast<zip_uint16_t>((utc.tm_hour << 11) | (utc.tm_min << 5) | (utc.tm_sec / 2));
  const auto date = static_cast<zip_uint16_t>((year << 9) | ((utc.tm_mon + 1) << 5) | utc.tm_mday);
  return {time, date};
}

// Adds every entry, deflated and described, to the open archive.
Expected<void, ZipError> add_entries(zip_t* archive, std::span<const EntryBytes> entries,
                                     std::time_t modified) {
  const auto [dos_time, dos_date] = dos_time_and_date(modified);
  for (const EntryBytes& entry : entries) {
    // The last argument, 0, leaves the buffer with the caller: libzip neither copies nor frees it.
    zip_source_t* source = zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
    if (source == nullptr) return unexpected(archive_error("cannot read " + entry.name, archive));
    const zip_int64_t index = zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      // zip_file_add() takes over the source only when it succeeds, so after a failure it must be
      // freed here.
      zip_source_free(source);
      return unexpected(archive_error("cannot add " + entry.name, archive));
    }
    const auto at = static_cast<zip_uint64_t>(index);
    // The Unix mode belongs in the upper 16 bits of the external attributes, hence the shift:
    // 0100644 is 0x81A4 and is stored as 0x81A40000.
    if (zip_set_file_compression(archive, at, ZIP_CM_DEFLATE, kDeflateLevel) != 0 ||
        zip_file_set_external_attributes(archive, at, 0, ZIP_OPSYS_UNIX, kRegularFile0644 << 16) !=
            0 ||
        zip_file_set_dostime(archive, at, dos_time, dos_date, 0) != 0) {
      return unexpected(archive_error("cannot describe " + entry.name, archive));
    }
  }
  return {};
}

ZipError source_error(std::string_view action, zip_source_t* source) {
  return ZipError{ZipError::Kind::archive, 0,
                  std::string(action) + ": " + zip_error_strerror(zip_source_error(source))};
}

// The bytes a memory source holds once its archive is closed.
Expected<std::string, ZipError> source_bytes(zip_source_t* source) {
  if (zip_source_open(source) != 0) return unexpected(source_error("cannot read back", source));
  const auto close = [](zip_source_t* open) { zip_source_close(open); };
  // Built only after the open succeeded, so each return below closes the source exactly once,
  // before the caller drops its reference.
  std::unique_ptr<zip_source_t, decltype(close)> opened(source, close);
  std::string bytes;
  char piece[64 * 1024];
  while (true) {
    const zip_int64_t n = zip_source_read(source, piece, sizeof piece);
    if (n < 0) return unexpected(source_error("cannot read back", source));
    if (n == 0) break;
    bytes.append(piece, static_cast<std::size_t>(n));
  }
  return bytes;
}

}  // namespace

Expected<std::string, ZipError> zip_archive_bytes(std::span<const EntryBytes> entries,
                                                  std::time_t modified) {
  zip_error_t error;
  zip_error_init(&error);
  // Starts as an empty buffer that libzip enlarges as the archive is written.
  zip_source_t* raw_source = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (raw_source == nullptr) {
    ZipError failure{ZipError::Kind::archive, 0,
                     std::string("cannot start the archive: ") + zip_error_strerror(&error)};
    zip_error_fini(&error);
    return unexpected(std::move(failure));
  }
  const auto free_source = [](zip_source_t* source) { zip_source_free(source); };
  std::unique_ptr<zip_source_t, decltype(free_source)> memory(raw_source, free_source);
  // The archive takes a reference of its own; ours outlives it to read the bytes back.
  zip_source_keep(memory.get());
  zip_t* raw = zip_open_from_source(memory.get(), ZIP_TRUNCATE, &error);
  if (raw == nullptr) {
    // A failed open does not take over the reference added above, so it is given back here;
    // `memory` releases the other one.
    zip_source_free(memory.get());
    ZipError failure{ZipError::Kind::archive, 0,
                     std::string("cannot start the archive: ") + zip_error_strerror(&error)};
    zip_error_fini(&error);
    return unexpected(std::move(failure));
  }
  zip_error_fini(&error);
  // Discarding drops the archive without writing it, which suits the early returns. Being declared
  // after `memory`, it goes first.
  const auto discard = [](zip_t* archive) { zip_discard(archive); };
  std::unique_ptr<zip_t, decltype(discard)> archive(raw, discard);
  if (auto added = add_entries(archive.get(), entries, modified); !added) {
    return unexpected(std::move(added).error());
  }
  // After a failed close the archive is still open, so its error can be read and the guard still
  // has to discard it. A successful close frees it, and release() then keeps the guard from
  // freeing it again.
  if (zip_close(archive.get()) != 0) return unexpected(archive_error("cannot finish", raw));
  archive.release();
  return source_bytes(memory.get());
}

}  // namespace veltrane::zip
