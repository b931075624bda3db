// The zipped shapefile exports, read back with python's zipfile and pyshp (an independent
// reader), and the writer's cells, sizes and failures.

#include "export/shapefile_export.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "export/export_files.hpp"
#include "export/shapefile_read_back.hpp"
#include "export/station_metadata_export.hpp"
#include "platform/json/reader.hpp"
#include "platform/shapefile/shapefile_writer.hpp"
#include "support/folder_watch.hpp"
#include "support/recording_host.hpp"
#include "support/temp_folder.hpp"

namespace veltrane::exports {
namespace {

namespace fs = std::filesystem;
using namespace test_files;
using shapefile::Cell;
using shapefile::FieldDef;
using shapefile::FieldType;
using test_support::TempFolder;

// The coordinates come in x, y order, so longitude is before latitude. Fields not set here keep
// their defaults, and the tests rely on that for empty cells.
StationRecord station(std::string number, std::string name, double x, double y) {
  StationRecord s;
  s.station_number = std::move(number);
  s.name = std::move(name);
  s.province = "ON";
  s.status = "active";
  s.longitude = x;
  s.latitude = y;
  return s;
}

// Keeps the file-size limit low while it lives, so that writes past it fail as on a full disk.
class FileSizeLimit {
 public:
  // Writing past the limit raises SIGXFSZ, which by default ends the process; once it is ignored,
  // the write fails with EFBIG instead. Limit and signal handling belong to the whole process, so
  // the object should live only around the call under test.
  explicit FileSizeLimit(rlim_t bytes) {
    ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    // Starting from the saved limits keeps the hard limit as it was. Only the soft one is lowered,
    // and a process without privileges may raise that again in the destructor.
    rlimit limit = saved_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &saved_); }

 private:
  rlimit saved_{};
};

class ShapefileExport : public ::testing::Test {
 protected:
  // The hook runs at each reading of the clock, before the instant is returned. Tests use it to
  // act in the middle of an export, and it must cope with being called more than once.
  JobContext job(std::function<void()> on_clock = {}) {
    return JobContext(host_, "job-1", cancelled_, [on_clock] {
      if (on_clock) on_clock();
      return fixed_instant();
    });
  }

