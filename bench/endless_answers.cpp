// The real fetchers against a loopback server that never ends, at the default limits: an endless
// GeoMet page, an endless Water Office answer, GeoMet pages whose next links never repeat, pages
// of 10,000 stations without end for the station catalog, or a catalog answer that declares 6 MB
// and sends a byte every 50 s. Prints the time to the error and the error's text; run it under
// /usr/bin/time -v for the peak resident memory (bench/endless_answers.sh does).
//   build-bench/bench/endless_answers geomet-body|wateroffice-body|geomet-pages|catalog-pages|
//                                     catalog-trickle

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include <thread>
#include <vector>

#include "core/date_period.hpp"
#include "fake-upstream/fake_upstream.hpp"
#include "fake-upstream/generated_catalogs.hpp"
#include "geomet/geomet.hpp"
#include "geomet/hydrometric.hpp"
#include "platform/http/client.hpp"
#include "platform/json/writer.hpp"
#include "wateroffice/client.hpp"

namespace {

using namespace veltrane;

constexpr std::string_view kDailyMeanPath = "/collections/hydrometric-daily-mean/items";
constexpr std::string_view kWaterOfficePath = "/services/real_time_data/csv/inline";
constexpr std::string_view kStationsPath = "/collections/hydrometric-stations/items";

// `head` once, then `line` again and again until the client hangs up.
fake::Handler endless(std::string head, std::string line) {
  return [head, line](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain",
                                     [head, line](size_t offset, httplib::DataSink& sink) {
                                       if (offset == 0 && !sink.write(head.data(), head.size()))
                                         return false;
                                       std::string block;
                                       while (block.size() < 65536)
                                         block += line;
                                       return sink.write(block.data(), block.size());
                                     });
  };
}

// An empty page linking to the page after it, without end.
fake::Handler endless_pages(std::string base) {
  return [base](const httplib::Request& req, httplib::Response& res) {
    const std::string n = req.has_param("n") ? req.get_param_value("n") : "0";
    const std::string next =
        base + std::string(kDailyMeanPath) + "?n=" + std::to_string(std::stoul(n) + 1);
    res.set_content(R"({"type":"FeatureCollection","features":[],"links":[{"rel":"next","href":")" +
                        next + R"("}]})",
                    "application/geo+json");
  };
}

// The same 10,000 stations on every page, each page linking to the one after it, without end.
fake::Handler endless_station_pages(std::string base) {
  std::string features;
  for (const auto& feature : fake::generated_hydrometric_stations(10000))
    features += (features.empty() ? "" : ",") + json::compact_text(feature);
  return [base, features](const httplib::Request& req, httplib::Response& res) {
    const std::string n = req.has_param("n") ? req.get_param_value("n") : "0";
    const std::string next =
        base + std::string(kStationsPath) + "?n=" + std::to_string(std::stoul(n) + 1);
    res.set_content(R"({"type":"FeatureCollection","features":[)" + features +
                        R"(],"links":[{"rel":"next","href":")" + next + R"("}]})",
                    "application/geo+json");
  };
}

// A head that declares 6 MB, then one byte every 50 s.
fake::Handler trickle() {
  return [](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(6'000'000, "application/geo+json",
                             [](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset > 0)
                                 std::this_thread::sleep_for(std::chrono::seconds(50));
                               return sink.write(" ", 1);
                             });
  };
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  fake::FakeUpstream upstream;
  auto created = http::Client::create();  // the default settings, as the program has them
  if (!created) return 2;
  const http::Client& client = *created;
  const std::string geomet_url = upstream.geomet_url();
  const std::string feature =
      R"({"type":"Feature","geometry":null,"properties":{"STATION_NUMBER":"05BB001",)"
      R"("DATE":"2024-01-01","LEVEL":1.5,"DISCHARGE":2.5}},)";

  const auto started = std::chrono::steady_clock::now();
  std::string error;
  if (mode == "geomet-body" || mode == "geomet-pages") {
    upstream.add_route({"GET", std::string(kDailyMeanPath),
                        mode == "geomet-body"
                            ? endless(R"({"type":"FeatureCollection","features":[)", feature)
                            : endless_pages(upstream.base_url())});
    const auto points = geomet::fetch_geomet_daily_mean({client, geomet_url}, "05BB001",
                                                        "1900-01-01", "2024-12-31");
    error = points ? "(no error)" : points.error().message();
  } else if (mode == "catalog-pages" || mode == "catalog-trickle") {
    upstream.add_route(
        {"GET", std::string(kStationsPath),
         mode == "catalog-pages" ? endless_station_pages(upstream.base_url()) : trickle()});
    const auto records = geomet::fetch_station_records({client, geomet_url});
    error = records ? "(no error)" : records.error().message();
  } else if (mode == "wateroffice-body") {
    upstream.add_route({"GET", std::string(kWaterOfficePath),
                        endless("STATION,DATE,PARAM,VALUE,GRADE,SYMBOL\n",
                                "05BB001,2024-01-01T00:00:00Z,46,1.5,,\n")});
    const auto period = parse_date_period("2024-01-01", "2024-01-31");
    if (!period) return 2;
    const auto points = wateroffice::fetch_water_office_unit_values(
        {client, upstream.wateroffice_url()}, "05BB001", *period);
    error = points ? "(no error)" : points.error().message();
  } else {
    std::fprintf(stderr,
                 "usage: endless_answers "
                 "geomet-body|wateroffice-body|geomet-pages|catalog-pages|catalog-trickle\n");
    return 2;
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
  std::printf("%s: %.1f s, %zu requests\n  %s\n", mode.c_str(), elapsed.count(),
              upstream.requests().size(), error.substr(0, 200).c_str());
  return 0;
}
