#pragma once

// A CSV reader over text held in memory: a one-byte separator, fields optionally enclosed in
// double quotes (a doubled quote stands for one, and separators and line ends inside quotes are
// data), records ended by LF, CRLF or CR, and records of any length. A UTF-8 byte-order mark at
// the start is skipped and empty lines yield no record.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/expected.hpp"

namespace veltrane::csv {

struct Error {
  std::string message;
};

using Record = std::vector<std::string>;

struct ReaderOptions {
  char separator = ',';
  // The first record is the header row: it is kept apart and never returned by next().
  bool has_header = true;
  // A record past either is an error, found before its fields are copied, so that one endless
  // line cannot take the memory of millions of fields.
  std::size_t max_record_bytes = std::size_t{1} << 20;
  std::size_t max_record_fields = 10'000;
  // The line number of the text's first line, for a text that continues an earlier one.
  std::uint64_t first_line = 1;
};

class Reader {
 public:
  explicit Reader(std::string_view text, ReaderOptions options = {});

  // Reads the next record into `record`, replacing its fields. False at the end of the text.
  // A quoted field still open at the end of the text is an error, and so is a record past the
  // options' limits.
  Expected<bool, Error> next(Record& record);

  // The header row, once next() has been called; absent when the text holds no record at all.
  const std::optional<Record>& header() const { return header_; }
  // The number of the line the reader has reached: past the end of a text that ends with a line
  // end, the first line of a text that continues it.
  std::uint64_t line() const { return line_; }

 private:
  Expected<bool, Error> read_record(Record& record);
  Expected<void, Error> read_quoted(std::string& field, std::size_t record_start);
  Expected<void, Error> check_length(std::size_t record_start, std::size_t end) const;
  void skip_line_end();

  std::string_view text_;
  std::size_t pos_ = 0;
  std::uint64_t line_ = 1;
  std::uint64_t record_line_ = 1;  // where the record being read starts
  ReaderOptions options_;
  bool header_read_ = false;
  std::optional<Record> header_;
};

}  // namespace veltrane::csv
