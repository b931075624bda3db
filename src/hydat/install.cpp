#include "hydat/install.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include <re2/re2.h>

#include "hydat/archive.hpp"
#include "hydat/download.hpp"
#include "platform/digest/sha256.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/hex.hpp"
#include "platform/text/unicode.hpp"
#include "platform/zip/central_directory.hpp"
#include "platform/zip/deflated_entry.hpp"

namespace veltrane::hydat {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kCopyBuffer = 8192;
// Entries and picked files are copied in pieces of this size.
constexpr std::size_t kEntryBuffer = std::size_t{1} << 20;
constexpr std::string_view kBackupExtension = ".sqlite3.backup";
// Marks a file handed over for removal.
constexpr std::string_view kRemovedInfix = ".removed-";

struct ArchiveFree {
  void operator()(archive* reader) const { archive_read_free(reader); }
};
using ArchiveReader = std::unique_ptr<archive, ArchiveFree>;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

AppError io_error(const std::error_code& ec) {
  return AppError::io_from_errno(ec.value());
}

AppError archive_error(archive* reader) {
  const char* text = archive_error_string(reader);
  return ArchiveError{text != nullptr ? text : "unknown archive error"};
}

// A relative name that stays inside its starting folder: no root, no drive, no climbing out.
bool is_safe_entry_name(std::string_view name) {
  if (name.empty() || name.front() == '/' || name.front() == '\\') return false;
  if (name.size() >= 2 && name[1] == ':') return false;
  int depth = 0;
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find_first_of("/\\", start), name.size());
    const std::string_view part = name.substr(start, end - start);
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    start = end + 1;
  }
  return true;
}

// The text after the last "." of the last component; none when the component holds no ".",
// only begins with one, or is "..".
std::optional<std::string_view> name_extension(std::string_view name) {
  const std::size_t slash = name.find_last_of("/\\");
  const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const std::size_t dot = last.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || last == "..") return std::nullopt;
  return last.substr(dot + 1);
}

bool is_database_entry(std::string_view name) {
  if (!is_safe_entry_name(name)) return false;
  const auto extension = name_extension(name);
  if (!extension) return false;
  for (const std::string_view known : {"db", "sqlite", "sqlite3"}) {
    if (text::equals_ascii_ignoring_case(*extension, known)) return true;
  }
  return false;
}

std::optional<std::uint64_t> declared_size(archive_entry* entry) {
  if (!archive_entry_size_is_set(entry) || archive_entry_size(entry) < 0) return std::nullopt;
  return static_cast<std::uint64_t>(archive_entry_size(entry));
}

AppError no_room_to_extract(const std::string& detail) {
  return ArchiveError{"not enough room on the disk to extract the HYDAT database: " + detail};
}

// A file being written whose digest is taken from the same bytes on the way, so that it is
// never read again to be hashed.
class HashedOutput {
 public:
  Status open(const fs::path& target) {
    file_.reset(std::fopen(target.c_str(), "wb"));
    if (!file_) return unexpected(AppError::io_from_errno(errno));
    return Ok{};
  }

  Status write(std::string_view bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size())
      return unexpected(AppError::io_from_errno(errno != 0 ? errno : EIO));
    digest_.update(bytes);
    size_ += bytes.size();
    return Ok{};
  }

  Result<ValidatedHydat> finish() {
    if (std::fflush(file_.get()) != 0) return unexpected(AppError::io_from_errno(errno));
    if (std::fclose(file_.release()) != 0) return unexpected(AppError::io_from_errno(errno));
    auto digest = digest_.finish();
    if (!digest) return unexpected(AppError(IoError{0, std::move(digest.error().message)}));
    return ValidatedHydat{text::hex_lower(std::span<const std::uint8_t>(*digest)), size_};
  }

 private:
  File file_;
  digest::Sha256 digest_;
  std::uint64_t size_ = 0;
};

// The target of an entry, opened, and how many bytes it may take: never past the size the archive
// declares for the entry, and never into the disk margin, so that a bomb of an entry stops
// before the file system is full.
struct EntryTarget {
  HashedOutput out;
  DiskRoom room;
  std::optional<std::uint64_t> declared;
  std::uint64_t limit = 0;
  std::uint64_t written = 0;
};

