#pragma once

// The one error type of the back end. At the command boundary it becomes its message text, which
// the page shows unchanged.

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "platform/expected.hpp"
#include "platform/json/error.hpp"
#include "platform/sqlite/sqlite.hpp"

namespace veltrane {

namespace http {
struct Error;
}

// How a network request failed, so callers can tell a time-out from a refused connection, a cut
// body or a status answer.
enum class NetworkErrorKind { timeout, connect, request, body, status, decode, redirect, builder };

struct NetworkError {
  NetworkErrorKind kind = NetworkErrorKind::request;
  std::string message;
  std::optional<int> status;  // set for status errors
};

struct DatabaseError {
  int code = 0;  // the SQLite result code
  std::string message;
};

struct IoError {
  int code = 0;  // errno, or 0 when the failure has no system code
  std::string message;
};

struct ArchiveError {
  std::string message;
};

struct CsvError {
  std::string message;
};

class AppError {
 public:
  struct Shapefile {
    std::string text;
  };
  struct InvalidInput {
    std::string text;
  };
  struct InvalidSource {
    std::string text;
  };
  // A text the page shows as it stands, behind no kind's prefix: the argument texts and the
  // refusals that name what to do.
  struct Plain {
    std::string text;
  };
  struct HydatNotInstalled {};
  struct Cancelled {};

  using Payload =
      std::variant<NetworkError, DatabaseError, IoError, ArchiveError, CsvError, Shapefile,
                   json::Error, InvalidInput, InvalidSource, Plain, HydatNotInstalled, Cancelled>;

  // Library errors convert without further text, and without a line break at their end.
  AppError(NetworkError e) : payload_(std::move(e)) { drop_final_line_breaks(); }
  AppError(DatabaseError e) : payload_(std::move(e)) { drop_final_line_breaks(); }
  // SQLite failures become Database errors with SQLite's own code and message.
  AppError(sqlite::Error e) : payload_(DatabaseError{e.code, std::move(e.message)}) {
    drop_final_line_breaks();
  }
  AppError(IoError e) : payload_(std::move(e)) { drop_final_line_breaks(); }
  AppError(ArchiveError e) : payload_(std::move(e)) { drop_final_line_breaks(); }
  AppError(CsvError e) : payload_(std::move(e)) { drop_final_line_breaks(); }
  AppError(json::Error e) : payload_(std::move(e)) {}
  AppError(Shapefile e) : payload_(std::move(e)) {}
  AppError(InvalidInput e) : payload_(std::move(e)) {}
  AppError(InvalidSource e) : payload_(std::move(e)) {}
  AppError(Plain e) : payload_(std::move(e)) {}
  AppError(HydatNotInstalled e) : payload_(e) {}
  AppError(Cancelled e) : payload_(e) {}

  static AppError invalid_input(std::string text) { return InvalidInput{std::move(text)}; }
  static AppError invalid_source(std::string text) { return InvalidSource{std::move(text)}; }
  static AppError plain(std::string text) { return Plain{std::move(text)}; }
  static AppError shapefile(std::string text) { return Shapefile{std::move(text)}; }
  static AppError hydat_not_installed() { return HydatNotInstalled{}; }
  static AppError cancelled() { return Cancelled{}; }
  // An I/O error from errno, with the system's message.
  static AppError io_from_errno(int code);

  const Payload& payload() const { return payload_; }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(payload_);
  }
  template <class T>
  const T* get() const {
    return std::get_if<T>(&payload_);
  }

  // The display form: the variant's prefix and its cause or text.
  std::string message() const;
  // The variant's name with its payload, for diagnostics only.
  std::string diagnostic() const;
  // The payload's own message for variants that wrap a library error.
  std::optional<std::string> cause() const;

 private:
  // Some libraries (libarchive, libcurl) end their descriptions with a line break.
  void drop_final_line_breaks();

  Payload payload_;
};

template <class T>
using Result = Expected<T, AppError>;
using Status = Expected<void, AppError>;

// A failure of the shared HTTP client as a Network error: the client's text ("error sending
// request for url (...)", "HTTP status server error (503 Service Unavailable) ...") with its kind
// and status kept, so callers can still tell a time-out or a status answer apart.
AppError network_error(const http::Error& error);

}  // namespace veltrane
