/*
 * Wraps a libcurl URL handle in a value type that can be parsed, copied, resolved against and
 * compared. Url::parse makes the handle, and the accessors read it through part, which turns
 * libcurl's allocated strings into owned ones. A part that cannot be read comes back as nothing,
 * which the string accessors turn into an empty string and same_service into a mismatch of scheme
 * or host.
 */
#include "platform/http/url.hpp"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <optional>

#include "platform/text/ascii.hpp"

namespace veltrane::http {
namespace {

struct TextCleanup {
  void operator()(char* text) const { curl_free(text); }
};

std::optional<std::string> part(CURLU* url, CURLUPart which, unsigned flags = 0) {
  char* raw = nullptr;
  if (curl_url_get(url, which, &raw, flags) != CURLUE_OK) return std::nullopt;
  const std::unique_ptr<char, TextCleanup> owned(raw);
  return std::string(raw);
}

bool same_ignoring_case(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  return a && b && text::equals_ascii_ignoring_case(*a, *b);
}

}  // namespace

void Url::Cleanup::operator()(CURLU* url) const {
  curl_url_cleanup(url);
}

Expected<Url, std::string> Url::parse(std::string_view text) {
  Url url(curl_url());
  if (!url.url_) return unexpected(std::string(curl_url_strerror(CURLUE_OUT_OF_MEMORY)));
  // libcurl wants a terminated string, which a view need not be. With no flags set, a text without
  // a scheme is refused rather than completed by a guess.
  const std::string owned(text);
  if (const CURLUcode rc = curl_url_set(url.native_handle(), CURLUPART_URL, owned.c_str(), 0);
      rc != CURLUE_OK) {
    return unexpected(std::string(curl_url_strerror(rc)));
  }
  return url;
}

Url::Url(const Url& other) : url_(curl_url_dup(other.native_handle())) {}

Url& Url::operator=(const Url& other) {
  if (this != &other) url_.reset(curl_url_dup(other.native_handle()));
  return *this;
}

Url::~Url() = default;

std::optional<Url> Url::resolve(std::string_view reference) const {
  // Setting a URL on a handle that already holds one resolves it against the old one, so this
  // works on a copy and leaves the base untouched: path /a/b with reference "c" gives /a/c. The
  // copy's handle is null if libcurl could not duplicate it.
  Url target(*this);
  const std::string text(text::trim_ascii_whitespace(reference));
  if (!target.url_ || text.empty() ||
      curl_url_set(target.native_handle(), CURLUPART_URL, text.c_str(),
                   CURLU_URLENCODE | CURLU_ALLOW_SPACE) != CURLUE_OK) {
    return std::nullopt;
  }
  return target;
}

std::string Url::text(DefaultPort port) const {
  const unsigned flags = port == DefaultPort::omitted ? CURLU_NO_DEFAULT_PORT : 0;
  return part(native_handle(), CURLUPART_URL, flags).value_or(std::string());
}

std::string Url::scheme() const {
  return part(native_handle(), CURLUPART_SCHEME).value_or(std::string());
}

std::string Url::host() const {
  return part(native_handle(), CURLUPART_HOST).value_or(std::string());
}

std::string Url::origin() const {
  std::string text = scheme() + "://" + host();
  // Without the default-port flag libcurl reports a port only when the URL spells it out, so a
  // written ":443" stays even under https.
  if (const auto port = part(native_handle(), CURLUPART_PORT)) text += ":" + *port;
  return text;
}

bool Url::has_loopback_host() const {
  const std::string name = host();
  if (text::equals_ascii_ignoring_case(name, "localhost")) return true;
  if (name.size() > 2 && name.front() == '[' && name.back() == ']') {
    const std::string address = name.substr(1, name.size() - 2);
    in6_addr v6{};
    return inet_pton(AF_INET6, address.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
  }
  in_addr v4{};
  return inet_pton(AF_INET, name.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

bool Url::same_service(const Url& other) const {
  CURLU* a = native_handle();
  CURLU* b = other.native_handle();
  // The default-port flag makes an https URL with ":443" equal to one with no port.
  return same_ignoring_case(part(a, CURLUPART_SCHEME), part(b, CURLUPART_SCHEME)) &&
         same_ignoring_case(part(a, CURLUPART_HOST), part(b, CURLUPART_HOST)) &&
         part(a, CURLUPART_PORT, CURLU_DEFAULT_PORT) == part(b, CURLUPART_PORT, CURLU_DEFAULT_PORT);
}

std::string origin_of(std::string_view address) {
  auto url = Url::parse(address);
  return url ? url->origin() : std::string(address);
}

}  // namespace veltrane::http
