// Decoding a full hydrometric-stations page into records, and writing a 10,000-station reply.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/replies.hpp"
#include "geomet/catalog_refresh.hpp"
#include "geomet/collections.hpp"

namespace {

// A page shaped like the service's: every property the station collection carries, most of which
// the record skips.
std::string station_page(int count) {
  std::string page = R"({"type":"FeatureCollection","features":[)";
  for (int i = 0; i < count; ++i) {
    // The comma goes before each feature except the first, so the array stays valid JSON even when
    // the count is 0.
    if (i) page += ',';
    char number[16];
    // Seven characters and the terminator fit the buffer. Station 13 becomes 01AB013; the pair of
    // remainders repeats every 3,000 stations, so 0 and 3000 share 00AB000.
    std::snprintf(number, sizeof number, "%02dAB%03d", i % 12, i % 1000);
    page += R"({"type":"Feature","id":")" + std::string(number) +
            R"(","geometry":{"type":"Point","coordinates":[)" +
            std::to_string(-140.0 + (i % 900) * 0.0971) + "," +
            std::to_string(42.0 + (i % 500) * 0.0613) + R"(]},"properties":{"IDENTIFIER":")" +
            number + R"(","STATION_NAME":"RIVIERE DU LOUP A LA STATION )" + std::to_string(i) +
            R"(","STATION_NUMBER":")" + number +
            R"(","PROV_TERR_STATE_LOC":"QC","STATUS_EN":"Active","CONTRIBUTOR_EN":"QUEBEC)"
            R"( MINISTERE DE L'ENVIRONNEMENT","VERTICAL_DATUM":"ASSUMED DATUM","REAL_TIME":)" +
            std::to_string(i % 2) + R"(,"RHBN":0,"DRAINAGE_AREA_GROSS":)" +
            std::to_string(100.5 + i) +
            R"(,"DRAINAGE_AREA_EFFECT":null,"STATUS_FR":"Active",)"
            R"("OPERATOR_EN":"Water Survey of Canada","STATION_ID":)" +
            std::to_string(1000 + i) + "}}";
  }
  // Both totals are fixed text, so they agree with the features only when the count is 10000, as
  // both callers pass.
  page += R"(],"numberMatched":10000,"numberReturned":10000,"links":[{"type":)"
          R"("application/geo+json","rel":"self","title":"This document as GeoJSON","href":)"
          R"("https://example.invalid/collections/hydrometric-stations/items?f=json"}]})";
  return page;
}

// The page is built once before the loop, so the timing covers parsing alone and not the string
// building.
void DecodeStationPage(benchmark::State& state) {
  const std::string page = station_page(10000);
  for (auto _ : state) {
    auto decoded = veltrane::geomet::parse_station_collection(page);
    // A page that fails to parse or loses features is reported as an error instead of a timing.
    if (!decoded || decoded->features.size() != 10000) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(decoded);
  }
  // Throughput is in bytes of JSON read.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
  state.counters["page_bytes"] = static_cast<double>(page.size());
}
BENCHMARK(DecodeStationPage)->Unit(benchmark::kMillisecond);

void WriteStationReply(benchmark::State& state) {
  auto page = veltrane::geomet::parse_station_collection(station_page(10000));
  // Parsing and conversion happen once, untimed; the features are moved out, so the page is not
  // used again.
  const std::vector<veltrane::StationRecord> stations =
      veltrane::geomet::station_records_from_features(std::move(page->features));
  // Declared outside the loop because the counters below need the last reply's size.
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string reply = veltrane::reply_text(stations);
    bytes = reply.size();
    benchmark::DoNotOptimize(reply.data());
  }
  // Here throughput counts the bytes written, not those of the page parsed.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
  state.counters["reply_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(WriteStationReply)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