Status open_entry_target(EntryTarget& entry, const fs::path& target,
                         std::optional<std::uint64_t> declared, const FreeSpaceReader& free_space) {
  VELTRANE_TRY(entry.out.open(target));
  // Read once the target is truncated, so that a file it replaces counts as free.
  VELTRANE_ASSIGN(entry.room, disk_room(free_space, target.parent_path()));
  if (declared && *declared > entry.room.usable)
    return unexpected(no_room_to_extract(entry.room.shortfall(*declared)));
  entry.declared = declared;
  entry.limit = declared.value_or(entry.room.usable);
  return Ok{};
}

Status add_piece(EntryTarget& entry, std::string_view piece, std::string_view name) {
  entry.written += piece.size();
  if (entry.written > entry.limit) {
    if (!entry.declared) return unexpected(no_room_to_extract(entry.room.overflow()));
    return unexpected(
        ArchiveError{"entry " + std::string(name) + " is larger than its declared size"});
  }
  return entry.out.write(piece);
}

// Streams the current entry to `target` as libarchive unpacks it.
Result<ValidatedHydat> copy_entry(archive* reader, archive_entry* entry, const fs::path& target,
                                  const FreeSpaceReader& free_space) {
  EntryTarget out;
  VELTRANE_TRY(open_entry_target(out, target, declared_size(entry), free_space));
  const std::string_view name = archive_entry_pathname(entry);
  std::vector<char> buffer(kEntryBuffer);
  while (true) {
    const la_ssize_t read = archive_read_data(reader, buffer.data(), buffer.size());
    if (read == ARCHIVE_RETRY) continue;
    if (read < 0) return unexpected(archive_error(reader));
    if (read == 0) break;
    VELTRANE_TRY(
        add_piece(out, std::string_view(buffer.data(), static_cast<std::size_t>(read)), name));
  }
  return out.out.finish();
}

// The entry as ISA-L inflates it, when the central directory describes it as a deflated entry of
// the size libarchive read; none when it does not, and libarchive unpacks it.
std::optional<Result<ValidatedHydat>> inflate_entry(const fs::path& archive_path,
                                                    archive_entry* entry, const fs::path& target,
                                                    const FreeSpaceReader& free_space) {
  const File file(std::fopen(archive_path.c_str(), "rb"));
  if (!file) return std::nullopt;
  const std::string_view name = archive_entry_pathname(entry);
  std::optional<zip::DirectoryEntry> found;
  for (zip::DirectoryEntry& listed : zip::read_central_directory(file.get())) {
    if (listed.name == name) {
      found = std::move(listed);
      break;
    }
  }
  if (!found || !zip::can_inflate_entry(*found) || declared_size(entry) != found->size)
    return std::nullopt;
  EntryTarget out;
  if (auto opened = open_entry_target(out, target, found->size, free_space); !opened)
    return unexpected(std::move(opened).error());
  std::optional<AppError> failure;
  const auto inflated = zip::inflate_deflated_entry(
      file.get(), *found, [&out, &failure, name](std::string_view piece) {
        if (auto added = add_piece(out, piece, name); !added) failure = std::move(added).error();
        return !failure;
      });
  if (failure) return unexpected(std::move(*failure));
  if (!inflated)
    return unexpected(ArchiveError{"entry " + std::string(name) + " " + inflated.error()});
  return out.out.finish();
}

// Copies a picked database to `target`, hashing it on the way.
Result<ValidatedHydat> copy_database(const fs::path& source, const fs::path& target) {
  File in(std::fopen(source.c_str(), "rb"));
  if (!in) return unexpected(AppError::io_from_errno(errno));
  HashedOutput out;
  VELTRANE_TRY(out.open(target));
  std::vector<char> buffer(kEntryBuffer);
  while (true) {
    const std::size_t read = std::fread(buffer.data(), 1, buffer.size(), in.get());
    if (read > 0) VELTRANE_TRY(out.write(std::string_view(buffer.data(), read)));
    if (read < buffer.size()) break;
  }
  if (std::ferror(in.get()) != 0)
    return unexpected(AppError::io_from_errno(errno != 0 ? errno : EIO));
  return out.finish();
}

// Opens the current entry by reading its first block, so that an entry the reader cannot unpack
// (an unsupported compression method, an encryption) fails here, whatever its name.
Status open_entry(archive* reader) {
  const void* block = nullptr;
  std::size_t size = 0;
  la_int64_t offset = 0;
  if (archive_read_data_block(reader, &block, &size, &offset) < ARCHIVE_WARN)
    return unexpected(archive_error(reader));
  return Ok{};
}

Status remove_if_present(const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
  if (ec) return unexpected(io_error(ec));
  return Ok{};
}

