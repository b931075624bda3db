/*
 * Checks how an export reaches its folder: a chosen path gives a target, a twin and a sidecar, the
 * data is staged out of sight and hashed, and then it is moved onto the target with its sidecar
 * beside it. The staging tests follow the order open, write, finish, publish, disturb it at one
 * step, and compare the folder's tree and contents afterwards. Refusals are matched by their kind
 * or their text. Exports opened here share one registry, in which a target stays taken from
 * opening until the export object is destroyed.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "export/export_files.hpp"
#include "export/export_paths.hpp"
#include "export/sidecar.hpp"
#include "export/staged_csv.hpp"
#include "export/staged_files.hpp"
#include "platform/digest/sha256.hpp"
#include "platform/json/writer.hpp"
#include "platform/text/hex.hpp"
#include "platform/text/unicode.hpp"
#include "support/files.hpp"
#include "support/temp_folder.hpp"
#include "version.hpp"

namespace veltrane::exports {
namespace {

namespace fs = std::filesystem;
using test_support::folder_tree;
using test_support::read_file;
using test_support::TempFolder;

TEST(ExportPaths, TheChosenPathGivesTheTargetTwinAndSidecar) {
  struct Case {
    const char* chosen;
    const char* target;
    const char* twin;
    const char* sidecar;
  };
  // A csv extension is kept as typed, another one is replaced, and a missing one is added.
  // Data.CSV keeps its capitals as the target, but its twin and sidecar are built from the stem
  // Data. The name .csv counts as a stem without an extension, so it becomes .csv.csv.
  const Case cases[] = {
      {"out/flows.csv", "out/flows.csv", "out/flows.csv.partial", "out/flows.metadata.json"},
      {"data", "data.csv", "data.csv.partial", "data.metadata.json"},
      {"Data.CSV", "Data.CSV", "Data.csv.partial", "Data.metadata.json"},
      {"report.txt", "report.csv", "report.csv.partial", "report.metadata.json"},
      {"archive.tar.csv", "archive.tar.csv", "archive.tar.csv.partial",
       "archive.tar.metadata.json"},
      {"flows.", "flows.csv", "flows.csv.partial", "flows.metadata.json"},
      {".csv", ".csv.csv", ".csv.csv.partial", ".csv.metadata.json"},
      {"/a.b/flows", "/a.b/flows.csv", "/a.b/flows.csv.partial", "/a.b/flows.metadata.json"},
      {"flows.csvx", "flows.csv", "flows.csv.partial", "flows.metadata.json"},
  };
  for (const Case& c : cases) {
    // The twin and the sidecar are derived from the completed target, not from the chosen text;
    // native() compares the exact characters of each path.
    const fs::path target = ensure_csv_extension(c.chosen);
    EXPECT_EQ(target.native(), c.target) << c.chosen;
    EXPECT_EQ(csv_twin_path(target).native(), c.twin) << c.chosen;
    EXPECT_EQ(sidecar_path(target).native(), c.sidecar) << c.chosen;
  }
}

TEST(ExportPaths, ZipTargetsFollowTheSameRule) {
  EXPECT_EQ(ensure_zip_extension("out/stations.ZIP").native(), "out/stations.ZIP");
  EXPECT_EQ(ensure_zip_extension("out/stations.csv").native(), "out/stations.zip");
  EXPECT_EQ(zip_twin_path("out/stations.zip").native(), "out/stations.zip.partial");
  // A CSV and a zip target of one stem share their sidecar.
  EXPECT_EQ(sidecar_path("out/stations.zip"), sidecar_path("out/stations.csv"));
}

// An empty extension and a missing one are different answers: "flows." has an empty one, "flows"
// has none. A leading dot starts a name and not an extension, and dots in a folder's name don't
// count.
TEST(ExportPaths, ExtensionsOfTheLastComponentOnly) {
  EXPECT_EQ(path_extension("flows.tar.csv"), "csv");
  EXPECT_EQ(path_extension("flows."), "");
  EXPECT_EQ(path_extension("flows"), std::nullopt);
  EXPECT_EQ(path_extension(".csv"), std::nullopt);
  EXPECT_EQ(path_extension("a/.."), std::nullopt);
  EXPECT_EQ(path_extension("dir.d/flows"), std::nullopt);
}

TEST(ExportPaths, PathTextReplacesBytesThatAreNotUtf8) {
  // The literal is split before "bit" because a hex escape takes in every hex digit that follows,
  // and the b would otherwise become part of it. These two bytes are one valid letter and stay as
  // they are.
  EXPECT_EQ(text::path_text("/tmp/d\xC3\xA9"
                            "bit.csv"),
            "/tmp/d\xC3\xA9"
            "bit.csv");
  // The byte E9 announces a longer sequence, but the b after it can't continue one. That byte
  // alone becomes the replacement character, EF BF BD, and the text after it survives.
  EXPECT_EQ(text::path_text("/tmp/d\xE9"
                            "bit.csv"),
            "/tmp/d\xEF\xBF\xBD"
            "bit.csv");
}

// The fraction grows in steps of three digits, to the shortest that loses nothing: 120 ms gives
// .120, with its zero kept, 123456 us gives six digits and 123456700 ns gives nine.
TEST(Sidecar, GeneratedAtIsUtcWithANumericOffsetAndAFractionOnlyWhenThereIsOne) {
  using namespace std::chrono;
  const text::Instant second = sys_days(year(2026) / 1 / 2) + 3h + 4min + 5s;
  EXPECT_EQ(generated_at_text(second), "2026-01-02T03:04:05+00:00");
  EXPECT_EQ(generated_at_text(second + 120ms), "2026-01-02T03:04:05.120+00:00");
  EXPECT_EQ(generated_at_text(second + 123456us), "2026-01-02T03:04:05.123456+00:00");
  EXPECT_EQ(generated_at_text(second + 123456700ns), "2026-01-02T03:04:05.123456700+00:00");
}

// No omitted stations give no warning at all; several give one warning that counts and lists them,
// not one for each station.
TEST(Sidecar, OmittedStationsWarning) {
  EXPECT_TRUE(omitted_stations_warning({}).empty());
  const std::vector<std::string> two = {"01AB001", "02CD002"};
  EXPECT_EQ(omitted_stations_warning(two),
            std::vector<std::string>{
                "2 station(s) returned no rows for the selected variables and date range: "
                "01AB001, 02CD002"});
}

TEST(Sidecar, TheSharedKeysInBytewiseOrder) {
  // The size is in bytes, so the dash in the notice counts as three.
  EXPECT_EQ(kLicenceNotice.size(), 154u);
  auto members = shared_sidecar_members("2026-01-02T03:04:05+00:00");
  // Bytewise order puts capitals before small letters, so stationOutcomes comes ahead of stations:
  // they first differ at O against s.
  members.emplace_back("stationOutcomes", json::Value(json::Value::Array{}));
  members.emplace_back("stations", json::Value(json::Value::Array{json::Value("01AB001")}));
  members.emplace_back("units", json::Value::object({}));
  EXPECT_EQ(json::pretty_text(json::Value::object(std::move(members))),
            "{\n"
            "  \"application\": \"Veltrane\",\n"
            "  \"applicationVersion\": \"" +
                std::string(veltrane::kVersion) +
                "\",\n"
                "  \"attribution\": \"Data Source: Environment and Climate Change Canada\",\n"
                "  \"formatVersion\": 1,\n"
                "  \"generatedAtUtc\": \"2026-01-02T03:04:05+00:00\",\n"
                "  \"licenceNotice\": \"Contains information licensed under the Open Government "
                "Licence \xE2\x80\x93 Canada. GeoMet services are also subject to the ECCC Data "
                "Servers End-use Licence 2.1.\",\n"
                "  \"stationOutcomes\": [],\n"
                "  \"stations\": [\n"
                "    \"01AB001\"\n"
                "  ],\n"
                "  \"units\": {}\n"
                "}");
}

// One registry for the whole suite, as the application state holds one for the process.
const ExportTargets& targets() {
  // Built on the first call and then shared. With a registry for each call, a second export of the
  // same target would not meet the first one's reservation.
  static const ExportTargets registry;
  return registry;
}

// Records the error's text before the value is taken. ADD_FAILURE is used because the ASSERT
// macros can't stand in a function that returns a value.
StagedCsvExport open_or_die(const fs::path& chosen) {
  auto file = StagedCsvExport::open(targets(), chosen);
  if (!file) ADD_FAILURE() << file.error().message();
  return std::move(file).value();
}

// The longest name whose sidecar (".metadata.json" for ".csv") still fits in 255 bytes, made of
// letters of two and three bytes, so that a shortened staged name is cut where one begins.
std::string longest_csv_name(char letter) {
  // The bytes add up to 2 + 118 x 2 + 3 + 4 = 245. Replacing the four of ".csv" with the fourteen
  // of ".metadata.json" gives 255, exactly the limit.
  std::string name(2, letter);
  for (int i = 0; i < 118; ++i)
    name += "\xC3\xA9";
  return name + "\xE2\x82\xAC.csv";
}

// Adding ".partial" to the 245 bytes of the CSV name gives 253, which fits, but the sidecar's 255
// would grow to 263. That staged name must be shortened while staying in the target's folder,
// recognisable, valid as text and distinct for each target.
TEST(ExportPaths, StagedNamesFitWheneverTheTargetsSidecarFits) {
  const std::string name = longest_csv_name('a');
  ASSERT_EQ(name.size(), 245u);
  const fs::path target = fs::path("/out") / name;
  const fs::path other = fs::path("/out") / longest_csv_name('a').replace(0, 1, "b");
  const fs::path staged[] = {csv_twin_path(target), sidecar_twin_path(target),
                             zip_twin_path(ensure_zip_extension(target)),
                             shapefile_staging_path(ensure_zip_extension(target))};
  for (const fs::path& path : staged) {
    const std::string staged_name = path.filename().string();
    // Room is left for the dot of a hidden twin.
    EXPECT_LE(staged_name.size(), 254u) << staged_name;
    EXPECT_EQ(path.parent_path(), "/out");
    // Two single letters and 99 letters of two bytes make exactly 200, so the compared beginning
    // ends on a whole letter.
    EXPECT_TRUE(staged_name.starts_with(name.substr(0, 200))) << staged_name;
    // path_text replaces broken sequences, so an unchanged text shows that no letter was split.
    EXPECT_EQ(text::path_text(path), path.string()) << "a letter was cut in two";
  }
  // The sidecar's twin is the one that had to be shortened.
  EXPECT_EQ(sidecar_twin_path(target).filename().string().size(), 253u);
  // Two targets stay apart, and one target always gets the same names.
  EXPECT_NE(csv_twin_path(target), csv_twin_path(other));
  EXPECT_NE(sidecar_twin_path(target), sidecar_twin_path(other));
  // The names must depend on the target alone: the next export finds the twins of a killed one by
  // computing the same names again.
  EXPECT_EQ(csv_twin_path(target), csv_twin_path(fs::path("/out") / name));
  // Short names keep the plain rule.
  EXPECT_EQ(csv_twin_path("/out/flows.csv"), "/out/flows.csv.partial");
}

TEST(StagedCsvExport, ALongNameIsWrittenAndOneTooLongForItsSidecarIsRefusedAtOnce) {
  TempFolder folder;
  const fs::path target = folder.path() / longest_csv_name('a');
  StagedCsvExport file = open_or_die(target);
  ASSERT_TRUE(file.write_record({"x"}));
  ASSERT_TRUE(file.finish());
  ASSERT_TRUE(file.publish(json::Value::object({})));
  EXPECT_EQ(read_file(target), "x\n");
  EXPECT_EQ(read_file(sidecar_path(target)), "{}");
  EXPECT_EQ(folder_tree(folder.path()).size(), 2u);

  // Its sidecar could never stand beside it: refused before anything is written.
  const fs::path longer = folder.path() / (std::string(246, 'b') + ".csv");
  // The name has 246 + 4 = 250 bytes and its sidecar would have 246 + 14 = 260, over the limit of
  // 255, although the CSV name itself would fit.
  auto refused = StagedCsvExport::open(targets(), longer);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(),
            "invalid input: the export file " + longer.string() +
                " has a name too long for its sidecar beside it: at most 245 bytes fit, it has "
                "250");
  EXPECT_EQ(folder_tree(folder.path()).size(), 2u);
}

TEST(StagedCsvExport, TheNextExportOfATargetClearsTheTwinsAKilledOneLeftEvenWhenItStopsEarly) {
  TempFolder folder;
  // Killed between the two moves: the new data beside the old sidecar and the sidecar's twin.
  const fs::path target = folder.write("flows.csv", "new\n");
  folder.write("flows.metadata.json", "{\"old\": true}");
  folder.write("flows.metadata.json.partial", "{\"new\": true}");
  folder.write("flows.csv.partial", "half");
  { StagedCsvExport cancelled = open_or_die(target); }
  // Opening alone clears both leftover twins, and dropping the export leaves the target and its
  // old sidecar as found. The sidecar still describes the earlier data, since no new one was
  // published.
  EXPECT_EQ(folder_tree(folder.path()),
            (std::vector<std::string>{"flows.csv", "flows.metadata.json"}));
  EXPECT_EQ(read_file(target), "new\n");
}

TEST(StagedCsvExport, WritesTheTwinAndMovesItOntoTheTargetWhenComplete) {
  TempFolder folder;
  const fs::path chosen = folder.path() / "new" / "deeper" / "flows";
  StagedCsvExport file = open_or_die(chosen);
  EXPECT_EQ(file.target(), folder.path() / "new" / "deeper" / "flows.csv");
  EXPECT_EQ(file.sidecar(), folder.path() / "new" / "deeper" / "flows.metadata.json");
  ASSERT_TRUE(file.write_record({"a", "b"}));
  // While it writes, nothing shows: not the twin, not even the folders.
  EXPECT_TRUE(folder_tree(folder.path()).empty());

  // Closes the data and gives its hash before anything is moved, so a caller can put the hash into
  // the sidecar that publish writes.
  auto sha256 = file.finish();
  ASSERT_TRUE(sha256) << sha256.error().message();
  EXPECT_EQ(*sha256, "5be08c9684a1d25efcee09318204824278b08bbfb4aef973ffefd0b9d7478313");
  ASSERT_TRUE(file.publish(json::Value::object({{"b", json::Value(1)}, {"a", json::Value(2)}})));
  EXPECT_EQ(read_file(file.target()), "a,b\n");
  EXPECT_EQ(read_file(file.sidecar()), "{\n  \"a\": 2,\n  \"b\": 1\n}");
  EXPECT_EQ(folder_tree(folder.path()),
            (std::vector<std::string>{"new", "new/deeper", "new/deeper/flows.csv",
                                      "new/deeper/flows.metadata.json"}));
}

// The older export must survive intact when a new one is dropped without finish or publish. The
// .txt file shares the stem, so cleaning up by stem instead of by exact name would show here.
TEST(StagedCsvExport, AnExportThatEndsBeforeTheRenameDeletesOnlyItsTwin) {
  TempFolder folder;
  const fs::path target = folder.write("flows.csv", "older export\n");
  folder.write("flows.metadata.json", "{}");
  folder.write("flows.txt", "the user's own file\n");
  {
    StagedCsvExport file = open_or_die(target);
    ASSERT_TRUE(file.write_record({"half", "written"}));
  }
  EXPECT_EQ(folder_tree(folder.path()),
            (std::vector<std::string>{"flows.csv", "flows.metadata.json", "flows.txt"}));
  EXPECT_EQ(read_file(target), "older export\n");
  EXPECT_EQ(read_file(folder.path() / "flows.metadata.json"), "{}");
}

// Moving a finished file onto a pipe or a link would replace that entry, so such targets are
// turned away at opening. A link is refused as a link whatever it points to: the one to a device
// doesn't get the text for a non-regular file.
TEST(StagedCsvExport, ATargetThatIsNotARegularFileIsRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* why;
    std::function<void(const fs::path& target)> make;
    const char* refusal;
  };
  const Case cases[] = {
      {"a folder", [](const fs::path& t) { fs::create_directories(t / "inside"); },
       " is not a regular file"},
      {"a pipe", [](const fs::path& t) { ASSERT_EQ(::mkfifo(t.c_str(), 0600), 0); },
       " is not a regular file"},
      {"a link to a device", [](const fs::path& t) { fs::create_symlink("/dev/null", t); },
       " is a link; choose the file it links to"},
      {"a link to a regular file",
       [](const fs::path& t) { fs::create_symlink(t.parent_path() / "real.csv", t); },
       " is a link; choose the file it links to"},
      {"a dangling link",
       [](const fs::path& t) { fs::create_symlink(t.parent_path() / "gone", t); },
       " is a link; choose the file it links to"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    TempFolder folder;
    folder.write("real.csv", "the user's own file\n");
    const fs::path target = folder.path() / "flows.csv";
    c.make(target);
    // Taken after the obstacle is made, so that the comparison below catches a change to it as
    // well as a new file.
    const auto before = folder_tree(folder.path());
    auto file = StagedCsvExport::open(targets(), target);
    ASSERT_FALSE(file);
    EXPECT_TRUE(file.error().is<IoError>());
    EXPECT_EQ(file.error().message(),
              "file operation failed: the export file " + target.string() + c.refusal);
    EXPECT_EQ(folder_tree(folder.path()), before);
    EXPECT_EQ(read_file(folder.path() / "real.csv"), "the user's own file\n");
  }
}

// The check made at opening is not enough, because the path can change while rows are written.
// publish looks again just before the move, refuses, and leaves the pipe in place with no twin
// beside it.
TEST(StagedCsvExport, ATargetThatBecomesAPipeWhileItIsWrittenIsNotReplaced) {
  TempFolder folder;
  const fs::path target = folder.path() / "flows.csv";
  StagedCsvExport file = open_or_die(target);
  ASSERT_TRUE(file.write_record({"x"}));
  ASSERT_TRUE(file.finish());
  ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
  auto published = file.publish(json::Value::object({}));
  ASSERT_FALSE(published);
  EXPECT_EQ(published.error().message(),
            "file operation failed: the export file " + target.string() + " is not a regular file");
  EXPECT_TRUE(fs::is_fifo(target));
  EXPECT_EQ(folder_tree(folder.path()), std::vector<std::string>{"flows.csv"});
}

TEST(StagedCsvExport, AnEmptyOrRelativePathIsRefusedAndWritesNothingInTheWorkingFolder) {
  TempFolder folder;
  const fs::path working = fs::current_path();
  // The empty folder becomes the working folder, so a relative path that slipped through would
  // leave its files where the last check sees them.
  fs::current_path(folder.path());
  for (const char* chosen : {"", "flows.csv", "out/flows", "./flows.csv"}) {
    auto file = StagedCsvExport::open(targets(), chosen);
    // If opening ever accepts such a path, the export is carried through to publish, so the
    // failure also tells whether the later step would have stopped it.
    if (file) {
      ASSERT_TRUE(file->write_record({"x"}));
      ASSERT_TRUE(file->finish());
      EXPECT_FALSE(file->publish(json::Value::object({}))) << chosen;
    }
    ASSERT_FALSE(file) << chosen;
    EXPECT_TRUE(file.error().is<AppError::InvalidInput>()) << chosen;
    // The refusal quotes the path with its extension completed, so "out/flows" is reported as
    // "out/flows.csv".
    EXPECT_EQ(file.error().message(),
              "invalid input: the export file must be named by an absolute path, not \"" +
                  ensure_csv_extension(chosen).string() + "\"");
  }
  // The working folder belongs to the whole process, so it is put back for the tests that follow.
  fs::current_path(working);
  EXPECT_TRUE(folder_tree(folder.path()).empty());
}

TEST(StagedCsvExport, APathThatNamesOnlyAFolderIsRefusedAsTheEmptyNameIs) {
  TempFolder folder;
  fs::create_directories(folder.path() / "out");
  // A trailing slash, "." and ".." name no file. They must be refused before an extension is
  // added, or "out/" could turn into a file called .csv.
  for (const std::string last : {"", ".", ".."}) {
    const fs::path chosen = folder.path().string() + "/out/" + last;
    SCOPED_TRACE(chosen.string());
    const std::string refusal =
        "invalid input: the export file must be named, not only the folder \"" + chosen.string() +
        "\"";
    auto file = StagedCsvExport::open(targets(), chosen);
    ASSERT_FALSE(file);
    EXPECT_TRUE(file.error().is<AppError::InvalidInput>());
    EXPECT_EQ(file.error().message(), refusal);
    // The zip exports reserve their paths without StagedCsvExport, so the same rule and text are
    // checked on that road too.
    auto zipped = reserve_export(targets(), zip_export_paths(chosen), "job-1");
    ASSERT_FALSE(zipped);
    EXPECT_EQ(zipped.error().message(), refusal);
  }
  EXPECT_EQ(folder_tree(folder.path()), std::vector<std::string>{"out"});
  // A file whose name begins with a dot is a file all the same.
  EXPECT_TRUE(StagedCsvExport::open(targets(), folder.path() / "out" / ".flows"));
}

// A sidecar as each export writes it: the series exports give the CSV's hash, the metadata
// exports their format and the file's hash.
std::string series_sidecar(std::string_view csv) {
  // The hash ties the sidecar to particular bytes: it describes a file only while that file still
  // has this content.
  return "{\n  \"csvSha256\": \"" + test_files::sha256_of(csv) + "\"\n}";
}
std::string metadata_sidecar(std::string_view format, std::string_view file) {
  return "{\n  \"fileSha256\": \"" + test_files::sha256_of(file) + "\",\n  \"format\": \"" +
         std::string(format) + "\"\n}";
}

// Exports of one stem share a sidecar name, so writing flows.zip could take away the description
// of flows.csv. A reservation is refused when the existing sidecar's hash and format match another
// file that is still there, and the refusal names that file.
TEST(StagedCsvExport, ASidecarThatDescribesAnotherFileStillThereIsNeverReplaced) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files;  // name, content
    std::string chosen;
    std::string other;  // the file the refusal names, or empty when the export goes on
  };
  const std::string csv = "station_number\n01AB001\n";
  const std::string zip = "PK zipped shapefile";
  // Both halves of the rule are covered. In "its own, with a file of the same name in capitals
  // beside it", flows.CSV has other content, so the hash belongs to flows.csv and the export goes
  // on. A sidecar whose file is gone, or that can't be read as one of these, protects nothing.
  const Case cases[] = {
      {"a CSV export's, for a zip",
       {{"flows.csv", csv}, {"flows.metadata.json", series_sidecar(csv)}},
       "flows.zip",
       "flows.csv"},
      {"a CSV metadata export's, for a zip",
       {{"flows.csv", csv}, {"flows.metadata.json", metadata_sidecar("csv", csv)}},
       "flows.zip",
       "flows.csv"},
      {"a zip's, for a CSV",
       {{"flows.zip", zip}, {"flows.metadata.json", metadata_sidecar("shapefile-zip", zip)}},
       "flows.csv",
       "flows.zip"},
      {"a zip's, for a CSV whose name asks for one",
       {{"flows.zip", zip}, {"flows.metadata.json", metadata_sidecar("shapefile-zip", zip)}},
       "flows",
       "flows.zip"},
      {"a CSV's, for the same name in capitals",
       {{"flows.csv", csv}, {"flows.metadata.json", series_sidecar(csv)}},
       "flows.CSV",
       "flows.csv"},
      {"its own, with a file of the same name in capitals beside it",
       {{"flows.csv", csv},
        {"flows.CSV", "another\n"},
        {"flows.metadata.json", series_sidecar(csv)}},
       "flows.csv",
       ""},
      {"its own, again",
       {{"flows.csv", csv}, {"flows.metadata.json", series_sidecar(csv)}},
       "flows.csv",
       ""},
      {"of a file that is gone", {{"flows.metadata.json", series_sidecar(csv)}}, "flows.zip", ""},
      {"of a zip, with only a CSV beside it",
       {{"flows.csv", csv}, {"flows.metadata.json", metadata_sidecar("shapefile-zip", zip)}},
       "flows.csv",
       ""},
      {"that is not one of ours",
       {{"flows.csv", csv}, {"flows.metadata.json", "{\"a\": 1}"}},
       "flows.zip",
       ""},
      {"that is no JSON", {{"flows.csv", csv}, {"flows.metadata.json", "notes"}}, "flows.zip", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    for (const auto& [name, content] : c.files)
      folder.write(name, content);
    const std::vector<std::string> before = folder_tree(folder.path());
    const fs::path chosen = folder.path() / c.chosen;
    // Picks the road by the chosen name; a bare "flows" goes the CSV way and gets its extension
    // there.
    const bool zipped = c.chosen.ends_with(".zip");
    auto reserved = reserve_export(
        targets(), zipped ? zip_export_paths(chosen) : csv_export_paths(chosen), "job-1");
    // These cases end at the reservation: it must be granted, and nothing is written.
    if (c.other.empty()) {
      EXPECT_TRUE(reserved) << reserved.error().message();
      continue;
    }
    ASSERT_FALSE(reserved);
    EXPECT_TRUE(reserved.error().is<IoError>());
    const fs::path target = zipped ? ensure_zip_extension(chosen) : ensure_csv_extension(chosen);
    EXPECT_EQ(reserved.error().message(),
              "file operation failed: the export file " + target.string() +
                  " would replace the sidecar " + (folder.path() / "flows.metadata.json").string() +
                  " of " + (folder.path() / c.other).string() +
                  ", which still stands beside it; choose another name for this export");
    EXPECT_EQ(folder_tree(folder.path()), before);
  }
}

TEST(StagedCsvExport, AFileWhoseSidecarAppearsWhileTheExportRunsKeepsIt) {
  TempFolder folder;
  StagedCsvExport file = open_or_die(folder.path() / "flows.csv");
  ASSERT_TRUE(file.write_record({"new"}));
  ASSERT_TRUE(file.finish());
  const std::string zip = "PK zipped shapefile";
  // The zip and its sidecar appear after the data is finished, so the check at opening could not
  // have seen them. publish has to make it again.
  folder.write("flows.zip", zip);
  folder.write("flows.metadata.json", metadata_sidecar("shapefile-zip", zip));
  auto published = file.publish(json::Value::object({}));
  ASSERT_FALSE(published);
  EXPECT_NE(published.error().message().find(" of " + (folder.path() / "flows.zip").string() +
                                             ", which still stands beside it"),
            std::string::npos)
      << published.error().message();
  // The data is held back too: flows.csv must not appear without a sidecar of its own.
  EXPECT_EQ(folder_tree(folder.path()),
            (std::vector<std::string>{"flows.metadata.json", "flows.zip"}));
  EXPECT_EQ(read_file(folder.path() / "flows.metadata.json"),
            metadata_sidecar("shapefile-zip", zip));
}

TEST(StagedCsvExport, AFolderRemovedBeforeThePublicationFailsItWithTheTargetsIoText) {
  TempFolder folder;
  const fs::path out = folder.path() / "out";
  fs::create_directories(out);
  StagedCsvExport file = open_or_die(out / "flows.csv");
  ASSERT_TRUE(file.write_record({"x"}));
  ASSERT_TRUE(file.finish());
  // The folder existed at opening and vanishes after finish. publish doesn't make it again, and it
  // reports the target's path, which the user knows, rather than the staged name.
  fs::remove_all(out);
  auto published = file.publish(json::Value::object({}));
  ASSERT_FALSE(published);
  EXPECT_TRUE(published.error().is<IoError>());
  EXPECT_EQ(published.error().message(),
            "file operation failed: cannot move the finished file to " +
                (out / "flows.csv").string() + ": No such file or directory");
  EXPECT_TRUE(folder_tree(folder.path()).empty());
}

TEST(StagedCsvExport, ATwinThatCannotBeOpenedIsACsvFailureThatRemovesNothing) {
  TempFolder folder;
  // A folder with something in it stands where the twin belongs. It can't be written as a file,
  // and it must not be cleared away like a leftover twin.
  fs::create_directories(folder.path() / "flows.csv.partial" / "kept");
  auto file = StagedCsvExport::open(targets(), folder.path() / "flows.csv");
  ASSERT_FALSE(file);
  // Failing to create the staged CSV counts as a CSV failure, unlike a refused target or a failed
  // move, which are IO failures.
  EXPECT_TRUE(file.error().is<CsvError>());
  EXPECT_EQ(file.error().message(), "CSV operation failed: cannot create " +
                                        (folder.path() / "flows.csv.partial").string() +
                                        ": Is a directory");
  EXPECT_TRUE(fs::is_directory(folder.path() / "flows.csv.partial" / "kept"));
  // The refused target is free again.
  fs::remove_all(folder.path() / "flows.csv.partial");
  EXPECT_TRUE(StagedCsvExport::open(targets(), folder.path() / "flows.csv"));
}

TEST(StagedCsvExport, AParentThatCannotBeAFolderIsAnIoFailure) {
  TempFolder folder;
  folder.write("taken", "a file, not a folder");
  auto file = StagedCsvExport::open(targets(), folder.path() / "taken" / "flows.csv");
  ASSERT_FALSE(file);
  EXPECT_TRUE(file.error().is<IoError>());
  // Only the beginning is compared, since the text after the colon depends on the reason the
  // folder could not be made.
  EXPECT_TRUE(
      file.error().message().starts_with("file operation failed: cannot create the folder " +
                                         (folder.path() / "taken").string() + ": "))
      << file.error().message();
}

TEST(StagedCsvExport, ASecondExportOfATargetBeingWrittenIsRefusedAtOnce) {
  TempFolder folder;
  const fs::path target = folder.path() / "flows.csv";
  StagedCsvExport first = open_or_die(target);
  ASSERT_TRUE(first.write_record({"first"}));

  // Each of these must be recognised as the same target: one lacks the extension, one goes through
  // "." and one through "sub/..". The folder sub is never made, so comparing the paths can't
  // depend on its existence.
  const fs::path spellings[] = {
      target,
      folder.path() / "." / "flows",
      folder.path() / "sub" / ".." / "flows.csv",
  };
  for (const fs::path& chosen : spellings) {
    auto second = StagedCsvExport::open(targets(), chosen);
    ASSERT_FALSE(second) << chosen;
    // The message repeats the spelling that was asked for, completed with its extension, not the
    // form used for comparing.
    EXPECT_EQ(second.error().message(), "file operation failed: another export is writing " +
                                            ensure_csv_extension(chosen).string());
  }
  // The refusals touched nothing; the first export's file has no name yet.
  EXPECT_TRUE(folder_tree(folder.path()).empty());
  ASSERT_TRUE(first.finish());
  ASSERT_TRUE(first.publish(json::Value::object({})));
  EXPECT_EQ(read_file(target), "first\n");

  // Released once the first export ends.
  { StagedCsvExport done = std::move(first); }
  // The target is freed by the end of the export object, not by publish. Moving the export hands
  // the reservation on, so the emptied object must not hold it any longer.
  EXPECT_TRUE(StagedCsvExport::open(targets(), target));
}

TEST(StagedCsvExport, AFailedSidecarWriteLeavesTheFinishedTarget) {
  TempFolder folder;
  // A folder under the sidecar's name lets the data be moved but not the sidecar. The data goes
  // first, so this late failure reports an error and yet keeps a complete CSV in place.
  fs::create_directories(folder.path() / "flows.metadata.json");
  StagedCsvExport file = open_or_die(folder.path() / "flows.csv");
  ASSERT_TRUE(file.write_record({"kept"}));
  ASSERT_TRUE(file.finish());
  auto written = file.publish(json::Value::object({}));
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().is<IoError>());
  EXPECT_EQ(read_file(folder.path() / "flows.csv"), "kept\n");
}

TEST(StagedCsvExport, ExportsWhoseTwinOrSidecarCoincideAreRefused) {
  TempFolder folder;
  StagedCsvExport first = open_or_die(folder.path() / "X.csv");
  // X.CSV is another target, but its twin X.csv.partial and sidecar X.metadata.json are the
  // first export's.
  auto second = StagedCsvExport::open(targets(), folder.path() / "X.CSV");
  ASSERT_FALSE(second);
  // The refused path itself is named, although the clash lies in the twin and the sidecar and not
  // in the target.
  EXPECT_EQ(second.error().message(), "file operation failed: another export is writing " +
                                          (folder.path() / "X.CSV").string());
  EXPECT_TRUE(folder_tree(folder.path()).empty());
  // Another stem shares nothing.
  EXPECT_TRUE(StagedCsvExport::open(targets(), folder.path() / "Y.CSV"));
  { StagedCsvExport done = std::move(first); }
  EXPECT_TRUE(StagedCsvExport::open(targets(), folder.path() / "X.CSV"));
}

// Writing through a link would overwrite the file it names. A plain file under a twin's name is
// cleared as a leftover, but a link there is left alone and the export refused. The CSV's twin is
// met at opening; the sidecar's only matters once publish writes it, so that refusal comes later.
TEST(StagedCsvExport, TwinsAreNewFilesNeverLinksOrFilesOfOthers) {
  enum class Outcome { refused_at_open, refused_at_publish, published };
  struct Case {
    const char* name;
    const char* link;  // made a link to the victim file
    Outcome outcome;
  };
  const Case cases[] = {
      {"a link at the twin", "flows.csv.partial", Outcome::refused_at_open},
      {"a link at the sidecar twin", "flows.metadata.json.partial", Outcome::refused_at_publish},
      // The sidecar takes the link's place; the file it named is not written through.
      {"a link at the sidecar", "flows.metadata.json", Outcome::published},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    const fs::path victim = folder.write("victim.txt", "the user's own file\n");
    fs::create_symlink(victim, folder.path() / c.link);
    auto file = StagedCsvExport::open(targets(), folder.path() / "flows.csv");
    if (c.outcome == Outcome::refused_at_open) {
      ASSERT_FALSE(file) << c.name;
      EXPECT_TRUE(file.error().is<CsvError>()) << c.name;
    } else {
      ASSERT_TRUE(file) << c.name << ": " << file.error().message();
      ASSERT_TRUE(file->write_record({"new"})) << c.name;
      ASSERT_TRUE(file->finish()) << c.name;
      auto published = file->publish(json::Value::object({}));
      EXPECT_EQ(bool(published), c.outcome == Outcome::published) << c.name;
    }
    if (c.outcome == Outcome::published) {
      EXPECT_EQ(read_file(folder.path() / "flows.csv"), "new\n") << c.name;
      EXPECT_EQ(read_file(folder.path() / "flows.metadata.json"), "{}") << c.name;
      EXPECT_FALSE(fs::is_symlink(folder.path() / "flows.metadata.json")) << c.name;
    } else {
      // The target is missing even when the refusal came at publish: the sidecar's twin has to be
      // written before the data is moved.
      EXPECT_FALSE(fs::exists(folder.path() / "flows.csv")) << c.name;
      EXPECT_TRUE(fs::is_symlink(folder.path() / c.link)) << c.name;
    }
    EXPECT_EQ(read_file(victim), "the user's own file\n") << c.name;
  }
}

TEST(StagedCsvExport, AStaleTwinOfAnEarlierExportIsReplaced) {
  TempFolder folder;
  // Both leftovers are ordinary files with incomplete content. None of it may end up in the new
  // files, so they are replaced and not appended to.
  folder.write("flows.csv.partial", "left by an export that was killed\n");
  folder.write("flows.metadata.json.partial", "{\"half\":");
  StagedCsvExport file = open_or_die(folder.path() / "flows.csv");
  ASSERT_TRUE(file.write_record({"new"}));
  ASSERT_TRUE(file.finish());
  ASSERT_TRUE(file.publish(json::Value::object({})));
  EXPECT_EQ(folder_tree(folder.path()),
            (std::vector<std::string>{"flows.csv", "flows.metadata.json"}));
  EXPECT_EQ(read_file(folder.path() / "flows.csv"), "new\n");
  EXPECT_EQ(read_file(folder.path() / "flows.metadata.json"), "{}");
}

// Both roads: an unnamed file, and the hidden twin of a file system without unnamed files.
TEST(StagedFile, ShowsNothingOrOnlyAHiddenTwinUntilPublishedAndLeavesNothingWhenDropped) {
  using Unnamed = StagedFile::Unnamed;
  const struct {
    // Selects the road. The second case forces the hidden twin, so that it is tested even where
    // unnamed files work.
    Unnamed unnamed;
    std::vector<std::string> while_writing;
  } cases[] = {
      {Unnamed::allowed, {}},
      {Unnamed::refused, {"new", "new/deeper", "new/deeper/.flows.csv.partial"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unnamed == Unnamed::allowed ? "unnamed" : "hidden twin");
    TempFolder folder;
    const fs::path deeper = folder.path() / "new" / "deeper";
    const fs::path twin = deeper / "flows.csv.partial";
    {
      auto dropped = StagedFile::create(twin, StagedFailure::io, c.unnamed);
      ASSERT_TRUE(dropped) << dropped.error().message();
      ASSERT_TRUE(dropped->write("half\n"));
      // The unnamed file needs no folders until it is published, so the tree stays empty; the
      // hidden twin must have a place and makes both folders at once.
      EXPECT_EQ(folder_tree(folder.path()), c.while_writing);
    }
    // The folders it made went with it.
    EXPECT_TRUE(folder_tree(folder.path()).empty());

    auto file = StagedFile::create(twin, StagedFailure::io, c.unnamed);
    ASSERT_TRUE(file) << file.error().message();
    ASSERT_TRUE(file->write("whole\n"));
    // The four paths are the target, its twin, the sidecar and the sidecar's twin, in that order.
    // Both roads must end with the same two files.
    ASSERT_TRUE(publish_staged(*file,
                               {deeper / "flows.csv", twin, deeper / "flows.metadata.json",
                                deeper / "flows.metadata.json.partial"},
                               json::Value::object({}), targets()));
    EXPECT_EQ(folder_tree(folder.path()),
              (std::vector<std::string>{"new", "new/deeper", "new/deeper/flows.csv",
                                        "new/deeper/flows.metadata.json"}));
    EXPECT_EQ(read_file(deeper / "flows.csv"), "whole\n");
    EXPECT_EQ(read_file(deeper / "flows.metadata.json"), "{}");
  }
}

TEST(StagedFile, AHiddenTwinLeftByAKilledExportIsClearedByTheNextOne) {
  TempFolder folder;
  // The hidden twin's name is the plain twin's with a dot in front, so this is the exact name the
  // new export will use.
  const fs::path left = folder.write(".flows.csv.partial", "left by an export that was killed\n");
  auto file = StagedFile::create(folder.path() / "flows.csv.partial", StagedFailure::io,
                                 StagedFile::Unnamed::refused);
  ASSERT_TRUE(file) << file.error().message();
  ASSERT_TRUE(file->write("new\n"));
  ASSERT_TRUE(publish_staged(
      *file,
      {folder.path() / "flows.csv", folder.path() / "flows.csv.partial",
       folder.path() / "flows.metadata.json", folder.path() / "flows.metadata.json.partial"},
      json::Value::object({}), targets()));
  EXPECT_EQ(folder_tree(folder.path()),
            (std::vector<std::string>{"flows.csv", "flows.metadata.json"}));
  EXPECT_EQ(read_file(folder.path() / "flows.csv"), "new\n");
}

// Files written by the process may not grow past `bytes` while it lives, as on a full disk.
class FileSizeLimit {
 public:
  // Going over the limit raises SIGXFSZ, which by default ends the process. With the signal
  // ignored, the write fails with an error instead, and the export's own handling can be tested.
  explicit FileSizeLimit(rlim_t bytes) : old_signal_(std::signal(SIGXFSZ, SIG_IGN)) {
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limited = old_;
    // Only the soft limit is lowered; the hard one stays, so the process may raise it again
    // afterwards without special rights.
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    // The limit goes back before the signal handler, so there is no moment in which a write could
    // hit the lowered limit with the signal active.
    setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_signal_);
  }

 private:
  rlimit old_{};
  void (*old_signal_)(int);
};

TEST(StagedCsvExport, NothingTakesItsPlaceUntilTheDataAndTheSidecarAreBothComplete) {
  TempFolder folder;
  const fs::path target = folder.write("flows.csv", "older export\n");
  folder.write("flows.metadata.json", "{\"older\": true}");
  const json::Value sidecar = json::Value::object({{"newer", json::Value(true)}});
  {
    StagedCsvExport file = open_or_die(target);
    ASSERT_TRUE(file.write_record({"newer"}));
    auto sha256 = file.finish();
    ASSERT_TRUE(sha256) << sha256.error().message();
    // The hash is of the finished data, taken while the older export is still in place.
    digest::Sha256 expected;
    expected.update("newer\n");
    EXPECT_EQ(*sha256, text::hex_lower(std::span<const std::uint8_t>(expected.finish().value())));
    // finish alone leaves the target as it was; the exchange belongs to publish.
    EXPECT_EQ(read_file(target), "older export\n");

    // The disk fills while the sidecar is written: neither file is replaced, no twin stays.
    Status published;
    {
      // The sidecar's text takes 19 bytes and can't fit in 8, so its writing fails inside publish.
      // The limit covers the whole process, so it is lifted again right after the call.
      FileSizeLimit full(8);
      published = file.publish(sidecar);
    }
    ASSERT_FALSE(published);
    EXPECT_TRUE(published.error().is<IoError>()) << published.error().message();
  }
  EXPECT_EQ(folder_tree(folder.path()),
            (std::vector<std::string>{"flows.csv", "flows.metadata.json"}));
  EXPECT_EQ(read_file(target), "older export\n");
  EXPECT_EQ(read_file(folder.path() / "flows.metadata.json"), "{\"older\": true}");

  // The failed export has ended and freed the target, so the same steps now succeed in full.
  StagedCsvExport again = open_or_die(target);
  ASSERT_TRUE(again.write_record({"newer"}));
  ASSERT_TRUE(again.finish());
  ASSERT_TRUE(again.publish(sidecar));
  EXPECT_EQ(read_file(target), "newer\n");
  EXPECT_EQ(read_file(folder.path() / "flows.metadata.json"), "{\n  \"newer\": true\n}");
}

TEST(StagedCsvExport, TheHashIsOfEveryByteThatReachedTheFile) {
  TempFolder folder;
  // Several megabytes, so that the data goes out in many pieces of both kinds.
  const std::string record(99, 'r');
  std::string laid_out;
  for (int i = 0; i < 20'000; ++i)
    laid_out += "laid,out," + std::to_string(i) + "\n";
  StagedCsvExport file = open_or_die(folder.path() / "large.csv");
  for (int round = 0; round < 10; ++round) {
    // Each record is 99 letters and a line end, 100 bytes, so a round writes 300,000 bytes this
    // way and then the prepared rows in one call. Alternating the two would expose a hash that
    // misses bytes from either.
    for (int i = 0; i < 3'000; ++i)
      ASSERT_TRUE(file.write_record({record}));
    ASSERT_TRUE(file.write_records(laid_out));
  }
  auto sha256 = file.finish();
  ASSERT_TRUE(sha256) << sha256.error().message();
  ASSERT_TRUE(file.publish(json::Value::object({})));
  const std::string written = read_file(folder.path() / "large.csv");
  EXPECT_EQ(written.size(), 10 * (3'000 * 100 + laid_out.size()));
  EXPECT_EQ(*sha256, test_files::sha256_of(written));
  // Once the hash has been given, further rows are refused, as they would make it wrong.
  EXPECT_FALSE(file.write_records("late\n"));

  // A disk that fills while rows go out fails the writing as a CSV failure.
  StagedCsvExport full_disk = open_or_die(folder.path() / "full.csv");
  // Two mebibytes ending in a line break, far over the limit of 4096 bytes. The failure is
  // expected from this single write_records call, not only at finish.
  std::string two_megabytes(2 * 1024 * 1024, 'x');
  two_megabytes.back() = '\n';
  Status written_out;
  {
    FileSizeLimit full(4096);
    written_out = full_disk.write_records(two_megabytes);
  }
  ASSERT_FALSE(written_out);
  // The same full disk is a CSV failure while rows are written but an IO failure while the sidecar
  // is, so callers can tell the two steps apart.
  EXPECT_TRUE(written_out.error().is<CsvError>()) << written_out.error().message();
}

}  // namespace
}  // namespace veltrane::exports
