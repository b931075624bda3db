#pragma once

// The records the back end hands to the page, and their compact JSON forms: keys in a fixed order,
// every key always written, null for an absent value.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/enums.hpp"
#include "core/station_query.hpp"
#include "platform/json/value.hpp"
#include "platform/json/writer.hpp"

namespace veltrane {

// One hydrometric station, as the cache keeps it and the exports write it.
struct StationRecord {
  std::string station_number;
  std::string name;
  std::string province;
  std::string status;
  std::optional<std::string> contributor;
  std::optional<std::string> vertical_datum;
  bool real_time = false;
  bool rhbn = false;
  std::optional<double> drainage_area_gross;
  std::optional<double> drainage_area_effective;
  double longitude = 0.0;
  double latitude = 0.0;
  bool operator==(const StationRecord&) const = default;
};

struct HydroPoint {
  std::string timestamp;  // a UTC instant
  std::optional<std::string> local_timestamp;
  std::optional<double> level;
  std::optional<double> discharge;
  std::optional<std::string> level_symbol;
  std::optional<std::string> discharge_symbol;
  bool provisional = false;
  std::string source;  // the provenance label of this point
  bool operator==(const HydroPoint&) const = default;
};

struct StationSeries {
  std::string station_number;
  std::vector<HydroPoint> points;
  std::string source;  // the provenance label of the whole series
  bool operator==(const StationSeries&) const = default;
};

struct StationPreview {
  std::string station_number;
  std::vector<HydroPoint> points;
  std::string retrieved_at;
  bool operator==(const StationPreview&) const = default;
};

struct CoverageSpan {
  std::int32_t year_from = 0;
  std::int32_t year_to = 0;
  std::int32_t record_length = 0;
  bool operator==(const CoverageSpan&) const = default;
};

struct StationCoverage {
  std::string station_number;
  std::optional<CoverageSpan> discharge;
  std::optional<CoverageSpan> level;
  bool operator==(const StationCoverage&) const = default;
};

// The value and quality flag of one climate variable in one observation.
struct ClimateReading {
  std::optional<double> value;
  std::optional<std::string> flag;
  bool operator==(const ClimateReading&) const = default;
};

// One climate observation row: written as `localDate`, then each variable's value and its flag
// under the variable's name and the name followed by "Flag", then `source`.
struct ClimatePoint {
  std::string local_date;
  std::array<ClimateReading, kClimateVariableCount> readings{};
  std::string source;

