#pragma once

// Reading the items of a GeoMet collection: the request addresses, one GET per page with the
// service's Accept header, and the walk through the pages by their "next" links. A walk never
// gives a partial result: the first failure ends it and drops what was read.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/app_error.hpp"
#include "core/blocking.hpp"
#include "geomet/features.hpp"
#include "geomet/geomet.hpp"
#include "geomet/page_decoding.hpp"
#include "platform/http/client.hpp"
#include "platform/json/error.hpp"

namespace veltrane::geomet {

inline constexpr std::string_view kGeometAccept = "application/geo+json, application/json";
inline constexpr std::string_view kRepeatedNextLink =
    "GeoMet pagination returned a repeated next link";
inline constexpr std::string_view kForeignNextLink =
    "GeoMet pagination returned a next link outside the GeoMet service";

// The InvalidSource errors of a query past its limits.
AppError too_many_pages(std::size_t pages);
AppError too_many_features(std::size_t features);

using QueryPairs = std::vector<std::pair<std::string, std::string>>;

// The items address of a collection with ("f", "json"), ("limit", "10000") and then `pairs` as
// its query, form-encoded in that order. Parsed with the URL library: an address that does not
// parse is InvalidInput with the library's text.
Result<std::string> items_url(std::string_view base_url, std::string_view collection,
                              const QueryPairs& pairs);

// The catalog form, "{base}/{collection}/items?f=json&limit=10000", taken as text unparsed.
std::string catalog_items_url(std::string_view base_url, std::string_view collection);

// One GET of a GeoMet address within the service's request deadline: the whole body of an answer
// below 400, or the Network error.
Result<std::string> get_geomet_answer(const GeometService& service, const std::string& url);

// The decoding error of an answer that is not the expected collection; the decoder's own message
// is not shown.
AppError undecodable_answer();

// The href of the first link whose rel is exactly "next", taken verbatim.
std::optional<std::string> next_link(std::vector<Link>& links);

// What reading a page gives at once: the address of the next page, and the rest of the reading
// when it can go on while the next page downloads: work that threads share, each taking what is
// left of it, then a last step on the walking thread, which gives the page's outcome.
struct PageStart {
  std::optional<std::string> next;
  std::function<void()> work = nullptr;
  std::size_t sharers = 0;                   // threads the work is handed to
  std::function<Status()> finish = nullptr;  // none when the page was read whole
};

// Reads one page; it may run while the work of the page before is still going on.
using PageReader = std::function<Result<PageStart>(std::string_view body)>;

// Requests `first_url`, then every next address a page gives, one after the other. A page's work
// is handed to the service's runner and goes on while the next page downloads; the walking thread
// then takes on what is left of it and waits for it to end before the work of the page after is
// handed, so that two pages are held at most. A
// page's failure comes before anything that happens after it in page order, as if the pages
// were read one after the other. An address requested before in this walk is refused
// unrequested, and so is a next address that is not an absolute URL on the scheme, host and port
// of the service, or one past the service's page limit (all InvalidSource).
Status walk_geomet_pages(const GeometService& service, std::string first_url,
                         const PageReader& read_page);

// Hands every page's features, in page order, to `keep`, whose failure ends the walk; a page is
// read in parts (see page_decoding.hpp), and by `decode` whole when those cannot decide, so that
// it fails exactly when `decode` fails. Gives the most features any page said the query matched
// ("numberMatched"), when one said so; a page read whole tells no count.
template <class Collection>
Result<std::optional<std::uint64_t>> walk_geomet_item_pages(
    const GeometService& service, std::string first_url,
    json::Result<Collection> (*decode)(std::string_view),
    const std::function<Status(decltype(Collection::features))>& keep) {
  static_assert(outlined_collection<Collection>);
  using Features = decltype(Collection::features);
  std::optional<std::uint64_t> matched;
  const PageReader read_page = [&](std::string_view body) -> Result<PageStart> {
    auto outline = outline_page(body);
    if (!outline) {
      auto page = decode(body);
      if (!page) return unexpected(undecodable_answer());
      return PageStart{.next = next_link(page->links),
                       .finish = [&keep, page = std::make_shared<Collection>(std::move(*page))] {
                         return keep(std::move(page->features));
                       }};
    }
    if (outline->number_matched) matched = std::max(matched.value_or(0), *outline->number_matched);
    auto pieces = std::make_shared<FeaturePieces<Features>>(std::move(outline->features));
    PageStart start{.next = next_link(outline->links),
                    .work = [pieces] { pieces->decode_untaken(); },
                    .sharers = pieces->count()};
    start.finish = [&keep, decode, body, pieces]() -> Status {
      auto features = pieces->take();
      if (!features) {
        auto whole = decode(body);
        if (!whole) return unexpected(undecodable_answer());
        features = std::move(whole->features);
      }
      return keep(std::move(*features));
    };
    return start;
  };
  VELTRANE_TRY(walk_geomet_pages(service, std::move(first_url), read_page));
  return matched;
}

// Every feature of every page in order, at most the service's feature limit.
template <class Collection>
Result<decltype(Collection::features)> fetch_geomet_item_pages(
    const GeometService& service, std::string first_url,
    json::Result<Collection> (*decode)(std::string_view)) {
  using Features = decltype(Collection::features);
  Features features;
  const std::size_t most = service.limits.features;
  const std::function<Status(Features)> append = [&features, most](Features page) -> Status {
    if (page.size() > most - features.size()) return unexpected(too_many_features(most));
    if (features.empty()) {
      features = std::move(page);
    } else {
      features.insert(features.end(), std::make_move_iterator(page.begin()),
                      std::make_move_iterator(page.end()));
    }
    return Status{};
  };
  VELTRANE_TRY(walk_geomet_item_pages(service, std::move(first_url), decode, append));
  return features;
}

}  // namespace veltrane::geomet
