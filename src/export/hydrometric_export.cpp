/*
 * Lays out station series as rows of one streamed CSV and, once the last series is in, publishes
 * that file with a sidecar. Series are given one at a time: each is turned into text in a buffer
 * shared by the whole export, which goes to the file in pieces, and leaves a short summary behind.
 * Finishing hands over what is left in the buffer, then works out the exported and omitted
 * stations, the source name and the sidecar from those summaries and the request. So the series
 * have to be written before the finish, and the summaries, not the series, are what stays in
 * memory.
 */
#include "export/hydrometric_export.hpp"

#include <array>
#include <cstdint>
#include <set>

#include "core/station_query.hpp"
#include "export/export_paths.hpp"
#include "export/sidecar.hpp"
#include "export/staged_csv.hpp"
#include "export/station_columns.hpp"
#include "platform/csv/csv_writer.hpp"

namespace veltrane::exports {
namespace {

// Goes into the sidecar of every export, whether or not a provisional row was written.
constexpr std::string_view kProvisionalWarning =
    "Records marked provisional may be revised by Water Survey of Canada.";

// Whatever is not discharge is given in metres. The sidecar spells the same two units out again
// under "units", so a change here has to be made there too.
std::string_view variable_unit(HydrometricVariable variable) {
  return variable == HydrometricVariable::discharge ? "m3/s" : "m";
}

// One row of the CSV: the value of one variable of a point.
struct HydrometricRow {
  // The references borrow from the series being written, so a row must not outlive its point; it
  // is built and laid out within one pass of the inner loop.
  const StationSeries& series;
  const HydroPoint& point;
  HydrometricVariable variable;
  double value;
  const std::optional<std::string>& symbol;
  std::string_view retrieved_at;
};

using Row = const HydrometricRow&;
// The order here is the column order of both the header and the rows. A column may be marked
// per_series only if its text is the same in all rows of one variable of one series, because those
// rows share it. The source column is read from the point, not the series, so it is left to vary.
constexpr std::array kColumns = {
    csv_column<HydrometricRow>(
        "station_number", [](Row r) { return detail::column_value(r.series.station_number); },
        Varies::per_series),
    csv_column<HydrometricRow>("timestamp_utc",
                               [](Row r) { return detail::column_value(r.point.timestamp); }),
    csv_column<HydrometricRow>(
        "variable", [](Row r) { return detail::column_value(json::enum_text(r.variable)); },
        Varies::per_series),
    csv_column<HydrometricRow>("value", [](Row r) { return detail::column_value(r.value); }),
    csv_column<HydrometricRow>(
        "unit", [](Row r) { return detail::column_value(variable_unit(r.variable)); },
        Varies::per_series),
    csv_column<HydrometricRow>("quality_symbol",
                               [](Row r) { return detail::column_value(r.symbol); }),
    csv_column<HydrometricRow>("provisional",
                               [](Row r) { return detail::column_value(r.point.provisional); }),
    csv_column<HydrometricRow>("source",
                               [](Row r) { return detail::column_value(r.point.source); }),
    csv_column<HydrometricRow>(
        "retrieved_at_utc", [](Row r) { return detail::column_value(r.retrieved_at); },
        Varies::per_series),
};

// What the sidecar tells of one series once its rows are written.
struct SeriesSummary {
  std::string station_number;
  // Counts values, not points: a point with both discharge and level adds 2 when both variables
  // are requested.
  std::uint64_t row_count = 0;
  std::string source;
};

// The source comes in as JSON so that a station without any series can be given an empty value in
// place of a text.
json::Value outcome_object(std::string_view station_number, std::uint64_t row_count,
                           json::Value source) {
  return json::Value::object({
      {"stationNumber", json::Value(std::string(station_number))},
      {"rowCount", json::Value(row_count)},
      {"source", std::move(source)},
  });
}

json::Value json_array_of_values(json::Value::Array values) {
  return json::Value(std::move(values));
}

// Keeps the order of the request, which is also the order of a point's rows in the CSV.
json::Value json_array_of_hydrometric_variables(std::span<const HydrometricVariable> variables) {
  json::Value::Array array;
  for (HydrometricVariable variable : variables)
    array.emplace_back(std::string(json::enum_text(variable)));
  return json::Value(std::move(array));
}

std::string_view geomet_collection(RecordType record_type) {
  switch (record_type) {
    case RecordType::monthly_means:
      return "hydrometric-monthly-mean";
    case RecordType::annual_peaks:
      return "hydrometric-annual-peaks";
    case RecordType::annual_statistics:
      return "hydrometric-annual-statistics";
    // These two share the daily collection after the switch. Unit values are described before this
    // function is asked, so in this file the fallback serves daily means. Without a default label,
    // a compiler can warn when a new record type is not handled.
    case RecordType::daily_means:
    case RecordType::unit_values:
      break;
  }
  return "hydrometric-daily-mean";
}

// The order of the exported stations decides, not that of the summaries; nothing is returned when
// no station was exported.
std::optional<std::string> first_exported_source(std::span<const std::string> exported,
                                                 std::span<const SeriesSummary> series) {
  for (const std::string& station_number : exported) {
    for (const SeriesSummary& station : series) {
      if (station.station_number == station_number) return station.source;
    }
  }
  return std::nullopt;
}

// Works in two passes: first the series that came, then the requested stations for which none did.
// With A, B and C requested, 10 rows for A, an empty series for B and nothing for C, A is
// exported, B and C are omitted, and all three get an outcome. B's outcome still names its source,
// C's does not.
ExportOutcomes station_outcomes(const DataRequest& request, std::span<const SeriesSummary> series) {
  ExportOutcomes outcomes;
  // Holds views into the summaries, which stay unchanged during this call.
  std::set<std::string_view> seen;
  for (const SeriesSummary& station : series) {
    outcomes.station_outcomes.push_back(
        outcome_object(station.station_number, station.row_count, json::Value(station.source)));
    seen.insert(station.station_number);
    auto& list = station.row_count > 0 ? outcomes.exported_stations : outcomes.omitted_stations;
    list.push_back(station.station_number);
  }
  for (const std::string& entry : request.station_numbers) {
    // Compared in canonical form, since the request may spell a number differently from the
    // series. The omitted list gets this form, while the sidecar's "requestedStations" keeps the
    // request's own spelling.
    const std::string requested = canonical_station_number(entry);
    if (seen.contains(requested)) continue;
    outcomes.omitted_stations.emplace_back(requested);
    outcomes.station_outcomes.push_back(outcome_object(requested, 0, json::Value()));
  }
  // Taken after both passes, so the warning covers empty series as well as stations without one.
  outcomes.warnings = omitted_stations_warning(outcomes.omitted_stations);
  return outcomes;
}

// Falls back in steps: the first exported station's source, then that of the first series even
// though it gave no rows, then "unknown" when no series came at all.
std::string provenance_name(const ExportOutcomes& outcomes, std::span<const SeriesSummary> series) {
  if (auto first = first_exported_source(outcomes.exported_stations, series)) return *first;
  if (!series.empty()) return series.front().source;
  return "unknown";
}

// Needs the finished file's hash and the final row count, so it can be built only after the last
// row is written. The keys added here follow the shared ones in byte order.
json::Value sidecar_object(const DataRequest& request, std::string_view generated_at,
                           std::string_view sha256, std::uint64_t row_count,
                           const ExportOutcomes& outcomes, json::Value source) {
  json::Value::Object members = shared_sidecar_members(generated_at);
  const auto add = [&members](std::string_view key, json::Value value) {
    members.emplace_back(std::string(key), std::move(value));
  };
  add("csvSha256", json::Value(std::string(sha256)));
  add("dateRange", json::Value::object({{"start", json::Value(request.start_date)},
                                        {"end", json::Value(request.end_date)}}));
  add("omittedStations", json_array_of_strings(outcomes.omitted_stations));
  add("provisionalWarning", json::Value(std::string(kProvisionalWarning)));
  add("recordType", json::Value(std::string(record_type_text(request.record_type))));
  add("requestedStations", json_array_of_strings(request.station_numbers));
  add("rowCount", json::Value(row_count));
  add("source", std::move(source));
  add("sourcePreference", json::Value(std::string(source_preference_text(request.source))));
  add("stationOutcomes", json_array_of_values(outcomes.station_outcomes));
  add("stations", json_array_of_strings(outcomes.exported_stations));
  add("units",
      json::Value::object({{"discharge", json::Value("m3/s")}, {"level", json::Value("m")}}));
  add("variables", json_array_of_hydrometric_variables(request.variables));
  return json::Value::object(std::move(members));
}

// Rows are handed to the file in pieces of about this size.
constexpr std::size_t kRowsPiece = 1024 * 1024;

}  // namespace

json::Value hydrometric_source_descriptor(RecordType record_type,
                                          const std::optional<HydatStatus>& archive,
                                          std::string_view name, const ServiceSettings& services) {
  json::Value::Object members = {{"name", json::Value(std::string(name))}};
  const auto add = [&members](std::string_view key, json::Value value) {
    members.emplace_back(std::string(key), std::move(value));
  };
  // Tested before the archive, so an archive passed along with unit values is not named as their
  // source.
  if (record_type == RecordType::unit_values) {
    add("kind", json::Value("wateroffice"));
    add("parameters", json::Value(json::Value::Array{json::Value("46"), json::Value("47")}));
    add("url", json::Value(services.wateroffice_url + std::string(kWaterOfficeCsvPath)));
    add("retention", json::Value("about 18 months"));
  } else if (archive) {
    add("kind", json::Value("hydat"));
    add("releaseDate", json_optional_text(archive->release_date));
    add("sha256", json_optional_text(archive->sha256));
    add("databasePath", json_optional_text(archive->database_path));
  } else {
    // One name serves both the "collection" member and the URL, so the two cannot disagree.
    const std::string_view collection = geomet_collection(record_type);
    add("kind", json::Value("geomet"));
    add("collection", json::Value(std::string(collection)));
    add("url", json::Value(geomet_collection_url(services, collection)));
  }
  return json::Value::object(std::move(members));
}

struct HydrometricCsvWriter::State {
  DataRequest request;
  StreamedCsvExport file;
  std::string rows;  // laid out, not yet handed to the file
  // One layout per requested variable: a series' rows of one variable share its constant columns.
  std::vector<SeriesCsvRows<HydrometricRow>> layouts;
  // Total over all series written to their end; it becomes the sidecar's "rowCount".
  std::uint64_t row_count = 0;
  std::vector<SeriesSummary> summaries;

