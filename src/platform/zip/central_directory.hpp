#pragma once

// The entries of a ZIP archive's central directory, read by hand for what libarchive cannot
// unpack: entries of compression method 9 (Deflate64), whose stored bytes go to our inflater.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "platform/expected.hpp"

namespace veltrane::zip {

struct DirectoryEntry {
  std::string name;
  std::uint16_t method = 0;
  bool encrypted = false;
  std::uint32_t crc32 = 0;
  std::uint64_t compressed_size = 0;
  std::uint64_t size = 0;
  std::uint64_t local_header_offset = 0;
};

inline constexpr std::uint16_t kDeflate64 = 9;

// What the end of an archive's central directory declares: its entries and its bytes.
struct DirectoryExtent {
  std::uint64_t entries = 0;
  std::uint64_t size = 0;
};

// The declared extent, from the ZIP64 end record too when there is one; none without an end
// record. A reader holds the whole directory in memory, so this is known before it does.
std::optional<DirectoryExtent> declared_directory(std::FILE* file);

// The central directory of an open archive file; an archive without one (or a ZIP64 one) gives
// no entries, and libarchive then speaks for it.
std::vector<DirectoryEntry> read_central_directory(std::FILE* file);

// Where an entry's stored (compressed) bytes begin, checked against the file's length.
Expected<std::uint64_t, std::string> stored_bytes_start(std::FILE* file,
                                                        const DirectoryEntry& entry);

// The stored (compressed) bytes of an entry, checked against the file's length.
Expected<std::vector<std::byte>, std::string> read_stored_bytes(std::FILE* file,
                                                                const DirectoryEntry& entry);

}  // namespace veltrane::zip