  TempFolder folder_;
  test_support::RecordingHost host_;
  std::shared_ptr<CancelledJobs> cancelled_ = std::make_shared<CancelledJobs>();
  ExportTargets targets_;
};

TEST(ShapefileCells, AreCutPaddedAndAlignedAsTheirFieldsAsk) {
  const std::string long_ascii(100, 'a');
  const std::string accents = std::string(79, 'a') + "\xC3\xA9\xC3\xA9";  // 81 chars, 83 bytes
  // Text that is too long is cut, but a number that is too wide is an error, since cutting digits
  // would change its value: 1e12 with two decimals needs 16 characters and the field has 12. Text
  // is padded on the right and numbers on the left, both counted in bytes, so the three bytes of
  // the accented two-letter code get one space. A missing value fills its field with spaces.
  const struct {
    FieldDef field;
    Cell cell;
    std::string expected;  // "!" marks an error
  } cases[] = {
      {{"NAME", FieldType::character, 80, 0}, std::monostate{}, std::string(80, ' ')},
      {{"NAME", FieldType::character, 80, 0}, long_ascii, std::string(80, 'a')},
      // 80 characters would be 81 bytes: the last whole character that fits is the 79th.
      {{"NAME", FieldType::character, 80, 0}, accents, std::string(79, 'a') + " "},
      {{"CODE", FieldType::character, 4, 0}, std::string("\xC3\xA9t"), "\xC3\xA9t "},
      {{"DA", FieldType::floating, 16, 4}, 0.1, "          0.1000"},
      {{"DA", FieldType::floating, 16, 4}, 1660000.3, "    1660000.3000"},
      {{"DA", FieldType::floating, 16, 4}, std::monostate{}, std::string(16, ' ')},
      {{"ELEV", FieldType::floating, 12, 2}, 1234.5, "     1234.50"},
      {{"ELEV", FieldType::floating, 12, 2}, -0.004, "       -0.00"},
      {{"ELEV", FieldType::floating, 12, 2}, 1e12, "!"},
      {{"STN_ID", FieldType::numeric, 12, 0}, std::int64_t{1234}, "        1234"},
      {{"STN_ID", FieldType::numeric, 4, 0}, std::int64_t{12345}, "!"},
      {{"FLAG", FieldType::logical, 1, 0}, true, "t"},
      {{"FLAG", FieldType::logical, 1, 0}, false, "f"},
      {{"FLAG", FieldType::logical, 1, 0}, std::monostate{}, " "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field.name + " " + c.expected);
    const auto cell = shapefile::dbf_cell(c.field, c.cell);
    if (c.expected == "!") {
      EXPECT_FALSE(cell);
    } else {
      ASSERT_TRUE(cell) << cell.error();
      EXPECT_EQ(*cell, c.expected);
    }
  }
  // The count is in characters, not bytes: two characters of this text take three bytes. A text
  // shorter than the count comes back unpadded.
  EXPECT_EQ(shapefile::truncate_chars("\xC3\xA9t\xC3\xA9", 2), "\xC3\xA9t");
  EXPECT_EQ(shapefile::truncate_chars("ab", 5), "ab");
}

TEST(ShapefileCells, FieldNamesHoldAtMostElevenBytes) {
  EXPECT_EQ(dbf_field_name("HAS_HOURLY").value(), "HAS_HOURLY");
  // This name has 12 bytes, one more than a dBASE field descriptor has room for. It is refused
  // rather than shortened.
  const auto long_name = dbf_field_name("TWELVE_BYTES");
  ASSERT_FALSE(long_name);
  EXPECT_EQ(long_name.error().message(),
            "shapefile operation failed: FieldName byte representation cannot exceed 11 bytes");
}

TEST_F(ShapefileExport, TheHydrometricArchiveHoldsTheFourPartsAndEveryStation) {
  // The 100 letters exceed the 80 bytes of NAME, so the archive is expected to hold only the first
  // 80.
  StationRecord first = station("01AB001", std::string(100, 'N'), -75.5, 45.25);
  first.real_time = true;
  first.contributor = "CONTRIB \xC3\xA9";
  first.drainage_area_gross = 1660000.3;
  first.drainage_area_effective = 0.1;
  StationRecord second = station("02CD002", "PLAIN", -120.125, 50.5);
  second.rhbn = true;
  // The first station is listed twice on purpose: duplicates are kept, each with its own row and
  // point, in the order given.
  const std::vector<StationRecord> records = {first, second, first};
  auto result = write_station_metadata_export(folder_.path() / "stations.shp", records,
                                              MetadataExportFormat::shapefile, targets_, job());
  ASSERT_TRUE(result) << result.error().message();
  // The target was named .shp, but what is published is a .zip, and the result reports that path.
  // The hash below is that of the finished archive, not of a part.
  EXPECT_EQ(result->path, (folder_.path() / "stations.zip").string());
  EXPECT_EQ(result->metadata_path, (folder_.path() / "stations.metadata.json").string());
  EXPECT_EQ(result->row_count, 3u);
  EXPECT_EQ(result->sha256, sha256_of(read_file(result->path)));
  EXPECT_EQ(folder_entries(folder_.path()),
            (std::vector<std::string>{"stations.metadata.json", "stations.zip"}));

  const std::string n80(80, 'N');
  // Brackets show numeric and logical cells with their padding. RHBN was not set on this station
  // and reads as f, while a drainage area that is not set, as in the second station, is blank.
  const std::string first_cells =
      "STN_NUMBER=01AB001|NAME=" + n80 +
      "|PROVINCE=ON|STATUS=active|CONTRIB=CONTRIB \xC3\xA9|VERT_DATUM=|REAL_TIME=[t]|RHBN=[f]|"
      "DA_GROSS=[    1660000.3000]|DA_EFFECT=[          0.1000]";
  // The instant ends in second 05, but ZIP times count in steps of two seconds, hence 04. A point
  // record takes 28 bytes and its index entry 8, each file after a header of 100. The table's
  // header is 32 + 10 * 32 + 1 = 353 bytes for ten fields, and a record is 215: the field widths
  // add up to 214, plus one byte for the deletion mark.
  EXPECT_EQ(read_back(result->path),
            (std::vector<std::string>{
                "entry veltrane_stations.shp 0o100644 8 3 2026-01-02T03:04:04",
                "entry veltrane_stations.shx 0o100644 8 3 2026-01-02T03:04:04",
                "entry veltrane_stations.dbf 0o100644 8 3 2026-01-02T03:04:04",
                "entry veltrane_stations.prj 0o100644 8 3 2026-01-02T03:04:04",
                "sizes " + std::to_string(100 + 28 * 3) + " " + std::to_string(100 + 8 * 3),
                "dbf 03 2026 1 2 3 353 215 f0 0d 1a",
                "fields STN_NUMBER:C:12:0 NAME:C:80:0 PROVINCE:C:8:0 STATUS:C:16:0 "
                "CONTRIB:C:40:0 VERT_DATUM:C:24:0 REAL_TIME:L:1:0 RHBN:L:1:0 DA_GROSS:F:16:4 "
                "DA_EFFECT:F:16:4",
                "record 1 20 " + first_cells,
                "record 2 20 STN_NUMBER=02CD002|NAME=PLAIN|PROVINCE=ON|STATUS=active|CONTRIB=|"
                "VERT_DATUM=|REAL_TIME=[f]|RHBN=[t]|DA_GROSS=[                ]|"
                "DA_EFFECT=[                ]",
                "record 3 20 " + first_cells,
                "shapeType 1 count 3",
                "point -75.5 45.25",
                "point -120.125 50.5",
                "point -75.5 45.25",
                "prj 145 " + std::string(kWgs84Prj),
            }));

  const auto sidecar = json::parse(read_file(result->metadata_path));
  ASSERT_TRUE(sidecar);
  EXPECT_EQ(sidecar->find("format")->as_string(), "shapefile-zip");
  EXPECT_EQ(sidecar->find("crs")->as_string(), "EPSG:4326");
  EXPECT_EQ(sidecar->find("rowCount")->as_unsigned(), 3u);
  EXPECT_EQ(sidecar->find("fileSha256")->as_string(), result->sha256);
  // No station was skipped, and the key is then absent rather than zero.
  EXPECT_EQ(sidecar->find("stationsSkippedNoCoordinates"), nullptr);
}

TEST_F(ShapefileExport, ClimateStationsWithoutCoordinatesAreSkippedAndCounted) {
  ClimateStationRecord located;
  located.stn_id = 1234;
  located.climate_identifier = "7025250";
  // The literal is split because a hex escape takes in as many hex digits as follow: without the
  // break, the A of "AL" would become part of \x89. The expected records below are split for the
  // same reason.
  located.name =
      "MONTR\xC3\x89"
      "AL";
  located.elevation = 1234.5;
  located.first_date = "1941-09-01";
  located.has_hourly_data = true;
  // An explicit false must stay distinct from a flag that is not set: it is written as f, the
  // other as a blank.
  located.has_monthly_summary = false;
  located.longitude = -73.75;
  located.latitude = 45.5;
  // A longitude alone is not enough to place a station, so this record has to be skipped.
  ClimateStationRecord no_latitude;
  no_latitude.stn_id = 99;
  no_latitude.longitude = -70.0;
  // The copy keeps its coordinates and therefore gets a row, while the fields reset here must come
  // out empty.
  ClimateStationRecord bare = located;
  bare.stn_id = 5;
  bare.climate_identifier.reset();
  bare.elevation.reset();
  bare.has_hourly_data.reset();
  const std::vector<ClimateStationRecord> records = {located, no_latitude, bare};
  auto result = write_climate_station_metadata_export(
      folder_.path() / "climate", records, MetadataExportFormat::shapefile, targets_, job());
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->row_count, 2u);
  const auto lines = read_back(result->path);
  // Two stations give 13 lines: four entries, sizes, table header, fields, two records, the shape
  // type, two points and the projection. The check is fatal because the lines are indexed below.
  ASSERT_EQ(lines.size(), 13u) << lines.back();
  EXPECT_EQ(lines[0], "entry veltrane_climate_stations.shp 0o100644 8 3 2026-01-02T03:04:04");
  // Only the two written points count: 100 + 28 * 2 and 100 + 8 * 2. In the next line, 577 is 32 +
  // 17 * 32 + 1 for seventeen fields.
  EXPECT_EQ(lines[4], "sizes 156 116");
  EXPECT_EQ(lines[5], "dbf 03 2026 1 2 2 577 340 f0 0d 1a");
  EXPECT_EQ(lines[7],
            "record 1 20 STN_ID=[        1234]|CLIMATE_ID=7025250|WMO_ID=|TC_ID=|"
            "NAME=MONTR\xC3\x89"
            "AL|PROV_CODE=|PROV_NAME=|COUNTRY=|TIMEZONE=|ELEV_M=[     1234.50]|"
            "STN_TYPE=|OPERATOR=|FIRST_DATE=1941-09-01|LAST_DATE=|HAS_HOURLY=[t]|HAS_NORMAL=[ ]|"
            "HAS_MONTH=[f]");
  // The third input becomes record 2, so a skipped station leaves no gap in the numbering.
  EXPECT_EQ(lines[8],
            "record 2 20 STN_ID=[           5]|CLIMATE_ID=|WMO_ID=|TC_ID=|"
            "NAME=MONTR\xC3\x89"
            "AL|PROV_CODE=|PROV_NAME=|COUNTRY=|TIMEZONE=|ELEV_M=[            ]|"
            "STN_TYPE=|OPERATOR=|FIRST_DATE=1941-09-01|LAST_DATE=|HAS_HOURLY=[ ]|HAS_NORMAL=[ ]|"
            "HAS_MONTH=[f]");
  EXPECT_EQ(lines[10], "point -73.75 45.5");

