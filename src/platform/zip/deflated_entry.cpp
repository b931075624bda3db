#include "platform/zip/deflated_entry.hpp"

#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

namespace veltrane::zip {
namespace {

constexpr std::size_t kPieceSize = std::size_t{1} << 20;
// Sizes this large are kept in a ZIP64 record, which the directory reader does not read.
constexpr std::uint64_t kZip64Marker = 0xFFFFFFFF;

}  // namespace

bool can_inflate_entry(const DirectoryEntry& entry) {
  return entry.method == kDeflate && !entry.encrypted && entry.size != kZip64Marker &&
         entry.compressed_size != kZip64Marker && entry.local_header_offset != kZip64Marker;
}

Expected<void, std::string> inflate_deflated_entry(std::FILE* file, const DirectoryEntry& entry,
                                                   const PieceSink& sink) {
  const auto start = stored_bytes_start(file, entry);
  if (!start) return unexpected("cannot be read: " + start.error());
  if (std::fseek(file, static_cast<long>(*start), SEEK_SET) != 0)
    return unexpected(std::string("cannot be read"));
  auto state = std::make_unique<inflate_state>();
  isal_inflate_init(state.get());
  state->crc_flag = ISAL_GZIP_NO_HDR;  // the CRC-32 of the output, as ZIP takes it
  std::vector<std::uint8_t> in(kPieceSize);
  std::vector<std::uint8_t> out(kPieceSize);
  std::uint64_t unread = entry.compressed_size;
  std::uint64_t inflated = 0;
  // A call that filled the output piece may have taken in the last input and still hold output,
  // which the next call gives without new input.
  bool filled = false;
  while (state->block_state != ISAL_BLOCK_FINISH) {
    if (state->avail_in == 0 && !filled) {
      if (unread == 0) return unexpected(std::string("has a deflate stream cut short"));
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(unread, in.size()));
      if (std::fread(in.data(), 1, want, file) != want)
        return unexpected(std::string("cannot be read"));
      unread -= want;
      state->next_in = in.data();
      state->avail_in = static_cast<std::uint32_t>(want);
    }
    state->next_out = out.data();
    state->avail_out = static_cast<std::uint32_t>(out.size());
    if (isal_inflate(state.get()) < 0)
      return unexpected(std::string("has a damaged deflate stream"));
    const std::size_t produced = out.size() - state->avail_out;
    filled = state->avail_out == 0;
    if (produced > entry.size - inflated)
      return unexpected(std::string("is larger than its declared size"));
    inflated += produced;
    if (produced > 0 &&
        !sink(std::string_view(reinterpret_cast<const char*>(out.data()), produced)))
      return unexpected(std::string("stopped"));
  }
  if (inflated != entry.size) return unexpected(std::string("is smaller than its declared size"));
  if (state->crc != entry.crc32) return unexpected(std::string("fails its checksum"));
  return {};
}

}  // namespace veltrane::zip
