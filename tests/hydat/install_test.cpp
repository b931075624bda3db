// Installing a HYDAT release against the fake HYDAT server: the listing, the resumable download
// with its retries (through a sleeper that only records the pauses), extraction from real ZIPs,
// validation and the swap.

#include "hydat/install.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/disk_space.hpp"
#include "fake-upstream/fake_upstream.hpp"
#include "hydat/archive.hpp"
#include "hydat/download.hpp"
#include "platform/digest/sha256.hpp"
#include "platform/text/unicode.hpp"
#include "support/fake_services.hpp"
#include "support/hydat_fixture.hpp"
#include "support/recording_host.hpp"
#include "support/temp_folder.hpp"

namespace veltrane::hydat {
namespace {

namespace fs = std::filesystem;
using fake::HydatAnswer;
using fake::HydatAnswerKind;
using test_support::progress;
using test_support::RecordingHost;
using test_support::TempFolder;

// Every progress line the tests expect is built with this id, so the job context in install() has
// to carry the same one.
constexpr std::string_view kJob = "job-1";
// This is the release the fake server offers by default, so the staging path, the archive URL and
// the reported release date all agree without any setup. A test that serves other bytes sets them
// under this same date.
constexpr std::string_view kRelease = fake::HydatServer::kDefaultRelease;

// Opens in binary so that the bytes compare exactly. A file that cannot be opened reads as an
// empty string instead of failing, so a comparison with empty content would not prove that the
// file exists.
std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The database is built in a scratch folder that goes away on return, so its bytes have to be read
// before that. Two calls with the same fixture give identical bytes, which the import test relies
// on when it compares the installed file with a second call.
std::string database_bytes(test_support::HydatFixture fixture = {}) {
  TempFolder scratch;
  return read_file(fixture.write(scratch.path() / "db.sqlite3"));
}

// The cases cover both orders of two dates and a repeated name, so neither the first nor the last
// match can pass for the greatest. A date must be exactly eight digits: seven, nine, or eight
// characters with the letter O in place of a zero are no match, and a listing without a match is
// an error rather than an empty date.
TEST(NewestHydatReleaseDate, TakesTheGreatestDateOfEveryMatch) {
  struct Case {
    std::string listing;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"Hydat_sqlite3_20240117.zip Hydat_sqlite3_20231017.zip", "20240117"},
      {"Hydat_sqlite3_20231017.zip <a>Hydat_sqlite3_20240117.zip</a> Hydat_sqlite3_20240117.zip",
       "20240117"},
      {"Hydat_sqlite3_2024011.zip", "no HYDAT SQLite archive was found"},
      {"Hydat_sqlite3_202401170.zip Hydat_sqlite3_2024O117.zip",
       "no HYDAT SQLite archive was found"},
      {"", "no HYDAT SQLite archive was found"},
  };
  for (const Case& c : cases) {
    const auto newest = newest_hydat_release_date(c.listing);
    // Result and error are reduced to one string so that a single comparison covers both. The
    // table holds only the end of the error text and the common prefix is added here. A case that
    // should succeed but fails still mismatches, because its message is compared with the prefix
    // plus a date.
    EXPECT_EQ(newest ? *newest : newest.error().message(),
              newest ? c.expected : "data source returned an unexpected response: " + c.expected)
        << c.listing;
  }
}

// A missing header, a star, nothing after the slash, a minus sign and a number too large all give
// no total. 18446744073709551616 is 2^64, one more than a 64-bit unsigned value can hold, so it
// must be refused rather than wrap to 0. A leading plus is accepted, and a value without any slash
// is read whole, as 42 shows.
TEST(ContentRangeTotal, ReadsTheNumberAfterTheLastSlash) {
  const std::vector<std::pair<std::string, std::optional<std::uint64_t>>> cases = {
      {"bytes 100-199/5000", 5000},
      {"bytes */1109", 1109},
      {"bytes 0-1/+12", 12},
      {"bytes 0-1/*", std::nullopt},
      {"bytes 0-1/", std::nullopt},
      {"bytes 0-1/-5", std::nullopt},
      {"bytes 0-1/18446744073709551616", std::nullopt},
      {"42", 42},
      {"bytes 0-1/\x7f"
       "5",
       std::nullopt},
  };
  // The 0x7f case is written as two adjacent literals because a hex escape takes every hex digit
  // that follows, so the 5 would otherwise become part of the escape.
  for (const auto& [value, expected] : cases) {
    http::ResponseHead head;
    head.headers.push_back({"Content-Range", value});
    EXPECT_EQ(content_range_total(head), expected) << value;
  }
  EXPECT_EQ(content_range_total(http::ResponseHead{}), std::nullopt);
}

// This predicate decides whether the download loop pauses and tries again or gives up at once. It
// sorts errors by kind, and for a status error by the code too.
TEST(IsRetryableDownloadError, RetriesIoTimeoutsConnectsBodiesAnd408And5xx) {
  const auto status = [](int code) {
    return AppError(NetworkError{NetworkErrorKind::status, "status", code});
  };
  const auto kind = [](NetworkErrorKind k) { return AppError(NetworkError{k, "failed", {}}); };
  EXPECT_TRUE(is_retryable_download_error(AppError(IoError{5, "I/O error"})));
  // A full disk does not clear by waiting.
  EXPECT_FALSE(is_retryable_download_error(AppError(IoError{ENOSPC, "No space left on device"})));
  // A used-up quota counts like a full disk: the same write would fail again after the pause.
  EXPECT_FALSE(is_retryable_download_error(AppError(IoError{EDQUOT, "Disk quota exceeded"})));
  EXPECT_TRUE(is_retryable_download_error(kind(NetworkErrorKind::timeout)));
  EXPECT_TRUE(is_retryable_download_error(kind(NetworkErrorKind::connect)));
  EXPECT_TRUE(is_retryable_download_error(kind(NetworkErrorKind::body)));
  EXPECT_FALSE(is_retryable_download_error(kind(NetworkErrorKind::request)));
  EXPECT_FALSE(is_retryable_download_error(kind(NetworkErrorKind::builder)));
  // 500 and 599 are the two ends of the retried range, and 408 is the one 4xx code in it. The list
  // below holds the neighbours just outside, 499 and 600. A 416 is not retried here because the
  // download treats it as an answer about the resume position, not as a failure to wait out.
  for (const int code : {408, 500, 503, 599})
    EXPECT_TRUE(is_retryable_download_error(status(code)));
  for (const int code : {400, 404, 416, 499, 600})
    EXPECT_FALSE(is_retryable_download_error(status(code)));
  EXPECT_FALSE(is_retryable_download_error(AppError::invalid_source("unexpected resume")));
}

// The entry is chosen by its extension, in any letter case and in any folder, and the first match
// in archive order wins. Its content goes to the path the caller gives, so the name inside the
// archive selects the entry but does not decide where the bytes land.
TEST(ExtractHydatSqlite, WritesTheFirstSafeDatabaseEntry) {
  struct Case {
    std::string name;
    std::vector<fake::ZipEntry> entries;
    std::string expected;  // the content written, or the error text
  };
  // Among the unsafe names, a/../../out.db goes down one level and up two, so it ends above the
  // root and is skipped, while a/../in.db goes down one and up one and stays inside. In the last
  // case .sqlite3 is a bare dot name without an extension, and Hydat.sqlite3.zip has the extension
  // .zip.
  const std::vector<Case> cases = {
      {"text first", {{"README.txt", "hello"}, {"Hydat.sqlite3", "db"}}, "db"},
      {"upper case in a folder", {{"x/HYDAT.DB", "upper"}}, "upper"},
      {"mixed case", {{"a/hydat.Sqlite3", "mixed"}}, "mixed"},
      {"first of two", {{"one.sqlite", "first"}, {"two.db", "second"}}, "first"},
      {"unsafe names skipped",
       {{"../evil.sqlite3", "up"},
        {"/abs.db", "root"},
        {"C:/drive.db", "drive"},
        {"a/../../out.db", "climb"},
        {"a/../in.db", "inside"}},
       "inside"},
      {"no extension",
       {{".sqlite3", "hidden"}, {"Hydat.sqlite3.zip", "zip"}},
       "data source returned an unexpected response: the archive did not contain a SQLite "
       "database"},
  };
  TempFolder folder;
  for (const Case& c : cases) {
    const fs::path archive = folder.write("a.zip", fake::make_zip(c.entries));
    const fs::path target = folder.path() / "out.sqlite3";
    // Every case writes to the same path. Without this removal, the output of the case before
    // could be read as the result of this one.
    fs::remove(target);
    const auto extracted = extract_hydat_sqlite(archive, target);
    EXPECT_EQ(extracted ? read_file(target) : extracted.error().message(), c.expected) << c.name;
  }
  // An error page saved as a ZIP is an archive error, while a file that is not there is an I/O
  // error. The installer depends on the difference: a spoilt archive is deleted, but one that met
  // an I/O failure can be kept and resumed.
  const auto not_zip = extract_hydat_sqlite(folder.write("page.zip", "<html>error</html>"),
                                            folder.path() / "out.sqlite3");
  ASSERT_FALSE(not_zip);
  EXPECT_TRUE(not_zip.error().is<ArchiveError>()) << not_zip.error().message();
  const auto missing = extract_hydat_sqlite(folder.path() / "missing.zip", folder.path() / "o");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is<IoError>()) << missing.error().message();
}