  State(std::filesystem::path chosen, DataRequest data, const ExportTargets& targets,
        JobContext job)
      : request(std::move(data)),
        file(std::move(chosen), csv_header<HydrometricRow>(kColumns), targets, std::move(job)) {
    // The buffer is tested only after a whole point, so it can pass 1 MiB by that point's rows.
    // The extra eighth, 128 KiB, takes this up without a reallocation.
    rows.reserve(kRowsPiece + kRowsPiece / 8);
    // Layout v belongs to request.variables[v]. The sizes are read from the member because `data`
    // has already been moved from.
    layouts.assign(request.variables.size(), SeriesCsvRows<HydrometricRow>(kColumns));
  }

  Status write_points(StagedCsvExport& out, std::string_view generated_at,
                      const StationSeries& series) {
    const JobContext& job = file.job();
    std::uint64_t series_rows = 0;
    // The shared columns hold the text of one series. Without a fresh start the previous station's
    // number could be carried into this one's rows.
    for (auto& layout : layouts)
      layout.restart();
    for (const HydroPoint& point : series.points) {
      // Tested before any row of the point is laid out. Leaving here skips the totals below, so a
      // series cut short gets no summary.
      VELTRANE_TRY(job.check_cancelled());
      for (std::size_t v = 0; v < request.variables.size(); ++v) {
        const HydrometricVariable variable = request.variables[v];
        const bool discharge = variable == HydrometricVariable::discharge;
        const std::optional<double>& value = discharge ? point.discharge : point.level;
        // A missing value gives no row rather than an empty cell: with both variables requested, a
        // point that has only a level gives one row.
        if (!value) continue;
        const HydrometricRow row{series,
                                 point,
                                 variable,
                                 *value,
                                 discharge ? point.discharge_symbol : point.level_symbol,
                                 generated_at};
        layouts[v].append(rows, row);
        ++series_rows;
      }
      // Tested between points, so the rows of one point stay in the same piece. A smaller
      // remainder waits in the buffer for the next series or for publish().
      if (rows.size() >= kRowsPiece) VELTRANE_TRY(hand_over_rows(out));
    }
    row_count += series_rows;
    // A series without rows is recorded too; station_outcomes() needs it to tell an empty series
    // from a station that never came.
    summaries.push_back({series.station_number, series_rows, series.source});
    return {};
  }

