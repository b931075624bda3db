/*
 * Builds the one-line text of an HTTP failure and looks up the reason phrases it uses. Error::text
 * takes the error's own reason when there is one and otherwise asks kind_text, which passes status
 * errors on to status_text and through it to the phrase table. The URL is added last, so it
 * follows either form. The table is constant and no state is kept between calls.
 */
#include "platform/http/error.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

namespace veltrane::http {
namespace {

// Sorted by code.
constexpr std::pair<int, std::string_view> kReasonPhrases[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {102, "Processing"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Payload Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {418, "I'm a teapot"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
};

// Codes below 500 take the client wording and the rest the server wording. A code without a phrase
// is printed alone, and a missing status counts as 0, which gives "HTTP status client error (0)".
std::string status_text(std::optional<int> status) {
  const int code = status.value_or(0);
  std::string text = code < 500 ? "HTTP status client error (" : "HTTP status server error (";
  text += std::to_string(code);
  if (const auto phrase = reason_phrase(code)) {
    text += ' ';
    text += *phrase;
  }
  text += ')';
  return text;
}

// A time-out has no wording of its own: it reads like a body error once the body was arriving and
// like a failed request before that. The return after the switch serves values outside the enum.
std::string kind_text(const Error& error) {
  switch (error.kind) {
    case Error::Kind::builder:
      return "builder error";
    case Error::Kind::timeout:
      return error.in_body ? "request or response body error" : "error sending request";
    case Error::Kind::connect:
    case Error::Kind::request:
      return "error sending request";
    case Error::Kind::body:
      return "request or response body error";
    case Error::Kind::status:
      return status_text(error.status);
    case Error::Kind::decode:
      return "error decoding response body";
    case Error::Kind::redirect:
      return "error following redirect";
  }
  return "error sending request";
}

}  // namespace

std::string Error::text() const {
  std::string text = reason.empty() ? kind_text(*this) : reason;
  if (!url.empty()) text += " for url (" + url + ")";
  return text;
}

std::optional<std::string_view> reason_phrase(int status) {
  const auto* const end = std::end(kReasonPhrases);
  // The binary search finds the first entry not below the status, so the table must stay sorted.
  // 306 lands on the entry for 307 and 600 on the end, hence both checks before the phrase is
  // used.
  const auto* const found =
      std::lower_bound(std::begin(kReasonPhrases), end, status,
                       [](const auto& entry, int code) { return entry.first < code; });
  if (found == end || found->first != status) return std::nullopt;
  return found->second;
}

Error decode_error() {
  return Error{.kind = Error::Kind::decode};
}

}  // namespace veltrane::http
