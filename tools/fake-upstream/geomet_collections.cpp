/*
 * Keeps named collections of features and answers item queries on them with filters, sorting and
 * paging. Each feature is stored as finished JSON text beside its parsed properties, so a query
 * reads the properties and an answer just joins texts. set_features(), which the file loaders also
 * end in, builds a complete set and swaps it in under the mutex. serve() takes a shared pointer to
 * the current set and then works without the lock, so a replacement does not disturb an answer in
 * progress. Page sizes and claimed totals are held apart, by collection name, and may be set
 * before the collection exists.
 */
#include "fake-upstream/geomet_collections.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string_view>

#include "platform/json/reader.hpp"
#include "platform/json/writer.hpp"
#include "platform/text/dates.hpp"
#include "platform/text/instants.hpp"
#include "platform/text/number_text.hpp"

namespace veltrane::fake {
namespace {

// Serves both as the largest limit a request may ask for and as the page size where
// set_page_size() was not called.
constexpr std::size_t kMaxLimit = 10000;

// The query keys of the API itself; every other key filters on a property.
const std::set<std::string, std::less<>> kApiKeys = {
    "bbox", "datetime", "f", "lang", "limit", "offset", "properties", "skipGeometry", "sortby"};

// The property "datetime" filters on, per collection.
const std::map<std::string, std::string, std::less<>> kTimeProperties = {
    {"climate-daily", "LOCAL_DATE"},      {"climate-hourly", "LOCAL_DATE"},
    {"hydrometric-annual-peaks", "DATE"}, {"hydrometric-daily-mean", "DATE"},
    {"hydrometric-monthly-mean", "DATE"}, {"hydrometric-realtime", "DATETIME"},
    {"swob-realtime", "obs_date_tm"},
};

// Goes through the writer because descriptions can contain names taken from the request, which
// need escaping.
void reply_json(httplib::Response& response, int status, const std::string& code,
                const std::string& description) {
  json::Writer writer;
  writer.begin_object();
  writer.key("code");
  writer.string(code);
  writer.key("description");
  writer.string(description);
  writer.end_object();
  response.status = status;
  response.set_content(writer.take(), "application/json");
}

// Empty text counts as unreadable, which is what makes a missing limit an error in serve().
std::optional<std::size_t> parse_count(const std::string& text) {
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A property as the text a query compares it with.
std::optional<std::string> property_text(const json::Value& properties, std::string_view key) {
  // An absent property, a null, an array or an object has no text, so no filter value equals it.
  // Numbers compare as text too: an integer 7 matches "7" but not "07".
  const json::Value* value = properties.find(key);
  if (value == nullptr) return std::nullopt;
  switch (value->kind()) {
    case json::Value::Kind::string:
      return value->as_string();
    case json::Value::Kind::unsigned_integer:
      return std::to_string(value->as_unsigned());
    case json::Value::Kind::negative_integer:
      return std::to_string(value->as_negative());
    case json::Value::Kind::floating:
      return text::plain_decimal_text(value->as_double());
    case json::Value::Kind::boolean:
      return value->as_bool() ? "true" : "false";
    default:
      return std::nullopt;
  }
}

// Instants, dates and local date-times all compare on the UTC time line.
std::optional<text::Instant> instant_of(std::string_view text) {
  // The order matters: text with its own offset is taken as it is, text without one is read as
  // UTC, and what is left counts by its first ten characters as a date at midnight.
  if (auto instant = text::parse_rfc3339(text)) return *instant;
  if (auto local = text::parse_rfc3339(std::string(text) + "Z")) return *local;
  if (auto date = text::parse_date(text.substr(0, 10))) {
    return text::Instant(std::chrono::days(text::days_from_civil(*date)));
  }
  return std::nullopt;
}

struct Interval {
  std::optional<text::Instant> start;
  std::optional<text::Instant> end;
};

std::optional<Interval> parse_interval(const std::string& text) {
  // Two levels of optional tell three cases apart: outer empty is unreadable text, inner empty is
  // an open end (nothing or ".."), and otherwise there is an instant.
  const auto bound = [](std::string_view part) -> std::optional<std::optional<text::Instant>> {
    if (part.empty() || part == "..") return std::optional<text::Instant>();
    auto instant = instant_of(part);
    if (!instant) return std::nullopt;
    return instant;
  };
  const std::size_t slash = text.find('/');
  // Without a slash the one instant is both start and end, so it must be a real one; ".." alone is
  // refused.
  if (slash == std::string::npos) {
    const auto at = bound(text);
    if (!at || !*at) return std::nullopt;
    return Interval{*at, *at};
  }
  // "2024-01-01/.." gives a start and no end. One unreadable side spoils the whole interval.
  const auto start = bound(std::string_view(text).substr(0, slash));
  const auto end = bound(std::string_view(text).substr(slash + 1));
  if (!start || !end) return std::nullopt;
  return Interval{*start, *end};
}

// Both ends are inclusive. An end of 2024-01-05 means that day's midnight, so an item at
// 2024-01-05T07:00:00Z falls outside. A missing or unreadable time never matches, even when both
// ends are open.
bool within(const Interval& interval, const std::optional<std::string>& value) {
  if (!value) return false;
  const auto instant = instant_of(*value);
  if (!instant) return false;
  return (!interval.start || *instant >= *interval.start) &&
         (!interval.end || *instant <= *interval.end);
}

// The request's own query with its offset replaced, so the client sees its pairs come back.
std::string next_target(const httplib::Request& request, std::size_t offset) {
  // Works on the raw target, so escapes stay as the client sent them. With offset 2,
  // "/x?f=json&offset=0&limit=2" becomes "/x?f=json&limit=2&offset=2".
  const std::size_t mark = request.target.find('?');
  std::string target = request.target.substr(0, mark) + "?";
  if (mark != std::string::npos) {
    std::istringstream pairs(request.target.substr(mark + 1));
    for (std::string pair; std::getline(pairs, pair, '&');) {
      if (pair.empty() || pair.starts_with("offset=")) continue;
      target += pair + "&";
    }
  }
  return target + "offset=" + std::to_string(offset);
}

void write_link(json::Writer& writer, std::string_view rel, const std::string& href) {
  writer.begin_object();
  writer.key("href");
  writer.string(href);
  writer.key("rel");
  writer.string(rel);
  writer.key("type");
  writer.string("application/geo+json");
  writer.end_object();
}

}  // namespace

// The set is built before the lock is taken, so serve() waits at most for the swap. The property
// names are the union over all features, since a single feature may lack some.
void GeometCollections::set_features(const std::string& collection,
                                     const std::vector<json::Value>& features) {
  auto stored = std::make_shared<Features>();
  stored->items.reserve(features.size());
  for (const json::Value& feature : features) {
    // Serialized once here, so that large pages cost no more than copying text.
    json::Writer writer;
    writer.value(feature);
    const json::Value* properties = feature.find("properties");
    if (properties != nullptr && properties->kind() == json::Value::Kind::object) {
      for (const auto& [name, value] : properties->as_object())
        stored->property_names.insert(name);
    }
    stored->items.push_back({writer.take(), properties ? *properties : json::Value()});
  }
  const std::lock_guard lock(mutex_);
  collections_[collection] = std::move(stored);
}

// The file name without its extension becomes the collection name. On failure the collection keeps
// what it had.
Expected<void, std::string> GeometCollections::load_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return unexpected("cannot read " + file.string());
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto parsed = json::parse(text);
  if (!parsed) return unexpected(file.string() + ": " + parsed.error().text());
  const json::Value* features = parsed->find("features");
  if (features == nullptr || features->kind() != json::Value::Kind::array) {
    return unexpected(file.string() + ": no \"features\" array");
  }
  set_features(file.stem().string(), features->as_array());
  return {};
}

// Stops at the first file that fails, with those loaded before it staying in place. A folder that
// cannot be opened gives an empty loop, and the error is reported after it.
Expected<void, std::string> GeometCollections::load_folder(const std::filesystem::path& folder) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    if (entry.path().extension() != ".json") continue;
    if (auto loaded = load_file(entry.path()); !loaded) return loaded;
  }
  if (error) return unexpected("cannot list " + folder.string() + ": " + error.message());
  return {};
}

