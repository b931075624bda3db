#pragma once

// Room on a file system for a large write, read through a seam: tests hand in a small free
// space instead of filling a disk.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "core/app_error.hpp"

namespace veltrane {

// The bytes an unprivileged writer may still put on the file system that holds `folder`.
using FreeSpaceReader = std::function<Result<std::uint64_t>(const std::filesystem::path& folder)>;

Result<std::uint64_t> system_free_space(const std::filesystem::path& folder);

// Left free by every large write, for database journals and the rest of the system.
inline constexpr std::uint64_t kDiskMargin = std::uint64_t{64} << 20;

struct DiskRoom {
  std::uint64_t free = 0;    // as the file system reports it
  std::uint64_t usable = 0;  // free less the margin

  // "it needs N MB and M MB are free": `bytes` more do not fit beside the margin.
  std::string shortfall(std::uint64_t bytes) const;
  // The same words for a need that the margin is already part of.
  std::string needs(std::uint64_t bytes) const;
  // "it needs more than the M MB free": content of unknown size grew past `usable`.
  std::string overflow() const;
};

// The room of the file system that holds `folder`; a reading that fails is an Io error.
Result<DiskRoom> disk_room(const FreeSpaceReader& free_space, const std::filesystem::path& folder);

}  // namespace veltrane
