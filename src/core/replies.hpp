#pragma once

// The records the back end hands to the page, and their compact JSON forms: keys in a fixed order,
// every key always written, null for an absent value. Each record is described once, at the end
// of this file; the description writes it and, for the stored HYDAT status, reads it back.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/enums.hpp"
#include "core/station_query.hpp"
#include "platform/json/record.hpp"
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
  // What this start had to do about the cache (set aside a damaged one, or keep it for this
  // session only), in plain words; the status commands carry it to the page.
  std::optional<std::string> notice = std::nullopt;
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

// A climate point's keys follow the table of climate variables, so it has a writer of its own.
void write_json(json::Writer& writer, const ClimatePoint& point);
// A series holds tens of thousands of points: each is written as its description writes it, but
// composed in one piece.
void write_json(json::Writer& writer, const HydroPoint& point);

// Every other reply record is written from its description below.
template <json::Record R>
requires json::writable_record<R>
void write_json(json::Writer& writer, const R& record) {
  json::write_record(writer, record);
}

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

// The same text for a list of series, written in one buffer sized for its points.
std::string reply_text(const std::vector<StationSeries>& series);

// The same JSON array written one record at a time as each is made, so that a record can go once
// it is written: a list is never held as records and as text at once. After each record the
// text's room is sized for the records still to come at the mean so far, so that a long reply is
// seldom copied as it grows.
class ListReplyWriter {
 public:
  explicit ListReplyWriter(std::size_t expected_records);

  template <JsonRecord T>
  void add(const T& record) {
    write_json(writer_, record);
    after_record();
  }
  std::string take();

 private:
  void after_record();

  json::Writer writer_;
  std::size_t expected_;
  std::size_t written_ = 0;
};

}  // namespace veltrane

// Described before the codec of point lists below, which reads points through it.
template <>
struct veltrane::json::RecordTraits<veltrane::HydroPoint> {
  using R = veltrane::HydroPoint;
  static constexpr std::string_view name = "HydroPoint";
  static constexpr std::array fields = {
      field<&R::timestamp>("timestamp", Presence::required),
      field<&R::local_timestamp>("localTimestamp"),
      field<&R::level>("level"),
      field<&R::discharge>("discharge"),
      field<&R::level_symbol>("levelSymbol"),
      field<&R::discharge_symbol>("dischargeSymbol"),
      field<&R::provisional>("provisional", Presence::required),
      field<&R::source>("source", Presence::required),
  };
};

namespace veltrane::codec {
struct ClimatePoints {
  using type = std::vector<ClimatePoint>;
  static void write(json::Writer& writer, const type& points) { write_json(writer, points); }
  // A point's keys follow the climate variables, not a description.
  static constexpr json::Shape point_shape = json::Shape::named_shape("ClimatePoint");
  static constexpr json::Shape shape = json::Shape::of(json::Shape::Kind::list, &point_shape);
};
// Read as any list of records; written point by point with the point's own writer.
struct HydroPoints : json::codec::List<json::codec::RecordCodec<HydroPoint>> {
  static void write(json::Writer& writer, const type& points) { write_json(writer, points); }
};
using Bounds = json::codec::FixedArray<json::codec::F64, 4>;
// JSON text made elsewhere, written as it stands; empty is null.
struct JsonText {
  using type = std::string;
  static void write(json::Writer& writer, const type& text) {
    if (text.empty()) {
      writer.null();
    } else {
      writer.json_text(text);
    }
  }
};
// A boundary's features, as GeoJSON text.
struct FeatureCollectionText : JsonText {
  static constexpr json::Shape shape = json::Shape::named_shape("FeatureCollection");
};
}  // namespace veltrane::codec

template <>
struct veltrane::json::RecordTraits<veltrane::StationRecord> {
  using R = veltrane::StationRecord;
  static constexpr std::string_view name = "StationRecord";
  static constexpr std::array fields = {
      field<&R::station_number>("stationNumber", Presence::required),
      field<&R::name>("name", Presence::required),
      field<&R::province>("province", Presence::required),
      field<&R::status>("status", Presence::required),
      field<&R::contributor>("contributor"),
      field<&R::vertical_datum>("verticalDatum"),
      field<&R::real_time>("realTime", Presence::required),
      field<&R::rhbn>("rhbn", Presence::required),
      field<&R::drainage_area_gross>("drainageAreaGross"),
      field<&R::drainage_area_effective>("drainageAreaEffective"),
      field<&R::longitude>("longitude", Presence::required),
      field<&R::latitude>("latitude", Presence::required),
  };
};

