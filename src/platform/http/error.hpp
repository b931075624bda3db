#pragma once

// Failures of the shared HTTP client, with the client's own texts.

#include <optional>
#include <string>
#include <string_view>

#include "platform/expected.hpp"

namespace veltrane::http {

struct Error {
  // Kept in step with the network error kinds of the application's error type.
  enum class Kind { timeout, connect, request, body, status, decode, redirect, builder };

  Kind kind = Kind::request;
  std::optional<int> status{};  // set for status errors
  std::string url{};            // the URL the failure concerns; empty when it carries none
  std::string message{};        // the library's own detail, for diagnostics; not part of text()
  bool in_body = false;         // a time-out that struck while the body was arriving
  // The client's own account of a limit it enforced, said in place of the kind's text: "the
  // GeoMet answer is larger than 256 MiB"; empty for the library's failures.
  std::string reason{};

  // The client's text: "error sending request", "HTTP status server error (503 Service
  // Unavailable)", ..., or the reason when there is one, followed by " for url (URL)" when the
  // error carries a URL.
  std::string text() const;
};

template <class T>
using Result = Expected<T, Error>;
using Status = Expected<void, Error>;

// The standard reason phrase of a status code, absent for a code without one.
std::optional<std::string_view> reason_phrase(int status);

// A body that its reader could not decode. It carries neither a URL nor the decoder's message.
Error decode_error();

}  // namespace veltrane::http
