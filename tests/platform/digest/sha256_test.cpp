/*
 * Checks SHA-256 digests against fixed values, both for whole files through file_sha256_hex and
 * for pieces fed to a Sha256 with update and closed with finish. A hash is good for one finish
 * only, and a file that cannot be read gives an error carrying the system's error code.
 */
#include "platform/digest/sha256.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/text/hex.hpp"
#include "support/temp_folder.hpp"

namespace veltrane::digest {
namespace {

using test_support::TempFolder;

// Spends the hash it is given. A failure comes back as text, so the comparison in the test fails
// with the reason on show.
std::string hex_of(Sha256& hash) {
  auto digest = hash.finish();
  if (!digest) return "failed: " + digest.error().message;
  return text::hex_lower(std::span<const std::uint8_t>(*digest));
}

// Bytes that repeat only every 251, so a block boundary in the wrong place changes the digest.
std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>(i % 251);
  return bytes;
}

struct FileCase {
  const char* name;
  std::string content;
  const char* sha256;
};

TEST(FileSha256, GivesTheDigestOfTheWholeFile) {
  // The last content is three full blocks and 7 bytes, so reading has to loop and end on a short
  // block. Its size follows kFileBlockSize, so changing that constant means working out a new
  // digest.
  const FileCase cases[] = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"a million a", std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {"three blocks and a few bytes", pattern(3 * kFileBlockSize + 7),
       "f578a61853ca2f4272dba551bd868420e22302fbb6d6dfc0cc80da1d2c7b779f"},
  };
  for (const FileCase& c : cases) {
    TempFolder folder;
    const auto path = folder.write("data.bin", c.content);
    auto hex = file_sha256_hex(path);
    ASSERT_TRUE(hex) << c.name << ": " << hex.error().message;
    EXPECT_EQ(*hex, c.sha256) << c.name;
  }
}

TEST(Sha256, PiecesGiveTheDigestOfTheirJoinedBytes) {
  Sha256 hash;
  hash.update("a");
  // An empty piece must leave the digest as it was.
  hash.update("");
  hash.update("bc");
  EXPECT_EQ(hex_of(hash), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256, ASpentHashGivesNoSecondDigest) {
  Sha256 hash;
  hash.update("abc");
  ASSERT_TRUE(hash.finish());
  EXPECT_FALSE(hash.finish());
}

TEST(FileSha256, ReportsAFileThatCannotBeRead) {
  TempFolder folder;
  auto missing = file_sha256_hex(folder.path() / "missing.csv");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, ENOENT);
  EXPECT_EQ(missing.error().message, "cannot open " + (folder.path() / "missing.csv").string() +
                                         ": No such file or directory");

  // The folder exists, so this is not the missing-file case; the error has to carry EISDIR
  // instead.
  auto folder_itself = file_sha256_hex(folder.path());
  ASSERT_FALSE(folder_itself);
  EXPECT_EQ(folder_itself.error().code, EISDIR);
}

}  // namespace
}  // namespace veltrane::digest
