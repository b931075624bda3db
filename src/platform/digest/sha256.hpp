#pragma once

// SHA-256 of bytes and of files, as every digest the system reports is taken.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/expected.hpp"

namespace veltrane::digest {

struct Error {
  int code = 0;  // errno, or 0 when the failure is not the system's
  std::string message;
};

using Sha256Digest = std::array<std::uint8_t, 32>;

// A streaming SHA-256: feed bytes in any number of pieces, then take the digest once.
class Sha256 {
 public:
  Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;
  ~Sha256();

  void update(std::string_view bytes);
  // A failure of the hashing library, kept from any update, is reported here.
  Expected<Sha256Digest, Error> finish();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

// Files are read in blocks of this size.
inline constexpr std::size_t kFileBlockSize = 1024 * 1024;

// The SHA-256 of a file's bytes as 64 lower-case hexadecimal digits.
Expected<std::string, Error> file_sha256_hex(const std::filesystem::path& path);

}  // namespace veltrane::digest
