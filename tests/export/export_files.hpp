#pragma once

// Reading back what an export left in its folder.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/digest/sha256.hpp"
#include "platform/text/hex.hpp"
#include "platform/text/instants.hpp"

namespace veltrane::exports::test_files {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::string sha256_of(std::string_view bytes) {
  digest::Sha256 hash;
  hash.update(bytes);
  return text::hex_lower(std::span<const std::uint8_t>(hash.finish().value()));
}

// The names in the folder, sorted.
inline std::vector<std::string> folder_entries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// 2026-01-02T03:04:05+00:00.
inline text::Instant fixed_instant() {
  using namespace std::chrono;
  return sys_days(year(2026) / 1 / 2) + 3h + 4min + 5s;
}

}  // namespace veltrane::exports::test_files
