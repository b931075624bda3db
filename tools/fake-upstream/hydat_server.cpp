/*
 * Serves a release listing and a ZIP archive over HTTP, either correctly or with a queued
 * misbehaviour. A request enters through serve, which under the mutex builds the release if none
 * is set, matches the path and takes at most one queued answer; serve_archive then picks the
 * status, headers and body source. Bodies are streamed by provider callbacks that run after serve
 * has returned, so they hold the immutable archive string through a shared pointer and need no
 * lock. The stop flag is the one piece of server state those callbacks read, which is why it is
 * atomic and why the server must outlive its open responses.
 */
#include "fake-upstream/hydat_server.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/sqlite/sqlite.hpp"

namespace veltrane::fake {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kZipType = "application/zip";
// 1 MiB, the largest chunk handed over at once, both to a response sink and to the ZIP writer.
constexpr std::size_t kPiece = 1 << 20;
// Appears only as a link in the default listing; asking for its archive gives 404 unless the
// served date is set to it.
constexpr std::string_view kOlderRelease = "20231017";
constexpr std::size_t kEndlessBytes = 16 << 20;
// At one byte per 10 ms this lasts about 30 seconds.
constexpr std::size_t kTrickleBytes = 3000;

constexpr std::string_view kSchema = R"sql(
CREATE TABLE STATIONS (STATION_NUMBER TEXT PRIMARY KEY, STATION_NAME TEXT, PROV_TERR_STATE_LOC TEXT,
  HYD_STATUS TEXT, LATITUDE REAL, LONGITUDE REAL, DRAINAGE_AREA_GROSS REAL, RHBN INTEGER, REAL_TIME INTEGER);
CREATE TABLE DLY_FLOWS (STATION_NUMBER TEXT, YEAR INTEGER, MONTH INTEGER, FULL_MONTH INTEGER,
  NO_DAYS INTEGER, MONTHLY_MEAN REAL, FLOW1 REAL, FLOW_SYMBOL1 TEXT, FLOW2 REAL, FLOW_SYMBOL2 TEXT);
CREATE TABLE DLY_LEVELS (STATION_NUMBER TEXT, YEAR INTEGER, MONTH INTEGER, FULL_MONTH INTEGER,
  NO_DAYS INTEGER, MONTHLY_MEAN REAL, LEVEL1 REAL, LEVEL_SYMBOL1 TEXT, LEVEL2 REAL, LEVEL_SYMBOL2 TEXT);
CREATE TABLE STN_DATA_RANGE (STATION_NUMBER TEXT, DATA_TYPE TEXT, SED_DATA_TYPE TEXT, YEAR_FROM INTEGER,
  YEAR_TO INTEGER, RECORD_LENGTH INTEGER);
INSERT INTO STATIONS VALUES ('05BB001', 'BOW RIVER AT BANFF', 'AB', 'A', 51.17, -115.57, 2210, 1, 1);
INSERT INTO DLY_FLOWS VALUES ('05BB001', 2020, 1, 0, 2, 12.5, 12.0, NULL, 13.0, 'B');
INSERT INTO DLY_LEVELS VALUES ('05BB001', 2020, 1, 0, 2, 1.25, 1.2, NULL, 1.3, NULL);
INSERT INTO STN_DATA_RANGE VALUES ('05BB001', 'Q', NULL, 1909, 2020, 112);
)sql";

void must(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error("fake HYDAT server: " + what);
}

std::string read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Accepts a single open-ended range only: "bytes=500-" gives 500. "bytes=0-99", "bytes=-" and a
// number too large for 64 bits give nothing, and the caller then treats the request as having no
// range.
std::optional<std::uint64_t> range_offset(const httplib::Request& request) {
  const std::string range = request.get_header_value("Range");
  if (!range.starts_with("bytes=") || !range.ends_with("-")) return std::nullopt;
  std::uint64_t offset = 0;
  const char* first = range.data() + 6;
  const char* last = range.data() + range.size() - 1;
  const auto [end, ec] = std::from_chars(first, last, offset);
  // Requiring the parse to stop exactly at the final dash rejects lists such as "bytes=0-5,7-".
  if (ec != std::errc() || end != last) return std::nullopt;
  return offset;
}

