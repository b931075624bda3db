// A deflated entry inflated as a stream by ISA-L: its bytes whole, and every way its directory
// record and its stream can disagree refused before the sink takes a byte past its size.

#include "platform/zip/deflated_entry.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/zip/central_directory.hpp"
#include "platform/zip/zip_writer.hpp"
#include "support/temp_folder.hpp"

namespace veltrane::zip {
namespace {

namespace fs = std::filesystem;
using veltrane::test_support::TempFolder;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Rows of a few megabytes, so that the stream runs over several pieces of each side.
std::string daily_rows() {
  std::string rows;
  for (int i = 0; rows.size() < (std::size_t{3} << 20); ++i)
    rows += "01AB" + std::to_string(i % 997) + "," + std::to_string(i * 7919 % 100003) + "\n";
  return rows;
}

TEST(DeflatedEntry, InflatesTheWholeEntryAndRefusesEveryDisagreement) {
  TempFolder folder;
  const std::string content = daily_rows();
  const std::vector<EntryBytes> entries = {{"README.txt", "hello"}, {"Hydat.sqlite3", content}};
  const fs::path archive = folder.write("a.zip", zip_archive_bytes(entries, 0).value());
  const File file(std::fopen(archive.c_str(), "rb"));
  ASSERT_TRUE(file);
  const std::vector<DirectoryEntry> listed = read_central_directory(file.get());
  ASSERT_EQ(listed.size(), 2u);
  const DirectoryEntry& database = listed[1];
  ASSERT_TRUE(can_inflate_entry(database));

  const struct {
    const char* name;
    std::function<void(DirectoryEntry&)> change;
    std::string failure;         // empty: the content comes whole
    std::size_t stop_after = 0;  // pieces the sink takes before it stops; 0 for all
  } cases[] = {
      {"as listed", [](DirectoryEntry&) {}, ""},
      {"another checksum", [](DirectoryEntry& e) { e.crc32 ^= 1; }, "fails its checksum"},
      {"a byte understated", [](DirectoryEntry& e) { --e.size; },
       "is larger than its declared size"},
      {"a byte overstated", [](DirectoryEntry& e) { ++e.size; },
       "is smaller than its declared size"},
      {"its stream cut short", [](DirectoryEntry& e) { e.compressed_size /= 2; },
       "has a deflate stream cut short"},
      {"past the end of the file", [](DirectoryEntry& e) { e.compressed_size += 1 << 20; },
       "cannot be read: the entry runs past the end of the archive"},
      {"a sink that stops", [](DirectoryEntry&) {}, "stopped", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DirectoryEntry entry = database;
    c.change(entry);
    std::string inflated;
    std::size_t pieces = 0;
    const auto done = inflate_deflated_entry(file.get(), entry, [&](std::string_view piece) {
      inflated.append(piece);
      return c.stop_after == 0 || ++pieces < c.stop_after;
    });
    EXPECT_LE(inflated.size(), entry.size);
    if (c.failure.empty()) {
      ASSERT_TRUE(done) << done.error();
      EXPECT_EQ(inflated, content);
    } else {
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error(), c.failure);
    }
  }

  // Only deflated entries that need no ZIP64 record are read here.
  DirectoryEntry other = database;
  other.method = 0;
  EXPECT_FALSE(can_inflate_entry(other));
  other = database;
  other.encrypted = true;
  EXPECT_FALSE(can_inflate_entry(other));
  other = database;
  other.size = 0xFFFFFFFF;
  EXPECT_FALSE(can_inflate_entry(other));
}

// An entry a little longer than whole pieces: the inflater may take in its last input while the
// output piece is full, and still hold output that needs one more call without new input.
TEST(DeflatedEntry, AnEntryJustPastWholePiecesComesWhole) {
  TempFolder folder;
  const std::string rows = daily_rows();
  for (const bool repeated : {false, true}) {
    for (const std::size_t past : {512u, 4096u}) {
      const std::size_t size = (std::size_t{1} << 20) + past;
      SCOPED_TRACE(std::to_string(size) + (repeated ? " repeated bytes" : " rows"));
      // Bytes that repeat deflate to a stream the inflater takes in with its first call.
      const std::string content = repeated ? std::string(size, '0') : rows.substr(0, size);
      const std::vector<EntryBytes> entries = {{"Hydat.sqlite3", content}};
      const fs::path archive =
          folder.write("p" + std::to_string(size) + ".zip", zip_archive_bytes(entries, 0).value());
      const File file(std::fopen(archive.c_str(), "rb"));
      ASSERT_TRUE(file);
      const std::vector<DirectoryEntry> listed = read_central_directory(file.get());
      ASSERT_EQ(listed.size(), 1u);
      std::string inflated;
      const auto done = inflate_deflated_entry(file.get(), listed[0], [&](std::string_view piece) {
        inflated.append(piece);
        return true;
      });
      ASSERT_TRUE(done) << done.error();
      EXPECT_EQ(inflated, content);
    }
  }
}

}  // namespace
}  // namespace veltrane::zip
