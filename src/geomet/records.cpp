/*
 * Fetches one station's monthly means, annual peaks and annual statistics from GeoMet and turns
 * them into HydroPoints. The three fetch functions share one path: fetch_station_items builds the
 * query and gathers the features of the pages, then a collector filters and converts them. The
 * collector for annual statistics is defined here and works without the network. A failed URL or
 * fetch is returned before any collector runs.
 */
#include "geomet/records.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "geomet/collections.hpp"
#include "geomet/observations.hpp"
#include "geomet/values.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/dates.hpp"
#include "platform/text/unicode.hpp"

namespace veltrane::geomet {
namespace {

// A linear search; an empty list means that nothing was requested, not everything.
bool requested(std::span<const HydrometricVariable> variables, HydrometricVariable variable) {
  return std::ranges::find(variables, variable) != variables.end();
}

// For example "1990-01-01" and "1999-12-31" give "1990-01-01/1999-12-31". The order of the two is
// not checked.
std::string span_text(std::string_view start, std::string_view end) {
  return std::string(start) + "/" + std::string(end);
}

// Every item of one station's `collection` over `datetime`, in `sortby` order.
template <class Collection>
Result<decltype(Collection::features)> fetch_station_items(
    const GeometService& service, std::string_view collection, std::string_view station_number,
    std::string datetime, std::string sortby,
    json::Result<Collection> (*decode)(std::string_view)) {
  // The arguments arrive by value so that they can be moved into the query; datetime and sortby
  // are spent after this.
  VELTRANE_ASSIGN(std::string url, items_url(service.base_url, collection,
                                             {{"STATION_NUMBER", std::string(station_number)},
                                              {"datetime", std::move(datetime)},
                                              {"sortby", std::move(sortby)}}));
  return fetch_geomet_item_pages(service, std::move(url), decode);
}

// The year that a date text begins with: its first four characters, a sign among them.
std::optional<std::int32_t> leading_year(const std::optional<std::string>& date) {
  // No date, fewer than four bytes to take, or a head that is no year all give none, which lets
  // the caller try its next source.
  if (!date) return std::nullopt;
  const auto head = text::first_bytes_at_boundary(*date, 4);
  if (!head) return std::nullopt;
  return text::parse_year(*head);
}

// Both flags may be set, or neither; the order of the members matters to the braces in
// statistic_kind.
struct StatisticKind {
  bool discharge = false;
  bool level = false;
};

// Lower-cases first, so "Flow" and "NIVEAU" match. A missing type becomes an empty text, which
// contains none of the words and sets neither flag.
StatisticKind statistic_kind(const std::optional<std::string>& data_type) {
  const std::string type = text::ascii_lower(data_type.value_or(""));
  const auto has = [&](std::string_view word) { return type.find(word) != std::string::npos; };
  return {has("flow") || has("discharge"), has("level") || has("niveau")};
}

HydroPoint statistic_point(const StatisticKind& kind, std::string timestamp, double value,
                           std::string symbol) {
  HydroPoint point;
  point.timestamp = std::move(timestamp);
  // Not an either-or: a kind with both flags puts the value in both members. The symbol is copied
  // here because the discharge branch may still need it.
  if (kind.level) {
    point.level = value;
    point.level_symbol = symbol;
  }
  if (kind.discharge) {
    point.discharge = value;
    point.discharge_symbol = std::move(symbol);
  }
  point.source = std::string(kAnnualStatisticsSource);
  return point;
}

}  // namespace

Result<std::vector<HydroPoint>> fetch_geomet_monthly_means(const GeometService& service,
                                                           std::string_view station_number,
                                                           std::string_view start,
                                                           std::string_view end) {
  VELTRANE_ASSIGN(auto features, fetch_station_items(service, "hydrometric-monthly-mean",
                                                     station_number, span_text(start, end), "DATE",
                                                     parse_monthly_mean_collection));
  // Cuts both ends to their month, as "1998-03-15" to "1998-03"; a shorter text passes unchanged.
  return collect_monthly_mean_observations(start.substr(0, 7), end.substr(0, 7),
                                           std::move(features));
}

Result<std::vector<HydroPoint>> fetch_geomet_annual_peaks(
    const GeometService& service, std::string_view station_number, std::string_view start,
    std::string_view end, std::span<const HydrometricVariable> variables) {
  VELTRANE_ASSIGN(auto features,
                  fetch_station_items(service, "hydrometric-annual-peaks", station_number,
                                      span_text(start, end), "DATE", parse_annual_peak_collection));
  return collect_annual_peak_observations(requested(variables, HydrometricVariable::discharge),
                                          requested(variables, HydrometricVariable::level),
                                          std::move(features));
}

Result<std::vector<HydroPoint>> fetch_geomet_annual_statistics(
    const GeometService& service, std::string_view station_number, const DatePeriod& period,
    std::span<const HydrometricVariable> variables) {
  // Asks for whole years: a period from June 1990 to March 1995 queries "1990-01-01/1995-12-31",
  // since a statistic belongs to its year and not to a day.
  VELTRANE_ASSIGN(auto features,
                  fetch_station_items(service, "hydrometric-annual-statistics", station_number,
                                      std::to_string(period.start.year) + "-01-01/" +
                                          std::to_string(period.end.year) + "-12-31",
                                      "MAX_DATE", parse_annual_statistics_collection));
  return collect_annual_statistics_observations(
      period.start.year, period.end.year, requested(variables, HydrometricVariable::discharge),
      requested(variables, HydrometricVariable::level), std::move(features));
}

// Gives up to two points a feature, the maximum first. Nothing is sorted here, so a July maximum
// comes before a February minimum of the same year.
std::vector<HydroPoint> collect_annual_statistics_observations(
    std::int32_t first_year, std::int32_t last_year, bool discharge_requested, bool level_requested,
    std::vector<Feature<AnnualStatisticsProperties>> features) {
  std::vector<HydroPoint> points;
  for (auto& feature : features) {
    AnnualStatisticsProperties& p = feature.properties;
    // The identifier wins over the dates, so the range test below uses its year even when max_date
    // names another.
    std::optional<std::int32_t> year = identifier_year(p.identifier);
    if (!year) year = leading_year(p.max_date);
    if (!year) year = leading_year(p.min_date);
    if (!year || *year < first_year || *year > last_year) continue;

    const StatisticKind kind = statistic_kind(p.data_type_en);
    if (!kind.discharge && !kind.level) continue;
    // A type that names both kinds is kept only when both were requested.
    if ((kind.discharge && !discharge_requested) || (kind.level && !level_requested)) continue;

    const std::string year_text = std::to_string(*year);
    // The two values are independent. With no date, 1998 gives "1998-01-01T00:00:00Z" here and
    // "1998-12-31T00:00:00Z" for the minimum, so the two stay apart.
    if (p.max_value) {
      points.push_back(statistic_point(
          kind,
          p.max_date ? normalize_geomet_timestamp(*p.max_date) : year_text + "-01-01T00:00:00Z",
          *p.max_value, join_code_and_symbol("MAX", std::move(p.max_symbol_en))));
    }
    if (p.min_value) {
      points.push_back(statistic_point(
          kind,
          p.min_date ? normalize_geomet_timestamp(*p.min_date) : year_text + "-12-31T00:00:00Z",
          *p.min_value, join_code_and_symbol("MIN", std::move(p.min_symbol_en))));
    }
  }
  return points;
}

}  // namespace veltrane::geomet