// A ZIP of one database entry that declares `declared` bytes in every header, whatever it holds.
std::string with_declared_size(const std::string& content, std::uint32_t declared) {
  // Every header that holds the true size is found by its signature and patched in place, so the
  // length of the ZIP and all its offsets stay as they were. The content must be short enough for
  // its size to fit the 32-bit field.
  std::string zip = fake::make_zip({{"Hydat.sqlite3", content}});
  // Overwrites the four bytes only where they equal the true size. This leaves alone a local
  // header that holds another value because the size follows in a data descriptor, and most chance
  // matches of a signature inside the compressed data.
  const auto patch = [&zip, &content, declared](std::size_t at) {
    std::uint32_t size = 0;
    std::memcpy(&size, zip.data() + at, 4);
    if (size == content.size()) std::memcpy(zip.data() + at, &declared, 4);
  };
  // In a local file header the uncompressed size lies 22 bytes after the start of the signature.
  for (std::size_t at = zip.find("PK\x03\x04"); at != std::string::npos;
       at = zip.find("PK\x03\x04", at + 1))
    patch(at + 22);
  // In a data descriptor the signature, the checksum and the compressed size take 4 bytes each,
  // which puts the uncompressed size at 12.
  for (std::size_t at = zip.find("PK\x07\x08"); at != std::string::npos;
       at = zip.find("PK\x07\x08", at + 1))
    patch(at + 12);
  // The central directory record starts with an extra version field of two bytes, so its
  // uncompressed size is at 24 instead of 22. It must agree with the local headers, because a
  // reader may take the size from either place.
  for (std::size_t at = zip.find("PK\x01\x02"); at != std::string::npos;
       at = zip.find("PK\x01\x02", at + 1))
    patch(at + 24);
  return zip;
}

// A ZIP whose database entry declares one byte less than it holds.
std::string understated_zip(const std::string& content) {
  // The content must not be empty, or the size less one would wrap to the largest 32-bit number
  // and overstate it.
  return with_declared_size(content, static_cast<std::uint32_t>(content.size() - 1));
}

// A file system with `bytes` free beyond the disk margin, wherever it is asked.
FreeSpaceReader free_beyond_margin(std::uint64_t bytes) {
  // The margin is added here so that a test can state only the room that extraction or download
  // may really use. With 0, the disk still reports free space, yet there is no room for even one
  // byte of content.
  return [bytes](const fs::path&) -> Result<std::uint64_t> { return kDiskMargin + bytes; };
}

constexpr std::uint64_t kMiB = 1 << 20;

// Four MiB of zeros, a few KiB once deflated: a small stand-in for a ZIP bomb.
const std::string& zeros() {
  // Built on the first call and shared after that, so the cases that need four MiB do not each
  // allocate them again for comparing sizes.
  static const std::string bytes(4 * kMiB, '\0');
  return bytes;
}

