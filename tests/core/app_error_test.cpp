/*
 * Pins the wording and the structure of AppError, whichever library or rule an error comes from.
 * Tables pair an error with its full message, which for most kinds is a fixed prefix followed by
 * the library's or our own text. Further checks look at the parts behind that message: the cause,
 * the diagnostic, and the kind and status of a network error. HTTP client errors take one more
 * step, through network_error, before the same checks apply.
 */
#include "core/app_error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "platform/http/error.hpp"

namespace veltrane {
namespace {

TEST(AppError, MessagesCarryTheVariantPrefix) {
  struct Case {
    AppError error;
    std::string message;
  };
  // Each row converts implicitly to AppError. An empty text still leaves the prefix with its colon
  // and space, a JSON error appends its position, and the last two messages stand alone without a
  // prefix.
  const Case cases[] = {
      {NetworkError{NetworkErrorKind::timeout, "operation timed out", {}},
       "network request failed: operation timed out"},
      {DatabaseError{5, "database is locked"}, "database operation failed: database is locked"},
      {IoError{0, ""}, "file operation failed: "},
      {ArchiveError{"unsupported method"}, "archive operation failed: unsupported method"},
      {CsvError{"unterminated quote"}, "CSV operation failed: unterminated quote"},
      {AppError::shapefile("missing .shp"), "shapefile operation failed: missing .shp"},
      {json::Error{"expected value", json::Position{2, 5}},
       "serialization failed: expected value at line 2 column 5"},
      {AppError::invalid_input("select at least one variable"),
       "invalid input: select at least one variable"},
      {AppError::invalid_source("no DLY_FLOWS table"),
       "data source returned an unexpected response: no DLY_FLOWS table"},
      {AppError::hydat_not_installed(), "HYDAT is not installed"},
      {AppError::cancelled(), "job was cancelled"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.error.message(), c.message);
}

// Libraries end some of their texts with a line break; the message and the cause never do.
TEST(AppError, LibraryTextsLoseTheirFinalLineBreaks) {
  struct Case {
    AppError error;
    std::string message;
  };
  const std::string wrong_size =
      "ZIP uncompressed data is wrong size (read 1790250, expected 1789952)";
  // Line feeds and carriage returns are dropped from the end, however many there are, while a
  // break inside the text stays. A text that is nothing but a break becomes empty.
  const Case cases[] = {
      {ArchiveError{wrong_size + "\n"}, "archive operation failed: " + wrong_size},
      {NetworkError{NetworkErrorKind::connect, "Could not resolve host\r\n", {}},
       "network request failed: Could not resolve host"},
      {DatabaseError{11, "database disk image is malformed\n\n"},
       "database operation failed: database disk image is malformed"},
      {sqlite::Error{5, "database is locked\n"}, "database operation failed: database is locked"},
      {IoError{5, "Input/output error\r"}, "file operation failed: Input/output error"},
      {CsvError{"line one\nline two\n"}, "CSV operation failed: line one\nline two"},
      {ArchiveError{"\n"}, "archive operation failed: "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.message(), c.message);
    // The cause is whatever follows the first colon and space. For "file operation failed:
    // Input/output error" the colon is at 21, so the cause starts at 23. When nothing follows,
    // substr starts exactly at the end and gives an empty string.
    EXPECT_EQ(c.error.cause(), c.message.substr(c.message.find(": ") + 2));
  }
}

TEST(AppError, LibraryErrorsKeepTheirCauseAndKind) {
  AppError status = NetworkError{NetworkErrorKind::status, "HTTP status server error", 503};
  // get returns something that tests false when the error is of another type, so this has to hold
  // before the dereference below.
  ASSERT_TRUE(status.get<NetworkError>());
  EXPECT_EQ(status.get<NetworkError>()->status, 503);
  EXPECT_EQ(status.cause(), "HTTP status server error");
  // An error worded by our own code has no library text behind it, so its cause is absent rather
  // than empty.
  EXPECT_EQ(AppError::invalid_input("x").cause(), std::nullopt);
  EXPECT_EQ(AppError::cancelled().diagnostic(), "Cancelled");
  EXPECT_EQ(AppError::invalid_input("x").diagnostic(), "InvalidInput(\"x\")");

  AppError missing = AppError::io_from_errno(ENOENT);
  // The system's wording differs between platforms, so the expected text is taken from strerror.
  EXPECT_EQ(missing.message(), std::string("file operation failed: ") + std::strerror(ENOENT));
}

TEST(AppError, HttpFailuresBecomeNetworkErrorsWithTheClientsText) {
  using Kind = http::Error::Kind;
  struct Case {
    http::Error error;
    NetworkErrorKind kind;
    std::string message;
  };
  const std::string url = "https://example.invalid/items";
  // The client's own "Connection reset" gives way to a text naming the URL. A timeout while
  // reading the body keeps the timeout kind, although its message speaks of a body error.
  const Case cases[] = {
      {{.kind = Kind::request, .url = url, .message = "Connection reset"},
       NetworkErrorKind::request,
       "network request failed: error sending request for url (" + url + ")"},
      {{.kind = Kind::status, .status = 503, .url = url},
       NetworkErrorKind::status,
       "network request failed: HTTP status server error (503 Service Unavailable) for url (" +
           url + ")"},
      {{.kind = Kind::timeout, .url = url, .in_body = true},
       NetworkErrorKind::timeout,
       "network request failed: request or response body error for url (" + url + ")"},
      {http::decode_error(), NetworkErrorKind::decode,
       "network request failed: error decoding response body"},
  };
  for (const auto& c : cases) {
    const AppError error = network_error(c.error);
    ASSERT_TRUE(error.is<NetworkError>());
    EXPECT_EQ(error.get<NetworkError>()->kind, c.kind);
    // Only the status row sets a code, 503. The other rows check that the client's default is
    // carried over unchanged.
    EXPECT_EQ(error.get<NetworkError>()->status, c.error.status);
    EXPECT_EQ(error.message(), c.message);
  }
}

}  // namespace
}  // namespace veltrane
