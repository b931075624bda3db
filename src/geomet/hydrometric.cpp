/*
 * Requests a station's daily means or recent observations from GeoMet and averages observations
 * into one point per day. Both fetchers build an items address, let the page walk gather every
 * feature and hand the features to a mapper, so a failed address or page gives an error and no
 * partial list. The averaging makes no request: it groups points by date text, keeps a sum and a
 * count per variable, and turns each group into a point at the end.
 */
#include "geomet/hydrometric.hpp"

#include <chrono>
#include <cmath>
#include <map>
#include <string>

#include "geomet/collections.hpp"
#include "geomet/observations.hpp"
#include "platform/text/unicode.hpp"

namespace veltrane::geomet {
namespace {

// Level and discharge are counted apart because a point may carry just one of them: three points
// with a level and one with a discharge divide by 3 and by 1.
struct DaySums {
  double discharge_sum = 0.0;
  std::uint64_t discharge_count = 0;
  double level_sum = 0.0;
  std::uint64_t level_count = 0;
};

void add(double& sum, std::uint64_t& count, const std::optional<double>& value) {
  // A single NaN or infinity would spoil the sum of the whole day, so such a value is left out of
  // the count as well.
  if (!value || !std::isfinite(*value)) return;
  sum += *value;
  ++count;
}

// A date such as "2024-03-05" at the start of the text, never cut inside a character.
std::optional<std::string_view> date_prefix(std::string_view timestamp) {
  // Ten bytes hold the date part: "2024-03-05T23:30:00" gives "2024-03-05".
  const auto date = text::first_bytes_at_boundary(timestamp, 10);
  if (!date || (*date)[4] != '-') return std::nullopt;
  return date;
}

// The local date decides the day; the UTC timestamp stands in when it is unusable.
std::optional<std::string_view> day_key(const HydroPoint& point) {
  if (point.local_timestamp) {
    // With local "2024-03-05T23:30:00" and UTC "2024-03-06T04:30:00Z" the point counts for March
    // 5. The key is a view into the point's own text, so it must not outlive the point.
    if (auto key = date_prefix(*point.local_timestamp)) return key;
  }
  return date_prefix(point.timestamp);
}

}  // namespace

Result<std::vector<HydroPoint>> fetch_geomet_daily_mean(const GeometService& service,
                                                        std::string_view station_number,
                                                        std::string_view start,
                                                        std::string_view end) {
  VELTRANE_ASSIGN(std::string url,
                  items_url(service.base_url, "hydrometric-daily-mean",
                            {{"STATION_NUMBER", std::string(station_number)},
                             {"datetime", std::string(start) + "/" + std::string(end)},
                             {"sortby", "DATE"}}));
  VELTRANE_ASSIGN(auto features,
                  fetch_geomet_item_pages(service, std::move(url), parse_daily_mean_collection));
  return map_daily_mean_features(std::move(features));
}

Result<std::vector<HydroPoint>> fetch_geomet_realtime(const GeometService& service,
                                                      std::string_view station_number,
                                                      std::int64_t days, text::Instant now) {
  // The window is a rolling one, not whole calendar days: 2 days are 172800 seconds back from
  // `now`, so the earliest date may be covered in part. The ".." below leaves its end open.
  const text::Instant start = now - std::chrono::seconds(days * 86400);
  VELTRANE_ASSIGN(std::string url, items_url(service.base_url, "hydrometric-realtime",
                                             {{"STATION_NUMBER", std::string(station_number)},
                                              {"datetime", text::format_rfc3339_utc(start) + "/.."},
                                              {"sortby", "DATETIME"}}));
  VELTRANE_ASSIGN(auto features,
                  fetch_geomet_item_pages(service, std::move(url), parse_realtime_collection));
  return map_realtime_features(std::move(features));
}

std::vector<HydroPoint> realtime_daily_means(const std::vector<HydroPoint>& points) {
  // The transparent comparator lets find() take the string_view key, so a string is built just for
  // the first point of a day.
  std::map<std::string, DaySums, std::less<>> days;  // bytewise key order
  for (const HydroPoint& point : points) {
    const auto key = day_key(point);
    if (!key) continue;
    auto found = days.find(*key);
    if (found == days.end()) found = days.emplace(std::string(*key), DaySums{}).first;
    DaySums& sums = found->second;
    add(sums.level_sum, sums.level_count, point.level);
    add(sums.discharge_sum, sums.discharge_count, point.discharge);
  }
  std::vector<HydroPoint> means;
  // Keys in year-month-day form sort bytewise in time order, so the means come out by date
  // whatever the order of the points.
  for (const auto& [key, sums] : days) {
    // A day whose points held no finite value has an entry in the map but gives no mean.
    if (auto mean = realtime_daily_mean_observations(key, sums.discharge_sum, sums.discharge_count,
                                                     sums.level_sum, sums.level_count)) {
      means.push_back(std::move(*mean));
    }
  }
  return means;
}

std::optional<HydroPoint> realtime_daily_mean_observations(std::string_view day_key,
                                                           double discharge_sum,
                                                           std::uint64_t discharge_count,
                                                           double level_sum,
                                                           std::uint64_t level_count) {
  if (discharge_count == 0 && level_count == 0) return std::nullopt;
  // Sums 24.0 over 2 levels and 0.0 over 0 discharges give level 12.0 and no discharge, not a
  // discharge of 0.
  const auto mean = [](double sum, std::uint64_t count) -> std::optional<double> {
    if (count == 0) return std::nullopt;
    return sum / static_cast<double>(count);
  };
  // Noon is a fixed label for the day, written alike in both fields; the local time is not
  // converted from the UTC one.
  return HydroPoint{.timestamp = std::string(day_key) + "T12:00:00Z",
                    .local_timestamp = std::string(day_key) + "T12:00:00",
                    .level = mean(level_sum, level_count),
                    .discharge = mean(discharge_sum, discharge_count),
                    .level_symbol = std::nullopt,
                    .discharge_symbol = std::nullopt,
                    .provisional = true,
                    .source = std::string(kRealtimeDailyMeanSource)};
}

}  // namespace veltrane::geomet