template <>
struct veltrane::json::RecordTraits<veltrane::StationSeries> {
  using R = veltrane::StationSeries;
  static constexpr std::string_view name = "StationSeries";
  static constexpr std::array fields = {
      field<&R::station_number>("stationNumber", Presence::required),
      field<&R::points, veltrane::codec::HydroPoints>("points", Presence::required),
      field<&R::source>("source", Presence::required),
  };
};

template <>
struct veltrane::json::RecordTraits<veltrane::StationPreview> {
  using R = veltrane::StationPreview;
  static constexpr std::string_view name = "StationPreview";
  static constexpr std::array fields = {
      field<&R::station_number>("stationNumber", Presence::required),
      field<&R::points, veltrane::codec::HydroPoints>("points", Presence::required),
      field<&R::retrieved_at>("retrievedAt", Presence::required),
  };
};

template <>
struct veltrane::json::RecordTraits<veltrane::CoverageSpan> {
  using R = veltrane::CoverageSpan;
  static constexpr std::string_view name = "CoverageSpan";
  static constexpr std::array fields = {
      field<&R::year_from>("yearFrom", Presence::required),
      field<&R::year_to>("yearTo", Presence::required),
      field<&R::record_length>("recordLength", Presence::required),
  };
};

template <>
struct veltrane::json::RecordTraits<veltrane::StationCoverage> {
  using R = veltrane::StationCoverage;
  static constexpr std::string_view name = "StationCoverage";
  static constexpr std::array fields = {
      field<&R::station_number>("stationNumber", Presence::required),
      field<&R::discharge>("discharge"),
      field<&R::level>("level"),
  };
};

template <>
struct veltrane::json::RecordTraits<veltrane::ClimateSeries> {
  using R = veltrane::ClimateSeries;
  static constexpr std::string_view name = "ClimateSeries";
  static constexpr std::array fields = {
      field<&R::stn_id>("stnId", Presence::required),
      field<&R::climate_identifier>("climateIdentifier"),
      field<&R::wmo_identifier>("wmoIdentifier"),
      field<&R::tc_identifier>("tcIdentifier"),
      field<&R::points, veltrane::codec::ClimatePoints>("points", Presence::required),
      field<&R::source>("source", Presence::required),
  };
};

template <>
struct veltrane::json::RecordTraits<veltrane::SwobLink> {
  using R = veltrane::SwobLink;
  static constexpr std::string_view name = "SwobLink";
  static constexpr std::array fields = {
      field<&R::kind>("kind", Presence::required),
      field<&R::value>("value", Presence::required),
  };
};

template <>
struct veltrane::json::RecordTraits<veltrane::SwobPoint> {
  using R = veltrane::SwobPoint;
  static constexpr std::string_view name = "SwobPoint";
  static constexpr std::array fields = {
      field<&R::timestamp>("timestamp", Presence::required),
      field<&R::station_name>("stationName"),
      field<&R::air_temperature>("airTemperature"),
      field<&R::air_temperature_unit>("airTemperatureUnit"),
      field<&R::air_temperature_quality>("airTemperatureQuality"),
      field<&R::relative_humidity>("relativeHumidity"),
      field<&R::relative_humidity_unit>("relativeHumidityUnit"),
      field<&R::precipitation_1h>("precipitation1h"),
      field<&R::precipitation_1h_unit>("precipitation1hUnit"),
      field<&R::snow_depth>("snowDepth"),
      field<&R::snow_depth_unit>("snowDepthUnit"),
      field<&R::source>("source", Presence::required),
  };
};

template <>
struct veltrane::json::RecordTraits<veltrane::ClimateStationPreview> {
  using R = veltrane::ClimateStationPreview;
  static constexpr std::string_view name = "ClimateStationPreview";
  static constexpr std::array fields = {
      field<&R::stn_id>("stnId", Presence::required),
      field<&R::linked_by>("linkedBy"),
      field<&R::points>("points", Presence::required),
      field<&R::retrieved_at>("retrievedAt", Presence::required),
      field<&R::warning>("warning"),
  };
};

