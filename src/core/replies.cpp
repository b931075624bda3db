#include "core/replies.hpp"

#include <string_view>

namespace veltrane {
namespace {

template <class T>
void write_optional(json::Writer& w, const std::optional<T>& value) {
  if (value) {
    write_json(w, *value);
  } else {
    w.null();
  }
}

void write_texts(json::Writer& w, const std::vector<std::string>& texts) {
  w.begin_array();
  for (const std::string& text : texts)
    w.string(text);
  w.end_array();
}

// "meanTempFlag" and its kin, built once rather than per point.
const std::array<std::string, kClimateVariableCount>& climate_flag_keys() {
  static const auto keys = [] {
    std::array<std::string, kClimateVariableCount> out;
    for (const auto& [text, variable] : json::EnumTraits<ClimateVariable>::variants)
      out[static_cast<std::size_t>(variable)] = std::string(text) + "Flag";
    return out;
  }();
  return keys;
}

}  // namespace

void write_json(json::Writer& w, const StationRecord& r) {
  w.begin_object();
  w.key("stationNumber");
  w.string(r.station_number);
  w.key("name");
  w.string(r.name);
  w.key("province");
  w.string(r.province);
  w.key("status");
  w.string(r.status);
  w.key("contributor");
  w.optional(r.contributor);
  w.key("verticalDatum");
  w.optional(r.vertical_datum);
  w.key("realTime");
  w.boolean(r.real_time);
  w.key("rhbn");
  w.boolean(r.rhbn);
  w.key("drainageAreaGross");
  w.optional(r.drainage_area_gross);
  w.key("drainageAreaEffective");
  w.optional(r.drainage_area_effective);
  w.key("longitude");
  w.number(r.longitude);
  w.key("latitude");
  w.number(r.latitude);
  w.end_object();
}

void write_json(json::Writer& w, const HydroPoint& p) {
  w.begin_object();
  w.key("timestamp");
  w.string(p.timestamp);
  w.key("localTimestamp");
  w.optional(p.local_timestamp);
  w.key("level");
  w.optional(p.level);
  w.key("discharge");
  w.optional(p.discharge);
  w.key("levelSymbol");
  w.optional(p.level_symbol);
  w.key("dischargeSymbol");
  w.optional(p.discharge_symbol);
  w.key("provisional");
  w.boolean(p.provisional);
  w.key("source");
  w.string(p.source);
  w.end_object();
}

void write_json(json::Writer& w, const StationSeries& s) {
  w.begin_object();
  w.key("stationNumber");
  w.string(s.station_number);
  w.key("points");
  write_json(w, s.points);
  w.key("source");
  w.string(s.source);
  w.end_object();
}

void write_json(json::Writer& w, const StationPreview& p) {
  w.begin_object();
  w.key("stationNumber");
  w.string(p.station_number);
  w.key("points");
  write_json(w, p.points);
  w.key("retrievedAt");
  w.string(p.retrieved_at);
  w.end_object();
}

void write_json(json::Writer& w, const CoverageSpan& s) {
  w.begin_object();
  w.key("yearFrom");
  w.number(s.year_from);
  w.key("yearTo");
  w.number(s.year_to);
  w.key("recordLength");
  w.number(s.record_length);
  w.end_object();
}

void write_json(json::Writer& w, const StationCoverage& c) {
  w.begin_object();
  w.key("stationNumber");
  w.string(c.station_number);
  w.key("discharge");
  write_optional(w, c.discharge);
  w.key("level");
  write_optional(w, c.level);
  w.end_object();
}

void write_json(json::Writer& w, const ClimatePoint& p) {
  const auto& flag_keys = climate_flag_keys();
  w.begin_object();
  w.key("localDate");
  w.string(p.local_date);
  for (const auto& [text, variable] : json::EnumTraits<ClimateVariable>::variants) {
    const ClimateReading& reading = p[variable];
    w.key(text);
    w.optional(reading.value);
    w.key(flag_keys[static_cast<std::size_t>(variable)]);
    w.optional(reading.flag);
  }
  w.key("source");
  w.string(p.source);
  w.end_object();
}

void write_json(json::Writer& w, const ClimateSeries& s) {
  w.begin_object();
  w.key("stnId");
  w.number(s.stn_id);
  w.key("climateIdentifier");
  w.optional(s.climate_identifier);
  w.key("wmoIdentifier");
  w.optional(s.wmo_identifier);
  w.key("tcIdentifier");
  w.optional(s.tc_identifier);
  w.key("points");
  write_json(w, s.points);
  w.key("source");
  w.string(s.source);
  w.end_object();
}

void write_json(json::Writer& w, const SwobLink& l) {
  w.begin_object();
  w.key("kind");
  w.string(json::enum_text(l.kind));
  w.key("value");
  w.string(l.value);
  w.end_object();
}

void write_json(json::Writer& w, const SwobPoint& p) {
  w.begin_object();
  w.key("timestamp");
  w.string(p.timestamp);
  w.key("stationName");
  w.optional(p.station_name);
  w.key("airTemperature");
  w.optional(p.air_temperature);
  w.key("airTemperatureUnit");
  w.optional(p.air_temperature_unit);
  w.key("airTemperatureQuality");
  w.optional(p.air_temperature_quality);
  w.key("relativeHumidity");
  w.optional(p.relative_humidity);
  w.key("relativeHumidityUnit");
  w.optional(p.relative_humidity_unit);
  w.key("precipitation1h");
  w.optional(p.precipitation_1h);
  w.key("precipitation1hUnit");
  w.optional(p.precipitation_1h_unit);
  w.key("snowDepth");
  w.optional(p.snow_depth);
  w.key("snowDepthUnit");
  w.optional(p.snow_depth_unit);
  w.key("source");
  w.string(p.source);
  w.end_object();
}

void write_json(json::Writer& w, const ClimateStationPreview& p) {
  w.begin_object();
  w.key("stnId");
  w.number(p.stn_id);
  w.key("linkedBy");
  write_optional(w, p.linked_by);
  w.key("points");
  write_json(w, p.points);
  w.key("retrievedAt");
  w.string(p.retrieved_at);
  w.key("warning");
  w.optional(p.warning);
  w.end_object();
}

void write_json(json::Writer& w, const ClimateStationRecord& r) {
  w.begin_object();
  w.key("stnId");
  w.number(r.stn_id);
  w.key("climateIdentifier");
  w.optional(r.climate_identifier);
  w.key("wmoIdentifier");
  w.optional(r.wmo_identifier);
  w.key("tcIdentifier");
  w.optional(r.tc_identifier);
  w.key("name");
  w.optional(r.name);
  w.key("provinceCode");
  w.optional(r.province_code);
  w.key("provinceName");
  w.optional(r.province_name);
  w.key("country");
  w.optional(r.country);
  w.key("timezone");
  w.optional(r.timezone);
  w.key("elevation");
  w.optional(r.elevation);
  w.key("stationType");
  w.optional(r.station_type);
  w.key("operatorName");
  w.optional(r.operator_name);
  w.key("firstDate");
  w.optional(r.first_date);
  w.key("lastDate");
  w.optional(r.last_date);
  w.key("dailyFirstDate");
  w.optional(r.daily_first_date);
  w.key("dailyLastDate");
  w.optional(r.daily_last_date);
  w.key("hourlyFirstDate");
  w.optional(r.hourly_first_date);
  w.key("hourlyLastDate");
  w.optional(r.hourly_last_date);
  w.key("hasHourlyData");
  w.optional(r.has_hourly_data);
  w.key("hasNormalsData");
  w.optional(r.has_normals_data);
  w.key("hasMonthlySummary");
  w.optional(r.has_monthly_summary);
  w.key("longitude");
  w.optional(r.longitude);
  w.key("latitude");
  w.optional(r.latitude);
  w.key("swobLink");
  write_optional(w, r.swob_link);
  w.end_object();
}

void write_json(json::Writer& w, const DateSpan& s) {
  w.begin_object();
  w.key("firstDate");
  w.string(s.first_date);
  w.key("lastDate");
  w.string(s.last_date);
  w.end_object();
}

void write_json(json::Writer& w, const ClimateStationCoverage& c) {
  w.begin_object();
  w.key("stnId");
  w.number(c.stn_id);
  w.key("climateIdentifier");
  w.optional(c.climate_identifier);
  w.key("daily");
  write_optional(w, c.daily);
  w.key("hourly");
  write_optional(w, c.hourly);
  w.end_object();
}

void write_json(json::Writer& w, const CatalogStatus& s) {
  w.begin_object();
  w.key("stationCount");
  w.number(s.station_count);
  w.key("lastUpdated");
  w.optional(s.last_updated);
  w.key("source");
  w.string(s.source);
  w.key("stale");
  w.boolean(s.stale);
  w.end_object();
}

void write_json(json::Writer& w, const HydatStatus& s) {
  w.begin_object();
  w.key("installed");
  w.boolean(s.installed);
  w.key("databasePath");
  w.optional(s.database_path);
  w.key("releaseDate");
  w.optional(s.release_date);
  w.key("sha256");
  w.optional(s.sha256);
  w.key("sizeBytes");
  w.optional(s.size_bytes);
  w.end_object();
}

void write_json(json::Writer& w, const JobProgress& p) {
  w.begin_object();
  w.key("jobId");
  w.string(p.job_id);
  w.key("phase");
  w.string(p.phase);
  w.key("completed");
  w.number(p.completed);
  w.key("total");
  w.optional(p.total);
  w.key("message");
  w.string(p.message);
  w.end_object();
}

void write_json(json::Writer& w, const ExportResult& r) {
  w.begin_object();
  w.key("path");
  w.string(r.path);
  w.key("metadataPath");
  w.string(r.metadata_path);
  w.key("rowCount");
  w.number(r.row_count);
  w.key("sha256");
  w.string(r.sha256);
  w.key("exportedStations");
  write_texts(w, r.exported_stations);
  w.key("omittedStations");
  write_texts(w, r.omitted_stations);
  w.key("warnings");
  write_texts(w, r.warnings);
  w.end_object();
}

void write_json(json::Writer& w, const WatershedBoundary& b) {
  w.begin_object();
  w.key("name");
  w.string(b.name);
  w.key("sourceFormat");
  w.string(b.source_format);
  w.key("featureCount");
  w.number(b.feature_count);
  w.key("geojson");
  if (b.geojson.empty()) {
    w.null();
  } else {
    w.json_text(b.geojson);
  }
  w.key("bbox");
  w.begin_array();
  for (double bound : b.bbox)
    w.number(bound);
  w.end_array();
  w.end_object();
}

}  // namespace veltrane