// Just the features go: a page size or claim set for the name applies again if the collection
// comes back.
void GeometCollections::remove(const std::string& collection) {
  const std::lock_guard lock(mutex_);
  collections_.erase(collection);
}

void GeometCollections::set_page_size(const std::string& collection, std::size_t size) {
  const std::lock_guard lock(mutex_);
  // A page of zero items would give a "next" link with the same offset, and a client following it
  // would never finish.
  page_sizes_[collection] = std::max<std::size_t>(size, 1);
}

std::size_t GeometCollections::feature_count(const std::string& collection) const {
  const std::lock_guard lock(mutex_);
  const auto found = collections_.find(collection);
  return found == collections_.end() ? 0 : found->second->items.size();
}

// Three cases: a number is reported in place of the real total, an empty claim leaves
// numberMatched out, and a collection with no entry reports the true count. An empty claim is
// therefore stored, not erased.
void GeometCollections::claim_number_matched(const std::string& collection,
                                             std::optional<std::size_t> claim) {
  const std::lock_guard lock(mutex_);
  claims_[collection] = claim;
}

void GeometCollections::serve(const httplib::Request& request, httplib::Response& response,
                              const std::string& base_url) const {
  // "/collections/{name}/items"
  constexpr std::string_view kPrefix = "/collections/";
  const std::string_view path = request.path;
  if (!path.starts_with(kPrefix) || !path.ends_with("/items")) {
    return reply_json(response, 404, "NotFound", "no such endpoint");
  }
  // The 6 is the length of "/items".
  const std::string name(path.substr(kPrefix.size(), path.size() - kPrefix.size() - 6));
  // Holding this pointer keeps the features alive until the answer is built, even if the
  // collection is replaced or removed meanwhile.
  std::shared_ptr<const Features> features;
  std::size_t page_size = kMaxLimit;
  std::optional<std::optional<std::size_t>> claim;
  {
    const std::lock_guard lock(mutex_);
    if (const auto found = collections_.find(name); found != collections_.end()) {
      features = found->second;
    }
    if (const auto found = page_sizes_.find(name); found != page_sizes_.end()) {
      page_size = found->second;
    }
    if (const auto found = claims_.find(name); found != claims_.end()) claim = found->second;
  }
  if (!features) return reply_json(response, 404, "NotFound", "collection " + name + " not found");

  // A missing parameter reads as empty text, so both f and limit are required. An absent offset
  // means 0, while an unreadable one is an error.
  if (request.get_param_value("f") != "json") {
    return reply_json(response, 400, "InvalidParameterValue", "f must be json");
  }
  const auto limit = parse_count(request.get_param_value("limit"));
  if (!limit || *limit < 1 || *limit > kMaxLimit) {
    return reply_json(response, 400, "InvalidParameterValue", "limit must be 1 to 10000");
  }
  const auto offset =
      request.has_param("offset") ? parse_count(request.get_param_value("offset")) : 0;
  if (!offset) return reply_json(response, 400, "InvalidParameterValue", "bad offset");

  // The list is just checked against the known names; the stored texts still go out with all their
  // properties. An empty collection knows no names, so the check is skipped there.
  if (request.has_param("properties") && !features->items.empty()) {
    std::istringstream names(request.get_param_value("properties"));
    for (std::string name; std::getline(names, name, ',');) {
      if (features->property_names.count(name) == 0) {
        return reply_json(response, 400, "InvalidParameterValue", "unknown property " + name);
      }
    }
  }

  std::optional<Interval> interval;
  std::string time_property;
  if (request.has_param("datetime")) {
    interval = parse_interval(request.get_param_value("datetime"));
    if (!interval) return reply_json(response, 400, "InvalidParameterValue", "bad datetime");
    // A datetime has to be readable for any collection, but it filters just those listed in the
    // table; elsewhere time_property stays empty.
    if (const auto found = kTimeProperties.find(name); found != kTimeProperties.end()) {
      time_property = found->second;
    }
  }

  std::vector<const StoredFeature*> matched;
  matched.reserve(features->items.size());
  for (const StoredFeature& feature : features->items) {
    // Each parameter that is not an API key must equal the property of that name. A name that no
    // feature has gives an empty result, not an error, and the same key sent with two different
    // values matches nothing.
    const bool kept =
        std::all_of(request.params.begin(), request.params.end(), [&](const auto& param) {
          if (kApiKeys.count(param.first) != 0) return true;
          return property_text(feature.properties, param.first) == param.second;
        });
    if (!kept) continue;
    if (!time_property.empty() &&
        !within(*interval, property_text(feature.properties, time_property))) {
      continue;
    }
    matched.push_back(&feature);
  }

  if (request.has_param("sortby")) {
    std::string key = request.get_param_value("sortby");
    const bool descending = key.starts_with('-');
    if (descending || key.starts_with('+')) key.erase(0, 1);
    // Compares texts, so "10" comes before "9", while dates in ISO form sort correctly. Features
    // without the property come first ascending and last descending. The stable sort keeps equal
    // ones in stored order, so pages do not overlap.
    std::stable_sort(matched.begin(), matched.end(), [&](const auto* a, const auto* b) {
      const auto left = property_text(a->properties, key);
      const auto right = property_text(b->properties, key);
      return descending ? right < left : left < right;
    });
  }

  // Capping the offset keeps the subtraction below from wrapping; an offset past the end gives an
  // empty page. With 25 matches, offset 20 and limit 10 the page holds 5.
  const std::size_t first = std::min(*offset, matched.size());
  const std::size_t count = std::min({*limit, page_size, matched.size() - first});
  std::string body = R"({"type":"FeatureCollection","features":[)";
  // An estimate to save reallocations, with 512 bytes for the closing part; a longer link still
  // fits, as the string grows.
  std::size_t bytes = body.size() + 512;
  for (std::size_t i = first; i < first + count; ++i)
    bytes += matched[i]->text.size() + 1;
  body.reserve(bytes);
  for (std::size_t i = first; i < first + count; ++i) {
    if (i != first) body += ',';
    body += matched[i]->text;
  }
  json::Writer links;
  links.begin_array();
  write_link(links, "self", base_url + request.target);
  // Depends on the real matches, not on a claimed total. With 5 matches and a page size of 2,
  // offsets 0 and 2 carry a "next" link and offset 4 does not.
  if (first + count < matched.size()) {
    write_link(links, "next", base_url + next_target(request, first + count));
  }
  links.end_array();
  body += "]";
  // value_or() looks at the outer level alone, so an explicit empty claim survives and the member
  // is left out.
  const std::optional<std::size_t> said = claim.value_or(matched.size());
  if (said) body += ",\"numberMatched\":" + std::to_string(*said);
  body += ",\"numberReturned\":" + std::to_string(count) + ",\"links\":" + links.text() + "}";
  response.status = 200;
  response.set_content(body, "application/geo+json");
}

// The path is a macro that the build has to define.
std::filesystem::path default_geomet_fixtures() {
  return VELTRANE_GEOMET_FIXTURES;
}

}  // namespace veltrane::fake
