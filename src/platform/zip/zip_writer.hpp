#pragma once

// Building a ZIP archive whole, in memory: each entry deflated at the default level 6, marked as a
// Unix regular file of mode 0644, its modification time the given instant in UTC. The caller
// writes the bytes where it wants them, so no file of the library's own is ever made.

#include <ctime>
#include <span>
#include <string>
#include <string_view>

#include "platform/zip/zip_extract.hpp"

namespace veltrane::zip {

struct EntryBytes {
  std::string name;
  std::string_view bytes;  // held by the caller until zip_archive_bytes returns
};

// The archive of the entries in their order.
Expected<std::string, ZipError> zip_archive_bytes(std::span<const EntryBytes> entries,
                                                  std::time_t modified);

}  // namespace veltrane::zip
