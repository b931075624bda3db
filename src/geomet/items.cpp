#include "geomet/items.hpp"

#include <array>
#include <unordered_set>

#include "platform/http/url.hpp"
#include "platform/text/form_encoding.hpp"

namespace veltrane::geomet {
namespace {

// A page could point anywhere; only the configured service is followed, so a tampered or
// misconfigured answer cannot send the client to another host.
Status check_next_link(const std::optional<http::Url>& base, const std::string& link) {
  const auto parsed = http::Url::parse(link);
  if (!base || !parsed || !base->same_service(*parsed)) {
    return unexpected(AppError::invalid_source(std::string(kForeignNextLink)));
  }
  return Ok{};
}

}  // namespace

Result<std::string> items_url(std::string_view base_url, std::string_view collection,
                              const QueryPairs& pairs) {
  auto url = http::Url::parse(std::string(base_url) + "/" + std::string(collection) + "/items");
  if (!url) return unexpected(AppError::invalid_input(std::move(url).error()));
  // Appended as text: the URL library would rewrite the upper-case escapes in lower case.
  QueryPairs query = {{"f", "json"}, {"limit", "10000"}};
  query.insert(query.end(), pairs.begin(), pairs.end());
  return url->text() + "?" + text::form_urlencode(query);
}

std::string catalog_items_url(std::string_view base_url, std::string_view collection) {
  return std::string(base_url) + "/" + std::string(collection) + "/items?f=json&limit=10000";
}

Result<std::string> get_geomet_answer(const GeometService& service, const std::string& url) {
  auto response = service.client.get({.url = url,
                                      .headers = {{"Accept", std::string(kGeometAccept)}},
                                      .service = "GeoMet",
                                      .deadline = service.bounds.request_deadline});
  if (!response) return unexpected(network_error(response.error()));
  if (auto status = http::error_for_status(*response); !status) {
    return unexpected(network_error(status.error()));
  }
  return std::move(response->body);
}

AppError too_many_pages(std::size_t pages) {
  return AppError::invalid_source("GeoMet kept sending further pages past " +
                                  std::to_string(pages) +
                                  " pages; no real query has that many, so it was stopped");
}

AppError too_many_features(std::size_t features) {
  return AppError::invalid_source("GeoMet sent more than " + std::to_string(features) +
                                  " features for one query; no real query has that many, so it "
                                  "was stopped");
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
  std::optional<http::Url> base;
  if (auto parsed = http::Url::parse(service.base_url)) base = std::move(*parsed);
  std::unordered_set<std::string> visited;
  // The body of the page whose work goes on and that of the one downloading after it.
  std::array<std::string, 2> bodies;
  // The page whose work was handed last: that work, and its last step.
  std::function<void()> sharing;
  std::function<Status()> finishing;
  TaskGroup group(service.run_blocking);
  // Ends the reading of the page handed last, taking on what no thread has begun; its failure
  // comes before whatever the walk met after it.
  const auto settle = [&]() -> Status {
    if (const auto work = std::exchange(sharing, nullptr)) work();
    group.wait();
    const auto finish = std::exchange(finishing, nullptr);
    return finish ? finish() : Status{};
  };
  std::optional<std::string> next = std::move(first_url);
  for (std::size_t page = 0; next; ++page) {
    const std::string current = std::move(*next);
    next.reset();
    if (!visited.insert(current).second) {
      VELTRANE_TRY(settle());
      return unexpected(AppError::invalid_source(std::string(kRepeatedNextLink)));
    }
    if (page == service.limits.pages) {
      VELTRANE_TRY(settle());
      return unexpected(too_many_pages(page));
    }
    auto answer = get_geomet_answer(service, current);
    if (!answer) {
      VELTRANE_TRY(settle());
      return unexpected(std::move(answer).error());
    }
    std::string& body = bodies[page % 2];
    body = std::move(*answer);
    auto start = read_page(body);
    VELTRANE_TRY(settle());
    if (!start) return unexpected(std::move(start).error());
    for (std::size_t sharer = 0; sharer < start->sharers; ++sharer)
      group.add(start->work);
    sharing = std::move(start->work);
    finishing = std::move(start->finish);
    if (start->next) {
      if (auto link = check_next_link(base, *start->next); !link) {
        VELTRANE_TRY(settle());
        return link;
      }
    }
    next = std::move(start->next);
  }
  return settle();
}

}  // namespace veltrane::geomet
