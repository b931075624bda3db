/*
 * Splits text into records in one forward pass. Each call to next() first takes the header row if
 * it is still due, then has read_record() walk the fields, which hands a field that opens with a
 * quote to read_quoted(). They share the cursor pos_ and the line counter line_, which must move
 * together for messages to name the right line. The text is viewed and not copied, so it must
 * outlive the reader.
 */
#include "platform/csv/csv_reader.hpp"

#include <utility>

#include "platform/text/number_text.hpp"
#include "platform/text/unicode.hpp"

namespace veltrane::csv {
namespace {

constexpr bool is_line_end(char c) {
  return c == '\n' || c == '\r';
}

}  // namespace

Reader::Reader(std::string_view text, ReaderOptions options)
    : text_(text), line_(options.first_line), record_line_(options.first_line), options_(options) {
  pos_ = text_.size() - text::without_byte_order_mark(text_).size();
}

Expected<bool, Error> Reader::next(Record& record) {
  if (options_.has_header && !header_read_) {
    // Set before the read, so that a header read that finds nothing or fails is not repeated.
    header_read_ = true;
    Record header;
    VELTRANE_ASSIGN(const bool found, read_record(header));
    if (!found) return false;
    header_ = std::move(header);
  }
  return read_record(record);
}

// Needs pos_ on a CR or LF. A CRLF pair moves the cursor by two but counts as one line.
void Reader::skip_line_end() {
  if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ++pos_;
  ++pos_;
  ++line_;
}

Expected<bool, Error> Reader::read_record(Record& record) {
  // Empty lines are not records.
  while (pos_ < text_.size() && is_line_end(text_[pos_]))
    skip_line_end();
  if (pos_ >= text_.size()) return false;

  const std::size_t record_start = pos_;
  record_line_ = line_;
  std::size_t count = 0;
  while (true) {
    // Tested before a field is added: with a limit of 3, "a,b,c" passes and "a,b,c,d" fails as its
    // fourth field is about to start.
    if (count == options_.max_record_fields) {
      return unexpected(Error{"the record starting on line " + std::to_string(record_line_) +
                              " has more than " + std::to_string(options_.max_record_fields) +
                              " fields"});
    }
    // Strings left from an earlier record are refilled, keeping their storage; the resize at the
    // end drops any surplus.
    if (count == record.size()) record.emplace_back();
    std::string& field = record[count++];
    field.clear();
    if (pos_ < text_.size() && text_[pos_] == '"') {
      VELTRANE_TRY(read_quoted(field, record_start));
    }
    // Unquoted text, or what follows a closing quote, runs to the separator or the line end.
    const std::size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] != options_.separator && !is_line_end(text_[pos_]))
      ++pos_;
    VELTRANE_TRY(check_length(record_start, pos_));
    field.append(text_.substr(start, pos_ - start));
    if (pos_ < text_.size() && text_[pos_] == options_.separator) {
      // Going round again even at the end of the text makes "a," two fields, the second one empty.
      ++pos_;
      continue;
    }
    if (pos_ < text_.size()) skip_line_end();
    break;
  }
  record.resize(count);
  return true;
}

Expected<void, Error> Reader::check_length(std::size_t record_start, std::size_t end) const {
  if (end - record_start <= options_.max_record_bytes) return {};
  return unexpected(Error{"the record starting on line " + std::to_string(record_line_) +
                          " is longer than " + text::byte_count_text(options_.max_record_bytes)});
}

Expected<void, Error> Reader::read_quoted(std::string& field, std::size_t record_start) {
  const std::uint64_t first_line = line_;
  ++pos_;  // the opening quote
  while (true) {
    const std::size_t quote = text_.find('"', pos_);
    if (quote == std::string_view::npos) {
      return unexpected(Error{"unterminated quoted field in the record starting on line " +
                              std::to_string(first_line)});
    }
    VELTRANE_TRY(check_length(record_start, quote));
    // Looking at i + 1 stays in range, because i stops short of the closing quote.
    for (std::size_t i = pos_; i < quote; ++i) {
      // CRLF counts once, at its LF.
      if (text_[i] == '\n' || (text_[i] == '\r' && text_[i + 1] != '\n')) ++line_;
    }
    field.append(text_.substr(pos_, quote - pos_));
    pos_ = quote + 1;
    // A second quote right behind the first is data, so the loop goes on: "a""b" in quotes gives
    // a"b.
    if (pos_ < text_.size() && text_[pos_] == '"') {
      field += '"';
      ++pos_;
      continue;
    }
    return {};
  }
}

}  // namespace veltrane::csv
