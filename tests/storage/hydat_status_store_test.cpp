// The stored HYDAT status: its strict reading, its round trip through a real cache, and the rule
// that only what was stored, never a failing database, reads as "not installed".

#include "storage/hydat_status_store.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "support/test_cache.hpp"

namespace veltrane::storage {
namespace {

using namespace std::chrono;
using test_support::TestCache;

// Noon UTC on a whole second, so the stamp written to the metadata row reads
// 2025-06-15T12:00:00+00:00, without a fraction.
const text::Instant kNow = text::Instant(sys_days{year{2025} / June / 15} + hours(12));

// Sets all five fields to something other than their defaults, so a field lost on the way through
// JSON or the cache breaks the equality checks. The size is 2^30 bytes.
const HydatStatus kInstalled{true, "/data/hydat/Hydat.sqlite3", "20250415", std::string(64, 'a'),
                             1073741824};

// Gives depth opening brackets and then as many closing ones: nested(2) is "[[]]", which is valid
// JSON. The tests accept 100 levels and refuse 200, so the reader's depth limit has to lie between
// them. A negative depth would become a huge length in the cast.
std::string nested(int depth) {
  return std::string(static_cast<std::size_t>(depth), '[') +
         std::string(static_cast<std::size_t>(depth), ']');
}

TEST(HydatStatusFromJson, AcceptsTheWritersTextAndMore) {
  struct Case {
    const char* label;
    std::string text;
    HydatStatus expected;
  };
  // An absent key and a null one both give an empty optional. The array form takes its values by
  // position: installed, databasePath, releaseDate, sha256, sizeBytes. The largest size is 2^64 -
  // 1, the top of an unsigned 64-bit integer.
  const Case cases[] = {
      {"the writer's text", reply_text(kInstalled), kInstalled},
      {"absent values as nulls",
       R"({"installed":false,"databasePath":null,"releaseDate":null,"sha256":null,"sizeBytes":null})",
       HydatStatus{}},
      {"only installed", R"({"installed":false})", HydatStatus{}},
      {"keys in any order", R"({"sizeBytes":7,"installed":true})",
       HydatStatus{true, std::nullopt, std::nullopt, std::nullopt, 7}},
      {"an unknown key holding an array with an object",
       R"({"installed":true,"extra":[{"a":[1,2]},null],"sha256":"ab"})",
       HydatStatus{true, std::nullopt, std::nullopt, "ab", std::nullopt}},
      {"missing sha256 only",
       R"({"installed":true,"databasePath":"/x","releaseDate":"20240101","sizeBytes":1})",
       HydatStatus{true, "/x", "20240101", std::nullopt, 1}},
      {"escaped key and text", R"({"install\u0065d":true,"databasePath":"a\/b\u00e9"})",
       HydatStatus{true, "a/b\u00e9", std::nullopt, std::nullopt, std::nullopt}},
      {"the array form", R"([true,null,"20240101",null,1024])",
       HydatStatus{true, std::nullopt, "20240101", std::nullopt, 1024}},
      {"the largest size", R"({"installed":true,"sizeBytes":18446744073709551615})",
       HydatStatus{true, std::nullopt, std::nullopt, std::nullopt, 18446744073709551615u}},
      {"white space around", " \t\r\n{\"installed\":true}\n ",
       HydatStatus{true, std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
      {"moderate nesting in an unknown key", R"({"installed":true,"deep":)" + nested(100) + "}",
       HydatStatus{true, std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
  };
  for (const auto& c : cases) {
    auto status = hydat_status_from_json(c.text);
    // Fatal, because the next line dereferences the status and a refused text holds none.
    ASSERT_TRUE(status) << c.label << ": " << status.error().text();
    EXPECT_EQ(*status, c.expected) << c.label;
  }
}

TEST(HydatStatusFromJson, RefusesWhatIsNotAStatus) {
  // Key names are case-sensitive and may not repeat, even with the same value. A size has to be
  // written as a plain integer, so 1.0 and 1e3 are refused although they are whole numbers, and
  // 18446744073709551616 is one more than 64 bits hold. The array form needs exactly five values,
  // so four and six both fail.
  const std::string cases[] = {
      "",
      "   ",
      "{}",
      R"({"Installed":true})",
      R"({"installed":true,"installed":true})",
      R"({"installed":true,"sha256":null,"sha256":null})",
      R"({"installed":null})",
      R"({"installed":1})",
      R"({"installed":"true"})",
      R"({"installed":true,"sizeBytes":-1})",
      R"({"installed":true,"sizeBytes":1.0})",
      R"({"installed":true,"sizeBytes":1e3})",
      R"({"installed":true,"sizeBytes":"12"})",
      R"({"installed":true,"sizeBytes":18446744073709551616})",
      R"({"installed":true,"sha256":5})",
      R"([true,null,null,null])",
      R"([true,null,null,null,null,null])",
      R"({"installed":true} {"installed":true})",
      R"({"installed":true}x)",
      R"({"installed":true)",
      R"(true)",
      R"({"installed":true,"deep":)" + nested(200) + "}",
  };
  for (const auto& text : cases)
    EXPECT_FALSE(hydat_status_from_json(text)) << text;
}

TEST(StoredHydatStatus, IsNotInstalledOnAFreshCacheAndRoundTripsAWrite) {
  TestCache cache;
  auto fresh = read_stored_hydat_status(cache.path());
  ASSERT_TRUE(fresh);
  EXPECT_EQ(*fresh, HydatStatus{});

  // Storing the default status creates a row with explicit nulls. It reads the same as no row at
  // all, but the text in the table differs.
  ASSERT_TRUE(write_hydat_status(cache.path(), HydatStatus{}, kNow));
  EXPECT_EQ(cache.rows("SELECT value, updated_at FROM metadata WHERE key = 'hydat_status'"),
            std::vector<std::string>{
                R"({"installed":false,"databasePath":null,"releaseDate":null,"sha256":null,)"
                R"("sizeBytes":null}|2025-06-15T12:00:00+00:00)"});

  // The second write goes to the same key one second later. The count of 1 below shows that it
  // replaced the row, and the new updated_at that the stamp moved with it.
  ASSERT_TRUE(write_hydat_status(cache.path(), kInstalled, kNow + seconds(1)));
  auto read = read_stored_hydat_status(cache.path());
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, kInstalled);
  EXPECT_EQ(cache.rows("SELECT COUNT(*), updated_at FROM metadata WHERE key = 'hydat_status'"),
            std::vector<std::string>{"1|2025-06-15T12:00:01+00:00"});
}

TEST(StoredHydatStatus, ReadsAStoredValueThatDoesNotDecodeAsNotInstalled) {
  struct Case {
    const char* value;  // an SQL expression
    HydatStatus expected;
  };
  // The values are spliced into the INSERT unquoted, so the quotes of a text belong to the
  // expression itself. The case with char(10) does decode, since white space may follow the
  // object. The blob and the number have the wrong storage class, and the last text contains the
  // byte FF, which UTF-8 does not use.
  const Case cases[] = {
      {R"('{"databasePath":"/x"}')", HydatStatus{}},
      {R"('{"installed":true,"sizeBytes":-1}')", HydatStatus{}},
      {R"('{"installed":true}{"installed":true}')", HydatStatus{}},
      {R"('{"installed":true,"extra":1}' || char(10))",
       HydatStatus{true, std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
      {"X'7B'", HydatStatus{}},
      {"42", HydatStatus{}},
      {"CAST(X'7B22696E7374616C6C6564223A747275652CFF7D' AS TEXT)", HydatStatus{}},
  };
  for (const auto& c : cases) {
    // A new cache per case, so the INSERT below adds the one row under this key.
    TestCache cache;
    cache.exec(std::string("INSERT INTO metadata VALUES ('hydat_status', ") + c.value + ", 'now')");
    auto status = read_stored_hydat_status(cache.path());
    ASSERT_TRUE(status) << c.value << ": " << status.error().message();
    EXPECT_EQ(*status, c.expected) << c.value;
  }
}

TEST(StoredHydatStatus, ReportsAFailingDatabaseInsteadOfNothingStored) {
  TestCache cache;
  ASSERT_TRUE(write_hydat_status(cache.path(), kInstalled, kNow));
  // With the table gone the query itself fails, which has to surface as an error although a status
  // had been stored.
  cache.exec("DROP TABLE metadata");
  auto status = read_stored_hydat_status(cache.path());
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(), "database operation failed: no such table: metadata");
}

// The locked case needs the busy time-out to run out, a short one here: another connection holds
// the cache in exclusive locking mode after writing, which in WAL mode shuts readers out too.
TEST(StoredHydatStatus, ReportsALockedCacheAfterTheBusyTimeout) {
  constexpr milliseconds kBusy(300);
  TestCache cache;
  ASSERT_TRUE(write_hydat_status(cache.path(), kInstalled, kNow));
  auto holder = connect_cache(cache.path());
  ASSERT_TRUE(holder);
  ASSERT_TRUE(holder->exec("PRAGMA locking_mode=EXCLUSIVE"));
  ASSERT_TRUE(holder->exec("UPDATE metadata SET updated_at = updated_at"));

  const auto started = steady_clock::now();
  auto status = read_stored_hydat_status(CacheFile(cache.path(), kBusy));
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(), "database operation failed: database is locked");
  // Shows that the read waited for the lock and did not give up at once. The 50 ms of slack allows
  // for timer rounding: at least 250 of the 300 ms must have passed.
  EXPECT_GE(steady_clock::now() - started, kBusy - milliseconds(50));
}

}  // namespace
}  // namespace veltrane::storage
