#pragma once

// A deflated entry (ZIP method 8) of an archive file inflated as a stream by ISA-L, several times
// faster than zlib: a database of hundreds of megabytes is mostly the time of its inflating.

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>

#include "platform/expected.hpp"
#include "platform/zip/central_directory.hpp"

namespace veltrane::zip {

inline constexpr std::uint16_t kDeflate = 8;

// Takes the inflated bytes in order, a piece at a time; false stops the inflating.
using PieceSink = std::function<bool(std::string_view piece)>;

// Whether inflate_deflated_entry() can read the entry: deflated, not encrypted, and with sizes
// that need no ZIP64 record.
bool can_inflate_entry(const DirectoryEntry& entry);

// Inflates the entry's stored bytes to `sink`, checking that they end as one deflate stream, give
// exactly the entry's size (never more reaches the sink) and match its CRC-32. A stop of the sink
// is answered as "stopped"; a damaged entry with what is wrong of it ("fails its checksum").
Expected<void, std::string> inflate_deflated_entry(std::FILE* file, const DirectoryEntry& entry,
                                                   const PieceSink& sink);

}  // namespace veltrane::zip
