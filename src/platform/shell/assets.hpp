#pragma once

// The page files built into the program: each one complete Brotli stream, found by its URL path
// in a table whose keys the build put in bytewise order.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace veltrane::shell {

struct AssetEntry {
  std::string_view key;  // absolute URL path, such as "/index.html"
  std::string_view mime;
  std::string_view compressed;
  std::size_t size = 0;  // decoded length
};

class AssetTable {
 public:
  AssetTable() = default;
  // The entries must be sorted by key, as the build writes them.
  explicit AssetTable(std::span<const AssetEntry> entries) : entries_(entries) {}

  // The entry of a key, or nullptr.
  const AssetEntry* find(std::string_view key) const;
  std::span<const AssetEntry> entries() const { return entries_; }

 private:
  std::span<const AssetEntry> entries_;
};

// The decoded bytes of a stored file, or nothing when its stream is damaged.
std::optional<std::string> decode(const AssetEntry& entry);

// A page file as the shell answers it.
struct PageFile {
  std::string_view mime;
  std::string body;
  bool html = false;
};

// The file at a URL path. "/" and any path that is not in the table get the start page, so the
// page's own routes load it; nothing when the start page itself is missing or damaged.
std::optional<PageFile> page_file(const AssetTable& assets, std::string_view path,
                                  std::string_view start_page);

}  // namespace veltrane::shell
