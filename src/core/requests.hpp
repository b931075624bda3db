/*
 * Defines the request records of the series and export commands and, for each, the table that ties
 * its JSON keys to its members. The readers in requests.cpp decode through these tables, so a
 * key's spelling, its presence rule and any special codec are settled here. The export records
 * that carry data nest a whole series request, while the metadata ones carry a station list and a
 * format. A new member needs an entry in its table as well, or decoding leaves it at its initial
 * value.
 */
#pragma once

// The `request` arguments of the series and export commands. Decoding tests only the JSON shape;
// the series checks test the contents before any retrieval.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/enums.hpp"
#include "core/station_query.hpp"
#include "platform/json/record.hpp"

namespace veltrane {

// The station numbers are already in canonical form after decoding, since their table entry names
// the StationNumbers codec: "08mf005 " arrives as "08MF005". Code that fills this struct directly
// has to call canonical_station_number itself.
struct DataRequest {
  std::vector<std::string> station_numbers;
  std::string start_date;  // "%Y-%m-%d"
  std::string end_date;
  std::vector<HydrometricVariable> variables;
  // The table marks this key as required, so the initial value serves requests built in C++ and
  // not decoded ones.
  SourcePreference source = SourcePreference::automatic;
  RecordType record_type = RecordType::daily_means;  // kept when the key is absent
  bool operator==(const DataRequest&) const = default;
};

struct ClimateDataRequest {
  std::vector<std::int64_t> stn_ids;  // zero and negative ids decode; the checks refuse them
  std::string start_date;
  std::string end_date;
  // Selects the GeoMet collection and the set of units in an export's sidecar. Decoding does not
  // compare it with the variables listed next to it.
  ClimateResolution resolution = ClimateResolution::daily;
  std::vector<ClimateVariable> variables;
  bool operator==(const ClimateDataRequest&) const = default;
};

struct ExportRequest {
  std::string job_id;
  std::string path;
  // Decoded by the table of DataRequest, so its rules, the canonical station numbers among them,
  // hold inside an export too.
  DataRequest data;
  bool operator==(const ExportRequest&) const = default;
};

struct ClimateExportRequest {
  std::string job_id;
  std::string path;
  ClimateDataRequest data;
  bool operator==(const ClimateExportRequest&) const = default;
};

struct StationMetadataExportRequest {
  std::string job_id;
  std::string path;
  std::vector<std::string> station_numbers;
  MetadataExportFormat format = MetadataExportFormat::csv;
  bool operator==(const StationMetadataExportRequest&) const = default;
};

struct ClimateStationMetadataExportRequest {
  std::string job_id;
  std::string path;
  std::vector<std::int64_t> stn_ids;
  MetadataExportFormat format = MetadataExportFormat::csv;
  bool operator==(const ClimateStationMetadataExportRequest&) const = default;
};

}  // namespace veltrane

// An explicit specialisation has to be declared before the first use that would instantiate the
// template, so this one stands ahead of the table of ExportRequest, whose `data` member has this
// type.
template <>
struct veltrane::json::RecordTraits<veltrane::DataRequest> {
  using R = veltrane::DataRequest;
  static constexpr std::string_view name = "DataRequest";
  // Only recordType may be left out, in which case record_type keeps its initial daily_means.
  static constexpr std::array fields = {
      field<&R::station_numbers, veltrane::codec::StationNumbers>("stationNumbers",
                                                                  Presence::required),
      field<&R::start_date>("startDate", Presence::required),
      field<&R::end_date>("endDate", Presence::required),
      field<&R::variables>("variables", Presence::required),
      field<&R::source>("source", Presence::required),
      field<&R::record_type>("recordType", Presence::defaulted),
  };
};

// Stands ahead of the table of ClimateExportRequest for the same reason as the one above. The ids
// are plain integers and need no codec of their own.
template <>
struct veltrane::json::RecordTraits<veltrane::ClimateDataRequest> {
  using R = veltrane::ClimateDataRequest;
  static constexpr std::string_view name = "ClimateDataRequest";
  static constexpr std::array fields = {
      field<&R::stn_ids>("stnIds", Presence::required),
      field<&R::start_date>("startDate", Presence::required),
      field<&R::end_date>("endDate", Presence::required),
      field<&R::resolution>("resolution", Presence::required),
      field<&R::variables>("variables", Presence::required),
  };
};

template <>
struct veltrane::json::RecordTraits<veltrane::ExportRequest> {
  using R = veltrane::ExportRequest;
  static constexpr std::string_view name = "ExportRequest";
  static constexpr std::array fields = {
      field<&R::job_id>("jobId", Presence::required),
      field<&R::path>("path", Presence::required),
      field<&R::data>("data", Presence::required),
  };
};

template <>
struct veltrane::json::RecordTraits<veltrane::ClimateExportRequest> {
  using R = veltrane::ClimateExportRequest;
  static constexpr std::string_view name = "ClimateExportRequest";
  static constexpr std::array fields = {
      field<&R::job_id>("jobId", Presence::required),
      field<&R::path>("path", Presence::required),
      field<&R::data>("data", Presence::required),
  };
};

template <>
struct veltrane::json::RecordTraits<veltrane::StationMetadataExportRequest> {
  using R = veltrane::StationMetadataExportRequest;
  static constexpr std::string_view name = "StationMetadataExportRequest";
  // The codec is named here again because it belongs to the entry and not to the member's type: a
  // plain entry for a vector of strings would keep the text as sent.
  static constexpr std::array fields = {
      field<&R::job_id>("jobId", Presence::required),
      field<&R::path>("path", Presence::required),
      field<&R::station_numbers, veltrane::codec::StationNumbers>("stationNumbers",
                                                                  Presence::required),
      field<&R::format>("format", Presence::required),
  };
};

template <>
struct veltrane::json::RecordTraits<veltrane::ClimateStationMetadataExportRequest> {
  using R = veltrane::ClimateStationMetadataExportRequest;
  static constexpr std::string_view name = "ClimateStationMetadataExportRequest";
  static constexpr std::array fields = {
      field<&R::job_id>("jobId", Presence::required),
      field<&R::path>("path", Presence::required),
      field<&R::stn_ids>("stnIds", Presence::required),
      field<&R::format>("format", Presence::required),
  };
};