  const std::string sidecar = read_file(result->metadata_path);
  // The raw text is searched as well as parsed, because the indentation and the place of the skip
  // count, last in the object, are part of the expected output.
  EXPECT_NE(sidecar.find("  \"rowCount\": 2,\n"), std::string::npos);
  EXPECT_NE(sidecar.find("  ],\n  \"stationsSkippedNoCoordinates\": 1\n}"), std::string::npos);
  const auto parsed = json::parse(sidecar);
  ASSERT_TRUE(parsed);
  // The sidecar still lists the skipped station, so its list is longer than the row count of 2.
  EXPECT_EQ(parsed->find("stations")->as_array().size(), 3u);
}

TEST_F(ShapefileExport, ClimateStationsAllWithoutCoordinatesWriteNothing) {
  ClimateStationRecord bare;
  bare.stn_id = 5;
  // The target lies in a folder that does not exist yet. As the listing at the end is empty, the
  // refusal has to come before that folder is created.
  auto result = write_climate_station_metadata_export(
      folder_.path() / "out" / "climate.zip", std::vector{bare, bare},
      MetadataExportFormat::shapefile, targets_, job());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(),
            "invalid input: None of the selected climate stations have coordinates for shapefile "
            "export");
  EXPECT_TRUE(folder_entries(folder_.path()).empty());
}

