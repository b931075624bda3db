/*
 * Gives the export tests a digest of bytes in lowercase hex, a constant time for the clock, and
 * short names for the shared file helpers.
 */
#pragma once

// Reading back what an export left in its folder.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/digest/sha256.hpp"
#include "platform/text/hex.hpp"
#include "platform/text/instants.hpp"
#include "support/files.hpp"

namespace veltrane::exports::test_files {

using test_support::folder_entries;
using test_support::read_file;

inline std::string sha256_of(std::string_view bytes) {
  digest::Sha256 hash;
  hash.update(bytes);
  return text::hex_lower(std::span<const std::uint8_t>(hash.finish().value()));
}

// 2026-01-02T03:04:05+00:00.
inline text::Instant fixed_instant() {
  using namespace std::chrono;
  // Counted from a calendar date in UTC, so the machine's time zone has no effect.
  return sys_days(year(2026) / 1 / 2) + 3h + 4min + 5s;
}

}  // namespace veltrane::exports::test_files