// The ZIP with the compression method of one entry changed, in its local and central headers.
std::string with_method(std::string zip, std::string_view name, std::uint16_t method) {
  // The same walk serves both header kinds, which differ only in signature and offsets. The name
  // is compared over the length that the header itself declares, so README.txt does not match an
  // entry whose name merely starts that way.
  const auto patch = [&](std::string_view signature, std::size_t method_at, std::size_t length_at,
                         std::size_t name_at) {
    for (std::size_t at = zip.find(signature); at != std::string::npos;
         at = zip.find(signature, at + 1)) {
      std::uint16_t length = 0;
      std::memcpy(&length, zip.data() + at + length_at, 2);
      if (std::string_view(zip).substr(at + name_at, length) == name)
        std::memcpy(zip.data() + at + method_at, &method, 2);
    }
  };
  // The local header keeps the method at 8, the name length at 26 and the name at 30; the central
  // record keeps them at 10, 28 and 46. Both have to change, or the two would contradict each
  // other and the outcome would depend on which one the reader believes.
  patch("PK\x03\x04", 8, 26, 30);
  patch("PK\x01\x02", 10, 28, 46);
  return zip;
}

// An entry the reader cannot open ends the extraction when it comes before the database entry,
// whatever its own name; one after the database entry is never reached.
TEST(ExtractHydatSqlite, AnEntryThatCannotBeOpenedBeforeTheDatabaseSpoilsTheArchive) {
  constexpr std::uint16_t kImplode = 6;
  struct Case {
    std::string name;
    std::vector<fake::ZipEntry> entries;
    std::string unreadable;
    bool extracted;
  };
  // The method is changed for the one entry named in each case. The second case shows that
  // skipping an entry for its unsafe name does not help, because the reader has to open it before
  // it can move on. In the last two cases the database is already written when the changed entry
  // would come up.
  const std::vector<Case> cases = {
      {"text before", {{"README.txt", "hello"}, {"Hydat.sqlite3", "db"}}, "README.txt", false},
      {"unsafe name before",
       {{"../notes.txt", "x"}, {"Hydat.sqlite3", "db"}},
       "../notes.txt",
       false},
      {"text after", {{"Hydat.sqlite3", "db"}, {"README.txt", "hello"}}, "README.txt", true},
      {"second database", {{"one.db", "db"}, {"two.db", "other"}}, "two.db", true},
  };
  TempFolder folder;
  for (const Case& c : cases) {
    const fs::path archive =
        folder.write("a.zip", with_method(fake::make_zip(c.entries), c.unreadable, kImplode));
    const fs::path target = folder.path() / "out.sqlite3";
    fs::remove(target);
    const auto extracted = extract_hydat_sqlite(archive, target);
    if (c.extracted) {
      ASSERT_TRUE(extracted) << c.name << ": " << extracted.error().message();
      EXPECT_EQ(read_file(target), "db") << c.name;
    } else {
      ASSERT_FALSE(extracted) << c.name;
      EXPECT_TRUE(extracted.error().is<ArchiveError>())
          << c.name << ": " << extracted.error().message();
      // The target is created only once the database entry has been reached, so a failure before
      // that leaves no file. A failure inside the entry is different and can leave a partial one.
      EXPECT_FALSE(fs::exists(target)) << c.name;
    }
  }
}

// On Linux, /dev/full can be opened but refuses every write with the error for a full disk. The
// content is only seven bytes, so a buffered writer might first notice at the flush or close, and
// a failure there has to be reported too.
TEST(ExtractHydatSqlite, AFullDiskIsAnIoError) {
  TempFolder folder;
  const fs::path archive = folder.write("a.zip", fake::make_zip({{"Hydat.sqlite3", "content"}}));
  const auto extracted = extract_hydat_sqlite(archive, "/dev/full");
  ASSERT_FALSE(extracted);
  EXPECT_TRUE(extracted.error().is<IoError>()) << extracted.error().message();
}

// The entry declares 99,999 bytes and holds 100,000. A single byte too many must already fail, as
// an archive error rather than an I/O error, because the fault lies in the file and reading it
// again would give the same result.
TEST(ExtractHydatSqlite, StopsWhenAnEntryGrowsPastItsDeclaredSize) {
  TempFolder folder;
  const std::string content(100'000, 'x');
  const auto extracted = extract_hydat_sqlite(folder.write("a.zip", understated_zip(content)),
                                              folder.path() / "out.sqlite3");
  ASSERT_FALSE(extracted);
  EXPECT_TRUE(extracted.error().is<ArchiveError>()) << extracted.error().message();
}

TEST(ExtractHydatSqlite, AnEntryStopsShortOfTheDiskMargin) {
  const std::string no_room =
      "archive operation failed: not enough room on the disk to extract the HYDAT database: ";
  const std::string too_large =
      "archive operation failed: entry Hydat.sqlite3 is larger than its declared size";
  struct Case {
    std::string name;
    std::string zip;
    std::uint64_t free;  // beyond the margin
    std::string failure;
  };
  // The size needed includes the margin, which alone reads as 67 MB: four MiB of content on top of
  // it is reported as 72 MB, and one MiB of spare room as 68 MB free. In the last two cases the
  // declared size passes the room check, so only counting the bytes as they are written can stop
  // the entry.
  const std::vector<Case> cases = {
      {"fits", fake::make_zip({{"Hydat.sqlite3", zeros()}}), 8 * kMiB, ""},
      {"declared past the room", fake::make_zip({{"Hydat.sqlite3", zeros()}}), kMiB,
       no_room + "it needs 72 MB and 68 MB are free"},
      {"no room beyond the margin", fake::make_zip({{"Hydat.sqlite3", zeros()}}), 0,
       no_room + "it needs 72 MB and 67 MB are free"},
      {"understated size", with_declared_size(zeros(), 1000), 8 * kMiB, too_large},
      {"no size", with_declared_size(zeros(), 0), 8 * kMiB, too_large},
  };
  TempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path archive = folder.write("bomb.zip", c.zip);
    const fs::path target = folder.path() / "out" / "Hydat.sqlite3.new";
    fs::create_directories(target.parent_path());
    std::vector<fs::path> asked;
    // The wrapper records which folder is asked about. Free space must be read once and for the
    // folder of the target, since the archive may lie on another file system, and the target
    // itself need not exist yet.
    const auto extracted = extract_hydat_sqlite(archive, target, [&](const fs::path& folder) {
      asked.push_back(folder);
      return free_beyond_margin(c.free)(folder);
    });
    EXPECT_EQ(asked, std::vector<fs::path>{target.parent_path()});
    if (c.failure.empty()) {
      ASSERT_TRUE(extracted) << extracted.error().message();
      EXPECT_EQ(fs::file_size(target), zeros().size());
    } else {
      ASSERT_FALSE(extracted);
      EXPECT_TRUE(extracted.error().is<ArchiveError>());
      EXPECT_EQ(extracted.error().message(), c.failure);
      // This call throws when there is no file, so the target has to exist after a failure too.
      // The first case leaves four MiB at the same path, so the bound also shows that the old
      // content is cut off even when the room check refuses the entry.
      EXPECT_LE(fs::file_size(target), 1000u);  // never past the declared size
    }
  }
}

