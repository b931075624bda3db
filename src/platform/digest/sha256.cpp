/*
 * Computes SHA-256 with OpenSSL's EVP functions, over pieces fed by the caller or over a file read
 * in blocks. One failed flag sits beside the OpenSSL context: setup, update() and finish() can set
 * it, update() does nothing once it is set, and finish() reports it. file_sha256_hex() runs on the
 * same class, adding the errors of opening and reading.
 */
#include "platform/digest/sha256.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/text/hex.hpp"

namespace veltrane::digest {
namespace {

Error system_error(std::string_view action, const std::filesystem::path& path, int code) {
  return Error{code, std::string(action) + " " + path.string() + ": " + std::strerror(code)};
}

// Closes a file descriptor when it leaves scope.
class FileHandle {
 public:
  // Takes a negative descriptor too, so the result of open() can be wrapped before it is checked.
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

struct Sha256::Context {
  struct Free {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> evp{EVP_MD_CTX_new()};
  // Must stay below evp: members are initialised in the order of declaration, and this one reads
  // evp.
  bool failed = !evp || EVP_DigestInit_ex(evp.get(), EVP_sha256(), nullptr) != 1;
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {}
// Defaulted here, where Context is complete, because unique_ptr needs the full type to delete it.
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
  if (context_->failed || bytes.empty()) return;
  context_->failed = EVP_DigestUpdate(context_->evp.get(), bytes.data(), bytes.size()) != 1;
}

Expected<Sha256Digest, Error> Sha256::finish() {
  Sha256Digest digest{};
  unsigned int size = 0;
  if (context_->failed || EVP_DigestFinal_ex(context_->evp.get(), digest.data(), &size) != 1 ||
      size != digest.size()) {
    context_->failed = true;
    return unexpected(Error{0, "SHA-256 computation failed"});
  }
  // The context is spent; a second finish reports a failure rather than a wrong digest.
  context_->failed = true;
  return digest;
}

Expected<std::string, Error> file_sha256_hex(const std::filesystem::path& path) {
  const FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return unexpected(system_error("cannot open", path, errno));
  std::vector<char> block(kFileBlockSize);
  Sha256 hash;
  while (true) {
    const ssize_t n = ::read(file.get(), block.data(), block.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return unexpected(system_error("cannot read", path, errno));
    }
    // Zero bytes mean the end of the file; an empty file gets there at once and yields the digest
    // of no bytes.
    if (n == 0) break;
    hash.update(std::string_view(block.data(), static_cast<std::size_t>(n)));
  }
  VELTRANE_ASSIGN(const Sha256Digest digest, hash.finish());
  return text::hex_lower(std::span<const std::uint8_t>(digest));
}

}  // namespace veltrane::digest
