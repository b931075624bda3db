/*
 * Picks the newest HYDAT release from the server's listing and downloads an archive into a staging
 * file, resuming a partial one. The retry loop runs attempts; each reads the staged size and
 * requests the rest from that offset. The response head then decides whether the body continues
 * the file, the file is already complete, or it must start again. A body writer, created only once
 * the head is accepted, appends the chunks, limits their total and reports progress. The staging
 * file is what carries progress from one attempt to the next.
 */
#include "hydat/download.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <system_error>

#include <re2/re2.h>

#include "platform/text/unicode.hpp"

namespace veltrane::hydat {
namespace {

namespace fs = std::filesystem;
using SteadyClock = std::chrono::steady_clock;

constexpr std::string_view kDownloadMessage = "Downloading the quarterly HYDAT archive";
// Passing either this interval or kReportBytes since the last report brings the next one, so slow
// transfers report by time and fast ones by size.
constexpr std::chrono::milliseconds kReportInterval{250};
constexpr std::uint64_t kReportBytes = 1'048'576;

// One leading "+" is dropped because from_chars does not take it. "12a" is refused by the test
// that parsing reached the end, and "-1", an empty text and a number past 64 bits give none as
// well.
std::optional<std::uint64_t> parse_u64(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool visible_ascii(std::string_view text) {
  for (const char c : text) {
    // Where char is signed, bytes from 0x80 up are negative and fail the first bound; where it is
    // unsigned they fail the second.
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  }
  return true;
}

// The first byte position of "bytes FIRST-LAST/TOTAL".
std::optional<std::uint64_t> content_range_start(const http::ResponseHead& head) {
  const auto value = head.header("Content-Range");
  if (!value || !value->starts_with("bytes ")) return std::nullopt;
  const std::string_view range = value->substr(6);
  // "bytes 1000-4999/5000" gives 1000. An unsatisfied range has "*" in place of the positions,
  // which is no number and gives none.
  return parse_u64(range.substr(0, range.find('-')));
}

AppError io_error(const std::error_code& ec) {
  return AppError::io_from_errno(ec.value());
}

// 0 when the file is missing.
Result<std::uint64_t> staged_size(const fs::path& staging) {
  std::error_code ec;
  // exists is false both for a missing file and for a failed lookup, and ec tells them apart. A
  // folder that cannot be examined is thus an error and not a start from 0.
  if (!fs::exists(staging, ec)) {
    if (ec) return unexpected(io_error(ec));
    return std::uint64_t{0};
  }
  const std::uintmax_t size = fs::file_size(staging, ec);
  if (ec) return unexpected(io_error(ec));
  return static_cast<std::uint64_t>(size);
}

Status remove_staging(const fs::path& staging) {
  std::error_code ec;
  // Removing a file that is not there sets no error, so this succeeds for a missing staging file.
  fs::remove(staging, ec);
  if (ec) return unexpected(io_error(ec));
  return Ok{};
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Carries ENOSPC so that is_full_disk recognises it and the download is not retried.
AppError no_room_to_download(const std::string& detail) {
  return IoError{ENOSPC, "not enough room on the disk to download the HYDAT archive: " + detail};
}

// A full disk does not clear by waiting a few seconds.
bool is_full_disk(const AppError& error) {
  const auto* io = error.get<IoError>();
  return io != nullptr && (io->code == ENOSPC || io->code == EDQUOT);
}

// Must be called straight after the failed write, before another call can change errno. A write
// that left errno at 0 is reported as EIO, so the error still has a code.
AppError write_error() {
  return AppError::io_from_errno(errno != 0 ? errno : EIO);
}

// The body of one response on its way into the staging file, with its throttled reports. It
// stops at the length the server announced, or without one at the room of the disk.
class BodyWriter {
 public:
  // The count starts at the offset, so written_ is a position in the whole archive, comparable
  // with total_, and not the number of bytes this response brought.
  BodyWriter(const JobContext& job, std::uint64_t offset, std::optional<std::uint64_t> total)
      : job_(job), written_(offset), total_(total), reported_bytes_(offset) {}

  Status open(const fs::path& staging, bool resume, const FreeSpaceReader& free_space) {
    staging_ = staging;
    // Append mode keeps the staged bytes, while "wb" empties the file. Resume may therefore be
    // true only when the body starts exactly at the staged size.
    file_.reset(std::fopen(staging.c_str(), resume ? "ab" : "wb"));
    if (!file_) return unexpected(AppError::io_from_errno(errno));
    // Read once a restarted file is truncated, so that its old bytes count as free.
    VELTRANE_ASSIGN(room_, disk_room(free_space, staging.parent_path()));
    if (total_) {
      // With 1000 of 5000 bytes staged, 4000 must fit on the disk. The comparison keeps the
      // unsigned subtraction from wrapping when more is staged than the total.
      const std::uint64_t remaining = *total_ > written_ ? *total_ - written_ : 0;
      if (remaining > room_.usable) return discard(no_room_to_download(room_.shortfall(remaining)));
      limit_ = *total_;
    } else {
      // The min keeps the sum within 64 bits however much room is reported.
      limit_ = written_ + std::min(room_.usable, UINT64_MAX - written_);
    }
    job_.report(kDownloadPhase, written_, total_, kDownloadMessage);
    // The first chunk is always reported.
    reported_at_ = SteadyClock::now() - std::chrono::seconds(1);
    return Ok{};
  }

  Status write(std::string_view chunk) {
    // The first test keeps limit_ - written_ from wrapping, and subtracting instead of adding
    // avoids an overflow. With a limit of 5000 and 4900 written, a chunk of 100 passes, while one
    // of 101 is refused whole before any of it is written.
    if (written_ > limit_ || chunk.size() > limit_ - written_) {
      if (!total_) return discard(no_room_to_download(room_.overflow()));
      return discard(AppError::invalid_source("the HYDAT server sent more than the " +
                                              std::to_string(*total_) + " bytes it announced"));
    }
    if (!chunk.empty() && std::fwrite(chunk.data(), 1, chunk.size(), file_.get()) != chunk.size())
      return fail(write_error());
    written_ += chunk.size();
    const auto now = SteadyClock::now();
    if ((total_ && written_ >= *total_) || now - reported_at_ >= kReportInterval ||
        written_ - reported_bytes_ >= kReportBytes) {
      job_.report(kDownloadPhase, written_, total_, kDownloadMessage);
      reported_at_ = now;
      reported_bytes_ = written_;
    }
    return Ok{};
  }

  // A body that ends before the known total is a cut transfer, to be resumed, not a download.
  Status finish(const std::string& url) {
    // Buffered bytes may fail only when they are pushed out, so the flush is checked before the
    // file can count as complete.
    if (std::fflush(file_.get()) != 0) return fail(write_error());
    file_.reset();
    if (total_ && written_ < *total_) {
      // A body error is retryable and the file stays in place, so the next attempt asks for what
      // is missing.
      return unexpected(network_error(http::Error{.kind = http::Error::Kind::body, .url = url}));
    }
    // Without an announced length the bytes received serve as the total, so the last report shows
    // equal figures.
    job_.report(kDownloadPhase, written_, total_.value_or(written_), kDownloadMessage);
    return Ok{};
  }

 private:
  // A staging file on a full disk is not kept for a resume that could not write either.
  Status fail(AppError error) {
    if (is_full_disk(error)) return discard(std::move(error));
    return unexpected(std::move(error));
  }

  // The staging file goes with the failure: what it holds cannot be resumed, or fills the disk.
  Status discard(AppError error) {
    // Closed before the removal, since some systems do not delete an open file. A failed removal
    // is ignored, so that the caller gets the original error.
    file_.reset();
    std::error_code ignored;
    fs::remove(staging_, ignored);
    return unexpected(std::move(error));
  }

  const JobContext& job_;
  fs::path staging_;
  File file_;
  std::uint64_t written_;
  std::optional<std::uint64_t> total_;
  DiskRoom room_{};
  std::uint64_t limit_ = 0;  // the value of written_ that the body may not pass
  SteadyClock::time_point reported_at_{};
  std::uint64_t reported_bytes_;
};

// What a resumed request's answer asks for.
enum class Answer { transfer, restart, complete };

std::string status_text(int status) {
  std::string text = std::to_string(status) + " ";
  text += http::reason_phrase(status).value_or("<unknown status code>");
  return text;
}

Answer resume_answer(const http::ResponseHead& head, std::uint64_t offset) {
  // With 1000 bytes staged, a part that starts at 0 would put the beginning of the archive after
  // them, so the start must equal the offset. A 206 without a readable range also means a restart.
  if (head.status == 206)
    return content_range_start(head) == offset ? Answer::transfer : Answer::restart;
  if (head.status == 416) {
    // "bytes */N" with N the staged size: the staging file already holds the whole archive.
    const auto range = head.header("Content-Range");
    const bool whole =
        range && range->starts_with("bytes */") && content_range_total(head) == offset;
    return whole ? Answer::complete : Answer::restart;
  }
  return Answer::restart;  // 200: the range was ignored and the whole file follows
}

std::optional<std::uint64_t> expected_total(const http::ResponseHead& head, std::uint64_t offset,
                                            bool resume) {
  const auto length = head.content_length();
  if (!resume) return length;
  // The total in Content-Range names the whole archive and is preferred. Content-Length counts
  // only this body: 1000 staged and 4000 to come make 5000.
  if (const auto total = content_range_total(head)) return total;
  if (length) return offset + *length;
  return std::nullopt;
}

// One request for the archive from `offset`, its body appended to the staging file.
Result<Answer> fetch(const DownloadContext& context, const std::string& url,
                     const fs::path& staging, std::uint64_t offset) {
  const bool resume = offset != 0;
  std::optional<BodyWriter> writer;
  // The callbacks can only stop the transfer, not say why, so the reason is kept here and read
  // once the request has returned.
  std::optional<AppError> failure;
  Answer answer = Answer::transfer;

  const auto on_head = [&](const http::ResponseHead& head) {
    if (resume) {
      const bool handled = head.status == 206 || head.status == 200 || head.status == 416;
      if (head.status >= 400 && head.status != 416) {
        failure = network_error(http::error_for_status(head).error());
        return http::Flow::stop;
      }
      if (!handled) {
        failure = AppError::invalid_source("unexpected resume response status " +
                                           status_text(head.status));
        return http::Flow::stop;
      }
      answer = resume_answer(head, offset);
      // Stopping here leaves the writer empty and the staging file untouched; attempt acts on the
      // answer.
      if (answer != Answer::transfer) return http::Flow::stop;
    } else if (auto status = http::error_for_status(head); !status) {
      failure = network_error(status.error());
      return http::Flow::stop;
    }
    writer.emplace(context.job, offset, expected_total(head, offset, resume));
    if (auto opened = writer->open(staging, resume, context.free_space); !opened) {
      failure = std::move(opened).error();
      return http::Flow::stop;
    }
    return http::Flow::proceed;
  };
  const auto on_chunk = [&](std::string_view chunk) {
    // Needs on_head to have proceeded, since the writer does not exist before that.
    if (auto written = writer->write(chunk); !written) {
      failure = std::move(written).error();
      return http::Flow::stop;
    }
    return http::Flow::proceed;
  };

  // Only the archive is held to the low-speed floor: a trickle would hold the install for hours.
  http::Request request{.url = url, .service = "HYDAT", .low_speed_floor = true};
  if (resume) request.range_start = offset;
  auto sent = context.client.get_stream(request, on_head, on_chunk);
  // The order of these tests matters. A reason recorded by a callback comes before the transport's
  // own error, and an answer other than transfer has no writer to finish.
  if (failure) return unexpected(std::move(*failure));
  if (!sent) return unexpected(network_error(sent.error()));
  if (answer != Answer::transfer) return answer;
  if (!writer) return unexpected(network_error(http::Error{.kind = http::Error::Kind::request}));
  VELTRANE_TRY(writer->finish(url));
  return Answer::transfer;
}

Status attempt(const DownloadContext& context, const std::string& url, const fs::path& staging) {
  VELTRANE_ASSIGN(const std::uint64_t offset, staged_size(staging));
  VELTRANE_ASSIGN(const Answer answer, fetch(context, url, staging, offset));
  // A transfer that finished and a file that was already complete both count as done.
  if (answer != Answer::restart) return Ok{};
  // The server's answer does not continue what the staging file holds: start it again.
  VELTRANE_TRY(remove_staging(staging));
  // From offset 0 no range is requested, so resume_answer is not consulted and the answer can only
  // be a transfer or an error. One restart per attempt is thus the limit.
  VELTRANE_TRY(fetch(context, url, staging, 0));
  return Ok{};
}

}  // namespace

Result<std::string> newest_hydat_release_date(std::string_view listing) {
  static const re2::RE2 pattern(R"(Hydat_sqlite3_([0-9]{8})\.zip)");
  std::optional<std::string> newest;
  re2::StringPiece rest(listing.data(), listing.size());
  std::string date;
  while (re2::RE2::FindAndConsume(&rest, pattern, &date)) {
    // Year-first dates of eight digits sort as text in date order, so "20260115" beats "20251015"
    // wherever they stand in the listing.
    if (!newest || date >= *newest) newest = date;
  }
  if (!newest) return unexpected(AppError::invalid_source("no HYDAT SQLite archive was found"));
  return std::move(*newest);
}

Result<std::string> latest_hydat_release(const http::Client& client, const std::string& hydat_url) {
  const std::string url = hydat_url + "/";
  std::optional<http::ResponseHead> head;
  std::string listing;
  bool too_large = false;
  // Held to the floor as the archive is: a listing is small, and one that trickles must end.
  auto sent = client.get_stream(
      {.url = url, .service = "HYDAT", .low_speed_floor = true},
      [&head](const http::ResponseHead& answer) {
        head = answer;
        // An error status stops before its body is read; the kept head is turned into the error
        // after the request.
        return http::error_for_status(answer) ? http::Flow::proceed : http::Flow::stop;
      },
      [&listing, &too_large](std::string_view chunk) {
        // The subtraction cannot wrap: a chunk is appended only when it fits, so the listing never
        // grows past the limit.
        too_large = chunk.size() > kListingLimit - listing.size();
        if (too_large) return http::Flow::stop;
        listing.append(chunk);
        return http::Flow::proceed;
      });
  if (!sent) return unexpected(network_error(sent.error()));
  if (!head)
    return unexpected(network_error(http::Error{.kind = http::Error::Kind::request, .url = url}));
  if (auto status = http::error_for_status(*head); !status)
    return unexpected(network_error(status.error()));
  if (too_large)
    return unexpected(AppError::invalid_source("the HYDAT release listing is larger than " +
                                               std::to_string(kListingLimit >> 20) + " MiB"));
  return newest_hydat_release_date(text::utf8_lossy(listing));
}

bool is_hydat_release_date(std::string_view text) {
  if (text.size() != 8) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string hydat_archive_name(std::string_view release_date) {
  return "Hydat_sqlite3_" + std::string(release_date) + ".zip";
}

// The release is part of the name, so a partial file of one release is never continued with bytes
// of another.
fs::path hydat_staging_path(const fs::path& hydat_dir, std::string_view release_date) {
  return hydat_dir / (hydat_archive_name(release_date) + ".download");
}

std::optional<std::uint64_t> content_range_total(const http::ResponseHead& head) {
  const auto value = head.header("Content-Range");
  if (!value || !visible_ascii(*value)) return std::nullopt;
  const auto slash = value->rfind('/');
  // "bytes 1000-4999/5000" gives 5000, and a total written as "*" gives none. A value without a
  // slash is parsed whole.
  return parse_u64(slash == std::string_view::npos ? *value : value->substr(slash + 1));
}

// Errors that are neither I/O nor network errors, such as a refused answer, are final, because
// asking again would not mend them.
bool is_retryable_download_error(const AppError& error) {
  if (error.is<IoError>()) return !is_full_disk(error);
  const auto* network = error.get<NetworkError>();
  if (!network) return false;
  switch (network->kind) {
    case NetworkErrorKind::timeout:
    case NetworkErrorKind::connect:
    case NetworkErrorKind::body:
      return true;
    case NetworkErrorKind::status: {
      // A missing status counts as 0 and is not retried. 408 and the 5xx range may pass with time,
      // while a 404 ends the download at once.
      const int status = network->status.value_or(0);
      return status == 408 || (status >= 500 && status <= 599);
    }
    default:
      return false;
  }
}

Status download_hydat_archive(const DownloadContext& context, const std::string& url,
                              const fs::path& staging) {
  for (std::uint32_t number = 1;; ++number) {
    auto done = attempt(context, url, staging);
    if (done) return Ok{};
    // The last allowed attempt, or an error that is not retryable, hands its own error to the
    // caller.
    if (number >= kDownloadAttempts || !is_retryable_download_error(done.error())) return done;
    const auto sized = staged_size(staging);
    // The size serves only the report, so a failure to read it shows as 0 and does not end the
    // retries.
    const std::uint64_t size = sized ? *sized : 0;
    context.job.report(kDownloadPhase, size, std::nullopt,
                       "Download interrupted, retrying (" + std::to_string(number) + "/" +
                           std::to_string(kDownloadAttempts) + ")");
    // The wait grows with the failures: 2 seconds after the first, 4 after the second.
    context.sleep(std::chrono::seconds(2 * number));
  }
}

}  // namespace veltrane::hydat
