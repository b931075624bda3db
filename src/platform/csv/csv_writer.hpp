#pragma once

// A CSV writer in the export dialect: comma-separated, a field enclosed in double quotes only
// when it holds a comma, a double quote, a carriage return or a line feed (a quote inside is
// doubled, nothing else is escaped), every record ended by one line feed, UTF-8 without a
// byte-order mark. Records pass through a buffer (8,192 bytes unless told) on their way to the
// file.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/expected.hpp"

namespace veltrane::csv {

struct WriteError {
  int code = 0;  // errno, or 0 when the failure is the writer's own
  std::string message;
};

using WriteStatus = Expected<void, WriteError>;

// Sees each piece of bytes the writer hands to its file, in file order, just before it goes.
using ByteObserver = std::function<void(std::string_view bytes)>;

inline constexpr std::size_t kDefaultBufferSize = 8192;

struct WriterOptions {
  std::size_t buffer_size = kDefaultBufferSize;
  ByteObserver observer;
};

class Writer {
 public:
  static constexpr std::size_t kBufferSize = kDefaultBufferSize;

  // Creates the file, or truncates it when it exists.
  static Expected<Writer, WriteError> create(const std::filesystem::path& path);
  // Writes to a file the caller opened for writing; the writer owns `fd` from now on and closes
  // it. `path` names the file in messages.
  static Writer adopt(int fd, std::filesystem::path path, WriterOptions options = {});

  Writer(Writer&& other) noexcept;
  Writer& operator=(Writer&& other) noexcept;
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  // Flushes what the buffer holds, ignoring a failure, and closes the file.
  ~Writer();

  // Every record must have as many fields as the first one.
  WriteStatus write_record(std::span<const std::string_view> fields);
  WriteStatus write_record(std::initializer_list<std::string_view> fields) {
    return write_record(std::span(fields.begin(), fields.size()));
  }
  // Whole records already laid out in the dialect, each ended by its line feed, as
  // append_field() and a comma between fields make them; their fields are not counted.
  WriteStatus write_records(std::string_view records);

  // Hands every buffered byte to the file.
  WriteStatus flush();
  // Flushes and closes; the writer accepts nothing afterwards.
  WriteStatus close();

 private:
  Writer(int fd, std::filesystem::path path, WriterOptions options);
  WriteStatus put(std::string_view bytes);
  WriteStatus write_out(std::string_view bytes);
  void release() noexcept;

  int fd_ = -1;
  std::filesystem::path path_;
  std::size_t buffer_size_;
  ByteObserver observer_;
  std::string buffer_;
  std::string record_;  // the record being laid out, reused so rows cost no allocation
  std::optional<std::size_t> field_count_;
};

// Adds one field to `out`: bare, or quoted when it holds a comma, a double quote, a carriage
// return or a line feed.
void append_field(std::string& out, std::string_view field);

// The texts of values in the export dialect.
// Shortest exact decimal digits, never an exponent; whole numbers without a point.
std::string number_field(double value);
// The same text in `out`, which keeps its storage from value to value.
void number_field(double value, std::string& out);
// The same text added to the end of `out`.
void append_number_field(std::string& out, double value);
// Empty when absent.
std::string number_field(std::optional<double> value);
std::string_view bool_field(bool value);

}  // namespace veltrane::csv