  ClimateReading& operator[](ClimateVariable variable) {
    return readings[static_cast<std::size_t>(variable)];
  }
  const ClimateReading& operator[](ClimateVariable variable) const {
    return readings[static_cast<std::size_t>(variable)];
  }
  bool operator==(const ClimatePoint&) const = default;
};

struct ClimateSeries {
  std::int64_t stn_id = 0;
  std::optional<std::string> climate_identifier;
  std::optional<std::string> wmo_identifier;
  std::optional<std::string> tc_identifier;
  std::vector<ClimatePoint> points;
  std::string source;
  bool operator==(const ClimateSeries&) const = default;
};

struct SwobLink {
  SwobLinkKind kind = SwobLinkKind::climate;
  std::string value;
  bool operator==(const SwobLink&) const = default;
};

struct SwobPoint {
  std::string timestamp;
  std::optional<std::string> station_name;
  std::optional<double> air_temperature;
  std::optional<std::string> air_temperature_unit;
  std::optional<std::int64_t> air_temperature_quality;
  std::optional<double> relative_humidity;
  std::optional<std::string> relative_humidity_unit;
  std::optional<double> precipitation_1h;
  std::optional<std::string> precipitation_1h_unit;
  std::optional<double> snow_depth;
  std::optional<std::string> snow_depth_unit;
  std::string source;
  bool operator==(const SwobPoint&) const = default;
};

struct ClimateStationPreview {
  std::int64_t stn_id = 0;
  std::optional<SwobLink> linked_by;
  std::vector<SwobPoint> points;
  std::string retrieved_at;
  std::optional<std::string> warning;
  bool operator==(const ClimateStationPreview&) const = default;
};

// One climate station, as the cache keeps it.
struct ClimateStationRecord {
  std::int64_t stn_id = 0;
  std::optional<std::string> climate_identifier;
  std::optional<std::string> wmo_identifier;
  std::optional<std::string> tc_identifier;
  std::optional<std::string> name;
  std::optional<std::string> province_code;
  std::optional<std::string> province_name;
  std::optional<std::string> country;
  std::optional<std::string> timezone;
  std::optional<double> elevation;
  std::optional<std::string> station_type;
  std::optional<std::string> operator_name;
  std::optional<std::string> first_date;
  std::optional<std::string> last_date;
  std::optional<std::string> daily_first_date;
  std::optional<std::string> daily_last_date;
  std::optional<std::string> hourly_first_date;
  std::optional<std::string> hourly_last_date;
  std::optional<bool> has_hourly_data;
  std::optional<bool> has_normals_data;
  std::optional<bool> has_monthly_summary;
  std::optional<double> longitude;
  std::optional<double> latitude;
  std::optional<SwobLink> swob_link;
  bool operator==(const ClimateStationRecord&) const = default;
};

struct DateSpan {
  std::string first_date;
  std::string last_date;
  bool operator==(const DateSpan&) const = default;
};

struct ClimateStationCoverage {
  std::int64_t stn_id = 0;
  std::optional<std::string> climate_identifier;
  std::optional<DateSpan> daily;
  std::optional<DateSpan> hourly;
  bool operator==(const ClimateStationCoverage&) const = default;
};

struct CatalogStatus {
  std::uint64_t station_count = 0;
  std::optional<std::string> last_updated;
  std::string source;
  bool stale = false;
  bool operator==(const CatalogStatus&) const = default;
};

// The state of the installed archive; its compact form is also the text the cache stores.
struct HydatStatus {
  bool installed = false;
  std::optional<std::string> database_path;
  std::optional<std::string> release_date;
  std::optional<std::string> sha256;
  std::optional<std::uint64_t> size_bytes;
  bool operator==(const HydatStatus&) const = default;
};

// The payload of the "job-progress" event.
struct JobProgress {
  std::string job_id;
  std::string phase;
  std::uint64_t completed = 0;
  std::optional<std::uint64_t> total;  // absent until the total is known
  std::string message;
  bool operator==(const JobProgress&) const = default;
};

struct ExportResult {
  std::string path;
  std::string metadata_path;
  std::uint64_t row_count = 0;
  std::string sha256;
  std::vector<std::string> exported_stations;
  std::vector<std::string> omitted_stations;
  std::vector<std::string> warnings;
  bool operator==(const ExportResult&) const = default;
};

struct WatershedBoundary {
  std::string name;
  std::string source_format;
  std::uint64_t feature_count = 0;
  std::string geojson;  // a FeatureCollection in compact JSON text, written as it stands
  BoundingBox bbox{};
  bool operator==(const WatershedBoundary&) const = default;
};

void write_json(json::Writer& writer, const StationRecord& record);
void write_json(json::Writer& writer, const HydroPoint& point);
void write_json(json::Writer& writer, const StationSeries& series);
void write_json(json::Writer& writer, const StationPreview& preview);
void write_json(json::Writer& writer, const CoverageSpan& span);
void write_json(json::Writer& writer, const StationCoverage& coverage);
void write_json(json::Writer& writer, const ClimatePoint& point);
void write_json(json::Writer& writer, const ClimateSeries& series);
void write_json(json::Writer& writer, const SwobLink& link);
void write_json(json::Writer& writer, const SwobPoint& point);
void write_json(json::Writer& writer, const ClimateStationPreview& preview);
void write_json(json::Writer& writer, const ClimateStationRecord& record);
void write_json(json::Writer& writer, const DateSpan& span);
void write_json(json::Writer& writer, const ClimateStationCoverage& coverage);
void write_json(json::Writer& writer, const CatalogStatus& status);
void write_json(json::Writer& writer, const HydatStatus& status);
void write_json(json::Writer& writer, const JobProgress& progress);
void write_json(json::Writer& writer, const ExportResult& result);
void write_json(json::Writer& writer, const WatershedBoundary& boundary);

template <class T>
concept JsonRecord = requires(json::Writer& writer, const T& record) {
  write_json(writer, record);
};

// A list is a JSON array of its records, empty when the list is.
template <JsonRecord T>
void write_json(json::Writer& writer, const std::vector<T>& records) {
  writer.begin_array();
  for (const T& record : records)
    write_json(writer, record);
  writer.end_array();
}

// The compact JSON text of a reply, a record or a list of records.
template <JsonRecord T>
std::string reply_text(const T& reply) {
  json::Writer writer;
  write_json(writer, reply);
  return writer.take();
}

}  // namespace veltrane
