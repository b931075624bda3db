/*
 * Turns the error variant into its texts and brings failures from the HTTP client and the system
 * into it. Each text is made by visiting the payload with a set of lambdas, one per kind. The
 * display text, the bare cause and the diagnostic form are built on demand from the same payload,
 * so none of them is stored.
 */
#include "core/app_error.hpp"

#include <cstring>

#include "platform/http/error.hpp"

namespace veltrane {
namespace {

// Merges several lambdas into one callable, so std::visit picks the lambda by the payload's type
// through ordinary overload resolution.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Lets the lambda types be deduced from the braces, since they cannot be written out.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

std::string quoted(const std::string& text) {
  return "\"" + text + "\"";
}

// The two kind lists are kept in step; the switch makes a new client kind a compile error here.
NetworkErrorKind network_kind(http::Error::Kind kind) {
  using K = http::Error::Kind;
  // There is no default case on purpose: one would hide a kind that is not handled from the
  // compiler's check.
  switch (kind) {
    case K::timeout:
      return NetworkErrorKind::timeout;
    case K::connect:
      return NetworkErrorKind::connect;
    case K::request:
      return NetworkErrorKind::request;
    case K::body:
      return NetworkErrorKind::body;
    case K::status:
      return NetworkErrorKind::status;
    case K::decode:
      return NetworkErrorKind::decode;
    case K::redirect:
      return NetworkErrorKind::redirect;
    case K::builder:
      return NetworkErrorKind::builder;
  }
  // Reached only by a value outside the listed kinds; it gives the function a result on every
  // path.
  return NetworkErrorKind::request;
}

}  // namespace

AppError network_error(const http::Error& error) {
  // The braces build a NetworkError, which converts to AppError through the constructor that also
  // trims final line breaks.
  return NetworkError{network_kind(error.kind), error.text(), error.status};
}

void AppError::drop_final_line_breaks() {
  std::visit(
      [](auto& e) {
        // Chosen at compile time: payloads without a string member called message, such as Plain
        // with its text, are passed over unchanged.
        if constexpr (requires { e.message.find_last_not_of("\r\n"); }) {
          const std::size_t last = e.message.find_last_not_of("\r\n");
          // "failed\r\n" has its last kept character at index 5, so erasing from 6 leaves
          // "failed". A message of nothing but line breaks becomes empty. Breaks inside the text
          // stay.
          e.message.erase(last == std::string::npos ? 0 : last + 1);
        }
      },
      payload_);
}

AppError AppError::io_from_errno(int code) {
  // The system's text is copied into the error at once, so it does not depend on the buffer
  // strerror returns.
  return IoError{code, std::strerror(code)};
}

std::optional<std::string> AppError::cause() const {
  return std::visit(
      Overloaded{
          [](const NetworkError& e) -> std::optional<std::string> { return e.message; },
          [](const DatabaseError& e) -> std::optional<std::string> { return e.message; },
          [](const IoError& e) -> std::optional<std::string> { return e.message; },
          [](const ArchiveError& e) -> std::optional<std::string> { return e.message; },
          [](const CsvError& e) -> std::optional<std::string> { return e.message; },
          [](const json::Error& e) -> std::optional<std::string> { return e.text(); },
          [](const auto&) -> std::optional<std::string> { return std::nullopt; },
      },
      payload_);
}

// There is no generic lambda here or in diagnostic, so a new payload kind does not compile until
// both give it a text. All lambdas must return std::string, as std::visit needs one common type;
// that is why the fixed texts are wrapped.
std::string AppError::message() const {
  return std::visit(
      Overloaded{
          [](const NetworkError& e) { return "network request failed: " + e.message; },
          [](const DatabaseError& e) { return "database operation failed: " + e.message; },
          [](const IoError& e) { return "file operation failed: " + e.message; },
          [](const ArchiveError& e) { return "archive operation failed: " + e.message; },
          [](const CsvError& e) { return "CSV operation failed: " + e.message; },
          [](const Shapefile& e) { return "shapefile operation failed: " + e.text; },
          [](const json::Error& e) { return "serialization failed: " + e.text(); },
          [](const InvalidInput& e) { return "invalid input: " + e.text; },
          [](const InvalidSource& e) {
            return "data source returned an unexpected response: " + e.text;
          },
          [](const Plain& e) { return e.text; },
          [](const HydatNotInstalled&) { return std::string("HYDAT is not installed"); },
          [](const Cancelled&) { return std::string("job was cancelled"); },
      },
      payload_);
}

// Unlike the display text, this form keeps the database and system codes. An IoError with code 2
// and the message "x" gives Io(code 2, "x").
std::string AppError::diagnostic() const {
  return std::visit(
      Overloaded{
          [](const NetworkError& e) { return "Network(" + quoted(e.message) + ")"; },
          [](const DatabaseError& e) {
            return "Database(code " + std::to_string(e.code) + ", " + quoted(e.message) + ")";
          },
          [](const IoError& e) {
            return "Io(code " + std::to_string(e.code) + ", " + quoted(e.message) + ")";
          },
          [](const ArchiveError& e) { return "Archive(" + quoted(e.message) + ")"; },
          [](const CsvError& e) { return "Csv(" + quoted(e.message) + ")"; },
          [](const Shapefile& e) { return "Shapefile(" + quoted(e.text) + ")"; },
          [](const json::Error& e) { return "Json(" + quoted(e.text()) + ")"; },
          [](const InvalidInput& e) { return "InvalidInput(" + quoted(e.text) + ")"; },
          [](const InvalidSource& e) { return "InvalidSource(" + quoted(e.text) + ")"; },
          [](const Plain& e) { return "Plain(" + quoted(e.text) + ")"; },
          [](const HydatNotInstalled&) { return std::string("HydatNotInstalled"); },
          [](const Cancelled&) { return std::string("Cancelled"); },
      },
      payload_);
}

}  // namespace veltrane
