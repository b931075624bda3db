#include "platform/shell/assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <cstdint>

namespace veltrane::shell {

const AssetEntry* AssetTable::find(std::string_view key) const {
  auto it =
      std::lower_bound(entries_.begin(), entries_.end(), key,
                       [](const AssetEntry& entry, std::string_view k) { return entry.key < k; });
  if (it == entries_.end() || it->key != key) return nullptr;
  return &*it;
}

std::optional<std::string> decode(const AssetEntry& entry) {
  std::string out(entry.size, '\0');
  std::size_t size = out.size();
  // The stored length bounds the output, so a stream that decodes to more is damaged too.
  auto result = BrotliDecoderDecompress(
      entry.compressed.size(), reinterpret_cast<const std::uint8_t*>(entry.compressed.data()),
      &size, reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || size != entry.size) return std::nullopt;
  return out;
}

std::optional<PageFile> page_file(const AssetTable& assets, std::string_view path,
                                  std::string_view start_page) {
  const AssetEntry* entry = path == "/" ? nullptr : assets.find(path);
  if (entry == nullptr) entry = assets.find(start_page);
  if (entry == nullptr) return std::nullopt;
  auto body = decode(*entry);
  if (!body) return std::nullopt;
  return PageFile{entry->mime, std::move(*body), entry->mime.starts_with("text/html")};
}

}  // namespace veltrane::shell
