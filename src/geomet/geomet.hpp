#pragma once

// What the layers above ask of GeoMet: the service a call reaches, the two station catalogs, the
// hydrometric records of one station, and the climate items and SWOB observations of one climate
// station. How pages are walked and features decoded stays inside the folder.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_error.hpp"
#include "core/blocking.hpp"
#include "core/date_period.hpp"
#include "core/enums.hpp"
#include "core/replies.hpp"
#include "core/settings.hpp"
#include "platform/http/client.hpp"
#include "platform/text/instants.hpp"

namespace veltrane::geomet {

// How far one paged query may run before it is taken for a server that never ends. The largest
// real query, a century of hourly climate values of one station, is under 900,000 features, 88
// full pages; these are ten times that, and the features of 1,000 full pages.
struct PageLimits {
  std::size_t pages = 1000;
  std::size_t features = 10'000'000;
};

// Where GeoMet answers and how to reach it, for the length of one call.
struct GeometService {
  const http::Client& client;
  std::string_view base_url;  // scheme, host and "/collections", without a trailing slash
  BlockingRunner run_blocking = run_on_own_thread;  // where pages are decoded beside the walk
  PageLimits limits{};
  ServiceBounds bounds{};  // each request's deadline, a catalog's features
};

inline constexpr std::string_view kClimateDailySource = "ECCC GeoMet climate-daily";
inline constexpr std::string_view kClimateHourlySource = "ECCC GeoMet climate-hourly";

// Every page of hydrometric-stations, from "{base}/hydrometric-stations/items?f=json&limit=10000".
// Both catalogs stop at once past the service's bound on a catalog's features.
Result<std::vector<StationRecord>> fetch_station_records(const GeometService& service);

// Every page of climate-stations, not yet linked.
Result<std::vector<ClimateStationRecord>> fetch_climate_station_records(
    const GeometService& service);

// Links the records to the SWOB stations GeoMet lists now. SWOB links are a convenience: when
// swob-stations cannot be read, every record stays unlinked and nothing is reported.
void link_to_current_swob_stations(const GeometService& service,
                                   std::vector<ClimateStationRecord>& records);

// hydrometric-daily-mean of one station, `start` and `end` sent unchanged as "{start}/{end}",
// sorted by DATE.
Result<std::vector<HydroPoint>> fetch_geomet_daily_mean(const GeometService& service,
                                                        std::string_view station_number,
                                                        std::string_view start,
                                                        std::string_view end);

// hydrometric-realtime of one station from `days` × 86400 s before `now` onward, sorted by
// DATETIME. Callers pass 1 to 90 days.
Result<std::vector<HydroPoint>> fetch_geomet_realtime(const GeometService& service,
                                                      std::string_view station_number,
                                                      std::int64_t days, text::Instant now);

// One provisional point per local date of the real-time points that has a finite value, at noon,
// in ascending date order: the mean of the day's finite levels and of its finite discharges.
std::vector<HydroPoint> realtime_daily_means(const std::vector<HydroPoint>& points);

// hydrometric-monthly-mean from `start` to `end` (sent as given), kept between their months.
Result<std::vector<HydroPoint>> fetch_geomet_monthly_means(const GeometService& service,
                                                           std::string_view station_number,
                                                           std::string_view start,
                                                           std::string_view end);

// hydrometric-annual-peaks from `start` to `end` (sent as given), of the requested variables.
Result<std::vector<HydroPoint>> fetch_geomet_annual_peaks(
    const GeometService& service, std::string_view station_number, std::string_view start,
    std::string_view end, std::span<const HydrometricVariable> variables);

// hydrometric-annual-statistics of the whole years the period touches.
Result<std::vector<HydroPoint>> fetch_geomet_annual_statistics(
    const GeometService& service, std::string_view station_number, const DatePeriod& period,
    std::span<const HydrometricVariable> variables);

// Every page of the station's items, mapped once the last page is in: one point per item of the
// station (or of none) with a local date, in answer order, labelled with the collection.
Result<std::vector<ClimatePoint>> fetch_climate_points(const GeometService& service,
                                                       std::int64_t stn_id,
                                                       std::string_view start_date,
                                                       std::string_view end_date,
                                                       ClimateResolution resolution);

// One way to ask swob-realtime for a station's observations: `query_key` set to `value`.
struct SwobCandidate {
  std::string_view query_key;  // "clim_id-value", "wmo_synop_id-value" or "tc_id-value"
  SwobLinkKind kind = SwobLinkKind::climate;
  std::string value;
  bool operator==(const SwobCandidate&) const = default;
};

// The candidates in the order the climate station preview tries them: the stored link, then each
// identifier as stored and in its normalised or "C"-prefixed forms.
std::vector<SwobCandidate> swob_link_candidates(const ClimateStationRecord& station);

// The swob-realtime address of one candidate from `start` (RFC 3339) on, newest first.
Result<std::string> swob_items_url(std::string_view base_url, const SwobCandidate& candidate,
                                   std::string_view start);

// The first page only (its "next" link is not followed): none when it holds no feature, else
// the points of its features, which may be none.
Result<std::optional<std::vector<SwobPoint>>> fetch_swob_page(const GeometService& service,
                                                              const std::string& url);

}  // namespace veltrane::geomet