// The three swaps build on each other in one folder: first with no database installed, then over
// an existing one with a leftover backup, then with a staged file that does not exist. After each
// of them no backup remains.
TEST(SwapInHydatDatabase, KeepsThePreviousDatabaseAsideUntilTheNewOneIsInPlace) {
  TempFolder folder;
  const fs::path target = folder.path() / "Hydat.sqlite3";
  const fs::path staged = folder.path() / "Hydat.sqlite3.new";
  const fs::path backup = folder.path() / "Hydat.sqlite3.backup";

  folder.write("Hydat.sqlite3.new", "first");
  ASSERT_TRUE(swap_in_hydat_database(staged, target));
  EXPECT_EQ(read_file(target), "first");
  EXPECT_FALSE(fs::exists(staged));
  EXPECT_FALSE(fs::exists(backup));

  // The leftover backup must be cleared before the current database can take its name. If it were
  // mistaken for the database to restore, the target would read leftover instead of second.
  folder.write("Hydat.sqlite3.new", "second");
  folder.write("Hydat.sqlite3.backup", "leftover");
  ASSERT_TRUE(swap_in_hydat_database(staged, target));
  EXPECT_EQ(read_file(target), "second");
  EXPECT_FALSE(fs::exists(backup));

  // A staged file that cannot be moved puts the previous database back.
  const auto failed = swap_in_hydat_database(folder.path() / "missing.new", target);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().is<IoError>());
  EXPECT_EQ(read_file(target), "second");
  EXPECT_FALSE(fs::exists(backup));
}

TEST(SwapInHydatDatabase, AnOldBackupThatCannotBeDeletedStopsBeforeAnythingMoves) {
  TempFolder folder;
  const fs::path target = folder.path() / "Hydat.sqlite3";
  folder.write("Hydat.sqlite3", "old");
  folder.write("Hydat.sqlite3.new", "new");
  // A folder with content is no file to remove.
  folder.write("Hydat.sqlite3.backup/keep", "x");
  // The old backup is dealt with first, while both databases are still under their own names.
  // Failing at that point needs no rollback, so the installed and the staged file keep their
  // content.
  const auto swapped = swap_in_hydat_database(folder.path() / "Hydat.sqlite3.new", target);
  ASSERT_FALSE(swapped);
  EXPECT_EQ(read_file(target), "old");
  EXPECT_EQ(read_file(folder.path() / "Hydat.sqlite3.new"), "new");
}

// --- Against the fake server -------------------------------------------------------------------

class InstallHydatRelease : public ::testing::Test {
 protected:
  InstallHydatRelease() : client_(test_support::loopback_client()) {}

  fs::path dir() const { return folder_.path() / "hydat"; }
  fs::path staging() const { return hydat_staging_path(dir(), kRelease); }
  fs::path target() const { return dir() / "Hydat.sqlite3"; }

  // Runs one whole installation with the fixture's current members, so a test sets up the server,
  // the client, the runners or the free space first and then calls this. The job's cancellation
  // set is new for each call, so no earlier cancellation carries over.
  Result<HydatStatus> install(std::string_view release = kRelease) {
    const JobContext job(host_, std::string(kJob), std::make_shared<CancelledJobs>(), system_now);
    const InstallContext context{
        *client_,
        upstream_.hydat_url(),
        dir(),
        job,
        run_,
        [this](std::chrono::milliseconds pause) { pauses_.push_back(pause); },
        free_ ? free_beyond_margin(*free_) : FreeSpaceReader(system_free_space),
        removals_};
    return install_hydat_release(context, release);
  }

  // Gives one element per archive request, in the order they were sent, and an empty string for a
  // request without a range. Its size is therefore the number of download attempts, and its values
  // show where each one started.
  std::vector<std::string> archive_ranges() const {
    std::vector<std::string> ranges;
    for (const auto& request : upstream_.requests())
      if (request.path.ends_with(".zip")) ranges.push_back(request.range);
    return ranges;
  }

  fake::FakeUpstream upstream_;
  // Held by pointer so that a test can put in a client with other time-outs before it calls
  // install().
  std::shared_ptr<http::Client> client_;
  TempFolder folder_;
  RecordingHost host_;
  // The sleeper adds to this list and returns at once, so a test can check 56 seconds of waiting
  // without spending them.
  std::vector<std::chrono::milliseconds> pauses_;
  std::optional<std::uint64_t> free_;  // beyond the disk margin; the real free space when absent
  // This runner gets the steps of the installation itself, while the next one gets only the
  // deletion of replaced files. They are separate so that a test can hold back the deletions and
  // still let the installation finish.
  BlockingRunner run_ = run_on_own_thread;
  BlockingRunner removals_ = run_on_own_thread;
};

