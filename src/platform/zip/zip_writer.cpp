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
  const int year = utc.tm_year < 80 ? 0 : utc.tm_year - 80;
  const auto time =
      static_cast<zip_uint16_t>((utc.tm_hour << 11) | (utc.tm_min << 5) | (utc.tm_sec / 2));
  const auto date = static_cast<zip_uint16_t>((year << 9) | ((utc.tm_mon + 1) << 5) | utc.tm_mday);
  return {time, date};
}

}  // namespace

Status write_zip(const std::filesystem::path& path, std::span<const EntryBytes> entries,
                 std::time_t modified) {
  int code = 0;
  zip_t* raw = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (raw == nullptr) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    ZipError failure{ZipError::Kind::io, zip_error_code_system(&error),
                     "cannot create " + path.string() + ": " + zip_error_strerror(&error)};
    zip_error_fini(&error);
    return unexpected(std::move(failure));
  }
  const auto discard = [](zip_t* archive) { zip_discard(archive); };
  std::unique_ptr<zip_t, decltype(discard)> archive(raw, discard);
  const auto [dos_time, dos_date] = dos_time_and_date(modified);
  for (const EntryBytes& entry : entries) {
    zip_source_t* source =
        zip_source_buffer(archive.get(), entry.bytes.data(), entry.bytes.size(), 0);
    if (source == nullptr) return unexpected(archive_error("cannot read " + entry.name, raw));
    const zip_int64_t index =
        zip_file_add(archive.get(), entry.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(source);
      return unexpected(archive_error("cannot add " + entry.name, raw));
    }
    const auto at = static_cast<zip_uint64_t>(index);
    if (zip_set_file_compression(archive.get(), at, ZIP_CM_DEFLATE, kDeflateLevel) != 0 ||
        zip_file_set_external_attributes(archive.get(), at, 0, ZIP_OPSYS_UNIX,
                                         kRegularFile0644 << 16) != 0 ||
        zip_file_set_dostime(archive.get(), at, dos_time, dos_date, 0) != 0) {
      return unexpected(archive_error("cannot describe " + entry.name, raw));
    }
  }
  if (zip_close(archive.get()) != 0) return unexpected(archive_error("cannot finish", raw));
  archive.release();
  return {};
}

}  // namespace veltrane::zip
