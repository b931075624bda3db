// Setting a damaged cache aside at the edges: programs starting at once, a mark that is no file,
// and a disk too full to hold a cache.

#include "storage/cache_recovery.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "storage/cache_database.hpp"
#include "support/sql_rows.hpp"
#include "support/temp_folder.hpp"

namespace veltrane::storage {
namespace {

namespace fs = std::filesystem;
using test_support::rows;
using test_support::TempFolder;

// A cache with one station, its journals folded in and closed.
void write_cache_with_a_station(const fs::path& path) {
  ASSERT_TRUE(open_cache(path));
  auto db = connect_cache(path);
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->exec(
      "INSERT INTO stations VALUES ('01AA001', 'A', 'NB', 'active', NULL, NULL, 1, 0, NULL, "
      "NULL, -67.5, 47.2)"));
}

std::vector<fs::path> set_aside(const fs::path& folder) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".damaged-") != std::string::npos && !name.ends_with("-wal") &&
        !name.ends_with("-shm"))
      found.push_back(entry.path());
  }
  return found;
}

TEST(PrepareCache, ProgramsStartingAtOnceOnADamagedCacheAllUseTheOneTheFirstMade) {
  constexpr int kRounds = 12;
  constexpr int kPrograms = 4;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    TempFolder folder;
    const fs::path path = cache_database_path(folder.path());
    write_cache_with_a_station(path);
    {
      std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
      file.write("no database here", 16);
    }
    // Every program waits for the one byte that never comes, so that all start together.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    std::vector<pid_t> programs;
    for (int i = 0; i < kPrograms; ++i) {
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        ::close(go[1]);
        char byte = 0;
        (void)::read(go[0], &byte, 1);
        const auto prepared = prepare_cache(CacheFile(path), system_now());
        if (!prepared) std::fprintf(stderr, "%s\n", prepared.error().message().c_str());
        std::_Exit(prepared ? 0 : 1);
      }
      programs.push_back(pid);
    }
    ::close(go[0]);
    ::close(go[1]);
    for (const pid_t pid : programs) {
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a program could not start";
    }
    // One took the damaged cache aside; the others found the new one and kept it.
    EXPECT_EQ(set_aside(folder.path()).size(), 1u);
    const auto examined = find_cache_damage(CacheFile(path));
    ASSERT_TRUE(examined) << examined.error().message();
    EXPECT_EQ(examined->damage, std::nullopt);
  }
}

TEST(PrepareCache, AMarkThatIsNoFileIsIgnored) {
  TempFolder folder;
  const fs::path path = cache_database_path(folder.path());
  write_cache_with_a_station(path);
  // A folder with something in it, which no removal takes away.
  const fs::path mark = damaged_mark_path(path);
  fs::create_directory(mark);
  std::ofstream(mark / "note") << "not a mark";
  for (int start = 0; start < 2; ++start) {
    const auto prepared = prepare_cache(CacheFile(path), system_now());
    ASSERT_TRUE(prepared) << prepared.error().message();
    EXPECT_EQ(prepared->damage, std::nullopt);
    auto db = connect_cache(path);
    ASSERT_TRUE(db);
    EXPECT_EQ(rows(*db, "SELECT COUNT(*) FROM stations"), std::vector<std::string>{"1"});
  }
  EXPECT_TRUE(set_aside(folder.path()).empty());
}

TEST(FullDiskWords, SayTheDiskIsFullAndTheRoomTheCacheNeeds) {
  const auto free_space = [](std::uint64_t bytes) -> FreeSpaceReader {
    return [bytes](const fs::path&) -> Result<std::uint64_t> { return bytes; };
  };
  const std::string needs = "the disk that holds it is full: it needs 32 MB and 1 MB are free";
  struct Case {
    const char* name;
    AppError error;
    std::uint64_t free;
    std::optional<std::string> words;
  };
  const Case cases[] = {
      {"SQLite finds it full", DatabaseError{SQLITE_FULL, "database or disk is full"}, 1'500'000,
       needs},
      {"an I/O error on a full disk", DatabaseError{SQLITE_IOERR_SHMSIZE, "disk I/O error"},
       1'500'000, needs},
      {"an I/O error with room to spare", DatabaseError{SQLITE_IOERR_WRITE, "disk I/O error"},
       900'000'000, std::nullopt},
      {"no space for a folder", IoError{ENOSPC, "No space left on device"}, 1'500'000, needs},
      {"a quota reached with room on the disk", IoError{EDQUOT, "Disk quota exceeded"}, 900'000'000,
       "the disk that holds it is full"},
      {"a locked cache", DatabaseError{SQLITE_BUSY, "database is locked"}, 0, std::nullopt},
      {"no right to write", IoError{EACCES, "Permission denied"}, 0, std::nullopt},
  };
  TempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder the disk could not make is measured at its nearest existing ancestor.
    EXPECT_EQ(full_disk_words(c.error, folder.path() / "not" / "made", free_space(c.free)),
              c.words);
  }
}

}  // namespace
}  // namespace veltrane::storage