// The names in the folder, sorted, with the contents of the files handed over for removal.
std::vector<std::string> folder_listing(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    std::string name = entry.path().filename().string();
    // The end of a removal name differs from run to run, so it is replaced by a fixed N. The first
    // 16 bytes of content are added to show which file was renamed: "previous database" has 17
    // characters and so appears as "previous databas".
    const std::size_t removed = name.find(".removed-");
    if (removed != std::string::npos)
      name = name.substr(0, removed) + ".removed-N: " + read_file(entry.path()).substr(0, 16);
    names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The replaced database and the downloaded archive are handed over for removal under names of
// their own, so that the reply does not wait while their blocks are freed; a stop before the
// removals ran leaves them to the next start, and the installed database is whole throughout.
TEST_F(InstallHydatRelease, HandsTheReplacedFilesOverForRemovalOnceTheNewOneStands) {
  std::vector<std::function<void()>> removals;
  // Work is collected instead of run, which freezes the folder at the moment when install() has
  // returned but nothing has been deleted.
  removals_ = [&removals](std::function<void()> work) { removals.push_back(std::move(work)); };
  fs::create_directories(dir());
  std::ofstream(target(), std::ios::binary) << "previous database";
  const auto status = install();
  ASSERT_TRUE(status) << status.error().message();
  EXPECT_EQ(status->sha256, digest::file_sha256_hex(target()).value());
  EXPECT_TRUE(check_hydat_integrity(target()));
  const std::string archive_start = upstream_.hydat().archive().substr(0, 16);
  EXPECT_EQ(folder_listing(dir()),
            (std::vector<std::string>{
                "Hydat.sqlite3", "Hydat.sqlite3.backup.removed-N: previous databas",
                hydat_archive_name(kRelease) + ".download.removed-N: " + archive_start}));
  // Running the collected work must delete just the renamed files, so that only the installed
  // database is left.
  for (const auto& removal : removals)
    removal();
  EXPECT_EQ(folder_listing(dir()), std::vector<std::string>{"Hydat.sqlite3"});

  // An import hands its replaced database over the same way; the next start removes what a
  // stop left.
  removals.clear();
  const fs::path picked = folder_.write("picked.sqlite3", database_bytes());
  const auto imported = import_hydat_file(
      JobContext(host_, std::string(kJob), std::make_shared<CancelledJobs>(), system_now), picked,
      dir(), system_free_space, removals_);
  ASSERT_TRUE(imported) << imported.error().message();
  EXPECT_EQ(read_file(target()), database_bytes());
  EXPECT_EQ(imported->sha256, digest::file_sha256_hex(target()).value());
  // An import has no downloaded archive to get rid of, so it hands over just the replaced
  // database. That file and the new database are the two names in the folder, and since the work
  // is not run here, restore_hydat_backup has to do the deletion.
  EXPECT_EQ(removals.size(), 1u);
  EXPECT_EQ(folder_listing(dir()).size(), 2u);
  ASSERT_TRUE(restore_hydat_backup(dir()));
  EXPECT_EQ(folder_listing(dir()), std::vector<std::string>{"Hydat.sqlite3"});
}

// Each step runs whether the blocking runner takes it, drops it unrun or cannot take it.
TEST_F(InstallHydatRelease, EveryStepRunsWhateverTheRunnerDoesWithIt) {
  const struct {
    const char* name;
    BlockingRunner run;
  } runners[] = {
      {"a thread of its own", run_on_own_thread},
      {"the caller's thread", [](std::function<void()> work) { work(); }},
      {"dropped unrun", [](std::function<void()>) {}},
      {"refused",
       [](std::function<void()>) {
         throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
       }},
  };
  // A runner that drops the work or throws must not lose the step or leave the installation
  // waiting for a result that never comes. The folder is emptied for every runner, so a database
  // installed by the one before cannot make the next one pass.
  for (const auto& runner : runners) {
    SCOPED_TRACE(runner.name);
    run_ = runner.run;
    fs::remove_all(dir());
    const auto status = install();
    ASSERT_TRUE(status) << status.error().message();
    EXPECT_EQ(status->sha256, digest::file_sha256_hex(target()).value());
    EXPECT_TRUE(check_hydat_integrity(target()));
    EXPECT_FALSE(fs::exists(dir() / "Hydat.sqlite3.new"));
  }
}

TEST_F(InstallHydatRelease, InstallsAFreshReleaseWithItsEventsInOrder) {
  const std::string archive = upstream_.hydat().archive();
  const auto status = install();
  ASSERT_TRUE(status) << status.error().message();
  const std::string database = read_file(target());
  EXPECT_EQ(status->database_path, text::path_text(target()));
  EXPECT_EQ(status->release_date, std::string(kRelease));
  EXPECT_EQ(status->size_bytes, database.size());
  EXPECT_EQ(status->sha256, digest::file_sha256_hex(target()).value());
  EXPECT_TRUE(check_hydat_integrity(target()));
  EXPECT_FALSE(fs::exists(staging()));
  EXPECT_FALSE(fs::exists(dir() / "Hydat.sqlite3.new"));
  // One request without a range means that the archive came in a single transfer from its first
  // byte.
  EXPECT_EQ(archive_ranges(), std::vector<std::string>{""});

  const auto events = host_.lines();
  const std::string size = std::to_string(archive.size());
  const std::string db_size = std::to_string(database.size());
  constexpr std::string_view kDownloading = "Downloading the quarterly HYDAT archive";
  // The least possible is a first and a last download event and one each for extract, validate and
  // install. This has to be an assertion that ends the test, because the positions counted back
  // from the end would wrap below zero in a shorter list.
  ASSERT_GE(events.size(), 5u);
  EXPECT_EQ(events.front(), progress(kJob, "download", 0, size, kDownloading));
  // The number of download events in between depends on how the body arrives, so the fixed ones
  // are checked from the end. Extraction and validation have no known total and report null, while
  // the last event gives the size of the database as both progress and total.
  EXPECT_EQ(events[events.size() - 4],
            progress(kJob, "download", archive.size(), size, kDownloading));
  EXPECT_EQ(events[events.size() - 3],
            progress(kJob, "extract", 0, "null", "Extracting the HYDAT database"));
  EXPECT_EQ(events[events.size() - 2],
            progress(kJob, "validate", 0, "null", "Validating the HYDAT database"));
  EXPECT_EQ(events.back(),
            progress(kJob, "install", database.size(), db_size, "Installing the HYDAT database"));
  EXPECT_TRUE(pauses_.empty());
}

TEST_F(InstallHydatRelease, ResumesRestartsAndRetriesAsTheServerAnswers) {
  using std::chrono::milliseconds;
  const std::string archive = upstream_.hydat().archive();
  // With the whole archive staged, the next byte to ask for lies just past the end. The server
  // answers 416, and since the total it names equals the staged length, the download counts as
  // complete without a second request.
  const std::string whole = "bytes=" + std::to_string(archive.size()) + "-";
  struct Case {
    std::string name;
    std::size_t staged;  // bytes of the archive already in the staging file
    std::vector<HydatAnswer> answers;
    std::vector<std::string> ranges;
    std::vector<milliseconds> pauses;
  };
  // A resume starts at the staged bytes plus those just received: 300 staged and 200 more before
  // the cut make the next range start at 500. A broken transfer or a retried status is paused for
  // first, but an answer that only shows the staged bytes to be unusable restarts at once from
  // zero, with no pause. The archive has to be longer than 500 bytes for these cases to work.
  const std::vector<Case> cases = {
      {"cut body resumes",
       0,
       {{HydatAnswerKind::cut_body, 0, 500}},
       {"", "bytes=500-"},
       {milliseconds(2000)}},
      {"cut resumed body resumes again",
       300,
       {{HydatAnswerKind::cut_body, 0, 200}},
       {"bytes=300-", "bytes=500-"},
       {milliseconds(2000)}},
      {"staged whole archive, 416 complete", archive.size(), {}, {whole}, {}},
      {"other 416 restarts",
       300,
       {{HydatAnswerKind::not_satisfiable, 0, 0, 99}},
       {"bytes=300-", ""},
       {}},
      {"206 with a wrong start restarts",
       300,
       {{HydatAnswerKind::wrong_start}},
       {"bytes=300-", ""},
       {}},
      {"range ignored restarts", 300, {{HydatAnswerKind::ignore_range}}, {"bytes=300-", ""}, {}},
      {"resumed 206 appends", 300, {}, {"bytes=300-"}, {}},
      {"chunked without length", 0, {{HydatAnswerKind::chunked}}, {""}, {}},
      {"503 retried",
       0,
       {{HydatAnswerKind::status, 503}, {HydatAnswerKind::status, 503}},
       {"", "", ""},
       {milliseconds(2000), milliseconds(4000)}},
      {"408 retried", 0, {{HydatAnswerKind::status, 408}}, {"", ""}, {milliseconds(2000)}},
      {"stall times out and resumes",
       0,
       {{HydatAnswerKind::stall, 0, 400}},
       {"", "bytes=400-"},
       {milliseconds(2000)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Files, requests, events and pauses are all cleared, since any of them left from the case
    // before would change this one. A case with nothing staged also starts without the folder, so
    // the installer has to create it.
    fs::remove_all(dir());
    upstream_.clear_requests();
    host_.clear();
    pauses_.clear();
    if (c.staged > 0) {
      fs::create_directories(dir());
      std::ofstream(staging(), std::ios::binary) << archive.substr(0, c.staged);
    }
    // Queued answers are used up one per request. Once they are gone, the server serves the
    // archive normally, which is why every case ends in a completed installation.
    for (const HydatAnswer& answer : c.answers)
      upstream_.hydat().push_answer(answer);
    const auto status = install();
    ASSERT_TRUE(status) << status.error().message();
    EXPECT_TRUE(check_hydat_integrity(target()));
    EXPECT_FALSE(fs::exists(staging()));
    EXPECT_EQ(archive_ranges(), c.ranges);
    EXPECT_EQ(pauses_, c.pauses);
  }
}

// Hostile answers stop at once, without a retry, and leave neither the staging file nor a staged
// database on the disk: the installed database stays, and the next installation runs afresh.
TEST_F(InstallHydatRelease, ABodyPastItsLengthOrTheRoomStopsAndLeavesNothing) {
  const std::string archive = upstream_.hydat().archive();
  const std::string download_room =
      "file operation failed: not enough room on the disk to download the HYDAT archive: ";
  struct Case {
    std::string name;
    std::size_t staged;  // bytes of the archive already in the staging file
    std::optional<HydatAnswer> answer;
    std::optional<std::uint64_t> free;  // beyond the margin
    std::string served;                 // the release archive, when not the usual one
    std::string failure;
  };
  // A body without a length can only be stopped while it arrives, so its message cannot say how
  // much was needed. A length known beforehand is refused up front, also for a resume, where the
  // rest of the archive still exceeds the 100 spare bytes. The ZIP bomb downloads easily within
  // one MiB, since it is a few KiB compressed, and fails only at extraction, which needs four.
  const std::vector<Case> cases = {
      {"endless body without a length", 0, HydatAnswer{HydatAnswerKind::endless}, 256 * 1024, "",
       download_room + "it needs more than the 67 MB free"},
      {"resumed body past its announced length", 300, HydatAnswer{HydatAnswerKind::endless},
       std::nullopt, "",
       "data source returned an unexpected response: the HYDAT server sent more than the " +
           std::to_string(archive.size()) + " bytes it announced"},
      {"announced length past the room", 0, std::nullopt, 100, "",
       download_room + "it needs 68 MB and 67 MB are free"},
      {"resumed length past the room", 300, std::nullopt, 100, "",
       download_room + "it needs 68 MB and 67 MB are free"},
      {"ZIP bomb", 0, std::nullopt, kMiB, fake::make_zip({{"Hydat.sqlite3", zeros()}}),
       "archive operation failed: not enough room on the disk to extract the HYDAT database: it "
       "needs 72 MB and 68 MB are free"},
  };
  fs::create_directories(dir());
  const std::string previous = database_bytes();
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the installer looks at it.
  std::ofstream(target(), std::ios::binary) << previous;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    upstream_.clear_requests();
    pauses_.clear();
    if (c.staged > 0) std::ofstream(staging(), std::ios::binary) << archive.substr(0, c.staged);
    if (c.answer) upstream_.hydat().push_answer(*c.answer);
    if (!c.served.empty()) upstream_.hydat().set_release(std::string(kRelease), c.served);
    free_ = c.free;

    const auto failed = install();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), c.failure);
    EXPECT_EQ(archive_ranges().size(), 1u);
    EXPECT_TRUE(pauses_.empty());
    EXPECT_FALSE(fs::exists(staging()));
    EXPECT_FALSE(fs::exists(dir() / "Hydat.sqlite3.new"));
    EXPECT_EQ(read_file(target()), previous);

    // The server and the disk are put back to normal before the second attempt. Its success shows
    // that the failure left nothing behind that a later installation would trip over, such as a
    // partial archive it would resume.
    upstream_.hydat().set_release(std::string(kRelease), archive);
    free_.reset();
    const auto next = install();
    ASSERT_TRUE(next) << next.error().message();
    EXPECT_TRUE(check_hydat_integrity(target()));
    // The successful installation has replaced the database, so the old content is written back
    // for the next case, which compares against it.
    std::ofstream(target(), std::ios::binary | std::ios::trunc) << previous;
  }
}