// The last position is inclusive: start 500 of 1000 bytes gives "bytes 500-999/1000". The zero
// check keeps the unsigned subtraction from wrapping for an empty archive.
std::string content_range(std::uint64_t start, std::uint64_t size) {
  return "bytes " + std::to_string(start) + "-" + std::to_string(size == 0 ? 0 : size - 1) + "/" +
         std::to_string(size);
}

// The archive from `start`, in pieces; `limit` bytes at most before the answer ends or, with
// `stall`, goes silent.
httplib::ContentProviderWithoutLength pieces(std::shared_ptr<const std::string> archive,
                                             std::size_t start, std::optional<std::size_t> limit,
                                             const std::atomic<bool>* stall) {
  // Progress is counted here and not taken from the offset argument. It sits behind a shared
  // pointer because the lambda may be copied into other function objects, and the copies must
  // continue from the same position.
  auto sent = std::make_shared<std::size_t>(0);
  return [archive, start, limit, stall, sent](std::size_t, httplib::DataSink& sink) {
    // With 1000 bytes, start 200 and limit 300, sending ends at position 500; without a limit it
    // ends at the archive's end.
    const std::size_t end = std::min(archive->size(), start + limit.value_or(archive->size()));
    if (start + *sent < end) {
      const std::size_t piece = std::min(kPiece, end - start - *sent);
      if (!sink.write(archive->data() + start + *sent, piece)) return false;
      *sent += piece;
      return true;
    }
    if (stall) {
      // Checks the flag every 10 ms, so a stop is noticed quickly; 3000 rounds cap the silence at
      // about 30 seconds even if nobody stops the server.
      for (int waited = 0; waited < 3000 && !stall->load(); ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      return false;
    }
    if (limit) return false;  // cut: the connection closes short of the declared length
    sink.done();
    return true;
  };
}

void send_from(httplib::Response& response, std::shared_ptr<const std::string> archive,
               std::size_t start, std::optional<std::size_t> limit = std::nullopt,
               const std::atomic<bool>* stall = nullptr) {
  // The declared length ignores the limit, which is how a client can tell that a cut body is
  // short. The min keeps the subtraction from wrapping when start lies past the end.
  const std::size_t length = archive->size() - std::min(start, archive->size());
  auto provider = pieces(std::move(archive), start, limit, stall);
  response.set_content_provider(
      length, std::string(kZipType),
      [provider](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        return provider(offset, sink);
      });
}

// Zeros in pieces, chunked, until the client hangs up; a client that never does still gets an
// end after kEndlessBytes.
httplib::ContentProviderWithoutLength endless_zeros() {
  // The buffer is a capture, so it lives as long as the provider that sends from it.
  return [zeros = std::string(kPiece, '\0')](std::size_t offset, httplib::DataSink& sink) {
    if (offset >= kEndlessBytes) {
      sink.done();
      return true;
    }
    return sink.write(zeros.data(), zeros.size());
  };
}

// One byte of the archive from `start` every 10 ms, until the client hangs up or the server
// stops; after kTrickleBytes the connection closes short of the declared length.
void send_trickle(httplib::Response& response, std::shared_ptr<const std::string> archive,
                  std::size_t start, const std::atomic<bool>& stopping) {
  const std::size_t length = archive->size() - std::min(start, archive->size());
  response.set_content_provider(
      length, std::string(kZipType),
      [archive, start, &stopping](std::size_t offset, std::size_t, httplib::DataSink& sink) {
        // Returning false aborts the response, whereas done() would end it normally.
        if (offset >= kTrickleBytes || stopping.load()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return sink.write(archive->data() + start + offset, 1);
      });
}

}  // namespace

std::string make_zip(const std::vector<ZipEntry>& entries) {
  // Declared before the writer so that it is destroyed after it: freeing a writer that is still
  // open closes it, and that can call the write callback on this string.
  std::string out;
  struct ArchiveFree {
    void operator()(archive* writer) const { archive_write_free(writer); }
  };
  std::unique_ptr<archive, ArchiveFree> writer(archive_write_new());
  must(writer != nullptr, "archive_write_new");
  must(archive_write_set_format_zip(writer.get()) == ARCHIVE_OK, "zip format");
  // Without this, libarchive pads the last block of callback output to the full block size,
  // leaving extra bytes after the ZIP data.
  must(archive_write_set_bytes_in_last_block(writer.get(), 1) == ARCHIVE_OK, "block size");
  const auto write = [](archive*, void* user, const void* data, std::size_t size) -> la_ssize_t {
    static_cast<std::string*>(user)->append(static_cast<const char*>(data), size);
    return static_cast<la_ssize_t>(size);
  };
  must(archive_write_open(writer.get(), &out, nullptr, write, nullptr) == ARCHIVE_OK, "open");
  for (const ZipEntry& item : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, item.name.c_str());
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0644);
    // The size goes into the entry before its header is written, as the data calls that follow are
    // bound by it.
    archive_entry_set_size(entry, static_cast<la_int64_t>(item.content.size()));
    must(archive_write_header(writer.get(), entry) == ARCHIVE_OK, "header of " + item.name);
    archive_entry_free(entry);
    for (std::size_t at = 0; at < item.content.size(); at += kPiece) {
      const std::size_t piece = std::min(kPiece, item.content.size() - at);
      must(archive_write_data(writer.get(), item.content.data() + at, piece) ==
               static_cast<la_ssize_t>(piece),
           "data of " + item.name);
    }
  }
  must(archive_write_close(writer.get()) == ARCHIVE_OK, "close");
  return out;
}