TEST_F(ShapefileExport, ACancelWhilePointsAreWrittenRemovesTheStagingFolder) {
  folder_.write("stations.zip", "an earlier archive");
  // The clock is read once the staging folder exists, before the first point.
  auto result = write_station_metadata_export(
      folder_.path() / "stations.zip", std::vector{station("01AB001", "A", 1, 2)},
      MetadataExportFormat::shapefile, targets_, job([this] { cancelled_->cancel("job-1"); }));
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "job was cancelled");
  // The staging folder is gone and the earlier archive has its old content, so a cancelled export
  // must not touch the target before its own archive is ready.
  EXPECT_EQ(folder_entries(folder_.path()), std::vector<std::string>{"stations.zip"});
  EXPECT_EQ(read_file(folder_.path() / "stations.zip"), "an earlier archive");
}

TEST_F(ShapefileExport, AnOldStagingFolderIsReplacedOnlyWhenItHoldsOurPartsAlone) {
  const auto run = [this] {
    return write_station_metadata_export(folder_.path() / "stations.zip",
                                         std::vector{station("01AB001", "A", 1, 2)},
                                         MetadataExportFormat::shapefile, targets_, job());
  };
  // These are names the export itself gives to parts, as an interrupted run could leave them, so
  // the folder may be cleared and used again.
  folder_.write("stations.shp.staging/veltrane_stations.shp", "stale");
  folder_.write("stations.shp.staging/veltrane_stations.prj", "stale");
  auto replaced = run();
  ASSERT_TRUE(replaced) << replaced.error().message();
  // The projection is the last line read back. It shows the fresh content, so the stale part of
  // the same name did not get into the archive.
  EXPECT_EQ(read_back(replaced->path).back(), "prj 145 " + std::string(kWgs84Prj));
  EXPECT_FALSE(fs::exists(folder_.path() / "stations.shp.staging"));

  // One foreign file is enough to make the export refuse the folder. The error names the folder,
  // so that the user can find it, and the file must survive.
  const fs::path mine = folder_.write("stations.shp.staging/notes.txt", "keep me");
  auto refused = run();
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is<IoError>());
  EXPECT_NE(refused.error().message().find((folder_.path() / "stations.shp.staging").string()),
            std::string::npos);
  EXPECT_EQ(read_file(mine), "keep me");
}

