#include "geomet/items.hpp"

#include <curl/curl.h>
#include <strings.h>

#include <memory>
#include <unordered_set>

#include "platform/text/form_encoding.hpp"

namespace veltrane::geomet {
namespace {

struct UrlCleanup {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct TextCleanup {
  void operator()(char* text) const { curl_free(text); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlCleanup>;
using CurlText = std::unique_ptr<char, TextCleanup>;

// A parsed absolute URL, or the URL library's reason why the text is not one.
Expected<UrlHandle, std::string> parse_url(const std::string& text) {
  UrlHandle url(curl_url());
  if (!url) return unexpected(std::string(curl_url_strerror(CURLUE_OUT_OF_MEMORY)));
  if (const CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0);
      rc != CURLUE_OK) {
    return unexpected(std::string(curl_url_strerror(rc)));
  }
  return url;
}

std::optional<std::string> url_part(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* raw = nullptr;
  if (curl_url_get(url, part, &raw, flags) != CURLUE_OK) return std::nullopt;
  const CurlText owned(raw);
  return std::string(raw);
}

bool same_ignoring_case(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  return a && b && a->size() == b->size() && strncasecmp(a->data(), b->data(), a->size()) == 0;
}

// Scheme, host and port, the port filled in from the scheme when the text has none.
bool same_service(CURLU* a, CURLU* b) {
  return same_ignoring_case(url_part(a, CURLUPART_SCHEME), url_part(b, CURLUPART_SCHEME)) &&
         same_ignoring_case(url_part(a, CURLUPART_HOST), url_part(b, CURLUPART_HOST)) &&
         url_part(a, CURLUPART_PORT, CURLU_DEFAULT_PORT) ==
             url_part(b, CURLUPART_PORT, CURLU_DEFAULT_PORT);
}

// A page could point anywhere; only the configured service is followed, so a tampered or
// misconfigured answer cannot send the client to another host.
Status check_next_link(const std::optional<UrlHandle>& base, const std::string& link) {
  auto parsed = parse_url(link);
  if (!base || !parsed || !same_service(base->get(), parsed->get())) {
    return unexpected(AppError::invalid_source(std::string(kForeignNextLink)));
  }
  return Ok{};
}

}  // namespace

GeometService geomet_service(const AppState& state) {
  return {*state.http_client, state.services.geomet_url};
}

Result<std::string> items_url(std::string_view base_url, std::string_view collection,
                              const QueryPairs& pairs) {
  auto url = parse_url(std::string(base_url) + "/" + std::string(collection) + "/items");
  if (!url) return unexpected(AppError::invalid_input(std::move(url).error()));
  auto serialised = url_part(url->get(), CURLUPART_URL);
  if (!serialised) return unexpected(AppError::invalid_input(curl_url_strerror(CURLUE_BAD_HANDLE)));
  // Appended as text: the URL library would rewrite the upper-case escapes in lower case.
  QueryPairs query = {{"f", "json"}, {"limit", "10000"}};
  query.insert(query.end(), pairs.begin(), pairs.end());
  return *serialised + "?" + text::form_urlencode(query);
}

std::string catalog_items_url(std::string_view base_url, std::string_view collection) {
  return std::string(base_url) + "/" + std::string(collection) + "/items?f=json&limit=10000";
}

Result<std::string> get_geomet_answer(const http::Client& client, const std::string& url) {
  auto response = client.get({.url = url, .headers = {{"Accept", std::string(kGeometAccept)}}});
  if (!response) return unexpected(network_error(response.error()));
  if (auto status = http::error_for_status(*response); !status) {
    return unexpected(network_error(status.error()));
  }
  return std::move(response->body);
}

AppError undecodable_answer() {
  return network_error(http::decode_error());
}

std::optional<std::string> next_link(std::vector<Link>& links) {
  for (Link& link : links) {
    if (link.rel == "next") return std::move(link.href);
  }
  return std::nullopt;
}

Status walk_geomet_pages(const GeometService& service, std::string first_url,
                         const PageReader& read_page) {
  std::optional<UrlHandle> base;
  if (auto parsed = parse_url(std::string(service.base_url))) base = std::move(*parsed);
  std::unordered_set<std::string> visited;
  std::optional<std::string> next = std::move(first_url);
  while (next) {
    const std::string current = std::move(*next);
    next.reset();
    if (!visited.insert(current).second) {
      return unexpected(AppError::invalid_source(std::string(kRepeatedNextLink)));
    }
    VELTRANE_ASSIGN(const std::string body, get_geomet_answer(service.client, current));
    VELTRANE_ASSIGN(next, read_page(body));
    if (next) VELTRANE_TRY(check_next_link(base, *next));
  }
  return Ok{};
}

}  // namespace veltrane::geomet