std::string generated_hydat_database(std::uint64_t padding_bytes) {
  // Process id and clock ticks keep the names of parallel test processes and repeated calls apart.
  const fs::path file =
      fs::temp_directory_path() /
      ("fake-hydat-" + std::to_string(::getpid()) + "-" +
       std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".sqlite3");
  {
    // The enclosing scope closes the connection before the file is read back, so the bytes are
    // those of a finished database.
    auto db = sqlite::Connection::open(file);
    must(bool(db), "cannot create " + file.string());
    must(bool(db->exec(kSchema)), "schema");
    if (padding_bytes > 0) {
      // One transaction around all the inserts spares a commit to disk per row.
      must(bool(db->exec("CREATE TABLE PADDING (DATA BLOB); BEGIN")), "padding table");
      constexpr std::uint64_t kRow = 64 * 1024;
      // Padding comes in whole 64 KiB rows, so it rounds up: 100000 bytes asked for gives two
      // rows, 131072 bytes. The blob size in the statement must match kRow.
      for (std::uint64_t done = 0; done < padding_bytes; done += kRow)
        must(bool(db->exec("INSERT INTO PADDING VALUES (randomblob(65536))")), "padding");
      must(bool(db->exec("COMMIT")), "commit");
    }
  }
  std::string bytes = read_file(file);
  std::error_code ignored;
  fs::remove(file, ignored);
  return bytes;
}

void HydatServer::set_release(std::string date, std::string archive) {
  const std::lock_guard lock(mutex_);
  date_ = std::move(date);
  // Installs a new string and leaves the old one untouched, so answers already streaming finish
  // with the archive they began with.
  archive_ = std::make_shared<const std::string>(std::move(archive));
}

void HydatServer::set_listing(std::string html) {
  const std::lock_guard lock(mutex_);
  // Changes the page only; the archive's path still follows the release date.
  listing_ = std::move(html);
}

void HydatServer::push_answer(HydatAnswer answer) {
  const std::lock_guard lock(mutex_);
  answers_.push_back(answer);
}

std::string HydatServer::archive() {
  const std::lock_guard lock(mutex_);
  ensure_release();
  return *archive_;
}

// The caller must hold the mutex, which is not recursive. A null archive means no release yet, so
// one set beforehand is kept, and the generated one is built once.
void HydatServer::ensure_release() {
  if (archive_) return;
  date_ = kDefaultRelease;
  archive_ = std::make_shared<const std::string>(
      make_zip({{"README.txt", "HYDAT test release\n"},
                {"Hydat_sqlite3_" + date_ + "/Hydat.sqlite3", generated_hydat_database()}}));
}

