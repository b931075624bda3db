#pragma once

// Reading the items of a GeoMet collection: the request addresses, one GET per page with the
// service's Accept header, and the walk through the pages by their "next" links. A walk never
// gives a partial result: the first failure ends it and drops what was read.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/app_error.hpp"
#include "core/app_state.hpp"
#include "geomet/features.hpp"
#include "platform/http/client.hpp"
#include "platform/json/error.hpp"

namespace veltrane::geomet {

inline constexpr std::string_view kGeometAccept = "application/geo+json, application/json";
inline constexpr std::string_view kRepeatedNextLink =
    "GeoMet pagination returned a repeated next link";
inline constexpr std::string_view kForeignNextLink =
    "GeoMet pagination returned a next link outside the GeoMet service";

// Where GeoMet answers and how to reach it, for the length of one call.
struct GeometService {
  const http::Client& client;
  std::string_view base_url;  // scheme, host and "/collections", without a trailing slash
};

GeometService geomet_service(const AppState& state);

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// The items address of a collection with ("f", "json"), ("limit", "10000") and then `pairs` as
// its query, form-encoded in that order. Parsed with the URL library: an address that does not
// parse is InvalidInput with the library's text.
Result<std::string> items_url(std::string_view base_url, std::string_view collection,
                              const QueryPairs& pairs);

// The catalog form, "{base}/{collection}/items?f=json&limit=10000", taken as text unparsed.
std::string catalog_items_url(std::string_view base_url, std::string_view collection);

// One GET of a GeoMet address: the whole body of an answer below 400, or the Network error.
Result<std::string> get_geomet_answer(const http::Client& client, const std::string& url);

// The decoding error of an answer that is not the expected collection; the decoder's own message
// is not shown.
AppError undecodable_answer();

// The href of the first link whose rel is exactly "next", taken verbatim.
std::optional<std::string> next_link(std::vector<Link>& links);

// Reads one page: keeps what it needs of the body and gives the address of the next page.
using PageReader = std::function<Result<std::optional<std::string>>(std::string_view body)>;

// Requests `first_url`, then every next address a page gives, one after the other. An address
// requested before in this walk is refused unrequested, and so is a next address that is not an
// absolute URL on the scheme, host and port of the service (both InvalidSource).
Status walk_geomet_pages(const GeometService& service, std::string first_url,
                         const PageReader& read_page);

// Every feature of every page in order, each page decoded by `decode`.
template <class Collection>
Result<decltype(Collection::features)> fetch_geomet_item_pages(
    const GeometService& service, std::string first_url,
    json::Result<Collection> (*decode)(std::string_view)) {
  decltype(Collection::features) features;
  const PageReader read_page = [&](std::string_view body) -> Result<std::optional<std::string>> {
    auto page = decode(body);
    if (!page) return unexpected(undecodable_answer());
    if (features.empty()) {
      features = std::move(page->features);
    } else {
      features.insert(features.end(), std::make_move_iterator(page->features.begin()),
                      std::make_move_iterator(page->features.end()));
    }
    return next_link(page->links);
  };
  VELTRANE_TRY(walk_geomet_pages(service, std::move(first_url), read_page));
  return features;
}

}  // namespace veltrane::geomet
