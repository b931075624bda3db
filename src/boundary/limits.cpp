#include "boundary/limits.hpp"

#include <array>
#include <cstdio>
#include <string_view>
#include <system_error>

namespace veltrane::boundary {

std::string size_text(std::uint64_t bytes) {
  constexpr std::array<std::string_view, 3> kUnits = {"KiB", "MiB", "GiB"};
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  double value = static_cast<double>(bytes) / 1024;
  std::size_t unit = 0;
  while (value >= 1024 && unit + 1 < kUnits.size()) {
    value /= 1024;
    ++unit;
  }
  char digits[32];
  // One decimal, dropped when it is zero: "512 MiB", not "512.0 MiB".
  std::snprintf(digits, sizeof digits, "%.1f", value);
  std::string text = digits;
  if (text.ends_with(".0")) text.resize(text.size() - 2);
  return text + " " + std::string(kUnits[unit]);
}

Status check_file_size(const std::filesystem::path& path, std::uint64_t limit) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return Ok{};
  const std::uint64_t size = std::filesystem::file_size(path, error);
  if (error || size <= limit) return Ok{};
  return unexpected(AppError::invalid_input("Boundary file '" + path.string() +
                                            "' is larger than the limit of " + size_text(limit) +
                                            ". " + std::string(kSimplifyAdvice)));
}

}  // namespace veltrane::boundary
