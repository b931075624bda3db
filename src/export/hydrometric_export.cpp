#include "export/hydrometric_export.hpp"

#include <array>
#include <cstdint>
#include <set>

#include "export/export_paths.hpp"
#include "export/sidecar.hpp"
#include "export/staged_csv.hpp"
#include "platform/csv/csv_writer.hpp"
#include "platform/text/unicode.hpp"

namespace veltrane::exports {
namespace {

constexpr std::array<std::string_view, 9> kColumns = {
    "station_number", "timestamp_utc", "variable",         "value", "unit", "quality_symbol",
    "provisional",    "source",        "retrieved_at_utc",
};

constexpr std::string_view kProvisionalWarning =
    "Records marked provisional may be revised by Water Survey of Canada.";

std::string_view variable_unit(HydrometricVariable variable) {
  return variable == HydrometricVariable::discharge ? "m3/s" : "m";
}

std::uint64_t series_row_count(const ExportSeries& series,
                               std::span<const HydrometricVariable> variables) {
  std::uint64_t rows = 0;
  for (std::size_t i = 0; i < series.size(); ++i) {
    for (HydrometricVariable variable : variables) {
      if (series.value(i, variable)) ++rows;
    }
  }
  return rows;
}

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
    case RecordType::daily_means:
    case RecordType::unit_values:
      break;
  }
  return "hydrometric-daily-mean";
}

bool hydat_was_used(const DataRequest& request, const HydatStatus& hydat) {
  if (request.record_type == RecordType::unit_values) return false;
  switch (request.source) {
    case SourcePreference::hydat:
      return true;
    case SourcePreference::geo_met:
      return false;
    case SourcePreference::automatic:
      break;
  }
  return hydat.installed;
}

std::string provenance_name(const ExportOutcomes& outcomes, std::span<const ExportSeries> series) {
  if (auto first = first_exported_series_source(outcomes.exported_stations, series)) return *first;
  if (!series.empty()) return series.front().source();
  return "unknown";
}

Result<std::uint64_t> write_rows(StagedCsvExport& file, const DataRequest& request,
                                 std::span<const ExportSeries> series,
                                 std::string_view generated_at, const JobContext& job) {
  std::uint64_t rows = 0;
  std::string value_text;
  for (const ExportSeries& station : series) {
    for (std::size_t i = 0; i < station.size(); ++i) {
      VELTRANE_TRY(job.check_cancelled());
      for (HydrometricVariable variable : request.variables) {
        const std::optional<double> value = station.value(i, variable);
        if (!value) continue;
        csv::number_field(*value, value_text);
        VELTRANE_TRY(file.write_record({
            station.station_number(),
            station.timestamp(i),
            json::enum_text(variable),
            value_text,
            variable_unit(variable),
            station.symbol(i, variable),
            csv::bool_field(station.provisional(i)),
            station.point_source(i),
            generated_at,
        }));
        ++rows;
      }
    }
  }
  return rows;
}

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

}  // namespace

ExportOutcomes hydrometric_station_outcomes(const DataRequest& request,
                                            std::span<const ExportSeries> series) {
  ExportOutcomes outcomes;
  std::set<std::string_view> seen;
  for (const ExportSeries& station : series) {
    const std::uint64_t rows = series_row_count(station, request.variables);
    outcomes.station_outcomes.push_back(
        outcome_object(station.station_number(), rows, json::Value(station.source())));
    seen.insert(station.station_number());
    auto& list = rows > 0 ? outcomes.exported_stations : outcomes.omitted_stations;
    list.push_back(station.station_number());
  }
  for (const std::string& entry : request.station_numbers) {
    const std::string_view requested = text::trim_unicode_whitespace(entry);
    if (seen.contains(requested)) continue;
    outcomes.omitted_stations.emplace_back(requested);
    outcomes.station_outcomes.push_back(outcome_object(requested, 0, json::Value()));
  }
  outcomes.warnings = omitted_stations_warning(outcomes.omitted_stations);
  return outcomes;
}

std::optional<std::string> first_exported_series_source(std::span<const std::string> exported,
                                                        std::span<const ExportSeries> series) {
  for (const std::string& station_number : exported) {
    for (const ExportSeries& station : series) {
      if (station.station_number() == station_number) return station.source();
    }
  }
  return std::nullopt;
}

json::Value hydrometric_source_descriptor(RecordType record_type, bool hydat_used,
                                          const HydatStatus& hydat, std::string_view name,
                                          const ServiceSettings& services) {
  json::Value::Object members = {{"name", json::Value(std::string(name))}};
  const auto add = [&members](std::string_view key, json::Value value) {
    members.emplace_back(std::string(key), std::move(value));
  };
  if (record_type == RecordType::unit_values) {
    add("kind", json::Value("wateroffice"));
    add("parameters", json::Value(json::Value::Array{json::Value("46"), json::Value("47")}));
    add("url", json::Value(services.wateroffice_url + "/services/real_time_data/csv/inline"));
    add("retention", json::Value("about 18 months"));
  } else if (hydat_used) {
    add("kind", json::Value("hydat"));
    add("releaseDate", json_optional_text(hydat.release_date));
    add("sha256", json_optional_text(hydat.sha256));
    add("databasePath", json_optional_text(hydat.database_path));
  } else {
    const std::string_view collection = geomet_collection(record_type);
    add("kind", json::Value("geomet"));
    add("collection", json::Value(std::string(collection)));
    add("url", json::Value(geomet_collection_url(services, collection)));
  }
  return json::Value::object(std::move(members));
}

Result<ExportResult> write_hydrometric_data_export(
    const std::filesystem::path& chosen, const DataRequest& request,
    std::span<const ExportSeries> series, const HydatStatus& hydat, const ServiceSettings& services,
    const ExportTargets& targets, const JobContext& job) {
  VELTRANE_ASSIGN(StagedCsvExport file, StagedCsvExport::open(targets, chosen));
  VELTRANE_TRY(file.write_record(kColumns));
  const std::string generated_at = generated_at_text(job.now());
  VELTRANE_ASSIGN(const std::uint64_t rows, write_rows(file, request, series, generated_at, job));
  VELTRANE_ASSIGN(const std::string sha256, file.finish());

  ExportOutcomes outcomes = hydrometric_station_outcomes(request, series);
  const std::string name = provenance_name(outcomes, series);
  json::Value source = hydrometric_source_descriptor(
      request.record_type, hydat_was_used(request, hydat), hydat, name, services);
  VELTRANE_TRY(file.publish(
      sidecar_object(request, generated_at, sha256, rows, outcomes, std::move(source))));

  return series_export_result(file.target(), file.sidecar(), rows, sha256, std::move(outcomes));
}

}  // namespace veltrane::exports
