/*
 * Lays out records as comma-separated text and passes them through a buffer to a file descriptor.
 * Bytes reach the file only through write_out(), so the observer sees them there in file order. A
 * Writer owns its descriptor, and an fd_ of -1 marks one that is closed or moved from. A caller
 * that must know whether the last bytes were written has to call close(), since the destructor
 * drops that error.
 */
#include "platform/csv/csv_writer.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/text/number_text.hpp"

namespace veltrane::csv {
namespace {

// The code is passed in so that errno is read before the message is built, which could change it.
WriteError system_error(std::string_view action, const std::filesystem::path& path, int code) {
  return WriteError{code, std::string(action) + " " + path.string() + ": " + std::strerror(code)};
}

constexpr std::array<bool, 256> kQuoteTriggers = [] {
  std::array<bool, 256> triggers{};
  for (unsigned char c : {',', '"', '\n', '\r'})
    triggers[c] = true;
  return triggers;
}();

// Whether any of eight bytes is a comma, a double quote, a carriage return or a line feed.
bool word_has_trigger(std::uint64_t word) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighs = 0x8080808080808080;
  // Non-zero exactly when some byte of v is zero: subtracting one from 0x00 sets its high bit, and
  // ~v discards bytes that had theirs set already. The xor below turns a matching byte into zero,
  // as 0x2C ^ 0x2C does for a comma.
  auto has_zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  return (has_zero(word ^ (kOnes * ',')) | has_zero(word ^ (kOnes * '"')) |
          has_zero(word ^ (kOnes * '\n')) | has_zero(word ^ (kOnes * '\r'))) != 0;
}

// Eight bytes at a time, the tail one by one: this runs over every byte of an export.
bool needs_quotes(std::string_view field) {
  std::size_t i = 0;
  for (; i + 8 <= field.size(); i += 8) {
    std::uint64_t word;
    // Copied because the field's bytes need not be aligned for a 64-bit read. Their order in the
    // word does not matter, as the test asks only whether any byte matches.
    std::memcpy(&word, field.data() + i, sizeof word);
    if (word_has_trigger(word)) return true;
  }
  for (; i < field.size(); ++i) {
    if (kQuoteTriggers[static_cast<unsigned char>(field[i])]) return true;
  }
  return false;
}

}  // namespace

// The field a"b comes out as "a""b", while an empty field adds nothing at all.
void append_field(std::string& out, std::string_view field) {
  if (!needs_quotes(field)) {
    out.append(field);
    return;
  }
  out += '"';
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

Expected<Writer, WriteError> Writer::create(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_TRUNC, 0666);
  if (fd < 0) return unexpected(system_error("cannot create", path, errno));
  return Writer(fd, path, {});
}

Writer Writer::adopt(int fd, std::filesystem::path path, WriterOptions options) {
  return Writer(fd, std::move(path), std::move(options));
}

Writer::Writer(int fd, std::filesystem::path path, WriterOptions options)
    : fd_(fd),
      path_(std::move(path)),
      buffer_size_(options.buffer_size),
      observer_(std::move(options.observer)) {
  buffer_.reserve(buffer_size_);
}

