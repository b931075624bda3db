#pragma once

// ZIP archives written by libarchive with exactly the entry names a test gives, "../" and
// absolute ones included. A name ending in "/" is a folder.

#include <archive.h>
#include <archive_entry.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace veltrane::boundary::testing {

using ZipEntries = std::vector<std::pair<std::string, std::string>>;

inline void write_zip(const std::filesystem::path& path, const ZipEntries& entries) {
  struct Writer {
    void operator()(archive* a) const { archive_write_free(a); }
  };
  struct Entry {
    void operator()(archive_entry* e) const { archive_entry_free(e); }
  };
  std::unique_ptr<archive, Writer> zip(archive_write_new());
  archive_write_set_format_zip(zip.get());
  if (archive_write_open_filename(zip.get(), path.c_str()) != ARCHIVE_OK) std::abort();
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
  archive_write_close(zip.get());
}

}  // namespace veltrane::boundary::testing
