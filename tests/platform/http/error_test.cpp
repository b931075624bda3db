/*
 * Pins the exact wording of the errors the HTTP layer reports and the standard phrases for status
 * codes. Each table row builds an Error by its fields or through decode_error() and compares
 * text() with the full expected string, so a small change of wording fails here. The phrases that
 * reason_phrase() returns also show up inside the status errors, so the two tables must agree.
 */
#include "platform/http/error.hpp"

#include <gtest/gtest.h>

#include <string>

namespace veltrane::http {
namespace {

using Kind = Error::Kind;

TEST(ErrorText, NamesTheFailureAndItsUrl) {
  // Rows that set no url expect the same sentence without the " for url (...)" tail. A timeout
  // reads as a sending error unless in_body is set, which gives it the wording of a body error.
  // Status 503 is a server error and 404 a client error; 599 and 499 have no standard phrase, so
  // only the number stands in the brackets.
  const std::string url = "https://example.invalid/collections/x/items?f=json";
  const struct {
    Error error;
    std::string text;
  } cases[] = {
      {{.kind = Kind::connect, .url = url}, "error sending request for url (" + url + ")"},
      {{.kind = Kind::request, .url = url}, "error sending request for url (" + url + ")"},
      {{.kind = Kind::timeout, .url = url}, "error sending request for url (" + url + ")"},
      {{.kind = Kind::timeout, .url = url, .in_body = true},
       "request or response body error for url (" + url + ")"},
      {{.kind = Kind::body, .url = url}, "request or response body error for url (" + url + ")"},
      {{.kind = Kind::status, .status = 503, .url = url},
       "HTTP status server error (503 Service Unavailable) for url (" + url + ")"},
      {{.kind = Kind::status, .status = 404, .url = url},
       "HTTP status client error (404 Not Found) for url (" + url + ")"},
      {{.kind = Kind::status, .status = 599, .url = url},
       "HTTP status server error (599) for url (" + url + ")"},
      {{.kind = Kind::status, .status = 499}, "HTTP status client error (499)"},
      {{.kind = Kind::redirect, .url = url}, "error following redirect for url (" + url + ")"},
      {{.kind = Kind::builder}, "builder error"},
      {{.kind = Kind::builder, .url = "http://example.invalid/"},
       "builder error for url (http://example.invalid/)"},
      {decode_error(), "error decoding response body"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.error.text(), c.text);
  }
}

TEST(ErrorText, LeavesTheLibraryDetailOut) {
  const Error error{.kind = Kind::connect,
                    .url = "http://127.0.0.1:9/",
                    .message = "Failed to connect to 127.0.0.1 port 9: Connection refused"};
  // The library's sentence stays in message, and callers who want it must read that field
  // themselves.
  EXPECT_EQ(error.text(), "error sending request for url (http://127.0.0.1:9/)");
}

TEST(ReasonPhrase, KnowsTheStandardPhrases) {
  const struct {
    int status;
    // Empty for codes without a standard phrase, whether inside the usual range, such as 299 and
    // 419, or outside it, such as 0 and 1000.
    std::optional<std::string_view> phrase;
  } cases[] = {
      {100, "Continue"},
      {200, "OK"},
      {206, "Partial Content"},
      {308, "Permanent Redirect"},
      {408, "Request Timeout"},
      {416, "Range Not Satisfiable"},
      {418, "I'm a teapot"},
      {429, "Too Many Requests"},
      {500, "Internal Server Error"},
      {511, "Network Authentication Required"},
      {0, std::nullopt},
      {299, std::nullopt},
      {419, std::nullopt},
      {599, std::nullopt},
      {1000, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    EXPECT_EQ(reason_phrase(c.status), c.phrase);
  }
}

}  // namespace
}  // namespace veltrane::http