// The source is left with -1, so only one of the two writers ever closes the descriptor.
Writer::Writer(Writer&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      path_(std::move(other.path_)),
      buffer_size_(other.buffer_size_),
      observer_(std::move(other.observer_)),
      buffer_(std::move(other.buffer_)),
      record_(std::move(other.record_)),
      field_count_(other.field_count_) {}

Writer& Writer::operator=(Writer&& other) noexcept {
  if (this != &other) {
    // The writer's own buffered bytes go out and its descriptor is closed first; overwriting fd_
    // would leak it.
    release();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
    buffer_size_ = other.buffer_size_;
    observer_ = std::move(other.observer_);
    buffer_ = std::move(other.buffer_);
    record_ = std::move(other.record_);
    field_count_ = other.field_count_;
  }
  return *this;
}

Writer::~Writer() {
  release();
}

void Writer::release() noexcept {
  if (fd_ < 0) return;
  (void)flush();
  ::close(fd_);
  fd_ = -1;
}

WriteStatus Writer::write_record(std::span<const std::string_view> fields) {
  if (fd_ < 0) return unexpected(WriteError{0, "the CSV writer is closed"});
  if (!field_count_) field_count_ = fields.size();
  if (fields.size() != *field_count_) {
    return unexpected(WriteError{0, "found record with " + std::to_string(fields.size()) +
                                        " fields, but the previous record has " +
                                        std::to_string(*field_count_) + " fields"});
  }
  // A record that surely fits is laid out in the buffer itself, saving a copy.
  std::size_t longest = fields.size() * 3;
  // The bound takes every byte as a doubled quote, plus two enclosing quotes and a comma or line
  // feed per field. For the fields "ab" and "c" that is 6 + 4 + 2 = 12 bytes.
  for (std::string_view field : fields)
    longest += 2 * field.size();
  std::string& out = buffer_.size() + longest <= buffer_size_ ? buffer_ : record_;
  if (&out == &record_) record_.clear();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    append_field(out, fields[i]);
  }
  out += '\n';
  return &out == &record_ ? put(record_) : WriteStatus{};
}

WriteStatus Writer::write_records(std::string_view records) {
  if (fd_ < 0) return unexpected(WriteError{0, "the CSV writer is closed"});
  return put(records);
}

// As a buffered stream does: what fits joins the buffer, a full buffer goes out first, and a
// piece as large as the buffer goes straight to the file.
WriteStatus Writer::put(std::string_view bytes) {
  // Flushing first keeps file order, also for a piece that bypasses the buffer. With 8,000 of
  // 8,192 bytes held, a piece of 300 sends out the 8,000 and then waits in the empty buffer.
  if (buffer_.size() + bytes.size() > buffer_size_) VELTRANE_TRY(flush());
  if (bytes.size() >= buffer_size_) return write_out(bytes);
  buffer_ += bytes;
  return {};
}

WriteStatus Writer::flush() {
  if (fd_ < 0 || buffer_.empty()) return {};
  WriteStatus written = write_out(buffer_);
  // A piece that failed is not offered again: the file is already incomplete.
  buffer_.clear();
  return written;
}

WriteStatus Writer::write_out(std::string_view bytes) {
  // Called once per piece and outside the loop, so a write done in several parts is not observed
  // twice.
  if (observer_) observer_(bytes);
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return unexpected(system_error("cannot write", path_, errno));
    }
    // The system may take less than it was offered: after 5,000 of 8,192 bytes, the next round
    // offers the other 3,192.
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

WriteStatus Writer::close() {
  if (fd_ < 0) return {};
  WriteStatus flushed = flush();
  // The descriptor is closed even when the flush failed, and fd_ is already -1 by then, so the
  // destructor will not close it again. The flush error comes first, as the earlier of the two.
  const int closed = ::close(std::exchange(fd_, -1));
  if (!flushed) return flushed;
  // An interrupted close counts as done. Linux has released the descriptor by then, and a retry
  // could close one that another thread has just opened.
  if (closed != 0 && errno != EINTR) return unexpected(system_error("cannot close", path_, errno));
  return {};
}

std::string number_field(double value) {
  return text::plain_decimal_text(value);
}

void number_field(double value, std::string& out) {
  out.clear();
  append_number_field(out, value);
}

void append_number_field(std::string& out, double value) {
  text::append_plain_decimal_text(out, value);
}

// The condition asks whether a value is present, not whether it is non-zero, so 0.0 is still
// written as a number.
std::string number_field(std::optional<double> value) {
  return value ? text::plain_decimal_text(*value) : std::string();
}

std::string_view bool_field(bool value) {
  return value ? "true" : "false";
}

}  // namespace veltrane::csv