// A kill at any moment can leave only names that a later export of the target clears.
TEST_F(ShapefileExport, NoFileButOurOwnNamedOnesAppearsBesideTheTarget) {
  // The watch has to start before the export, because staged names are gone again by the time it
  // returns and a listing afterwards would miss them.
  test_support::FolderWatch watch(folder_.path());
  auto result = write_station_metadata_export(folder_.path() / "stations.zip",
                                              std::vector{station("01AB001", "A", 1, 2)},
                                              MetadataExportFormat::shapefile, targets_, job());
  ASSERT_TRUE(result) << result.error().message();
  const std::vector<std::string> ours = {"stations.shp.staging", "stations.zip.partial",
                                         "stations.zip", "stations.metadata.json.partial",
                                         "stations.metadata.json"};
  const std::vector<std::string> appeared = watch.appeared();
  // Without this check, a watch that saw nothing would let the loop below pass without testing a
  // name.
  EXPECT_FALSE(appeared.empty());
  for (const std::string& name : appeared) {
    EXPECT_NE(std::find(ours.begin(), ours.end(), name), ours.end()) << name;
  }
}

TEST_F(ShapefileExport, TheLongestNameWhoseSidecarFitsIsWrittenWithStagedNamesThatFit) {
  // ".metadata.json" is ten bytes longer than ".zip": 245 bytes leave the sidecar 255.
  const fs::path target = folder_.path() / (std::string(241, 's') + ".zip");
  test_support::FolderWatch watch(folder_.path());
  auto result = write_station_metadata_export(target, std::vector{station("01AB001", "A", 1, 2)},
                                              MetadataExportFormat::shapefile, targets_, job());
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->path, target.string());
  // Appending ".partial" to the sidecar's 255 bytes would make 263, over the usual limit of 255
  // for a file name, so a long target needs shorter staged names. The two published names are
  // exempt from the tighter bound below.
  const std::vector<std::string> published = {std::string(241, 's') + ".metadata.json",
                                              target.filename().string()};
  EXPECT_EQ(folder_entries(folder_.path()), published);
  // Every staged name leaves room for the dot of a hidden twin.
  for (const std::string& name : watch.appeared()) {
    if (std::find(published.begin(), published.end(), name) == published.end()) {
      EXPECT_LE(name.size(), 254u) << name;
    }
  }
}

