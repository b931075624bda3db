/*
 * Builds the query addresses for climate items and SWOB observations and turns the answers into
 * points. The climate path picks a collection by resolution, asks for just the keys its property
 * record declares, reads the pages and hands the features to the collector for that resolution.
 * The SWOB path is split in two: the caller builds an address from a candidate, then fetches that
 * one page.
 */
#include "geomet/climate_observations.hpp"

#include <utility>

#include "geomet/collections.hpp"
#include "geomet/observations.hpp"
#include "geomet/properties.hpp"

namespace veltrane::geomet {
namespace {

// The literals are joined with nothing between them, so each line before the last must end in its
// own comma. A key missing here is not requested, even if SwobProperties can decode it.
constexpr std::string_view kSwobProperties =
    "obs_date_tm,date_tm-value,stn_nam-value,air_temp,air_temp-uom,air_temp-qa,rel_hum,"
    "rel_hum-uom,pcpn_amt_pst1hr,pcpn_amt_pst1hr-uom,snw_dpth,snw_dpth-uom";

// Built from the decoder's own field table, so a field added to the property record is also
// requested without a second list to maintain.
template <class Properties>
std::string field_keys() {
  std::string keys;
  for (const auto& field : json::RecordTraits<Properties>::fields) {
    if (!keys.empty()) keys += ',';
    keys += field.key;
  }
  return keys;
}

// Hourly dates get times so that the last day is covered in full: 2024-01-01 and 2024-01-02 give
// "2024-01-01T00:00:00/2024-01-02T23:59:59". The dates must come without a time, since one is
// appended unchecked.
std::string datetime_text(std::string_view start, std::string_view end,
                          ClimateResolution resolution) {
  if (resolution == ClimateResolution::hourly) {
    return std::string(start) + "T00:00:00/" + std::string(end) + "T23:59:59";
  }
  return std::string(start) + "/" + std::string(end);
}

}  // namespace

std::string climate_property_list(ClimateResolution resolution) {
  return resolution == ClimateResolution::hourly ? field_keys<ClimateHourlyProperties>()
                                                 : field_keys<ClimateDailyProperties>();
}

Result<std::string> climate_items_url(std::string_view base_url, std::int64_t stn_id,
                                      std::string_view start_date, std::string_view end_date,
                                      ClimateResolution resolution) {
  const std::string_view collection =
      resolution == ClimateResolution::hourly ? "climate-hourly" : "climate-daily";
  return items_url(base_url, collection,
                   {{"STN_ID", std::to_string(stn_id)},
                    {"datetime", datetime_text(start_date, end_date, resolution)},
                    {"sortby", "LOCAL_DATE"},
                    {"properties", climate_property_list(resolution)}});
}

Result<std::vector<ClimatePoint>> fetch_climate_points(const GeometService& service,
                                                       std::int64_t stn_id,
                                                       std::string_view start_date,
                                                       std::string_view end_date,
                                                       ClimateResolution resolution) {
  VELTRANE_ASSIGN(std::string url,
                  climate_items_url(service.base_url, stn_id, start_date, end_date, resolution));
  // The two resolutions decode into different types, so each needs its own branch. The parser and
  // collector here must agree with the collection that climate_items_url chose.
  if (resolution == ClimateResolution::hourly) {
    VELTRANE_ASSIGN(auto features, fetch_geomet_item_pages(service, std::move(url),
                                                           parse_climate_hourly_collection));
    return collect_climate_hourly_observations(stn_id, std::move(features));
  }
  VELTRANE_ASSIGN(auto features,
                  fetch_geomet_item_pages(service, std::move(url), parse_climate_daily_collection));
  return collect_climate_daily_observations(stn_id, std::move(features));
}

Result<std::string> swob_items_url(std::string_view base_url, const SwobCandidate& candidate,
                                   std::string_view start) {
  // The range is open at its end, and the minus sign sorts by descending time. The order matters
  // because fetch_swob_page reads a single page, which should hold the newest observations.
  return items_url(base_url, "swob-realtime",
                   {{std::string(candidate.query_key), candidate.value},
                    {"datetime", std::string(start) + "/.."},
                    {"sortby", "-obs_date_tm"},
                    {"properties", std::string(kSwobProperties)}});
}

Result<std::optional<std::vector<SwobPoint>>> fetch_swob_page(const GeometService& service,
                                                              const std::string& url) {
  VELTRANE_ASSIGN(const std::string body, get_geomet_answer(service, url));
  auto page = parse_swob_observation_collection(body);
  // The decoder's error, with its line and column, is replaced here by the general one for
  // unreadable answers.
  if (!page) return unexpected(undecodable_answer());
  if (page->features.empty()) return std::optional<std::vector<SwobPoint>>();
  return std::optional(swob_points(std::move(page->features)));
}

}  // namespace veltrane::geomet