bool file_exists(const fs::path& file) {
  std::error_code ec;
  return fs::exists(file, ec) && !ec;
}

fs::path backup_path(const fs::path& target) {
  fs::path backup = target;
  backup.replace_extension(kBackupExtension.substr(1));
  return backup;
}

// A second name for the target's file, so that the rename over it leaves the previous database
// behind; a file system without links gets a copy. It replaces an old backup only once it is
// whole, so a backup that was itself picked for import survives a failure here.
Status keep_as_backup(const fs::path& target, const fs::path& backup) {
  fs::path fresh = backup;
  fresh += ".link";
  VELTRANE_TRY(remove_if_present(fresh));
  std::error_code ec;
  fs::create_hard_link(target, fresh, ec);
  if (ec) {
    ec.clear();
    fs::copy_file(target, fresh, ec);
  }
  if (!ec) fs::rename(fresh, backup, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(fresh, ignored);
    return unexpected(io_error(ec));
  }
  return Ok{};
}

// Whether two paths name one file; a path that cannot be examined names none.
bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  const bool same = fs::equivalent(a, b, ec);
  return same && !ec;
}

// Content the archive itself spoils (a damaged stream, a wrong checksum, no database) will not
// get better by resuming it; a failure to write the database might.
bool is_content_failure(const AppError& error) {
  return error.is<ArchiveError>() || error.is<AppError::InvalidSource>();
}

// The archive is not needed once its database is out: it is removed beside the check.
Result<ValidatedHydat> extract_downloaded_hydat(const fs::path& archive_path,
                                                const fs::path& staged,
                                                const FreeSpaceReader& free_space,
                                                const BlockingRunner& run_removals) {
  VELTRANE_TRY(remove_if_present(staged));
  auto extracted = extract_hydat_sqlite(archive_path, staged, free_space);
  if (!extracted) {
    std::error_code ignored;
    fs::remove(staged, ignored);  // never leave a half-written database behind
    // The next installation downloads afresh instead of resuming a spoilt archive.
    if (is_content_failure(extracted.error())) fs::remove(archive_path, ignored);
    return extracted;
  }
  remove_on(run_removals, archive_path);
  return extracted;
}

// The digest and size were taken as the file was written; only the check reads it again.
Result<ValidatedHydat> check_staged_hydat(const fs::path& staged, ValidatedHydat written) {
  if (auto checked = check_hydat_integrity(staged, CheckedFile::staged); !checked) {
    std::error_code ignored;
    fs::remove(staged, ignored);
    return unexpected(std::move(checked).error());
  }
  return written;
}

// Runs one whole step on the blocking runner and waits for it; a step the runner drops, or
// cannot take, runs here. A step that throws ends with "<step> task failed: ...".
template <class T>
Result<T> run_step(const BlockingRunner& run_blocking, std::string_view step,
                   const std::function<Result<T>()>& work) {
  const std::string failure = std::string(step) + " task failed: ";
  std::optional<Result<T>> result;
  try {
    TaskGroup group(run_blocking);
    group.add([&] { result.emplace(work()); });
    group.wait();
  } catch (const std::bad_alloc&) {
    // The library's own text says nothing to the user.
    return unexpected(AppError::invalid_source(failure + "not enough memory"));
  } catch (const std::exception& e) {
    return unexpected(AppError::invalid_source(failure + e.what()));
  } catch (...) {
    return unexpected(AppError::invalid_source(failure + "unknown exception"));
  }
  return std::move(*result);
}

bool has_zip_extension(const fs::path& source) {
  const std::string name = source.filename().native();
  const auto extension = name_extension(name);
  return extension && text::equals_ascii_ignoring_case(*extension, "zip");
}

std::optional<std::string> release_in_path(const std::string& path) {
  static const re2::RE2 digits("([0-9]{8})");
  std::string release;
  if (!re2::RE2::PartialMatch(path, digits, &release)) return std::nullopt;
  return release;
}

// Removes the staged file unless the install took it, or it is the picked file itself.
class StagedFile {
 public:
  StagedFile(fs::path path, bool picked) : path_(std::move(path)), picked_(picked) {}
  ~StagedFile() {
    if (picked_) return;
    std::error_code ignored;
    fs::remove(path_, ignored);
  }
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
  bool picked_;
};

