/*
 * Makes hex tokens from the kernel's random source and compares secrets of equal length without
 * stopping at a difference.
 */
#include "platform/shell/secret.hpp"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>

#include "platform/text/hex.hpp"

namespace veltrane::shell {

std::optional<std::string> random_token() {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t filled = 0;
  // getrandom may deliver fewer bytes than asked, or be interrupted, so the loop resumes at
  // `filled` until 16 are there.
  while (filled < bytes.size()) {
    ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    filled += static_cast<std::size_t>(n);
  }
  return text::hex_lower(bytes);
}

bool same_secret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

}  // namespace veltrane::shell
