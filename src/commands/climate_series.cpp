/*
 * Fetches climate items station by station in one shared loop and hands each finished series to a
 * sink. The three entry points differ in the sink and the job they pass: one gathers a vector, one
 * streams to a job's sink with progress and cancellation, and one writes JSON while counting
 * values. The request is validated before the loop, and the first error from the cache, GeoMet,
 * the sink or a cancellation ends the walk.
 */
#include "commands/climate_series.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "commands/collect_series.hpp"
#include "commands/contexts.hpp"
#include "commands/series_checks.hpp"
#include "core/reply_bound.hpp"
#include "geomet/geomet.hpp"
#include "storage/climate_catalog.hpp"

namespace veltrane::commands {
namespace {

// The cache's word on the station's hourly period of record.
bool has_hourly_record(const std::optional<ClimateStationRecord>& station) {
  if (!station) return false;
  // A flag that is not true does not rule a station out: both dates together still count, one date
  // alone does not.
  return station->has_hourly_data == true ||
         (station->hourly_first_date && station->hourly_last_date);
}

std::string final_message(std::uint64_t skipped) {
  if (skipped == 0) return "Climate records retrieved";
  return "Climate records retrieved (skipped " + std::to_string(skipped) +
         " station(s) without hourly POR)";
}

Status each_climate_series(const GeometContext& context, const ClimateDataRequest& request,
                           const JobContext* job, const ClimateSeriesSink& take) {
  VELTRANE_ASSIGN(const DatePeriod period, validate_climate_request(request));
  const bool hourly = request.resolution == ClimateResolution::hourly;
  const std::string_view label =
      hourly ? geomet::kClimateHourlySource : geomet::kClimateDailySource;
  geomet::GeometService service = geomet_service(context.online);
  // The service is a local copy, so the lower limit holds for this request only. Taking the
  // minimum means the period's own maximum can tighten the limit but never raise it.
  service.limits.features =
      std::min(service.limits.features, most_climate_features(request.resolution, period));
  const std::size_t total = request.stn_ids.size();
  std::uint64_t skipped = 0;
  for (std::size_t i = 0; i < total; ++i) {
    const std::int64_t stn_id = request.stn_ids[i];
    if (job) {
      VELTRANE_TRY(job->check_cancelled());
      // The index counts the stations already done or skipped, so three stations report 0, 1 and 2
      // of 3 before the final 3 of 3.
      job->report("query", i, total, "Retrieving climate STN_ID " + std::to_string(stn_id));
    }
    // A station absent from the cache is no error here: a daily request still fetches it, leaving
    // its identifiers unset, while an hourly one skips it.
    VELTRANE_ASSIGN(const auto station, storage::get_climate_station(context.cache.file, stn_id));
    if (hourly && !has_hourly_record(station)) {
      ++skipped;
      continue;
    }
    VELTRANE_ASSIGN(auto points,
                    geomet::fetch_climate_points(service, stn_id, request.start_date,
                                                 request.end_date, request.resolution));
    // Masking comes before the points are moved into the series, so every sink receives them
    // already masked.
    mask_unrequested_climate_values(points, request.variables, hourly);
    ClimateSeries one;
    one.stn_id = stn_id;
    if (station) {
      one.climate_identifier = station->climate_identifier;
      one.wmo_identifier = station->wmo_identifier;
      one.tc_identifier = station->tc_identifier;
    }
    one.points = std::move(points);
    one.source = std::string(label);
    VELTRANE_TRY(take(std::move(one)));
  }
  if (job) job->report("query", total, total, final_message(skipped));
  return {};
}

}  // namespace

Result<std::vector<ClimateSeries>> retrieve_climate_series(const GeometContext& context,
                                                           const ClimateDataRequest& request) {
  // The null job turns off progress and cancellation. The station count is only an upper bound for
  // the vector, as skipped stations add no series.
  return collect_series<ClimateSeries>(request.stn_ids.size(), [&](const ClimateSeriesSink& take) {
    return each_climate_series(context, request, nullptr, take);
  });
}

Status retrieve_climate_series(const GeometContext& context, const ClimateDataRequest& request,
                               const JobContext& job, const ClimateSeriesSink& take) {
  return each_climate_series(context, request, &job, take);
}

Result<std::string> query_climate_series(const GeometContext& context,
                                         const ClimateDataRequest& request,
                                         std::uint64_t most_values) {
  ReplyValueBound bound(most_values);
  ListReplyWriter reply(request.stn_ids.size());
  VELTRANE_TRY(each_climate_series(context, request, nullptr, [&](ClimateSeries&& one) -> Status {
    // The values are counted before the series is written, so one that passes the bound never
    // reaches the reply. Every climate variable of a point counts, requested or not: 31 points
    // cost 31 * kClimateVariableCount.
    VELTRANE_TRY(bound.take(kClimateVariableCount * one.points.size()));
    reply.add(one);
    return {};
  }));
  return reply.take();
}

}  // namespace veltrane::commands