// Puts the picked file at the staged name, hashing it on the way; none when it is the staged
// file already.
Result<std::optional<ValidatedHydat>> stage_picked_file(const fs::path& source,
                                                        const StagedFile& staged, bool picked,
                                                        const FreeSpaceReader& free_space) {
  if (picked) return std::optional<ValidatedHydat>();
  auto written = has_zip_extension(source) ? extract_hydat_sqlite(source, staged.path(), free_space)
                                           : copy_database(source, staged.path());
  if (!written) return unexpected(std::move(written).error());
  return std::optional<ValidatedHydat>(std::move(*written));
}

std::mutex& hydat_jobs() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

Result<ValidatedHydat> extract_hydat_sqlite(const fs::path& archive_path, const fs::path& target,
                                            const FreeSpaceReader& free_space) {
  ArchiveReader reader(archive_read_new());
  if (!reader) return unexpected(ArchiveError{"out of memory"});
  // A file that cannot be opened is the system's failure; what the reader then refuses is the
  // archive's.
  if (!File(std::fopen(archive_path.c_str(), "rb")))
    return unexpected(AppError::io_from_errno(errno));
  archive_read_support_format_zip_seekable(reader.get());
  if (archive_read_open_filename(reader.get(), archive_path.c_str(), kCopyBuffer) != ARCHIVE_OK)
    return unexpected(archive_error(reader.get()));
  archive_entry* entry = nullptr;
  while (true) {
    const int next = archive_read_next_header(reader.get(), &entry);
    if (next == ARCHIVE_EOF) break;
    if (next < ARCHIVE_WARN) return unexpected(archive_error(reader.get()));
    const char* name = archive_entry_pathname(entry);
    if (name != nullptr && is_database_entry(name)) {
      if (auto inflated = inflate_entry(archive_path, entry, target, free_space))
        return std::move(*inflated);
      return copy_entry(reader.get(), entry, target, free_space);
    }
    // An entry before the database that cannot be opened spoils the archive.
    VELTRANE_TRY(open_entry(reader.get()));
  }
  return unexpected(AppError::invalid_source("the archive did not contain a SQLite database"));
}

void remove_on(const BlockingRunner& run, const fs::path& file) {
  static std::atomic<unsigned> removals{0};
  fs::path removed = file;
  removed += kRemovedInfix;
  removed += std::to_string(::getpid()) + "-" + std::to_string(removals++);
  std::error_code ec;
  fs::rename(file, removed, ec);
  if (ec) {
    fs::remove(file, ec);
    return;
  }
  const auto remove = [removed] {
    std::error_code ignored;
    fs::remove(removed, ignored);
  };
  try {
    run(remove);
  } catch (...) {
    remove();
  }
}

Status swap_in_hydat_database(const fs::path& staged, const fs::path& target,
                              const SwapCheckpoint& checkpoint, const Removal& removal) {
  const auto go_on = [&checkpoint](SwapStep step) { return !checkpoint || checkpoint(step); };
  const auto stopped = [] { return unexpected(AppError(IoError{0, "the swap was stopped"})); };
  const fs::path backup = backup_path(target);
  const bool replacing = file_exists(target);
  if (replacing) {
    if (!go_on(SwapStep::link_backup)) return stopped();
    VELTRANE_TRY(keep_as_backup(target, backup));
  }
  if (!go_on(SwapStep::replace_target)) return stopped();
  std::error_code ec;
  fs::rename(staged, target, ec);
  if (ec) {
    std::error_code ignored;
    if (replacing) fs::remove(backup, ignored);  // only another name of the unchanged target
    return unexpected(io_error(ec));
  }
  if (!replacing) return Ok{};
  if (!go_on(SwapStep::remove_backup)) return stopped();
  // The new database is in place; a backup that stays behind is only a spare file.
  if (removal) {
    removal(backup);
  } else {
    fs::remove(backup, ec);
  }
  return Ok{};
}

Status restore_hydat_backup(const fs::path& hydat_dir) {
  std::error_code ec;
  for (fs::directory_iterator it(hydat_dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename().native().find(kRemovedInfix) != std::string::npos) {
      std::error_code ignored;
      fs::remove(it->path(), ignored);
    }
  }
  const fs::path target = hydat_dir / kHydatFileName;
  const fs::path backup = backup_path(target);
  if (file_exists(target) || !file_exists(backup)) return Ok{};
  ec.clear();
  fs::rename(backup, target, ec);
  if (ec) return unexpected(io_error(ec));
  return Ok{};
}

