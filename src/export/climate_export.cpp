/*
 * Writes climate series to a CSV file one station at a time, then publishes the file with a JSON
 * sidecar that describes it. Each write_series call turns a series into rows and keeps only a
 * small summary, so the writer never holds the points of earlier stations. Once all series are
 * written, finish derives the outcome of each station from the summaries and the request, and from
 * these the sidecar and the result. Both methods work on one State, which holds the request, the
 * open file, the row total and the summaries.
 */
#include "export/climate_export.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "export/staged_csv.hpp"
#include "export/station_columns.hpp"
#include "platform/csv/csv_writer.hpp"

namespace veltrane::exports {
namespace {

constexpr std::string_view kIdentifierNotice =
    "STN_ID, Climate ID, WMO ID, and Transport Canada ID are distinct identifiers and are not "
    "interchangeable.";
constexpr std::string_view kProvisionalWarning =
    "Linked SWOB preview observations are provisional and may be revised.";

// Anything but hourly maps to the daily collection, so a further resolution would need a case of
// its own.
std::string_view collection_of(ClimateResolution resolution) {
  return resolution == ClimateResolution::hourly ? "climate-hourly" : "climate-daily";
}

// The source is a JSON value and not text, so that a station for which no series came can carry an
// empty value in its place.
json::Value outcome_object(std::int64_t stn_id, std::uint64_t row_count, json::Value source) {
  return json::Value::object({
      {"stnId", json::Value(stn_id)},
      {"rowCount", json::Value(row_count)},
      {"source", std::move(source)},
  });
}

// What the sidecar tells of one station once its rows are written.
struct StationSummary {
  std::int64_t stn_id = 0;
  std::optional<std::string> climate_identifier;
  std::optional<std::string> wmo_identifier;
  std::optional<std::string> tc_identifier;
  // Zero places the station among the omitted ones in outcomes_of, although a series for it was
  // written.
  std::uint64_t row_count = 0;
  std::string source;
};

StationSummary summary_of(const ClimateSeries& station, std::uint64_t rows) {
  return {station.stn_id,
          station.climate_identifier,
          station.wmo_identifier,
          station.tc_identifier,
          rows,
          station.source};
}

// One row of the CSV: the reading of one variable of an observation.
struct ClimateRow {
  // The references and the view borrow from the series being written and from the caller, so a row
  // must not outlive the writing of its record.
  const ClimateSeries& station;
  const ClimatePoint& point;
  ClimateVariable variable;
  const ClimateReading& reading;
  std::string_view retrieved_at;
};

using Row = const ClimateRow&;
// This one table yields both the header line, through csv_header, and the cells of each record,
// through CsvRow, so names and values stay in step when a column is added or moved.
constexpr std::array kColumns = {
    csv_column<ClimateRow>("stn_id", [](Row r) { return detail::column_value(r.station.stn_id); }),
    csv_column<ClimateRow>(
        "climate_identifier",
        [](Row r) { return detail::column_value(r.station.climate_identifier); }),
    csv_column<ClimateRow>("wmo_identifier",
                           [](Row r) { return detail::column_value(r.station.wmo_identifier); }),
    csv_column<ClimateRow>("tc_identifier",
                           [](Row r) { return detail::column_value(r.station.tc_identifier); }),
    csv_column<ClimateRow>("local_date",
                           [](Row r) { return detail::column_value(r.point.local_date); }),
    csv_column<ClimateRow>(
        "variable", [](Row r) { return detail::column_value(climate_variable_text(r.variable)); }),
    csv_column<ClimateRow>("value", [](Row r) { return detail::column_value(r.reading.value); }),
    csv_column<ClimateRow>(
        "unit", [](Row r) { return detail::column_value(climate_variable_unit(r.variable)); }),
    csv_column<ClimateRow>("quality_flag",
                           [](Row r) { return detail::column_value(r.reading.flag); }),
    csv_column<ClimateRow>("source", [](Row r) { return detail::column_value(r.point.source); }),
    csv_column<ClimateRow>("retrieved_at_utc",
                           [](Row r) { return detail::column_value(r.retrieved_at); }),
};

// The station's rows, each point preceded by the cancellation test.
Result<std::uint64_t> write_station_rows(StagedCsvExport& file, const ClimateDataRequest& request,
                                         const ClimateSeries& station,
                                         std::string_view generated_at, const JobContext& job) {
  std::uint64_t rows = 0;
  CsvRow fields;
  for (const ClimatePoint& point : station.points) {
    VELTRANE_TRY(job.check_cancelled());
    for (ClimateVariable variable : request.variables) {
      const ClimateReading& reading = point[variable];
      // A reading without a value gives no row, whatever its flag holds: a point asked for three
      // variables, one of them missing, yields two rows. A station with points can therefore still
      // end with a count of zero.
      if (!reading.value) continue;
      const ClimateRow row{station, point, variable, reading, generated_at};
      VELTRANE_TRY(file.write_record(fields.of<ClimateRow>(row, kColumns)));
      ++rows;
    }
  }
  return rows;
}

// Describes only the stations that have rows in the CSV; the others appear in the sidecar through
// omittedStnIds and stationOutcomes.
json::Value stations_array(std::span<const StationSummary> series,
                           std::span<const std::string> exported) {
  // The views point into the strings of `exported`, which outlives this set.
  const std::set<std::string_view> kept(exported.begin(), exported.end());
  json::Value::Array stations;
  for (const StationSummary& station : series) {
    // The outcomes hold ids as decimal text, so the numeric id is converted the same way before
    // the lookup.
    if (!kept.contains(std::to_string(station.stn_id))) continue;
    stations.push_back(json::Value::object({
        {"stnId", json::Value(station.stn_id)},
        {"climateIdentifier", json_optional_text(station.climate_identifier)},
        {"wmoIdentifier", json_optional_text(station.wmo_identifier)},
        {"tcIdentifier", json_optional_text(station.tc_identifier)},
    }));
  }
  return json::Value(std::move(stations));
}

json::Value number_array(std::span<const std::int64_t> ids) {
  json::Value::Array array;
  array.reserve(ids.size());
  for (std::int64_t id : ids)
    array.emplace_back(id);
  return json::Value(std::move(array));
}

// std::stoll throws on text that is not a number. The strings passed in are those outcomes_of made
// with std::to_string, so each converts back to the id it came from.
json::Value omitted_id_array(std::span<const std::string> omitted) {
  std::vector<std::int64_t> ids;
  ids.reserve(omitted.size());
  for (const std::string& id : omitted)
    ids.push_back(std::stoll(id));
  return number_array(ids);
}

json::Value variable_array(std::span<const ClimateVariable> variables) {
  json::Value::Array array;
  for (ClimateVariable variable : variables)
    array.emplace_back(std::string(climate_variable_text(variable)));
  return json::Value(std::move(array));
}

// The collection name and the URL come from the same lookup, so the sidecar cannot name one
// collection and link to another.
json::Value source_descriptor(ClimateResolution resolution, const ServiceSettings& services) {
  const std::string_view collection = collection_of(resolution);
  return json::Value::object({
      {"name", json::Value("ECCC MSC GeoMet")},
      {"kind", json::Value("geomet")},
      {"collection", json::Value(std::string(collection))},
      {"url", json::Value(geomet_collection_url(services, collection))},
  });
}

// Adds the climate members to those shared by the exports. If stations 1, 2 and 3 are requested
// and only 1 has rows, `stations` describes 1, requestedStnIds holds all three and omittedStnIds
// holds 2 and 3.
json::Value sidecar_object(const ClimateDataRequest& request,
                           std::span<const StationSummary> series, std::string_view generated_at,
                           std::string_view sha256, std::uint64_t row_count,
                           const ExportOutcomes& outcomes, const ServiceSettings& services) {
  json::Value::Object members = shared_sidecar_members(generated_at);
  const auto add = [&members](std::string_view key, json::Value value) {
    members.emplace_back(std::string(key), std::move(value));
  };
  add("stations", stations_array(series, outcomes.exported_stations));
  add("requestedStnIds", number_array(request.stn_ids));
  add("omittedStnIds", omitted_id_array(outcomes.omitted_stations));
  // Copied and not moved, because finish still passes the outcomes on to the export result.
  add("stationOutcomes", json::Value(outcomes.station_outcomes));
  add("dateRange", json::Value::object({{"start", json::Value(request.start_date)},
                                        {"end", json::Value(request.end_date)}}));
  add("variables", variable_array(request.variables));
  add("resolution", json::Value(std::string(climate_resolution_text(request.resolution))));
  add("source", source_descriptor(request.resolution, services));
  add("rowCount", json::Value(row_count));
  add("csvSha256", json::Value(std::string(sha256)));
  add("units", climate_variable_units(request.resolution));
  add("identifierNotice", json::Value(std::string(kIdentifierNotice)));
  add("provisionalWarning", json::Value(std::string(kProvisionalWarning)));
  return json::Value::object(std::move(members));
}

}  // namespace

// Serves both the unit column of the CSV and the units in the sidecar, so a change here reaches
// the two together.
std::string_view climate_variable_unit(ClimateVariable variable) {
  using V = ClimateVariable;
  switch (variable) {
    case V::mean_temp:
    case V::max_temp:
    case V::min_temp:
    case V::temp:
    case V::dew_point_temp:
    case V::windchill:
      return "degC";
    case V::total_precip:
    case V::total_rain:
    case V::precip_amount:
      return "mm";
    case V::total_snow:
    case V::snow_on_ground:
      return "cm";
    case V::max_rel_humidity:
    case V::min_rel_humidity:
    case V::relative_humidity:
      return "%";
    case V::speed_max_gust:
    case V::wind_speed:
      return "km/h";
    case V::direction_max_gust:
    case V::wind_direction:
      return "deg";
    case V::heating_degree_days:
    case V::cooling_degree_days:
      return "degC-days";
    case V::station_pressure:
      return "kPa";
    case V::visibility:
      return "km";
    case V::humidex:
      return "index";
  }
  // Reached only by a value that no case names. The switch has no default, which lets a compiler
  // warn when an enumerator is left out.
  return "";
}

// Lists the units of every variable of the resolution, not just of those requested.
json::Value climate_variable_units(ClimateResolution resolution) {
  const bool hourly = resolution == ClimateResolution::hourly;
  json::Value::Object members;
  for (const auto& [name, variable] : json::EnumTraits<ClimateVariable>::variants) {
    // Comparing the two flags serves both resolutions: for daily, `hourly` is false and the hourly
    // variables are skipped; for hourly, the others are.
    if (is_hourly_climate_variable(variable) != hourly) continue;
    members.emplace_back(std::string(name),
                         json::Value(std::string(climate_variable_unit(variable))));
  }
  return json::Value::object(std::move(members));
}

namespace {

// Sorts the stations into exported and omitted. With 10, 20 and 30 requested, and series written
// for 10 with 5 rows and for 20 with none, 10 is exported while 20 and 30 are omitted. Station 20
// keeps the source of its series, and 30 gets an empty one.
ExportOutcomes outcomes_of(const ClimateDataRequest& request,
                           std::span<const StationSummary> series) {
  ExportOutcomes outcomes;
  std::set<std::int64_t> seen;
  for (const StationSummary& station : series) {
    outcomes.station_outcomes.push_back(
        outcome_object(station.stn_id, station.row_count, json::Value(station.source)));
    seen.insert(station.stn_id);
    auto& list = station.row_count > 0 ? outcomes.exported_stations : outcomes.omitted_stations;
    list.push_back(std::to_string(station.stn_id));
  }
  // The second pass finds the requested stations for which no series was written; they follow the
  // written ones in both lists.
  for (std::int64_t requested : request.stn_ids) {
    if (seen.contains(requested)) continue;
    outcomes.omitted_stations.push_back(std::to_string(requested));
    outcomes.station_outcomes.push_back(outcome_object(requested, 0, json::Value()));
  }
  // Has to follow both loops, since each of them can add to the omitted stations.
  outcomes.warnings = omitted_stations_warning(outcomes.omitted_stations);
  return outcomes;
}

}  // namespace

// The request is kept for the whole export: its variables choose the rows of each series, and
// finish compares its ids with the summaries.
struct ClimateCsvWriter::State {
  ClimateDataRequest request;
  StreamedCsvExport file;
  // The sum of the row counts in `summaries`; the two are updated together.
  std::uint64_t row_count = 0;
  std::vector<StationSummary> summaries;

