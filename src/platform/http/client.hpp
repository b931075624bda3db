#pragma once

// The one HTTP client of the process, over libcurl. Copies share one pool of connections, the DNS
// cache and the TLS sessions, and any number of threads may use them at once.
//
// Only https URLs are requested, and plain http only on loopback hosts (127.0.0.0/8, ::1,
// localhost). A redirect target must pass the same rule and stays on https unless the request
// itself was loopback http. Proxy variables of the environment are honoured and TLS is verified
// against the system's certificate store. Idle connections close once their lifetime is over.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/http/error.hpp"
#include "version.hpp"

namespace veltrane::http {

struct Settings {
  std::string user_agent = std::string(kUserAgent);
  std::chrono::milliseconds connect_timeout = std::chrono::seconds(30);
  // The longest wait for more data of a response. A response that keeps sending times out only
  // by its request's deadline (Request::deadline), when it has one.
  std::chrono::milliseconds read_timeout = std::chrono::seconds(60);
  // A request that holds its answer to the floor (Request::low_speed_floor) fails once a whole
  // span brought less than `low_speed_floor` bytes a second, so that a trickle cannot hold a long
  // download forever. Other requests only wait for data.
  std::uint64_t low_speed_floor = 1024;  // bytes a second
  std::chrono::milliseconds low_speed_span = std::chrono::seconds(60);
  // The most body bytes `get` reads into memory. It ends the transfer as soon as a body passes
  // it, so an endless answer costs no more than this.
  std::uint64_t max_body_bytes = std::uint64_t{256} << 20;
  int max_redirects = 10;
  std::chrono::seconds keepalive_idle = std::chrono::seconds(15);
  std::chrono::seconds keepalive_interval = std::chrono::seconds(15);
  int keepalive_probes = 3;
  // Certificate authorities (a PEM file) trusted in place of the system's store, for services
  // with a private authority such as a test server; empty for the system's store.
  std::string ca_file{};
  // How long an idle connection is kept for the next request before it is closed.
  std::chrono::milliseconds idle_connection_lifetime = std::chrono::seconds(90);
  // What the read time-out, the floor and the deadlines are measured by; tests move it by hand.
  std::function<std::chrono::steady_clock::time_point()> clock = &std::chrono::steady_clock::now;
};

struct Header {
  std::string name{};
  std::string value{};
};

struct Request {
  std::string url{};              // absolute
  std::vector<Header> headers{};  // besides the user agent; an Accept here replaces "*/*"
  std::optional<std::uint64_t> range_start{};  // sends "Range: bytes=N-"
  // Who answers, as the texts of the limits name it ("the GeoMet answer is larger than ...").
  std::string service{};
  // Fails the answer when it comes slower than the settings' low-speed floor.
  bool low_speed_floor = false;
  // The longest the whole request may take, from its start to the last byte of its answer,
  // redirects included, however steadily the answer comes; none for no such limit.
  std::optional<std::chrono::milliseconds> deadline{};
};

// The status line and headers of the final response, after redirects.
struct ResponseHead {
  int status = 0;
  std::string url{};  // the URL that answered
  std::vector<Header> headers{};

  // The value of the first header of that name, compared without regard to case.
  std::optional<std::string_view> header(std::string_view name) const;
  // The declared body length: Content-Length, absent without one or under a transfer coding.
  std::optional<std::uint64_t> content_length() const;
};

struct Response : ResponseHead {
  std::string body{};
};

// A status from 400 to 599 as an error of kind status with its code and the answering URL.
// Callers that read the body of such an answer simply do not ask.
Status error_for_status(const ResponseHead& head);

// The error of a body past `limit` bytes, as `get` gives it ("the Water Office answer is larger
// than 256 MiB for url (...)"), for a caller that reads a stream under the same limit; `url` is
// the URL that answered.
Error body_limit_error(const Request& request, std::string url, std::uint64_t limit);

// What a streaming handler wants next.
enum class Flow { proceed, stop };
using HeadHandler = std::function<Flow(const ResponseHead&)>;
using ChunkHandler = std::function<Flow(std::string_view)>;

// Why the client would refuse to request `url` (only https, and plain http for loopback hosts),
// or nothing when it may. Lets callers check configured addresses up front.
std::optional<std::string> url_refusal(const std::string& url);

// Why the client would not follow a redirect from a request for `request_url` to `target_url`,
// or nothing when it would.
std::optional<std::string> redirect_refusal(const std::string& request_url,
                                            const std::string& target_url);

class Client {
 public:
  // Fails with a builder error when libcurl cannot be set up.
  static Result<Client> create(Settings settings = {});

  // A GET whose whole body is read into memory. Any final status is a response, not an error. A
  // body longer than the settings' max_body_bytes is a body error that names the limit.
  Result<Response> get(const Request& request) const;

  // A GET that hands over the final response as it arrives: on_head once, when its head is
  // complete, then on_chunk with each chunk of the body in order. A handler that answers
  // Flow::stop ends the transfer at once, and the call then succeeds: the caller knows why it
  // stopped. Nothing of the body is kept here.
  Status get_stream(const Request& request, const HeadHandler& on_head,
                    const ChunkHandler& on_chunk) const;

  const Settings& settings() const;

  struct Shared;  // the handles behind every copy; opaque

 private:
  explicit Client(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  std::shared_ptr<Shared> shared_;
};

}  // namespace veltrane::http
