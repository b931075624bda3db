/*
 * Answers a request for one station's recent observations straight from GeoMet, and rebuilds the
 * two cached station catalogs from it. A preview uses the cache context only for its clock and
 * stores nothing. Both refreshes keep one order: download everything, refuse an empty answer, then
 * replace the cached rows, so that a failure before the last step leaves the cache as it was.
 */
#include "commands/geomet_commands.hpp"

#include <algorithm>
#include <chrono>

#include "commands/contexts.hpp"
#include "geomet/geomet.hpp"
#include "platform/text/dates.hpp"
#include "platform/text/instants.hpp"
#include "platform/text/unicode.hpp"
#include "storage/climate_catalog.hpp"
#include "storage/station_catalog.hpp"

namespace veltrane::commands {
namespace {

// A day count missing from the request takes the default; one above the maximum is cut to it, not
// refused.
constexpr std::int64_t kHourlyDefaultDays = 2;
constexpr std::int64_t kHourlyMaxDays = 30;
constexpr std::int64_t kDailyDefaultDays = 14;
constexpr std::int64_t kDailyMaxDays = 90;

// The floor goes to the earlier day even before the epoch: one second before it is day -1, where a
// truncating cast would give day 0.
text::Date utc_date(text::Instant instant) {
  const auto day = std::chrono::floor<std::chrono::days>(instant);
  return text::civil_from_days(day.time_since_epoch().count());
}

Result<std::vector<HydroPoint>> daily_preview(const Clock& now,
                                              const geomet::GeometService& service,
                                              const std::string& station_number,
                                              std::int64_t days) {
  // With 14 days on the 20th of a month, the request runs from the 6th to the 20th, in UTC dates.
  const text::Date end = utc_date(now());
  const text::Date start = text::add_days(end, -days);
  VELTRANE_ASSIGN(auto points,
                  geomet::fetch_geomet_daily_mean(service, station_number, text::format_date(start),
                                                  text::format_date(end)));
  // Only an empty answer leads on to the real-time data; a failed request has already returned its
  // error.
  if (!points.empty()) return points;
  // A station without daily means yet still has a daily view made of its real-time data.
  VELTRANE_ASSIGN(auto realtime,
                  geomet::fetch_geomet_realtime(service, station_number, days, now()));
  return geomet::realtime_daily_means(realtime);
}

// Replacing a catalog with nothing would wipe the cache and stamp it fresh for a week.
Status refuse_empty_answer(std::size_t station_count) {
  if (station_count == 0)
    return unexpected(AppError::invalid_source(std::string(kNoStationsReturned)));
  return Ok{};
}

}  // namespace

Result<StationPreview> station_preview(const GeometContext& context,
                                       const std::string& station_number,
                                       std::optional<std::int64_t> days,
                                       std::optional<PreviewResolution> resolution) {
  // The trimmed copy serves this test alone, so a number made only of blanks is refused before any
  // request is sent.
  if (text::trim_unicode_whitespace(station_number).empty()) {
    return unexpected(AppError::invalid_input(std::string(kEmptyStationNumber)));
  }
  const bool daily = resolution == PreviewResolution::daily;
  // The lower bound is applied here and the upper one in each branch: -5 becomes 1, while 200
  // becomes 90 for daily and 30 for hourly.
  const std::int64_t count =
      std::max<std::int64_t>(days.value_or(daily ? kDailyDefaultDays : kHourlyDefaultDays), 1);
  const geomet::GeometService service = geomet_service(context.online);
  const Clock& now = context.cache.now;
  std::vector<HydroPoint> points;
  if (daily) {
    VELTRANE_ASSIGN(points,
                    daily_preview(now, service, station_number, std::min(count, kDailyMaxDays)));
  } else {
    VELTRANE_ASSIGN(points, geomet::fetch_geomet_realtime(service, station_number,
                                                          std::min(count, kHourlyMaxDays), now()));
  }
  // The clock is read again after the download, so the stamp is the time the answer was in hand.
  return StationPreview{.station_number = station_number,
                        .points = std::move(points),
                        .retrieved_at = text::format_rfc3339_utc(now())};
}

Result<CatalogStatus> refresh_station_catalog(const GeometContext& context) {
  VELTRANE_ASSIGN(auto records, geomet::fetch_station_records(geomet_service(context.online)));
  VELTRANE_TRY(refuse_empty_answer(records.size()));
  return storage::replace_station_catalog(context.cache.file, records, context.cache.now());
}

Result<CatalogStatus> refresh_climate_catalog(const GeometContext& context) {
  const geomet::GeometService service = geomet_service(context.online);
  VELTRANE_ASSIGN(auto records, geomet::fetch_climate_station_records(service));
  VELTRANE_TRY(refuse_empty_answer(records.size()));
  // The links go into the records themselves, so this has to come before they are stored.
  geomet::link_to_current_swob_stations(service, records);
  return storage::replace_climate_catalog(context.cache.file, records, context.cache.now());
}

}  // namespace veltrane::commands