// A server that sends a byte now and then has its transfer timed out and resumed.
TEST_F(InstallHydatRelease, ATrickleTimesOutAndIsResumed) {
  upstream_.hydat().push_answer({HydatAnswerKind::trickle});
  const auto status = install();
  ASSERT_TRUE(status) << status.error().message();
  const auto ranges = archive_ranges();
  ASSERT_EQ(ranges.size(), 2u);
  EXPECT_EQ(ranges[0], "");
  // How many bytes arrive before the time-out depends on timing, so only the form of the range is
  // checked, not its start.
  EXPECT_TRUE(ranges[1].starts_with("bytes=")) << ranges[1];
  EXPECT_EQ(pauses_, std::vector<std::chrono::milliseconds>{std::chrono::seconds(2)});
  EXPECT_TRUE(check_hydat_integrity(target()));
}

// The archive is held to the low-speed floor, whose own text is what the user reads.
TEST_F(InstallHydatRelease, ATrickleOnEveryAttemptFailsWithTheFloorsText) {
  // The span for the speed floor is 200 ms and the read time-out starts from two seconds, so the
  // floor is reached first and its text is the one reported. The client has to be replaced before
  // install() is called, because the context refers to it.
  auto client =
      http::Client::create({.read_timeout = test_support::patient(std::chrono::seconds(2)),
                            .low_speed_span = std::chrono::milliseconds(200)});
  ASSERT_TRUE(client);
  client_ = std::make_shared<http::Client>(std::move(client).value());
  // One slow answer is queued for every attempt. With one fewer, the last attempt would be served
  // normally and the installation would succeed.
  for (std::uint32_t i = 0; i < kDownloadAttempts; ++i)
    upstream_.hydat().push_answer({HydatAnswerKind::trickle});
  const auto status = install();
  ASSERT_FALSE(status);
  const std::string url =
      upstream_.hydat_url() + "/Hydat_sqlite3_" + std::string(kRelease) + ".zip";
  EXPECT_EQ(status.error().message(),
            "network request failed: the HYDAT answer came at less than 1024 bytes a second for "
            "200 ms for url (" +
                url + ")");
  EXPECT_EQ(archive_ranges().size(), kDownloadAttempts);
}