Result<HydatStatus> install_hydat_release(const InstallContext& context,
                                          std::string_view release_date) {
  if (!is_hydat_release_date(release_date))
    return unexpected(AppError::invalid_input("HYDAT release date must use YYYYMMDD"));
  const std::string url = context.hydat_url + "/" + hydat_archive_name(release_date);
  std::error_code ec;
  fs::create_directories(context.hydat_dir, ec);
  if (ec) return unexpected(io_error(ec));
  const fs::path staging = hydat_staging_path(context.hydat_dir, release_date);
  VELTRANE_TRY(download_hydat_archive(
      {context.client, context.job, context.sleep, context.free_space}, url, staging));

  const fs::path target = context.hydat_dir / kHydatFileName;
  const fs::path staged = context.hydat_dir / kStagedHydatFileName;
  const JobContext& job = context.job;
  job.report("extract", 0, std::nullopt, "Extracting the HYDAT database");
  VELTRANE_ASSIGN(
      auto written,
      run_step<ValidatedHydat>(context.run_blocking, "extract", [&context, staging, staged] {
        return extract_downloaded_hydat(staging, staged, context.free_space, context.run_removals);
      }));
  job.report("validate", 0, std::nullopt, "Validating the HYDAT database");
  VELTRANE_ASSIGN(auto validated,
                  run_step<ValidatedHydat>(context.run_blocking, "validate", [staged, &written] {
                    return check_staged_hydat(staged, std::move(written));
                  }));
  job.report("install", validated.size_bytes, validated.size_bytes,
             "Installing the HYDAT database");
  const Removal removal = [&context](const fs::path& file) {
    remove_on(context.run_removals, file);
  };
  VELTRANE_TRY(run_step<void>(context.run_blocking, "install", [staged, target, &removal] {
    return swap_in_hydat_database(staged, target, {}, removal);
  }));
  return HydatStatus{.installed = true,
                     .database_path = text::path_text(target),
                     .release_date = std::string(release_date),
                     .sha256 = std::move(validated.sha256),
                     .size_bytes = validated.size_bytes};
}

Result<HydatStatus> import_hydat_file(const JobContext& job, const fs::path& source,
                                      const fs::path& hydat_dir, const FreeSpaceReader& free_space,
                                      const BlockingRunner& run_removals) {
  std::error_code ec;
  const fs::file_status examined = fs::status(source, ec);
  if (ec || !fs::exists(examined))
    return unexpected(AppError::invalid_input(text::path_text(source) + " does not exist"));
  // A pipe or a device would hold the import, and every later one, forever.
  if (!fs::is_regular_file(examined))
    return unexpected(AppError::invalid_input(text::path_text(source) + " is not a regular file"));
  fs::create_directories(hydat_dir, ec);
  if (ec) return unexpected(io_error(ec));

  const fs::path target = hydat_dir / kHydatFileName;
  // The installed database is proven where it stands: copying it over itself would fail, and
  // a staged copy would only be renamed back.
  const bool installed = same_file(source, target);
  const fs::path staged_path = installed ? target : hydat_dir / kStagedHydatFileName;
  const bool picked = installed || same_file(source, staged_path);
  const StagedFile staged(staged_path, picked);
  VELTRANE_ASSIGN(auto written, stage_picked_file(source, staged, picked, free_space));
  const CheckedFile whose = installed ? CheckedFile::installed : CheckedFile::staged;
  ValidatedHydat validated;
  if (written) {
    VELTRANE_TRY(check_hydat_integrity(staged.path(), whose));
    validated = std::move(*written);
  } else {
    VELTRANE_ASSIGN(validated, validate_hydat_file(staged.path(), whose));
  }
  const Removal removal = [&run_removals](const fs::path& file) { remove_on(run_removals, file); };
  if (!installed) VELTRANE_TRY(swap_in_hydat_database(staged.path(), target, {}, removal));
  job.report("complete", validated.size_bytes, validated.size_bytes, "HYDAT import complete");
  return HydatStatus{.installed = true,
                     .database_path = text::path_text(target),
                     .release_date = release_in_path(text::path_text(source)),
                     .sha256 = std::move(validated.sha256),
                     .size_bytes = validated.size_bytes};
}

std::unique_lock<std::mutex> wait_for_hydat_jobs() {
  return std::unique_lock(hydat_jobs());
}

std::optional<std::unique_lock<std::mutex>> try_claim_hydat_jobs() {
  std::unique_lock lock(hydat_jobs(), std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  return lock;
}

}  // namespace veltrane::hydat
