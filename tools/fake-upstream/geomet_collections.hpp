#pragma once

// The GeoMet collections of the fake upstream, served at "/collections/{name}/items" as the OGC
// API serves them, for the queries the back end sends:
//   - checks: "f" must be "json" and "limit" an integer from 1 to 10000, and every name that
//     "properties" lists must be a property of some feature of the collection, else 400; an
//     unknown collection is 404;
//   - filters: "datetime" ("a/b", "a/..", "../b" or one instant, bounds included) on the
//     collection's time property (DATE, DATETIME, LOCAL_DATE or obs_date_tm); every other key
//     that is not one of the API's own keeps the features whose property of that name has that
//     text;
//   - "sortby": a property name, "-" in front for descending order;
//   - paging: a page holds at most `limit` features, or the collection's page size when smaller,
//     from "offset" on; while features remain, the page links "next" to the same query with the
//     next offset.
// Features are kept as their JSON text, so a catalog of ten thousand stations costs little more
// than copying its bytes.

#include <httplib.h>

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/expected.hpp"
#include "platform/json/value.hpp"

namespace veltrane::fake {

class GeometCollections {
 public:
  // Replaces a collection with these GeoJSON features, in this order.
  void set_features(const std::string& collection, const std::vector<json::Value>& features);
  // A collection from a FeatureCollection file named after it ("hydrometric-stations.json").
  Expected<void, std::string> load_file(const std::filesystem::path& file);
  // Every "*.json" file of a folder.
  Expected<void, std::string> load_folder(const std::filesystem::path& folder);
  void remove(const std::string& collection);
  // The largest page the collection gives, whatever the request's limit.
  void set_page_size(const std::string& collection, std::size_t size);
  std::size_t feature_count(const std::string& collection) const;
  // What the collection's pages say in "numberMatched" in place of the true count; none leaves
  // the key out, as a server that does not count does.
  void claim_number_matched(const std::string& collection, std::optional<std::size_t> claim);

  void serve(const httplib::Request& request, httplib::Response& response,
             const std::string& base_url) const;

 private:
  struct StoredFeature {
    std::string text;
    json::Value properties;
  };
  struct Features {
    std::vector<StoredFeature> items;
    std::set<std::string, std::less<>> property_names;
  };

  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const Features>> collections_;
  std::map<std::string, std::size_t> page_sizes_;
  std::map<std::string, std::optional<std::size_t>> claims_;
};

// The folder of the small GeoMet fixture files the program serves by default.
std::filesystem::path default_geomet_fixtures();

}  // namespace veltrane::fake