TEST_F(InstallHydatRelease, RetryEventsCountTheFailedAttempts) {
  for (int i = 0; i < 2; ++i)
    upstream_.hydat().push_answer({HydatAnswerKind::status, 503});
  ASSERT_TRUE(install());
  // Retry notices share the download phase with the ordinary progress events, so they are picked
  // out by their wording. The first number counts failures so far, not the attempt about to start:
  // two failures give 1/8 and 2/8, and the third attempt succeeds without a notice.
  std::vector<std::string> retries;
  for (const auto& event : host_.lines())
    if (event.find("retrying") != std::string::npos) retries.push_back(event);
  EXPECT_EQ(retries,
            (std::vector<std::string>{
                progress(kJob, "download", 0, "null", "Download interrupted, retrying (1/8)"),
                progress(kJob, "download", 0, "null", "Download interrupted, retrying (2/8)")}));
}

TEST_F(InstallHydatRelease, GivesUpOnTheEighthFailureOrAtOnceOnAFinalStatus) {
  const std::string url =
      upstream_.hydat_url() + "/Hydat_sqlite3_" + std::string(kRelease) + ".zip";
  struct Case {
    std::string name;
    std::vector<HydatAnswer> answers;
    std::string error;
    std::size_t attempts;
  };
  const std::vector<Case> cases = {
      {"503 eight times", std::vector<HydatAnswer>(8, {HydatAnswerKind::status, 503}),
       "network request failed: HTTP status server error (503 Service Unavailable) for url (" +
           url + ")",
       8},
      {"404",
       {{HydatAnswerKind::status, 404}},
       "network request failed: HTTP status client error (404 Not Found) for url (" + url + ")",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    upstream_.clear_requests();
    pauses_.clear();
    for (const HydatAnswer& answer : c.answers)
      upstream_.hydat().push_answer(answer);
    const auto status = install();
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message(), c.error);
    EXPECT_EQ(archive_ranges().size(), c.attempts);
    // A pause lies between two attempts, so there is one fewer than there are requests: seven for
    // eight failures and none for the 404. The last failure is reported at once.
    EXPECT_EQ(pauses_.size(), c.attempts - 1);
    EXPECT_FALSE(fs::exists(target()));
  }
  // The eighth attempt waits 14 s after the seventh: 56 s in all.
  std::chrono::milliseconds waited{0};
  upstream_.clear_requests();
  pauses_.clear();
  for (int i = 0; i < 8; ++i)
    upstream_.hydat().push_answer({HydatAnswerKind::status, 500});
  ASSERT_FALSE(install());
  // The pause grows by two seconds with each failure, so the seven of them are 2, 4, 6, 8, 10, 12
  // and 14 seconds, which add up to 56.
  for (const auto pause : pauses_)
    waited += pause;
  EXPECT_EQ(waited, std::chrono::seconds(56));
}

// A 204 is a success status, so the download ends normally with no bytes and the failure comes
// only when the archive is opened. The empty staging file is deleted along with it.
TEST_F(InstallHydatRelease, AnEmptyBodyFailsAsNoArchiveAndIsDownloadedAfresh) {
  upstream_.hydat().push_answer({HydatAnswerKind::status, 204});
  const auto status = install();
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(), "archive operation failed: Unrecognized archive format");
  EXPECT_FALSE(fs::exists(staging()));
  EXPECT_FALSE(fs::exists(target()));
}

