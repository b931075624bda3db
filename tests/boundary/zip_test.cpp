/*
 * Checks zip unpacking at two levels: load_boundary_file, compared by its whole reply or error
 * text, and zip::extract_zip, judged by its error kind and by what lands in a target folder. The
 * fixture helpers build archives in memory or with false headers, and some are altered bytewise
 * here; the Deflate64 ones come from an external 7z, and their tests skip without it. Two tests
 * point TMPDIR at a folder of their own before loading, so that whatever a load leaves behind
 * shows up there. The small walkers over folders count bytes and entries after a refusal, so a cap
 * is checked on disk as well as in the error.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "boundary/loading.hpp"
#include "boundary/shapefile_fixture.hpp"
#include "boundary/zip_fixture.hpp"
#include "core/replies.hpp"
#include "platform/zip/zip_extract.hpp"
#include "support/temp_folder.hpp"

namespace veltrane::boundary {
namespace {

namespace fs = std::filesystem;
using namespace testing;
using veltrane::test_support::TempFolder;

// Both kinds of slash split a name, "." parts drop out, a leading slash or drive prefix is
// removed, and ".." may only cancel a part before it. So "a/../b.shp" gives "b.shp", while
// "a/../../a.shp" climbs one level above the folder and gives nothing. A name with a NUL inside
// and one with no part left, "./", give nothing too.
TEST(EnclosedName, KeepsNamesInsideTheFolder) {
  const struct {
    std::string name;
    std::optional<std::string> expected;
  } cases[] = {
      {"a/b.shp", "a/b.shp"},
      {"a\\b.shp", "a/b.shp"},
      {"./a/./b.shp", "a/b.shp"},
      {"a/../b.shp", "b.shp"},
      {"/abs/a.shp", "abs/a.shp"},
      {"C:\\data\\a.shp", "data/a.shp"},
      {"c:/a.shp", "a.shp"},
      {"../a.shp", std::nullopt},
      {"a/../../a.shp", std::nullopt},
      {std::string("a\0b.shp", 7), std::nullopt},
      {"./", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto name = zip::enclosed_name(c.name);
    // Turning the path into an optional string lets one comparison catch both a wrong path and a
    // name wrongly kept or refused.
    EXPECT_EQ(name ? std::optional(name->string()) : std::nullopt, c.expected) << c.name;
  }
}

// Caps no test archive reaches, for the tests that are about something else.
constexpr zip::ExtractLimits kRoomy = {.max_total_bytes = 1 << 30,
                                       .max_ratio = 1000,
                                       .ratio_floor_bytes = 1 << 20,
                                       .max_entries = 100};

// Longitude comes first. The last point repeats the first to close the ring, and the points run
// clockwise, the order that marks an outer ring in a shapefile.
const Ring kSquare = {{-76, 45}, {-76, 46}, {-75, 46}, {-75, 45}, {-76, 45}};
// Built from kSquare during static initialization, which runs in order of definition, so it must
// stay below kSquare.
const std::string kShp = shp_file(5, {polygon_content(5, {kSquare})});
// Degrees on WGS 84, so the coordinates come through unchanged: kReply holds the numbers of
// kSquare, and the cases without a .prj expect the same reply.
constexpr const char* kGeographicPrj =
    R"(GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563]],)"
    R"(PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]])";
// The name "basin" comes from the archive, basin.zip, and not from the entry: the case whose only
// shapefile is a.shp expects this text too. The bbox runs west, south, east, north.
const std::string kReply =
    R"x({"name":"basin","sourceFormat":"Shapefile (zip)","featureCount":1,"geojson":{"features":[)x"
    R"({"geometry":{"coordinates":[[[-76.0,45.0],[-76.0,46.0],[-75.0,46.0],[-75.0,45.0],)"
    R"([-76.0,45.0]]],"type":"Polygon"},"properties":null,"type":"Feature"}],)"
    R"("type":"FeatureCollection"},"bbox":[-76.0,45.0,-75.0,46.0]})";
constexpr const char* kNoShp = "invalid input: The zip archive does not contain a .shp file.";
constexpr const char* kTwoShp =
    "invalid input: The zip archive contains multiple .shp files. Upload a single-layer archive.";

// Entries left behind by a load in the temporary folder the test points the load at.
std::vector<std::string> leftovers(const fs::path& folder) {
  std::vector<std::string> names;
  // Looks at the top level only, which is enough: a file left deeper down still has its folder
  // listed here.
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  return names;
}

// The rows fix several rules: the .shp extension matches in either case, a climbing name is
// skipped without failing the archive, so that case ends as having no shapefile, and a copy below
// __MACOSX counts as a second one. Two entries of the same name count as one file holding the
// later content.
TEST(ZippedShapefile, ReadsTheOneShpOfTheArchive) {
  const struct {
    const char* label;
    ZipEntries entries;
    std::string expected;
  } cases[] = {
      {"nested folders with companions",
       {{"data/", ""},
        {"data/in/", ""},
        {"data/in/basin.shp", kShp},
        {"data/in/basin.prj", kGeographicPrj},
        {"data/in/basin.dbf", "x"}},
       kReply},
      {"upper-case names", {{"BASIN.SHP", kShp}, {"BASIN.PRJ", kGeographicPrj}}, kReply},
      {"an absolute name is extracted below the folder", {{"/abs/basin.shp", kShp}}, kReply},
      {"a drive letter is dropped", {{"C:\\gis\\basin.shp", kShp}}, kReply},
      {"a name climbing out is skipped", {{"../escaped-basin.shp", kShp}}, kNoShp},
      {"no shapefile", {{"readme.txt", "hello"}}, kNoShp},
      {"two shapefiles", {{"a.shp", kShp}, {"__MACOSX/._a.shp", kShp}}, kTwoShp},
      {"a later entry replaces an earlier one", {{"a.shp", "junk"}, {"a.shp", kShp}}, kReply},
  };
  TempFolder files;
  TempFolder temporary;
  // The archive itself lies in the other folder, so it never counts as a leftover of the load.
  ASSERT_EQ(setenv("TMPDIR", temporary.path().c_str(), 1), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path zip = files.path() / "basin.zip";
    write_zip(zip, c.entries);
    auto boundary = load_boundary_file(zip);
    // A success and a refusal both become one text, so each case needs a single expected value,
    // and a mismatch prints what came instead.
    EXPECT_EQ(boundary ? *boundary_reply_text(*boundary) : boundary.error().message(), c.expected);
    // The boundary is still alive here, so the load must have removed its files before it
    // returned, not when its result is destroyed.
    EXPECT_EQ(leftovers(temporary.path()), std::vector<std::string>{});
  }
  // Covers the folder that holds the archive. A climb of one level out of a folder made directly
  // in the temporary one would land among the leftovers instead.
  EXPECT_FALSE(fs::exists(files.path() / "escaped-basin.shp"));
  // The environment belongs to the whole process, so the setting would otherwise carry over to
  // tests that run later.
  unsetenv("TMPDIR");
}

TEST(ZippedShapefile, ExtractsRegularFilesOfOurOwnMode) {
  TempFolder files, target;
  const fs::path zip = files.path() / "modes.zip";
  write_zip(zip, {{"dir/", ""}, {"dir/a.shp", kShp}});
  ASSERT_TRUE(zip::extract_zip(zip, target.path(), kRoomy));
  struct stat info {};
  // lstat does not follow links, so a symbolic link in place of the file would be seen as a link
  // and fail the next check.
  ASSERT_EQ(lstat((target.path() / "dir/a.shp").c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  // The fixture stores files as 04777, so 0600 shows that no mode bit is taken over from the
  // archive. The mask is 07777 because 0777 would hide a surviving setuid bit.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST(ZippedShapefile, RefusesWhatIsNoArchive) {
  TempFolder files;
  const fs::path missing = files.path() / "missing.zip";
  EXPECT_EQ(load_boundary_file(missing).error().message(),
            "file operation failed: No such file or directory");
  auto broken = load_boundary_file(files.write("broken.zip", "this is no zip"));
  ASSERT_FALSE(broken);
  // Only the type of the error is fixed, which leaves the wording of the archive reader's message
  // free to change.
  EXPECT_TRUE(broken.error().is<ArchiveError>()) << broken.error().message();
}

// Bytes that deflate to about half their size: hexadecimal digits at random.
std::string hex_noise(std::size_t size) {
  std::string text;
  // A fixed seed gives the same bytes on each run, so archive sizes, and the ratios measured
  // against them, do not vary.
  std::uint32_t state = 2024;
  for (std::size_t i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u;
    // The high half of the state is used because the low bits of such a generator repeat after a
    // few steps; the lowest one simply alternates.
    text.push_back("0123456789abcdef"[(state >> 16) % 16]);
  }
  return text;
}

std::uint64_t bytes_below(const fs::path& folder) {
  std::uint64_t total = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) total += entry.file_size();
  }
  return total;
}

// 65536 bytes: one file of 40000 bytes fits, two of them, 80000 bytes, do not.
constexpr std::uint64_t kCap = 64 * 1024;

// Starts from the regular limits and tightens these four. With a floor of 0 the ratio counts from
// the start; a floor of 1 << 20 lies above kCap, which leaves the ratio no say in an archive that
// keeps within the cap.
BoundaryLimits zip_caps(std::uint64_t floor_bytes = 0, std::uint64_t ratio = 20) {
  BoundaryLimits limits = kBoundaryLimits;
  limits.max_extracted_bytes = kCap;
  limits.max_expansion_ratio = ratio;
  limits.expansion_floor_bytes = floor_bytes;
  limits.max_archive_entries = 4;
  return limits;
}

TEST(ZippedShapefile, StopsAtTheExtractionCapsAndLeavesNothing) {
  // The numbers in these texts follow from zip_caps(): 64 KiB, 20 times and 4 entries. A change
  // there needs the same change here.
  constexpr const char* kTooLarge =
      "invalid input: The zip archive is too large: a zipped boundary may unpack to at most 64 "
      "KiB. Simplify the boundary (fewer vertices) or export only the watershed, and try again.";
  constexpr const char* kTooHighRatio =
      "invalid input: The zip archive unpacks to more than 20 times its own size, which no "
      "zipped boundary does.";
  constexpr const char* kTooManyEntries =
      "invalid input: The zip archive holds more than 4 files and folders, which no zipped "
      "boundary does.";
  // 81920 bytes pass the 65536 cap although their archive, about half that size, does not. Three
  // copies in a row lie 81920 bytes apart, beyond the 32 KiB window of deflate, so the repeats do
  // not shrink and that archive alone, around 120 KB, is larger than the cap.
  const std::string noise = hex_noise(80 * 1024);
  // Each refused case is built to meet one cap first. The 60000 zeros stay below 65536 bytes, so
  // only the ratio can refuse them, and the same zeros pass once the floor is raised. In the last
  // case the folder "d/" counts as an entry and makes five.
  const struct {
    const char* label;
    std::string zip;
    BoundaryLimits limits;
    std::string expected;
  } cases[] = {
      {"within every cap", zip_bytes({{"basin.shp", kShp}, {"basin.dbf", "x"}}), zip_caps(),
       kReply},
      {"entries past the total, as declared", zip_bytes({{"basin.shp", kShp}, {"big.dbf", noise}}),
       zip_caps(), kTooLarge},
      {"an entry that unpacks past the size it declares",
       zip_declaring("big.dbf", std::string(1 << 20, 'z'), 10), zip_caps(0, 1000), kTooLarge},
      {"an archive larger than the cap itself", zip_bytes({{"big.dbf", noise + noise + noise}}),
       zip_caps(), kTooLarge},
      {"an entry expanding past the ratio", zip_bytes({{"zeros.dbf", std::string(60000, '\0')}}),
       zip_caps(), kTooHighRatio},
      {"a lying entry expanding past the ratio",
       zip_declaring("zeros.dbf", std::string(1 << 20, '\0'), 10), zip_caps(), kTooHighRatio},
      {"a high ratio below the floor",
       zip_bytes({{"basin.shp", kShp}, {"zeros.dbf", std::string(60000, '\0')}}), zip_caps(1 << 20),
       kReply},
      {"too many files and folders",
       zip_bytes({{"d/", ""}, {"d/a", "a"}, {"d/b", "b"}, {"d/c", "c"}, {"basin.shp", kShp}}),
       zip_caps(), kTooManyEntries},
  };
  TempFolder files;
  TempFolder temporary;
  ASSERT_EQ(setenv("TMPDIR", temporary.path().c_str(), 1), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto boundary = load_boundary_file(files.write("basin.zip", c.zip), c.limits);
    EXPECT_EQ(boundary ? *boundary_reply_text(*boundary) : boundary.error().message(), c.expected);
    EXPECT_EQ(leftovers(temporary.path()), std::vector<std::string>{});
  }
  unsetenv("TMPDIR");
}

TEST(ZippedShapefile, WritesNoByteBeyondTheCap) {
  // Content larger than libarchive's own buffer, which it hands over before it can tell that the
  // entry lied about its size.
  const std::string large(1 << 20, 'z');
  // The megabyte of one letter packs to little more than 1 KB. Twenty times that is near 23 KB, so
  // the ratio stops it before the cap of 64 KiB; a thousand times that is over a megabyte, so
  // there the cap comes first.
  const struct {
    const char* label;
    std::string zip;
    std::uint64_t ratio;
    zip::ZipError::Kind kind;
  } cases[] = {
      {"truthful entries", zip_bytes({{"a.txt", hex_noise(40000)}, {"b.txt", hex_noise(40000)}}),
       20, zip::ZipError::Kind::too_many_bytes},
      {"a lying entry", zip_declaring("a.txt", large, 10), 1000,
       zip::ZipError::Kind::too_many_bytes},
      {"a lying entry past the ratio", zip_declaring("a.txt", large, 10), 20,
       zip::ZipError::Kind::too_high_ratio},
  };
  TempFolder files;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const zip::ExtractLimits caps = {
        .max_total_bytes = kCap, .max_ratio = c.ratio, .ratio_floor_bytes = 0, .max_entries = 10};
    TempFolder target;
    auto status = zip::extract_zip(files.write("a.zip", c.zip), target.path(), caps);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().kind, c.kind) << status.error().message;
    // extract_zip may leave partial output behind, so the total is only bounded here; that nothing
    // remains is checked through load_boundary_file.
    EXPECT_LE(bytes_below(target.path()), kCap);
  }
}

// The archive with the entry counts of its end record replaced.
std::string listing(std::string zip, std::uint16_t entries) {
  const std::size_t end = zip.rfind(std::string("PK\x05\x06", 4));
  // The end record holds the entry count twice, for this disk at offset 8 and in total at offset
  // 10, each as two little-endian bytes. They are overwritten in place, so the offsets in the
  // archive stay valid.
  for (std::size_t at : {end + 8, end + 10}) {
    zip[at] = static_cast<char>(entries & 0xFF);
    zip[at + 1] = static_cast<char>(entries >> 8);
  }
  return zip;
}

std::size_t entries_below(const fs::path& folder) {
  // The iterator can be walked only once, so it is spent after the count. Files and folders at
  // every depth are included.
  const auto all = fs::recursive_directory_iterator(folder);
  return static_cast<std::size_t>(std::distance(begin(all), end(all)));
}

// A reader holds the whole central directory in memory, so one that lists more entries than
// the cap allows, or more bytes than such entries need, is refused before any entry is made.
// A directory whose count lies is still stopped at the cap, entry by entry.
TEST(ZippedShapefile, RefusesADirectoryPastTheEntryCapBeforeExtracting) {
  // 3001 characters. Two such entries keep within the cap of four, so only the size of the
  // directory, over 6000 bytes of names, can bring the refusal.
  const std::string deep_name = [] {
    std::string name;
    for (int i = 0; i < 1500; ++i)
      name += "d/";
    return name + "x";
  }();
  const ZipEntries five = {{"a", "a"}, {"b", "b"}, {"c", "c"}, {"d", "d"}, {"e", "e"}};
  const struct {
    const char* label;
    std::string zip;
    bool refused;
    std::size_t made;  // files and folders left in the target
  } cases[] = {
      {"four entries", zip_bytes({{"a", "a"}, {"b", "b"}, {"c", "c"}, {"d", "d"}}), false, 4},
      {"five entries", zip_bytes(five), true, 0},
      {"two entries of long names", zip_bytes({{deep_name, "a"}, {deep_name + "y", "b"}}), true, 0},
      {"a ZIP64 end record listing five", with_zip64_end(zip_bytes({{"a", "a"}}), 5), true, 0},
      {"five entries listed as two", listing(zip_bytes(five), 2), true, 4},
  };
  const zip::ExtractLimits caps = {
      .max_total_bytes = kCap, .max_ratio = 1000, .ratio_floor_bytes = 0, .max_entries = 4};
  TempFolder files;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TempFolder target;
    auto status = zip::extract_zip(files.write("a.zip", c.zip), target.path(), caps);
    // Checked before the branch, so it holds for both outcomes. A refusal with 0 made came from
    // the directory alone; the archive listing two has its first four entries written and is
    // stopped at the fifth.
    EXPECT_EQ(entries_below(target.path()), c.made);
    if (!c.refused) {
      EXPECT_TRUE(status) << status.error().message;
      continue;
    }
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().kind, zip::ZipError::Kind::too_many_entries) << status.error().message;
  }
}

}  // namespace
}  // namespace veltrane::boundary

namespace veltrane::boundary {
namespace {

// Packs the folder's files into a Deflate64 ZIP with 7z, or returns false when 7z is missing.
bool seven_zip_deflate64(const fs::path& zip, const fs::path& folder) {
  if (std::system("command -v 7z >/dev/null 2>&1") != 0) return false;
  // Running inside the folder makes the entry names relative to it, such as "in/far.txt". The
  // callers put the archive in another folder, so it is not packed into itself.
  const std::string command = "cd '" + folder.string() + "' && 7z a -tzip -mm=Deflate64 -mx=9 '" +
                              zip.string() + "' . >/dev/null";
  return std::system(command.c_str()) == 0;
}

// Bytes that repeat at distances past 32 KiB, so that the 64 KiB window and the long codes of
// Deflate64 are needed.
std::string far_repeats() {
  std::string block;
  std::uint32_t state = 12345;
  // 45000 lies between 32768 and 65536: a repeat one block back is out of reach for plain deflate
  // but within the window of Deflate64.
  for (int i = 0; i < 45000; ++i) {
    state = state * 1103515245u + 12345u;
    block.push_back(static_cast<char>('a' + (state >> 16) % 26));
  }
  std::string text;
  // Six blocks make 270000 bytes, which is also well past kCap for the test of the cap.
  for (int i = 0; i < 6; ++i)
    text += block;
  return text;
}

// A file that cannot be opened reads as an empty string, so a missing one shows up as a mismatch.
std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ZippedShapefile, InflatesDeflate64Entries) {
  TempFolder files, packed;
  files.write("in/basin.shp", kShp);
  files.write("in/basin.prj", kGeographicPrj);
  files.write("in/far.txt", far_repeats());
  const fs::path zip = packed.path() / "basin.zip";
  if (!seven_zip_deflate64(zip, files.path())) GTEST_SKIP() << "7z (p7zip-full) is not installed";

  auto boundary = load_boundary_file(zip);
  EXPECT_EQ(boundary ? *boundary_reply_text(*boundary) : boundary.error().message(), kReply);

  TempFolder target;
  ASSERT_TRUE(zip::extract_zip(zip, target.path(), kRoomy));
  EXPECT_EQ(file_text(target.path() / "in/far.txt"), far_repeats());
  EXPECT_EQ(file_text(target.path() / "in/basin.shp"), kShp);
}

TEST(ZippedShapefile, RefusesADamagedDeflate64Entry) {
  TempFolder files, packed;
  files.write("far.txt", far_repeats());
  const fs::path zip = packed.path() / "far.zip";
  if (!seven_zip_deflate64(zip, files.path())) GTEST_SKIP() << "7z (p7zip-full) is not installed";
  std::string bytes = file_text(zip);
  // The local header takes 30 bytes and the name 7, and the random letters need over 26 KB, so
  // offset 200 falls well inside the data. A XOR with a nonzero value is sure to change the byte.
  bytes[200] = static_cast<char>(bytes[200] ^ 0x5A);  // inside the compressed data
  packed.write("far.zip", bytes);
  TempFolder target;
  auto status = zip::extract_zip(zip, target.path(), kRoomy);
  ASSERT_FALSE(status);
  EXPECT_TRUE(status.error().message.starts_with("Deflate64 entry")) << status.error().message;
}

// Our own inflater writes what the stream holds; only the count stops an entry whose headers
// declare less.
TEST(ZippedShapefile, StopsADeflate64EntryAtTheCapWhateverItDeclares) {
  TempFolder files, packed;
  files.write("far.txt", far_repeats());
  const fs::path zip = packed.path() / "far.zip";
  if (!seven_zip_deflate64(zip, files.path())) GTEST_SKIP() << "7z (p7zip-full) is not installed";
  const std::string truthful = file_text(zip);
  std::string lying = truthful;
  // The uncompressed size, 22 bytes into the local header and 24 into the directory entry.
  for (const auto& [signature, at] :
       {std::pair{std::string("PK\x03\x04"), 22}, std::pair{std::string("PK\x01\x02"), 24}}) {
    const std::size_t header = lying.find(signature);
    // Must come before the offset is added, since npos plus 22 would wrap round to a small,
    // valid-looking position.
    ASSERT_NE(header, std::string::npos);
    // The value 10 in little-endian order, four bytes for four, so nothing after it moves. The
    // explicit length keeps the NUL bytes, at which the string would otherwise end.
    lying.replace(header + at, 4, std::string("\x0a\x00\x00\x00", 4));
  }
  // The ratio is set high so that the byte cap is what answers, for the truthful size and for the
  // declared 10 alike.
  const zip::ExtractLimits caps = {
      .max_total_bytes = kCap, .max_ratio = 1000, .ratio_floor_bytes = 0, .max_entries = 10};
  for (const std::string& bytes : {truthful, lying}) {
    SCOPED_TRACE(&bytes == &truthful ? "truthful" : "lying");
    TempFolder target;
    auto status = zip::extract_zip(packed.write("far.zip", bytes), target.path(), caps);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().kind, zip::ZipError::Kind::too_many_bytes) << status.error().message;
    EXPECT_LE(bytes_below(target.path()), kCap);
  }
}

}  // namespace
}  // namespace veltrane::boundary
