#pragma once

// Writing a ZIP archive whole: each entry deflated at the default level 6, marked as a Unix
// regular file of mode 0644, its modification time the given instant in UTC.

#include <ctime>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "platform/zip/zip_extract.hpp"

namespace veltrane::zip {

struct EntryBytes {
  std::string name;
  std::string_view bytes;  // held by the caller until write_zip returns
};

// Creates the archive at `path` (a file there is truncated) with the entries in their order.
Status write_zip(const std::filesystem::path& path, std::span<const EntryBytes> entries,
                 std::time_t modified);

}  // namespace veltrane::zip
