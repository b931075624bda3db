/*
 * Refuses boundary files over a given size by asking the file system, without opening them.
 */
#include "boundary/limits.hpp"

#include "platform/text/number_text.hpp"

#include <array>
#include <cstdio>
#include <string_view>
#include <system_error>

namespace veltrane::boundary {

Status check_file_size(const std::filesystem::path& path, std::uint64_t limit) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return Ok{};
  const std::uint64_t size = std::filesystem::file_size(path, error);
  // A size that cannot be read passes too, left to the reader to report; a file of exactly `limit`
  // bytes is accepted.
  if (error || size <= limit) return Ok{};
  return unexpected(
      AppError::invalid_input("Boundary file '" + path.string() + "' is larger than the limit of " +
                              text::byte_count_text(limit) + ". " + std::string(kSimplifyAdvice)));
}

}  // namespace veltrane::boundary