  Status write(const StationSeries& series) {
    return file.write([&](StagedCsvExport& out, std::string_view generated_at) {
      return write_points(out, generated_at, series);
    });
  }

  Status hand_over_rows(StagedCsvExport& out) {
    VELTRANE_TRY(out.write_records(rows));
    // Reached only when the write succeeded.
    rows.clear();
    return {};
  }

  Result<ExportResult> publish(const std::optional<HydatStatus>& archive,
                               const ServiceSettings& services) {
    // The rows still in the buffer have to reach the file before it is published, or the end of
    // the last series would be lost and the hash would not cover it.
    VELTRANE_TRY(
        file.write([this](StagedCsvExport& out, std::string_view) { return hand_over_rows(out); }));
    ExportOutcomes outcomes = station_outcomes(request, summaries);
    const std::string name = provenance_name(outcomes, summaries);
    VELTRANE_ASSIGN(StreamedCsvExport::Published published,
                    file.publish([&](std::string_view generated_at, std::string_view sha256) {
                      // Built inside the callback because the hash is known only there. It reads
                      // `outcomes` and `name` by reference, so `outcomes` is moved into the result
                      // only afterwards.
                      return sidecar_object(request, generated_at, sha256, row_count, outcomes,
                                            hydrometric_source_descriptor(request.record_type,
                                                                          archive, name, services));
                    }));
    return series_export_result(published.target, published.sidecar, row_count,
                                std::move(published.sha256), std::move(outcomes));
  }
};

HydrometricCsvWriter::HydrometricCsvWriter(std::filesystem::path chosen, DataRequest request,
                                           const ExportTargets& targets, JobContext job)
    : state_(std::make_unique<State>(std::move(chosen), std::move(request), targets,
                                     std::move(job))) {}
HydrometricCsvWriter::HydrometricCsvWriter(HydrometricCsvWriter&&) noexcept = default;
HydrometricCsvWriter& HydrometricCsvWriter::operator=(HydrometricCsvWriter&&) noexcept = default;
// The destructor and the moves are defined here, where State is complete, as a unique_ptr to it
// requires. A writer that was moved from has no state and may only be destroyed or assigned to.
HydrometricCsvWriter::~HydrometricCsvWriter() = default;

Status HydrometricCsvWriter::write_series(const StationSeries& series) {
  return state_->write(series);
}

bool HydrometricCsvWriter::opened() const {
  return state_->file.opened();
}

const JobContext& HydrometricCsvWriter::job() const {
  return state_->file.job();
}

// Call it after the last write_series(); it hands over the remaining rows before publishing.
Result<ExportResult> HydrometricCsvWriter::finish(const std::optional<HydatStatus>& archive,
                                                  const ServiceSettings& services) {
  return state_->publish(archive, services);
}

}  // namespace veltrane::exports
