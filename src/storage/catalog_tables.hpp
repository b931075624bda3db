#pragma once

// The tables of the two station catalogs: each catalog record's columns, field for field beside
// its JSON description in core/replies.hpp. A new field is a member there, its key in the JSON
// description and its column here, with kCacheSchemaVersion (cache_schema.hpp) raised by one, so
// that an existing cache has that catalogue made again empty at the next start, for Sync to fill;
// a field that the metadata exports write has its line in their column list as well.

#include <array>
#include <string_view>
#include <tuple>

#include "core/replies.hpp"
#include "storage/stored_record.hpp"

template <>
struct veltrane::storage::TableTraits<veltrane::StationRecord> {
  using R = veltrane::StationRecord;
  static constexpr std::string_view table = "stations";
  static constexpr std::tuple columns = {
      column<&R::station_number>("station_number", Key::primary),
      column<&R::name>("name"),
      column<&R::province>("province"),
      column<&R::status>("status"),
      column<&R::contributor>("contributor"),
      column<&R::vertical_datum>("vertical_datum"),
      column<&R::real_time>("real_time"),
      column<&R::rhbn>("rhbn"),
      column<&R::drainage_area_gross>("drainage_area_gross"),
      column<&R::drainage_area_effective>("drainage_area_effective"),
      column<&R::longitude>("longitude"),
      column<&R::latitude>("latitude"),
  };
};

// The station's SWOB link, its last field, is kept in a table of its own.
template <>
struct veltrane::storage::TableTraits<veltrane::ClimateStationRecord> {
  using R = veltrane::ClimateStationRecord;
  static constexpr std::string_view table = "climate_stations";
  static constexpr std::tuple columns = {
      column<&R::stn_id>("stn_id", Key::primary),
      column<&R::climate_identifier>("climate_identifier"),
      column<&R::wmo_identifier>("wmo_identifier"),
      column<&R::tc_identifier>("tc_identifier"),
      column<&R::name>("name"),
      column<&R::province_code>("province_code"),
      column<&R::province_name>("province_name"),
      column<&R::country>("country"),
      column<&R::timezone>("timezone"),
      column<&R::elevation>("elevation"),
      column<&R::station_type>("station_type"),
      column<&R::operator_name>("operator_name"),
      column<&R::first_date>("first_date"),
      column<&R::last_date>("last_date"),
      column<&R::daily_first_date>("daily_first_date"),
      column<&R::daily_last_date>("daily_last_date"),
      column<&R::hourly_first_date>("hourly_first_date"),
      column<&R::hourly_last_date>("hourly_last_date"),
      column<&R::has_hourly_data>("has_hourly_data"),
      column<&R::has_normals_data>("has_normals_data"),
      column<&R::has_monthly_summary>("has_monthly_summary"),
      column<&R::longitude>("longitude"),
      column<&R::latitude>("latitude"),
  };
  static constexpr std::array kept_elsewhere = {json::detail::member_name<&R::swob_link>()};
};

namespace veltrane::storage {
static_assert(StoredRecord<StationRecord>,
              "the columns of TableTraits<StationRecord> are the fields of its RecordTraits, each "
              "at its place: a new field has its column at the same place in both lists");
static_assert(StoredRecord<ClimateStationRecord>,
              "the columns of TableTraits<ClimateStationRecord> are the fields of its RecordTraits "
              "but the last, swob_link, kept in a table of its own, each at its place: a new field "
              "goes before swob_link in the record and has its column at the same place");
}  // namespace veltrane::storage
