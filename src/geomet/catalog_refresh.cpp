/*
 * Reads station catalogs page by page and turns the decoded features into flat records. The
 * hydrometric and climate catalogs share one template: each page is counted, mapped and appended
 * as the walk delivers it, and the total is then checked against the count GeoMet gave. SWOB
 * stations go through a JSON value instead and are reduced to three sets of identifiers. Climate
 * records are matched against those sets in place, so linking comes after they are fetched. A
 * catalog that fails yields an error and no partial records.
 */
#include "geomet/catalog_refresh.hpp"

#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "geomet/collections.hpp"
#include "geomet/values.hpp"
#include "platform/json/reader.hpp"
#include "platform/text/unicode.hpp"

namespace veltrane::geomet {
namespace {

// Index 0 is the longitude and 1 the latitude. The count is checked because a flexible geometry
// may hold any number of values: with only [-75.7], the longitude is -75.7 and the latitude is
// none.
std::optional<double> coordinate(const std::optional<FlexibleGeometry>& geometry,
                                 std::size_t index) {
  if (!geometry || geometry->coordinates.size() <= index) return std::nullopt;
  return geometry->coordinates[index];
}

// Moves the texts out of the feature, which must not be read for them afterwards. The caller
// passes the id separately because it has already checked that the feature has one. The link
// starts empty and is set later by link_swob_stations.
ClimateStationRecord climate_station_record(std::int64_t stn_id,
                                            FlexibleFeature<ClimateStationProperties>& feature) {
  ClimateStationProperties& p = feature.properties;
  return {.stn_id = stn_id,
          .climate_identifier = trim_to_option(std::move(p.climate_identifier)),
          .wmo_identifier = trim_to_option(std::move(p.wmo_identifier)),
          .tc_identifier = trim_to_option(std::move(p.tc_identifier)),
          .name = trim_to_option(std::move(p.station_name)),
          .province_code = trim_to_option(std::move(p.prov_state_terr_code)),
          .province_name = trim_to_option(std::move(p.eng_prov_name)),
          .country = trim_to_option(std::move(p.country)),
          .timezone = trim_to_option(std::move(p.timezone)),
          .elevation = p.elevation,
          .station_type = trim_to_option(std::move(p.station_type)),
          .operator_name = trim_to_option(std::move(p.eng_stn_operator_name)),
          .first_date = trim_to_option(std::move(p.first_date)),
          .last_date = trim_to_option(std::move(p.last_date)),
          .daily_first_date = trim_to_option(std::move(p.dly_first_date)),
          .daily_last_date = trim_to_option(std::move(p.dly_last_date)),
          .hourly_first_date = trim_to_option(std::move(p.hly_first_date)),
          .hourly_last_date = trim_to_option(std::move(p.hly_last_date)),
          .has_hourly_data = parse_flag_text(std::move(p.has_hourly_data)),
          .has_normals_data = parse_flag_text(std::move(p.has_normals_data)),
          .has_monthly_summary = parse_flag_text(std::move(p.has_monthly_summary)),
          .longitude = coordinate(feature.geometry, 0),
          .latitude = coordinate(feature.geometry, 1),
          .swob_link = std::nullopt};
}

// The first element of "links" with rel "next" and a text href; elements of another shape are
// passed over.
std::optional<std::string> next_link_of_value(const json::Value& answer) {
  // The kind is tested before each access, so an answer that is not an object, or whose links are
  // not an array, gives no next page instead of an error.
  const json::Value* links =
      answer.kind() == json::Value::Kind::object ? answer.find("links") : nullptr;
  if (links == nullptr || links->kind() != json::Value::Kind::array) return std::nullopt;
  for (const json::Value& link : links->as_array()) {
    if (link.kind() != json::Value::Kind::object) continue;
    const json::Value* rel = link.find("rel");
    const json::Value* href = link.find("href");
    if (rel && rel->kind() == json::Value::Kind::string && rel->as_string() == "next" && href &&
        href->kind() == json::Value::Kind::string) {
      return href->as_string();
    }
  }
  return std::nullopt;
}

bool in(const std::unordered_set<std::string>& set, const std::string& key) {
  return set.find(key) != set.end();
}

// Each identifier is brought into the same form in which swob_identifier_sets stored its
// counterpart. A change to the form on one side alone would raise no error; the stations would
// just stop matching.
std::optional<SwobLink> swob_link_of(const ClimateStationRecord& record,
                                     const SwobIdentifierSets& sets) {
  if (record.climate_identifier &&
      in(sets.climate_ids, normalize_identifier(*record.climate_identifier))) {
    return SwobLink{SwobLinkKind::climate, *record.climate_identifier};
  }
  if (record.wmo_identifier && in(sets.wmo_ids, normalize_identifier(*record.wmo_identifier))) {
    return SwobLink{SwobLinkKind::wmo, *record.wmo_identifier};
  }
  // Transport Canada identifiers are only upper-cased, as in the set, and do not go through
  // normalize_identifier like the other two.
  if (record.tc_identifier && in(sets.tc_ids, text::to_upper_full(*record.tc_identifier))) {
    return SwobLink{SwobLinkKind::tc, *record.tc_identifier};
  }
  return std::nullopt;
}

AppError too_large_catalog(std::string_view collection, std::size_t most) {
  return AppError::invalid_source(
      "GeoMet sent more than " + std::to_string(most) + " stations for the " +
      std::string(collection) +
      " catalog; no real catalog has that many, so the refresh was stopped and the cached "
      "catalog was kept");
}

// Every page of a catalog, each mapped to its records as it is read, so that a page's features
// are gone before the next page's are decoded; past the bound on its features it stops at once.
// A catalog that ends short of what GeoMet said it matched was cut somewhere along the pages;
// replacing the stored catalog with it would lose the stations left out.
template <class Collection, class Record>
Result<std::vector<Record>> fetch_catalog(
    const GeometService& service, std::string_view collection,
    json::Result<Collection> (*decode)(std::string_view),
    std::vector<Record> (*records_of)(decltype(Collection::features))) {
  using Features = decltype(Collection::features);
  std::vector<Record> records;
  // Counts features, not records, since the mapping may drop some. If 3 of 100 climate features
  // lack a STN_ID, this grows by 100 and the records by 97; comparing the records with the matched
  // count would reject a complete catalog.
  std::uint64_t sent = 0;
  const std::size_t most = service.bounds.catalog_features;
  // Refers to the locals of this call, so the walk may use it only until this function returns.
  const std::function<Status(Features)> keep = [&](Features page) -> Status {
    // Compared by subtraction, which cannot wrap: a page is added only when it fits, so the
    // features sent never exceed the bound. With a bound of 10 and 8 sent, a page of 2 is kept and
    // a page of 3 is refused before it is mapped.
    if (page.size() > most - sent) return unexpected(too_large_catalog(collection, most));
    sent += page.size();
    std::vector<Record> mapped = records_of(std::move(page));
    records.insert(records.end(), std::make_move_iterator(mapped.begin()),
                   std::make_move_iterator(mapped.end()));
    return Status{};
  };
  VELTRANE_ASSIGN(const auto matched,
                  walk_geomet_item_pages(service, catalog_items_url(service.base_url, collection),
                                         decode, keep));
  // Only a shortfall is an error. With 8,000 matched, 7,500 sent fails while 8,010 passes, and an
  // answer that gave no matched count is not checked.
  if (matched && sent < *matched) {
    return unexpected(AppError::invalid_source(
        "GeoMet said it matched " + std::to_string(*matched) + " stations but sent " +
        std::to_string(sent) + "; the cached catalog was kept"));
  }
  return records;
}

}  // namespace

std::vector<StationRecord> station_records_from_features(
    std::vector<Feature<StationProperties>> features) {
  std::vector<StationRecord> records;
  records.reserve(features.size());
  for (auto& feature : features) {
    // The whole decoded record is moved into place first and its coordinates are set after that;
    // the other way round, the move would overwrite them.
    StationRecord& record = records.emplace_back(std::move(feature.properties.record));
    // Both indexes exist without a check because the strict geometry is a fixed array of two
    // numbers.
    record.longitude = feature.geometry.coordinates[0];
    record.latitude = feature.geometry.coordinates[1];
  }
  return records;
}

Result<std::vector<StationRecord>> fetch_station_records(const GeometService& service) {
  // The template's collection and record types are deduced from these two functions, so the
  // decoder's features must be of the type the mapping takes.
  return fetch_catalog(service, "hydrometric-stations", parse_station_collection,
                       station_records_from_features);
}

std::vector<ClimateStationRecord> climate_station_records(
    std::vector<FlexibleFeature<ClimateStationProperties>> features) {
  std::vector<ClimateStationRecord> records;
  records.reserve(features.size());
  for (auto& feature : features) {
    // A feature without a STN_ID is dropped without notice, as the record needs a plain integer
    // id. The space reserved above is therefore an upper bound.
    if (const auto stn_id = feature.properties.stn_id) {
      records.push_back(climate_station_record(*stn_id, feature));
    }
  }
  return records;
}

Result<std::vector<ClimateStationRecord>> fetch_climate_station_records(
    const GeometService& service) {
  return fetch_catalog(service, "climate-stations", parse_climate_station_collection,
                       climate_station_records);
}

Result<std::vector<SwobStationFeature>> fetch_swob_station_features(const GeometService& service) {
  std::vector<SwobStationFeature> features;
  // Unlike fetch_catalog, this compares nothing with a matched count, so a list that ends early is
  // returned as it is. A body that is not JSON still fails the whole fetch.
  const PageReader read_page = [&](std::string_view body) -> Result<PageStart> {
    auto answer = json::parse(body);
    if (!answer) return unexpected(undecodable_answer());
    std::vector<SwobStationFeature> page = swob_station_features(*answer);
    // Only the decoded features count towards the bound. The stored ones never exceed it, so the
    // unsigned difference stays at zero or above.
    if (page.size() > service.bounds.catalog_features - features.size()) {
      return unexpected(too_many_features(service.bounds.catalog_features));
    }
    features.insert(features.end(), std::make_move_iterator(page.begin()),
                    std::make_move_iterator(page.end()));
    // The link is read from the same parsed value as the features, so the body is parsed once;
    // without a next link this holds none.
    return PageStart{.next = next_link_of_value(*answer)};
  };
  VELTRANE_TRY(
      walk_geomet_pages(service, catalog_items_url(service.base_url, "swob-stations"), read_page));
  return features;
}

SwobIdentifierSets swob_identifier_sets(const std::vector<SwobStationFeature>& features) {
  SwobIdentifierSets sets;
  for (const SwobStationFeature& feature : features) {
    const SwobStationProperties& p = feature.properties;
    if (const auto msc_id = trim_to_option(p.msc_id)) {
      sets.climate_ids.insert(normalize_identifier(*msc_id));
    }
    // The number becomes decimal text and then takes the same normalisation as the record's text
    // identifier, so that the two can be compared.
    if (p.wmo_id) sets.wmo_ids.insert(normalize_identifier(std::to_string(*p.wmo_id)));
    if (const auto iata_id = trim_to_option(p.iata_id)) {
      std::string upper = text::to_upper_full(*iata_id);
      // Only a four-character code starting with C gets a second form: "cyow" stores "YOW" and
      // "CYOW", while "CAB" stores only itself. The shortened copy is taken before the full text
      // is moved into the set.
      if (upper.size() == 4 && upper.front() == 'C') sets.tc_ids.insert(upper.substr(1));
      sets.tc_ids.insert(std::move(upper));
    }
  }
  return sets;
}

void link_swob_stations(std::vector<ClimateStationRecord>& records,
                        const SwobIdentifierSets& identifiers) {
  for (ClimateStationRecord& record : records) {
    // Assigned even when nothing matches, so a record loses an earlier link that the present sets
    // no longer support.
    record.swob_link = swob_link_of(record, identifiers);
  }
}

void link_to_current_swob_stations(const GeometService& service,
                                   std::vector<ClimateStationRecord>& records) {
  auto features = fetch_swob_station_features(service);
  // Empty features give empty sets, which match no identifier, so links the records held before
  // the call are cleared as well, not kept.
  if (!features) features = std::vector<SwobStationFeature>();  // every station unlinked
  link_swob_stations(records, swob_identifier_sets(*features));
}

}  // namespace veltrane::geomet