template <>
struct veltrane::json::RecordTraits<veltrane::ClimateStationRecord> {
  using R = veltrane::ClimateStationRecord;
  static constexpr std::string_view name = "ClimateStationRecord";
  static constexpr std::array fields = {
      field<&R::stn_id>("stnId", Presence::required),
      field<&R::climate_identifier>("climateIdentifier"),
      field<&R::wmo_identifier>("wmoIdentifier"),
      field<&R::tc_identifier>("tcIdentifier"),
      field<&R::name>("name"),
      field<&R::province_code>("provinceCode"),
      field<&R::province_name>("provinceName"),
      field<&R::country>("country"),
      field<&R::timezone>("timezone"),
      field<&R::elevation>("elevation"),
      field<&R::station_type>("stationType"),
      field<&R::operator_name>("operatorName"),
      field<&R::first_date>("firstDate"),
      field<&R::last_date>("lastDate"),
      field<&R::daily_first_date>("dailyFirstDate"),
      field<&R::daily_last_date>("dailyLastDate"),
      field<&R::hourly_first_date>("hourlyFirstDate"),
      field<&R::hourly_last_date>("hourlyLastDate"),
      field<&R::has_hourly_data>("hasHourlyData"),
      field<&R::has_normals_data>("hasNormalsData"),
      field<&R::has_monthly_summary>("hasMonthlySummary"),
      field<&R::longitude>("longitude"),
      field<&R::latitude>("latitude"),
      field<&R::swob_link>("swobLink"),
  };
};

template <>
struct veltrane::json::RecordTraits<veltrane::DateSpan> {
  using R = veltrane::DateSpan;
  static constexpr std::string_view name = "DateSpan";
  static constexpr std::array fields = {
      field<&R::first_date>("firstDate", Presence::required),
      field<&R::last_date>("lastDate", Presence::required),
  };
};

template <>
struct veltrane::json::RecordTraits<veltrane::ClimateStationCoverage> {
  using R = veltrane::ClimateStationCoverage;
  static constexpr std::string_view name = "ClimateStationCoverage";
  static constexpr std::array fields = {
      field<&R::stn_id>("stnId", Presence::required),
      field<&R::climate_identifier>("climateIdentifier"),
      field<&R::daily>("daily"),
      field<&R::hourly>("hourly"),
  };
};

template <>
struct veltrane::json::RecordTraits<veltrane::CatalogStatus> {
  using R = veltrane::CatalogStatus;
  static constexpr std::string_view name = "CatalogStatus";
  static constexpr std::array fields = {
      field<&R::station_count>("stationCount", Presence::required),
      field<&R::last_updated>("lastUpdated"),
      field<&R::source>("source", Presence::required),
      field<&R::stale>("stale", Presence::required),
      field<&R::notice>("notice"),
  };
};

// Also the stored text of the status, read back by this description.
template <>
struct veltrane::json::RecordTraits<veltrane::HydatStatus> {
  using R = veltrane::HydatStatus;
  static constexpr std::string_view name = "HydatStatus";
  static constexpr std::array fields = {
      field<&R::installed>("installed", Presence::required),
      field<&R::database_path>("databasePath"),
      field<&R::release_date>("releaseDate"),
      field<&R::sha256>("sha256"),
      field<&R::size_bytes>("sizeBytes"),
  };
};

template <>
struct veltrane::json::RecordTraits<veltrane::JobProgress> {
  using R = veltrane::JobProgress;
  static constexpr std::string_view name = "JobProgress";
  static constexpr std::array fields = {
      field<&R::job_id>("jobId", Presence::required),
      field<&R::phase>("phase", Presence::required),
      field<&R::completed>("completed", Presence::required),
      field<&R::total>("total"),
      field<&R::message>("message", Presence::required),
  };
};

template <>
struct veltrane::json::RecordTraits<veltrane::ExportResult> {
  using R = veltrane::ExportResult;
  static constexpr std::string_view name = "ExportResult";
  static constexpr std::array fields = {
      field<&R::path>("path", Presence::required),
      field<&R::metadata_path>("metadataPath", Presence::required),
      field<&R::row_count>("rowCount", Presence::required),
      field<&R::sha256>("sha256", Presence::required),
      field<&R::exported_stations>("exportedStations", Presence::required),
      field<&R::omitted_stations>("omittedStations", Presence::required),
      field<&R::warnings>("warnings", Presence::required),
  };
};

template <>
struct veltrane::json::RecordTraits<veltrane::WatershedBoundary> {
  using R = veltrane::WatershedBoundary;
  static constexpr std::string_view name = "WatershedBoundary";
  static constexpr std::array fields = {
      field<&R::name>("name", Presence::required),
      field<&R::source_format>("sourceFormat", Presence::required),
      field<&R::feature_count>("featureCount", Presence::required),
      field<&R::geojson, veltrane::codec::FeatureCollectionText>("geojson", Presence::required),
      field<&R::bbox, veltrane::codec::Bounds>("bbox", Presence::required),
  };
};
