#pragma once

// The HYDAT server of the fake upstream, under "/cmc/hydrometrics/www": the release folder's
// listing page at "/" and the archive "Hydat_sqlite3_{date}.zip" of the served release, with
// single "bytes=N-" ranges (206, or 416 with "bytes */size" past the end). The release is built
// on first use from a small generated HYDAT database unless a test sets its own archive.
//
// Injected answers, each taken by one archive request in the order queued:
//   wrong_start      206 whose Content-Range starts one byte after the asked offset
//   ignore_range     200 with the whole archive, the range ignored
//   not_satisfiable  416 with "bytes */N", N being `total` (the archive's size when absent)
//   cut_body         the head declaring the full length, then `bytes` of the body, then close
//   chunked          the body chunked, with neither Content-Length nor Content-Range
//   stall            `bytes` of the body, then silence until the server stops
//   endless          a chunked body of zeros that does not end (16 MiB at most): 200 without a
//                    length, or 206 whose Content-Range names the archive's size for a range
//   trickle          the head declaring the full length, then one byte every 10 ms (3000 at most,
//                    then the connection closes)
//   status           `status` with a short text body (503, 408, 404, 204, ...)

#include <httplib.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace veltrane::fake {

enum class HydatAnswerKind {
  wrong_start,
  ignore_range,
  not_satisfiable,
  cut_body,
  chunked,
  stall,
  endless,
  trickle,
  status
};

struct HydatAnswer {
  HydatAnswerKind kind = HydatAnswerKind::status;
  int status = 503;
  std::size_t bytes = 0;
  std::optional<std::uint64_t> total{};
};

struct ZipEntry {
  std::string name;
  std::string content;
};

// A ZIP archive of the entries, in order, deflated.
std::string make_zip(const std::vector<ZipEntry>& entries);

// A small database with the HYDAT tables the program checks and one station's days, padded
// with `padding_bytes` of random data (for archives of a realistic size).
std::string generated_hydat_database(std::uint64_t padding_bytes = 0);

class HydatServer {
 public:
  static constexpr std::string_view kDefaultRelease = "20240117";

  // The served release; the listing names it and an older one.
  void set_release(std::string date, std::string archive);
  // Replaces the listing page.
  void set_listing(std::string html);
  void push_answer(HydatAnswer answer);
  // The served archive's bytes (built on first use).
  std::string archive();

  void serve(const httplib::Request& request, httplib::Response& response,
             const std::string& path_prefix);
  // Releases stalled answers.
  void stop() { stopping_ = true; }

 private:
  void ensure_release();
  void serve_archive(const httplib::Request& request, httplib::Response& response,
                     std::optional<HydatAnswer> injected);

  std::mutex mutex_;
  std::atomic<bool> stopping_ = false;
  std::string date_;
  std::shared_ptr<const std::string> archive_;
  std::optional<std::string> listing_;
  std::deque<HydatAnswer> answers_;
};

}  // namespace veltrane::fake
