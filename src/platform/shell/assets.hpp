#pragma once

// The page files built into the program: each one complete Brotli stream, found by its URL path
// in a table whose keys the build put in bytewise order.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veltrane::shell {

struct AssetEntry {
  std::string_view key;  // absolute URL path, such as "/index.html"
  std::string_view mime;
  std::string_view compressed;
  std::size_t size = 0;   // decoded length
  std::string_view etag;  // a strong entity tag of the decoded bytes, quotes included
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

// A GET of a page file over HTTP, as far as the answer depends on it.
struct PageRequest {
  std::string_view path;
  std::string_view accept_encoding;  // empty when the header is absent
  std::string_view if_none_match;    // empty when the header is absent
};

// How a page file answers over HTTP: the stored Brotli stream as it is when the client takes br,
// a 304 without a body when the client already holds these bytes, and the caching that fits the
// file. Files under /assets/ carry a content hash in their names, so they never change; every
// other file is checked again on each use.
struct PageAnswer {
  int status = 200;  // 200, or 304 with an empty body
  std::string_view mime;
  std::string body;
  bool html = false;  // decoded, whatever the client takes, so that a transport may amend it
  std::vector<std::pair<std::string, std::string>> headers;
};

// Nothing when the start page itself is missing or damaged, as for page_file().
std::optional<PageAnswer> page_answer(const AssetTable& assets, const PageRequest& request,
                                      std::string_view start_page);

// Whether an Accept-Encoding value takes br, by its q-values and the "*" wildcard.
bool accepts_brotli(std::string_view accept_encoding);
// Whether an If-None-Match value names `etag` (weakly, as that header compares) or is "*".
bool none_match_names(std::string_view if_none_match, std::string_view etag);

}  // namespace veltrane::shell
