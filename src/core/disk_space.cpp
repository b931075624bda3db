/*
 * Reads the free space of a file system, sets the margin aside and words the messages for a write
 * that does not fit.
 */
#include "core/disk_space.hpp"

#include <system_error>

namespace veltrane {
namespace {

constexpr std::uint64_t kMegabyte = 1'000'000;

// Needs are rounded up and free space down, so a shortfall never reads as equal sizes.
std::string megabytes_up(std::uint64_t bytes) {
  // 1,000,000 bytes give 1 MB and 1,000,001 give 2 MB.
  return std::to_string(bytes / kMegabyte + (bytes % kMegabyte != 0 ? 1 : 0)) + " MB";
}

std::string megabytes_down(std::uint64_t bytes) {
  return std::to_string(bytes / kMegabyte) + " MB";
}

}  // namespace

Result<std::uint64_t> system_free_space(const std::filesystem::path& folder) {
  std::error_code ec;
  const std::filesystem::space_info space = std::filesystem::space(folder, ec);
  if (ec) return unexpected(AppError::io_from_errno(ec.value()));
  return static_cast<std::uint64_t>(space.available);
}

std::string DiskRoom::shortfall(std::uint64_t bytes) const {
  // Stops at the largest value, since a wrapped sum would report a tiny need.
  return needs(bytes > UINT64_MAX - kDiskMargin ? UINT64_MAX : bytes + kDiskMargin);
}

std::string DiskRoom::needs(std::uint64_t bytes) const {
  return "it needs " + megabytes_up(bytes) + " and " + megabytes_down(free) + " are free";
}

std::string DiskRoom::overflow() const {
  return "it needs more than the " + megabytes_down(free) + " free";
}

Result<DiskRoom> disk_room(const FreeSpaceReader& free_space, const std::filesystem::path& folder) {
  // An empty path, such as the parent of a bare file name, means the current folder.
  VELTRANE_ASSIGN(const std::uint64_t free,
                  free_space(folder.empty() ? std::filesystem::path(".") : folder));
  // The test keeps the unsigned subtraction from wrapping: 50,000,000 free bytes leave 0 usable.
  return DiskRoom{.free = free, .usable = free > kDiskMargin ? free - kDiskMargin : 0};
}

}  // namespace veltrane