void HydatServer::serve(const httplib::Request& request, httplib::Response& response,
                        const std::string& path_prefix) {
  // The fake answers ranges itself; the server library must not apply them a second time.
  const_cast<httplib::Request&>(request).ranges.clear();
  if (!request.path.starts_with(path_prefix)) {
    response.status = 404;
    response.set_content("not found", "text/plain");
    return;
  }
  const std::string name = request.path.substr(path_prefix.size());
  std::optional<HydatAnswer> injected;
  std::string listing;
  bool is_archive = false;
  {
    const std::lock_guard lock(mutex_);
    ensure_release();
    is_archive = name == "/Hydat_sqlite3_" + date_ + ".zip";
    // Only a request for the archive uses up an answer; listing requests and 404s leave the queue
    // alone. Taking it under the lock stops two requests from getting the same one.
    if (is_archive && !answers_.empty()) {
      injected = answers_.front();
      answers_.pop_front();
    }
    listing = listing_.value_or(
        "<html><body><h1>Index of /cmc/hydrometrics/www</h1>\n<a href=\"Hydat_sqlite3_" +
        std::string(kOlderRelease) + ".zip\">Hydat_sqlite3_" + std::string(kOlderRelease) +
        ".zip</a>\n<a href=\"Hydat_sqlite3_" + date_ + ".zip\">Hydat_sqlite3_" + date_ +
        ".zip</a>\n</body></html>\n");
  }
  if (name == "/" || name.empty()) {
    response.set_content(listing, "text/html");
    return;
  }
  if (!is_archive) {
    response.status = 404;
    response.set_content("not found", "text/plain");
    return;
  }
  serve_archive(request, response, injected);
}

void HydatServer::serve_archive(const httplib::Request& request, httplib::Response& response,
                                std::optional<HydatAnswer> injected) {
  std::shared_ptr<const std::string> archive;
  {
    const std::lock_guard lock(mutex_);
    // Not null here, since serve has already ensured a release and nothing resets it.
    archive = archive_;
  }
  const std::uint64_t size = archive->size();
  const std::optional<std::uint64_t> offset = range_offset(request);
  const std::uint64_t start = offset.value_or(0);
  const auto partial = [&](std::uint64_t from) {
    response.status = 206;
    response.set_header("Content-Range", content_range(from, size));
  };
  if (!injected) {
    // For 1000 bytes, offset 999 still yields one byte with 206, while offset 1000 yields 416.
    if (offset && start >= size) {
      response.status = 416;
      response.set_header("Content-Range", "bytes */" + std::to_string(size));
      return;
    }
    if (offset) partial(start);
    send_from(response, archive, start);
    return;
  }
  switch (injected->kind) {
    case HydatAnswerKind::wrong_start:
      // Header and body agree with each other and differ only from the request: asked for 500 of
      // 1000, the client gets "bytes 501-999/1000" and data from 501. Without a range it is a 206
      // from 1.
      partial(start + 1);
      send_from(response, archive, start + 1);
      return;
    case HydatAnswerKind::ignore_range:
      send_from(response, archive, 0);
      return;
    case HydatAnswerKind::not_satisfiable:
      response.status = 416;
      response.set_header("Content-Range",
                          "bytes */" + std::to_string(injected->total.value_or(size)));
      return;
    case HydatAnswerKind::cut_body:
      if (offset) partial(start);
      send_from(response, archive, start, injected->bytes);
      return;
    case HydatAnswerKind::stall:
      if (offset) partial(start);
      send_from(response, archive, start, injected->bytes, &stopping_);
      return;
    case HydatAnswerKind::endless:
      if (offset) partial(start);
      response.set_chunked_content_provider(std::string(kZipType), endless_zeros());
      return;
    case HydatAnswerKind::trickle:
      if (offset) partial(start);
      send_trickle(response, archive, start, stopping_);
      return;
    case HydatAnswerKind::chunked:
      // Starts from byte 0 and leaves the status alone even if a range was asked for.
      response.set_chunked_content_provider(std::string(kZipType),
                                            pieces(archive, 0, std::nullopt, nullptr));
      return;
    case HydatAnswerKind::status:
      response.status = injected->status;
      // A 204 response must not carry a body.
      if (injected->status != 204) response.set_content("injected failure", "text/plain");
      return;
  }
}

}  // namespace veltrane::fake
