#pragma once

// Absolute URLs as libcurl's URL API reads and writes them: parsing, resolving a reference,
// serialising, the origin and the same-service test. Everything that reads an address uses this,
// so that the client, paging and the configured addresses agree on what a URL is.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/expected.hpp"

typedef struct Curl_URL CURLU;

namespace veltrane::http {

class Url {
 public:
  // Whether a port equal to the scheme's default is written out.
  enum class DefaultPort { as_written, omitted };

  // The text as an absolute URL, or the URL library's reason why it is not one.
  static Expected<Url, std::string> parse(std::string_view text);

  Url(const Url& other);
  Url& operator=(const Url& other);
  Url(Url&&) noexcept = default;
  Url& operator=(Url&&) noexcept = default;
  ~Url();

  // A reference (absolute or relative, as in a Location header) resolved against this URL, with
  // spaces and bytes outside ASCII escaped; nothing when it does not resolve.
  std::optional<Url> resolve(std::string_view reference) const;

  std::string text(DefaultPort port = DefaultPort::as_written) const;
  std::string scheme() const;
  std::string host() const;  // an IPv6 address keeps its brackets
  // "scheme://host" with the port when one was written.
  std::string origin() const;
  // 127.0.0.0/8, ::1 or localhost.
  bool has_loopback_host() const;
  // Scheme, host and port alike, the port filled in from the scheme when the text has none.
  bool same_service(const Url& other) const;

  // The handle, for libcurl calls. Ownership stays here.
  CURLU* native_handle() const { return url_.get(); }

 private:
  struct Cleanup {
    void operator()(CURLU* url) const;
  };
  explicit Url(CURLU* url) : url_(url) {}

  std::unique_ptr<CURLU, Cleanup> url_;
};

// The origin of an address ("https://api.weather.gc.ca/collections" gives
// "https://api.weather.gc.ca"), or the address as it is when it is not a URL.
std::string origin_of(std::string_view address);

}  // namespace veltrane::http
