/*
 * Builds hydrometric series one station at a time through a single loop, each_station_series,
 * which both retrieve_series overloads and query_series share. The loop checks the request,
 * settles on one archive for the call, then has station_series fetch, top up, mask and label a
 * station before handing it to a sink. Only the sink differs: it collects the series, passes them
 * to a job's step, or writes them as JSON under a value limit. An error from a check, a station or
 * the sink ends the loop, so later stations are not fetched.
 */
#include "commands/series.hpp"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "commands/collect_series.hpp"
#include "commands/contexts.hpp"
#include "commands/hydat_commands.hpp"
#include "commands/series_checks.hpp"
#include "core/jobs.hpp"
#include "core/reply_bound.hpp"
#include "core/station_query.hpp"
#include "geomet/geomet.hpp"
#include "hydat/hydat.hpp"
#include "platform/text/unicode.hpp"
#include "wateroffice/client.hpp"

namespace veltrane::commands {
namespace {

// A point's level and discharge, as the reply bound counts them.
constexpr std::uint64_t kPointValues = 2;

// The archive a whole call reads, opened once, with its status; none when it reads no archive.
using Archive = std::optional<OpenedHydat>;

// A linear search of the requested list, so a variable named twice counts the same as one named
// once.
bool asks_for(const DataRequest& request, HydrometricVariable variable) {
  return std::ranges::find(request.variables, variable) != request.variables.end();
}

// The archive for the whole call: required under "hydat", never looked for under "geoMet", and
// under "auto" used when there is one.
Result<Archive> archive_for_source(const HydatPlace& place, const DataRequest& request) {
  // The archive is not opened here, but its status is still read, and a failure of that read ends
  // the call before any station is fetched.
  if (request.source == SourcePreference::geo_met) {
    VELTRANE_TRY(read_checked_hydat_status(place));
    return Archive();
  }
  auto opened = open_installed_hydat(place);
  if (opened) return Archive(std::move(opened).value());
  // Only a missing installation lets "auto" go on without an archive. Another opening error is
  // returned, so an archive that is present but cannot be opened is not silently replaced by
  // online data.
  if (request.source == SourcePreference::automatic &&
      opened.error().is<AppError::HydatNotInstalled>()) {
    return Archive();
  }
  return unexpected(std::move(opened).error());
}

// Whether the call's records are read from its archive: unit values never are.
bool reads_archive(const Archive& archive, const DataRequest& request) {
  // An archive may be open while unit values are asked for, so its presence alone does not decide.
  // Fetching, fallback, labelling and the returned status all go through this one test and so
  // agree.
  return archive && request.record_type != RecordType::unit_values;
}

// The four archive queries share one signature, so the switch only picks a function and the lambda
// supplies the common arguments.
Result<std::vector<HydroPoint>> archive_records(hydat::OpenArchive& archive,
                                                const DataRequest& request,
                                                const DatePeriod& period,
                                                std::string_view station_number) {
  using Query = Result<std::vector<HydroPoint>> (*)(hydat::OpenArchive&, std::string_view,
                                                    const DatePeriod&, hydat::Variables);
  const auto query = [&](Query hydat_query) {
    return hydat_query(archive, station_number, period, request.variables);
  };
  switch (request.record_type) {
    case RecordType::monthly_means:
      return query(hydat::hydat_monthly_means);
    case RecordType::annual_peaks:
      return query(hydat::hydat_annual_peaks);
    case RecordType::annual_statistics:
      return query(hydat::hydat_annual_statistics);
    // Daily means land here. Unit values would too, but reads_archive keeps them from reaching
    // this function.
    default:
      return query(hydat::hydat_daily_values);
  }
}

// The station's records from the archive when the call has one, else online; unit values always
// come from Water Office.
Result<std::vector<HydroPoint>> primary_records(const OnlineServices& online,
                                                const DataRequest& request,
                                                const DatePeriod& period,
                                                std::string_view station_number, Archive& archive,
                                                const PointCheck& check) {
  if (reads_archive(archive, request)) {
    return archive_records(archive->archive, request, period, station_number);
  }
  // The check is passed on only along the online road; archive records are not measured against it
  // while they are read.
  return fetch_geomet_station_records(online, request, period, station_number, check);
}

// The day after the series' last date, but never before the request's start.
std::string top_up_start(const std::vector<HydroPoint>& points, const std::string& start_date) {
  // Looks for the greatest date rather than taking the last point, so the result does not depend
  // on the points' order. The view points into a timestamp, which stays in place because the
  // points are not changed here.
  std::optional<std::string_view> last;
  for (const HydroPoint& point : points) {
    const auto date = text::first_bytes_at_boundary(point.timestamp, 10);
    if (date && (!last || *date > *last)) last = date;
  }
  // With points up to 2024-03-10 and a start of 2024-01-01 this gives 2024-03-11; without a usable
  // date it gives the start itself. Comparing as text works because year-month-day dates sort in
  // calendar order.
  std::string candidate = wateroffice::next_day_text(last).value_or(start_date);
  return candidate > start_date ? candidate : start_date;
}

// Water Office's provisional daily means after the series' last day. A failure costs nothing
// when the series already has points, and is the station's error when it has none.
Status top_up_daily_means(const OnlineServices& online, const DataRequest& request,
                          std::string_view station_number, std::vector<HydroPoint>& points) {
  const std::string from = top_up_start(points, request.start_date);
  // The series already reaches the end of the request, so no network call is made. A series ending
  // 2024-03-10 for a request ending that day gives 2024-03-11 and stops here.
  if (from > request.end_date) return {};
  auto daily = wateroffice::fetch_water_office_daily_means(water_office_service(online),
                                                           station_number, from, request.end_date);
  if (!daily) {
    // The points already held are left untouched and the failure is not reported to the caller.
    if (!points.empty()) return {};
    return unexpected(std::move(daily).error());
  }
  points = wateroffice::merge_provisional_daily_means(std::move(points), std::move(daily).value());
  return {};
}

// Values of a variable not asked for are cleared; the points stay.
void mask_unrequested_values(const DataRequest& request, std::vector<HydroPoint>& points) {
  const bool discharge = asks_for(request, HydrometricVariable::discharge);
  const bool level = asks_for(request, HydrometricVariable::level);
  // With both variables requested there is nothing to clear, so the walk over the points is
  // skipped.
  if (discharge && level) return;
  for (HydroPoint& point : points) {
    // The symbol goes with its value, so no flag is left behind for a reading that is no longer
    // there.
    if (!discharge) {
      point.discharge.reset();
      point.discharge_symbol.reset();
    }
    if (!level) {
      point.level.reset();
      point.level_symbol.reset();
    }
  }
}

// The order of steps matters: the fallback must come before the top-up, which starts after the
// last day held, and masking comes after both so that merged provisional points are cleared as
// well. The label is worked out last, from the final points.
Result<StationSeries> station_series(const OnlineServices& online, const DataRequest& request,
                                     const DatePeriod& period, std::string station_number,
                                     Archive& archive, const PointCheck& check) {
  VELTRANE_ASSIGN(auto points,
                  primary_records(online, request, period, station_number, archive, check));
  bool fell_back = false;
  // Only an empty archive answer under "auto" is asked for again online. Under "hydat" an empty
  // series stands, and an archive error has already been returned above.
  if (reads_archive(archive, request) && request.source == SourcePreference::automatic &&
      points.empty()) {
    fell_back = true;
    VELTRANE_ASSIGN(points,
                    fetch_geomet_station_records(online, request, period, station_number, check));
  }
  // The source "hydat" is left out so that its series holds archive records alone. After a
  // fallback the top-up still applies, now to the GeoMet points.
  if (request.record_type == RecordType::daily_means && request.source != SourcePreference::hydat) {
    VELTRANE_TRY(top_up_daily_means(online, request, station_number, points));
  }
  mask_unrequested_values(request, points);
  // The label is made before the return statement moves the points away. reads_archive stays true
  // after a fallback, so fell_back has to be passed separately.
  std::string label(
      series_source_label(reads_archive(archive, request), request.record_type, fell_back, points));
  return StationSeries{std::move(station_number), std::move(points), std::move(label)};
}

// The job may be null, which means no progress is reported. The check defaults to an empty one,
// for callers that set no limit on an answer while it is being read.
Result<SeriesArchive> each_station_series(const SeriesSources& sources, const DataRequest& request,
                                          const JobContext* job, const SeriesSink& take,
                                          const PointCheck& check = {}) {
  VELTRANE_ASSIGN(const DatePeriod period, validate_data_request(request));
  // The cheap checks run before the archive is opened, so a request that can't be answered fails
  // without touching the disk or the network.
  VELTRANE_TRY(check_unit_values_source(request));
  if (request.record_type == RecordType::unit_values) {
    VELTRANE_TRY(wateroffice::check_unit_value_requests(period, request.station_numbers.size()));
  }
  VELTRANE_ASSIGN(Archive archive, archive_for_source(sources.hydat, request));

  const std::size_t total = request.station_numbers.size();
  for (std::size_t n = 0; n < total; ++n) {
    const std::string& entry = request.station_numbers[n];
    // Reported before the fetch, so n counts the stations already done: three stations give 0, 1
    // and 2 of 3.
    if (job) job->report("query", n, total, "Retrieving " + entry);
    VELTRANE_ASSIGN(auto one, station_series(sources.online, request, period,
                                             canonical_station_number(entry), archive, check));
    // The series is moved into the sink, and a refusal from the sink stops the loop before the
    // next station's requests.
    VELTRANE_TRY(take(std::move(one)));
  }
  if (!reads_archive(archive, request)) return SeriesArchive();
  // The status is moved out only now, when no station needs the archive any more.
  return SeriesArchive(std::move(archive->status));
}

}  // namespace

// Runs the shared loop with no job, and returns only the collected series, not the archive's
// status.
Result<std::vector<StationSeries>> retrieve_series(const SeriesSources& sources,
                                                   const DataRequest& request) {
  return collect_series<StationSeries>(request.station_numbers.size(), [&](const SeriesSink& take) {
    return each_station_series(sources, request, nullptr, take);
  });
}

Result<SeriesArchive> retrieve_series(const SeriesSources& sources, const DataRequest& request,
                                      const JobContext& job, const SeriesSink& take) {
  return each_station_series(sources, request, &job, take);
}

Result<std::vector<HydroPoint>> fetch_geomet_station_records(const OnlineServices& online,
                                                             const DataRequest& request,
                                                             const DatePeriod& period,
                                                             std::string_view station_number,
                                                             const PointCheck& check) {
  geomet::GeometService service = geomet_service(online);
  // Lowers the feature limit on this call's own service object to what the period can hold. Taking
  // the smaller value means a long period never raises the configured limit.
  service.limits.features =
      std::min(service.limits.features, most_series_features(request.record_type, period));
  const std::string& start = request.start_date;
  const std::string& end = request.end_date;
  switch (request.record_type) {
    case RecordType::unit_values:
      return wateroffice::fetch_water_office_unit_values(water_office_service(online),
                                                         station_number, period, check);
    case RecordType::monthly_means:
      return geomet::fetch_geomet_monthly_means(service, station_number, start, end);
    case RecordType::annual_peaks:
      return geomet::fetch_geomet_annual_peaks(service, station_number, start, end,
                                               request.variables);
    case RecordType::annual_statistics:
      return geomet::fetch_geomet_annual_statistics(service, station_number, period,
                                                    request.variables);
    // Daily means. Like the monthly query, this one is not given the requested variables, so
    // station_series relies on its later masking to clear the others.
    default:
      return geomet::fetch_geomet_daily_mean(service, station_number, start, end);
  }
}

// Two limits work together: check stops a Water Office unit value answer while it is being read,
// and bound.take charges each finished series against the total.
Result<std::string> query_series(const SeriesSources& sources, const DataRequest& request,
                                 std::uint64_t most_values) {
  ReplyValueBound bound(most_values);
  ListReplyWriter reply(request.station_numbers.size());
  const auto write = [&](StationSeries&& one) -> Status {
    // Charged before the series is written, so one that passes the limit adds nothing to the
    // reply. Each point counts as two values even when one was masked: 500 points use 1,000.
    VELTRANE_TRY(bound.take(kPointValues * one.points.size()));
    reply.add(one);
    return {};
  };
  // A station's own answers stop as soon as its points would pass what is left.
  const auto check = [&](std::uint64_t points) { return bound.check(kPointValues * points); };
  VELTRANE_TRY(each_station_series(sources, request, nullptr, write, check));
  return reply.take();
}

}  // namespace veltrane::commands
