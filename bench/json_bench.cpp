// Decoding a full hydrometric-stations page and writing a station-list reply of the same size.
// The records here mirror the station properties and the station reply field for field.

#include <benchmark/benchmark.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/record.hpp"
#include "platform/json/writer.hpp"

namespace bench {

struct Properties {
  std::string name, number, province, status;
  std::optional<std::string> contributor, datum;
  std::int32_t real_time = 0, rhbn = 0;
  std::optional<double> gross, effective;
};
struct Geometry {
  std::array<double, 2> coordinates{};
};
struct Feature {
  Properties properties;
  Geometry geometry;
};
struct Link {
  std::string rel, href;
};
struct Page {
  std::vector<Feature> features;
  std::vector<Link> links;
};

}  // namespace bench

namespace veltrane::json {
using namespace bench;
template <>
struct RecordTraits<Properties> {
  static constexpr std::string_view name = "StationProperties";
  static constexpr std::array fields = {
      field<&Properties::name>("STATION_NAME", Presence::required),
      field<&Properties::number>("STATION_NUMBER", Presence::required),
      field<&Properties::province>("PROV_TERR_STATE_LOC", Presence::required),
      field<&Properties::status>("STATUS_EN", Presence::required),
      field<&Properties::contributor>("CONTRIBUTOR_EN"),
      field<&Properties::datum>("VERTICAL_DATUM"),
      field<&Properties::real_time>("REAL_TIME", Presence::required),
      field<&Properties::rhbn>("RHBN", Presence::required),
      field<&Properties::gross>("DRAINAGE_AREA_GROSS"),
      field<&Properties::effective>("DRAINAGE_AREA_EFFECT"),
  };
};
template <>
struct RecordTraits<Geometry> {
  static constexpr std::string_view name = "Geometry";
  static constexpr std::array fields = {
      field<&Geometry::coordinates, codec::FixedArray<codec::F64, 2>>("coordinates",
                                                                      Presence::required)};
};
template <>
struct RecordTraits<Feature> {
  static constexpr std::string_view name = "Feature";
  static constexpr std::array fields = {
      field<&Feature::properties>("properties", Presence::required),
      field<&Feature::geometry>("geometry", Presence::required)};
};
template <>
struct RecordTraits<Link> {
  static constexpr std::string_view name = "Link";
  static constexpr std::array fields = {field<&Link::rel>("rel", Presence::required),
                                        field<&Link::href>("href", Presence::required)};
};
template <>
struct RecordTraits<Page> {
  static constexpr std::string_view name = "FeatureCollection";
  static constexpr std::array fields = {field<&Page::features>("features", Presence::required),
                                        field<&Page::links>("links", Presence::defaulted)};
};
}  // namespace veltrane::json

namespace {

std::string station_page(int count) {
  std::string page = R"({"type":"FeatureCollection","features":[)";
  for (int i = 0; i < count; ++i) {
    if (i) page += ',';
    char number[16];
    std::snprintf(number, sizeof number, "%02dAB%03d", i % 12, i % 1000);
    page += R"({"type":"Feature","id":")" + std::string(number) +
            R"(","geometry":{"type":"Point","coordinates":[)" +
            std::to_string(-140.0 + (i % 900) * 0.0971) + "," +
            std::to_string(42.0 + (i % 500) * 0.0613) + R"(]},"properties":{"IDENTIFIER":")" +
            number + R"(","STATION_NAME":"RIVIERE DU LOUP A LA STATION NUMERO )" +
            std::to_string(i) + R"(","STATION_NUMBER":")" + number +
            R"(","PROV_TERR_STATE_LOC":"QC","STATUS_EN":"Active","CONTRIBUTOR_EN":"QUEBEC)"
            R"( MINISTERE DE L'ENVIRONNEMENT","VERTICAL_DATUM":"ASSUMED DATUM","REAL_TIME":)" +
            std::to_string(i % 2) + R"(,"RHBN":0,"DRAINAGE_AREA_GROSS":)" +
            std::to_string(100.5 + i) +
            R"(,"DRAINAGE_AREA_EFFECT":null,"STATUS_FR":"Active",)"
            R"("CONTRIBUTOR_FR":"QUEBEC MINISTERE","OPERATOR_EN":"Water Survey of Canada",)"
            R"("OPERATOR_FR":"Releves hydrologiques du Canada","STATION_ID":)" +
            std::to_string(1000 + i) + "}}";
  }
  page +=
      R"(],"numberMatched":10000,"numberReturned":10000,"links":[{"type":"application/geo+json","rel":"self","title":"This document as GeoJSON","href":"https://example.invalid/collections/hydrometric-stations/items?f=json&limit=10000"}]})";
  return page;
}

void DecodeStationPage(benchmark::State& state) {
  const std::string page = station_page(10000);
  for (auto _ : state) {
    auto decoded = veltrane::json::record_from_text<bench::Page>(page);
    if (!decoded || decoded->features.size() != 10000) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(decoded);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
  state.counters["page_bytes"] = static_cast<double>(page.size());
}
BENCHMARK(DecodeStationPage)->Unit(benchmark::kMillisecond);

void WriteStationReply(benchmark::State& state) {
  auto page = veltrane::json::record_from_text<bench::Page>(station_page(10000));
  std::size_t bytes = 0;
  for (auto _ : state) {
    veltrane::json::Writer w;
    w.begin_array();
    for (const auto& f : page->features) {
      const auto& p = f.properties;
      w.begin_object();
      w.key("stationNumber"), w.string(p.number);
      w.key("name"), w.string(p.name);
      w.key("province"), w.string(p.province);
      w.key("status"), w.string(p.status);
      w.key("contributor"), w.optional(p.contributor);
      w.key("verticalDatum"), w.optional(p.datum);
      w.key("realTime"), w.boolean(p.real_time != 0);
      w.key("rhbn"), w.boolean(p.rhbn != 0);
      w.key("drainageAreaGross"), w.optional(p.gross);
      w.key("drainageAreaEffective"), w.optional(p.effective);
      w.key("longitude"), w.number(f.geometry.coordinates[0]);
      w.key("latitude"), w.number(f.geometry.coordinates[1]);
      w.end_object();
    }
    w.end_array();
    bytes = w.text().size();
    benchmark::DoNotOptimize(w.text().data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(WriteStationReply)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