// The staging folder's path is swapped for a link once the folder is made (when the export takes
// its instant); the parts still go to the folder that the export made.
TEST_F(ShapefileExport, AStagingFolderReplacedByALinkDoesNotRedirectTheParts) {
  const fs::path staging = folder_.path() / "stations.shp.staging";
  const fs::path elsewhere = folder_.path() / "elsewhere";
  fs::create_directories(elsewhere);
  // A rename leaves the folder itself unchanged, so a handle opened earlier still reaches it,
  // while its old path now leads to the other folder. Parts written by path would end up there.
  auto result = write_station_metadata_export(
      folder_.path() / "stations.zip", std::vector{station("01AB001", "A", 1, 2)},
      MetadataExportFormat::shapefile, targets_, job([&] {
        // The status is that of the path itself, without following links. The hook therefore does
        // nothing before the folder exists, and nothing again once the link has taken its place.
        if (!fs::is_directory(fs::symlink_status(staging))) return;
        fs::rename(staging, folder_.path() / "moved.staging");
        fs::create_directory_symlink(elsewhere, staging);
      }));
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_TRUE(folder_entries(elsewhere).empty());
  const std::vector<std::string> lines = read_back(result->path);
  // The parts are archived in the order shp, shx, dbf, prj, so a fourth entry with the last part's
  // name shows that the archive was completed from the moved folder.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[3], "entry veltrane_stations.prj 0o100644 8 3 2026-01-02T03:04:04");
  // The link is left as it is; nothing is removed through it.
  EXPECT_TRUE(fs::is_symlink(staging));
}

TEST_F(ShapefileExport, APartMissingFromTheStagingFolderIsAnErrorNotASmallerArchive) {
  TempFolder staging;
  // Three of the four parts are present and the dbf is left out. The error has to name the absent
  // part, and no archive of the other three may be returned.
  for (std::string_view extension : {"shp", "shx", "prj"})
    staging.write("veltrane_stations." + std::string(extension), "bytes");
  const auto archive =
      zip_shapefile_parts(OpenFolder::open(staging.path()).value(), kStationsBaseName, 0);
  ASSERT_FALSE(archive);
  EXPECT_TRUE(archive.error().is<IoError>());
  EXPECT_NE(archive.error().message().find("veltrane_stations.dbf"), std::string::npos);
  EXPECT_TRUE(folder_entries(folder_.path()).empty());
}

TEST_F(ShapefileExport, AFailureToFinishTheShapefileIsReportedAndMakesNoArchive) {
  // The result is declared outside the block so that the limit is lifted before the checks run.
  // Its starting value is a different kind of error, so it could not pass for the expected
  // shapefile failure.
  Result<ExportResult> result = unexpected(AppError::cancelled());
  {
    // Every record fits the writer's buffers; the headers cannot reach the disk.
    const FileSizeLimit limit(64);
    // The limit of 64 bytes is below the 100 bytes of a shapefile header, so the failure appears
    // when the files are completed, not when a point is added.
    result = write_station_metadata_export(folder_.path() / "stations.zip",
                                           std::vector{station("01AB001", "A", 1, 2)},
                                           MetadataExportFormat::shapefile, targets_, job());
  }
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is<AppError::Shapefile>()) << result.error().message();
  // This is the system's text for EFBIG, so the cause given by the system has to survive into the
  // export's error message.
  EXPECT_NE(result.error().message().find("File too large"), std::string::npos)
      << result.error().message();
  EXPECT_FALSE(fs::exists(folder_.path() / "stations.zip"));
  EXPECT_FALSE(fs::exists(folder_.path() / "stations.zip.partial"));
  EXPECT_FALSE(fs::exists(folder_.path() / "stations.metadata.json"));
}

}  // namespace
}  // namespace veltrane::exports