TEST_F(InstallHydatRelease, ASpoiltArchiveLeavesThePreviousDatabaseAndIsDeleted) {
  fs::create_directories(dir());
  const std::string previous = database_bytes();
  std::ofstream(target(), std::ios::binary) << previous;
  const std::string good = database_bytes();
  std::string damaged = fake::make_zip({{"Hydat.sqlite3", good}});
  // Flips some bits a third of the way into the ZIP, which leaves its length unchanged, so the
  // download sees nothing unusual and the damage shows only when the archive is read.
  damaged[damaged.size() / 3] ^= 0x5a;
  struct Case {
    std::string name;
    std::string archive;
  };
  // The first two archives fail at extraction and the last two at validation. The very last is a
  // readable SQLite database that lacks one required table, so opening it is not enough to accept
  // it. In each case the staged archive must go, or the next installation would find it complete
  // and fail on the same bytes again.
  const std::vector<Case> cases = {
      {"damaged stream", damaged},
      {"no database entry", fake::make_zip({{"README.txt", "nothing here"}})},
      {"not a database", fake::make_zip({{"Hydat.sqlite3", "plain text, no database"}})},
      {"tables missing",
       fake::make_zip({{"Hydat.sqlite3",
                        database_bytes(test_support::HydatFixture().without("DLY_LEVELS"))}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    upstream_.hydat().set_release(std::string(kRelease), c.archive);
    const auto status = install();
    ASSERT_FALSE(status);
    EXPECT_EQ(read_file(target()), previous);
    EXPECT_FALSE(fs::exists(staging()));
    EXPECT_FALSE(fs::exists(dir() / "Hydat.sqlite3.new"));
    EXPECT_FALSE(fs::exists(dir() / "Hydat.sqlite3.backup"));
  }
}

TEST_F(InstallHydatRelease, AnArchiveKeptAfterAnIoFailureIsResumedFromItsEnd) {
  // A folder with content where the staged database goes cannot be replaced.
  folder_.write("hydat/Hydat.sqlite3.new/keep", "x");
  // The download completes before extraction meets the blocked path. The error concerns the local
  // disk and not the archive, so the staged bytes are kept and must equal the whole archive.
  const auto failed = install();
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().is<IoError>()) << failed.error().message();
  const std::string archive = upstream_.hydat().archive();
  EXPECT_EQ(read_file(staging()), archive);

  fs::remove_all(dir() / "Hydat.sqlite3.new");
  upstream_.clear_requests();
  const auto status = install();
  ASSERT_TRUE(status) << status.error().message();
  // The only request asks for the bytes after the end, so nothing is downloaded a second time and
  // the kept file goes straight to extraction.
  EXPECT_EQ(archive_ranges(),
            std::vector<std::string>{"bytes=" + std::to_string(archive.size()) + "-"});
  EXPECT_TRUE(check_hydat_integrity(target()));
}

TEST_F(InstallHydatRelease, ABadReleaseDateSendsNothingAndMakesNoFolder) {
  // The third date begins with a full-width digit two, three bytes in UTF-8, so it has eight
  // characters but ten bytes, and only ASCII digits are accepted. The literal is split so that the
  // zero after it is not read as part of the hex escape.
  for (const std::string date : {"2024011a", "202401170",
                                 "\xef\xbc\x92"
                                 "0240117"}) {
    const auto status = install(date);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message(), "invalid input: HYDAT release date must use YYYYMMDD");
  }
  // The date becomes part of a file name and of a URL, so it has to be checked before either is
  // used. With no folder and no request, nothing needs to be undone.
  EXPECT_FALSE(fs::exists(dir()));
  EXPECT_TRUE(upstream_.requests().empty());
}

TEST(LatestHydatRelease, ReadsTheListingOfTheServer) {
  fake::FakeUpstream upstream;
  const auto client = test_support::loopback_client();
  EXPECT_EQ(latest_hydat_release(*client, upstream.hydat_url()).value(), std::string(kRelease));
  upstream.hydat().set_listing("<html>nothing</html>");
  EXPECT_EQ(latest_hydat_release(*client, upstream.hydat_url()).error().message(),
            "data source returned an unexpected response: no HYDAT SQLite archive was found");
  EXPECT_EQ(upstream.requests().back().target, "/cmc/hydrometrics/www/");

  // A listing that never ends is not read into memory past its limit.
  const std::string name = "Hydat_sqlite3_20240117.zip ";
  struct Case {
    std::size_t size;
    std::string expected;
  };
  // The name stands at the very start in both cases, so a listing one byte over the limit is
  // refused as a whole even though a date could already be read from it. A listing of exactly the
  // limit is still accepted.
  const std::vector<Case> cases = {
      {kListingLimit, "20240117"},
      {kListingLimit + 1,
       "data source returned an unexpected response: the HYDAT release listing is larger than 4 "
       "MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // Spaces fill the listing up to the wanted size. They cannot form a second match, so the
    // expected date stays the same.
    upstream.hydat().set_listing(name + std::string(c.size - name.size(), ' '));
    const auto latest = latest_hydat_release(*client, upstream.hydat_url());
    EXPECT_EQ(latest ? *latest : latest.error().message(), c.expected);
  }
}

// The listing is held to the low-speed floor as the archive is, so a server that sends it a byte
// now and then, never leaving the read time-out without data, cannot keep a check going for ever.
TEST(LatestHydatRelease, AListingThatTricklesFailsWithTheFloorsText) {
  fake::FakeUpstream upstream;
  // The fault is tied to the path of the listing, not queued like the answers for an archive.
  upstream.add_fault({.path_prefix = "/cmc/hydrometrics/www/", .kind = fake::FaultKind::trickle});
  auto client =
      http::Client::create({.read_timeout = test_support::patient(std::chrono::seconds(2)),
                            .low_speed_span = std::chrono::milliseconds(200)});
  ASSERT_TRUE(client);
  const auto latest = latest_hydat_release(*client, upstream.hydat_url());
  ASSERT_FALSE(latest);
  // The address in the message is that of the folder with its closing slash, the same one the
  // listing request uses.
  EXPECT_EQ(latest.error().message(),
            "network request failed: the HYDAT answer came at less than 1024 bytes a second for "
            "200 ms for url (" +
                upstream.hydat_url() + "/)");
}

}  // namespace
}  // namespace veltrane::hydat