  State(std::filesystem::path chosen, ClimateDataRequest data, const ExportTargets& targets,
        JobContext job)
      : request(std::move(data)),
        file(std::move(chosen), csv_header<ClimateRow>(kColumns), targets, std::move(job)) {}
};

ClimateCsvWriter::ClimateCsvWriter(std::filesystem::path chosen, ClimateDataRequest request,
                                   const ExportTargets& targets, JobContext job)
    : state_(std::make_unique<State>(std::move(chosen), std::move(request), targets,
                                     std::move(job))) {}
// The move members and the destructor are defaulted here, where State is a complete type, as the
// owning pointer needs in order to delete it. A writer that has been moved from has no state and
// must not be written to or finished.
ClimateCsvWriter::ClimateCsvWriter(ClimateCsvWriter&&) noexcept = default;
ClimateCsvWriter& ClimateCsvWriter::operator=(ClimateCsvWriter&&) noexcept = default;
ClimateCsvWriter::~ClimateCsvWriter() = default;

Status ClimateCsvWriter::write_series(const ClimateSeries& series) {
  State& s = *state_;
  return s.file.write([&](StagedCsvExport& out, std::string_view generated_at) -> Status {
    // A failed or cancelled write returns here, before the total and the summaries change, so both
    // cover only series whose rows were all written.
    VELTRANE_ASSIGN(const std::uint64_t rows,
                    write_station_rows(out, s.request, series, generated_at, s.file.job()));
    s.row_count += rows;
    s.summaries.push_back(summary_of(series, rows));
    return {};
  });
}

Result<ExportResult> ClimateCsvWriter::finish(const ServiceSettings& services) {
  State& s = *state_;
  // Worked out before publishing, because the sidecar callback reads the outcomes.
  ExportOutcomes outcomes = outcomes_of(s.request, s.summaries);
  VELTRANE_ASSIGN(StreamedCsvExport::Published published,
                  s.file.publish([&](std::string_view generated_at, std::string_view sha256) {
                    // The hash of the CSV is known only once publish supplies it, so the sidecar
                    // is built inside this callback and not beforehand.
                    return sidecar_object(s.request, s.summaries, generated_at, sha256, s.row_count,
                                          outcomes, services);
                  }));
  // Only now may the outcomes be moved away, as the callback that refers to them has finished.
  return series_export_result(published.target, published.sidecar, s.row_count,
                              std::move(published.sha256), std::move(outcomes));
}

}  // namespace veltrane::exports
