// The catalog mappings, the SWOB linking rules, and both catalog downloads from the fake upstream.

#include "geomet/catalog_refresh.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fake-upstream/fake_upstream.hpp"
#include "fake-upstream/generated_catalogs.hpp"
#include "support/fake_services.hpp"

namespace veltrane::geomet {
namespace {

using Text = std::optional<std::string>;

// Builds a SWOB feature that holds just the three identifiers linking works from. An empty
// optional stands for an identifier the station lacks.
SwobStationFeature swob(Text msc_id, std::optional<std::int64_t> wmo_id, Text iata_id) {
  SwobStationFeature feature;
  // The braces fill the properties by position, in the order iata_id, wmo_id, msc_id, which is the
  // reverse of the parameters. The two text identifiers share a type, so swapping them would still
  // compile and would only show up as wrong links.
  feature.properties = {std::move(iata_id), wmo_id, std::move(msc_id)};
  return feature;
}

// Every record gets the same stn_id, because the identifiers alone decide the link in these cases.
ClimateStationRecord climate(Text climate_id, Text wmo_id, Text tc_id) {
  ClimateStationRecord record;
  record.stn_id = 1;
  record.climate_identifier = std::move(climate_id);
  record.wmo_identifier = std::move(wmo_id);
  record.tc_identifier = std::move(tc_id);
  return record;
}

// Each case links one climate station against the sets made from one SWOB station. The expected
// link carries the climate record's own text, not the SWOB station's: wmo_id 71 matches "071" and
// the link says "071". Where both the climate and the WMO identifier match, the climate one wins.
TEST(GeometSwobLinking, TheFirstMatchingIdentifierLinksTheStation) {
  struct Case {
    std::string what;
    SwobStationFeature swob;
    ClimateStationRecord station;
    std::optional<SwobLink> expected;
  };
  // The IATA cases pin the rule for the leading C: a four-letter "cyow" matches both "YOW" and
  // "cyow", while the three-letter "yow" does not match "CYOW" and the five-letter "cyowx" does
  // not match "YOWX".
  const Case cases[] = {
      {"msc_id with zeros and blanks", swob(" 0123456 ", {}, {}), climate("123456", {}, {}),
       SwobLink{SwobLinkKind::climate, "123456"}},
      {"msc_id in another case", swob("71a0b5", {}, {}), climate("71A0B5", {}, {}),
       SwobLink{SwobLinkKind::climate, "71A0B5"}},
      {"wmo_id to a WMO identifier with a zero", swob({}, 71, {}), climate({}, "071", {}),
       SwobLink{SwobLinkKind::wmo, "071"}},
      {"iata_id with its C to a TC identifier", swob({}, {}, "cyow"), climate({}, {}, "YOW"),
       SwobLink{SwobLinkKind::tc, "YOW"}},
      {"iata_id to the same TC identifier", swob({}, {}, "cyow"), climate({}, {}, "cyow"),
       SwobLink{SwobLinkKind::tc, "cyow"}},
      {"three letters do not gain a C", swob({}, {}, "yow"), climate({}, {}, "CYOW"), std::nullopt},
      {"five letters do not lose their C", swob({}, {}, "cyowx"), climate({}, {}, "YOWX"),
       std::nullopt},
      {"climate missed, WMO found", swob({}, 71234, {}), climate("9999999", "71234", "YYY"),
       SwobLink{SwobLinkKind::wmo, "71234"}},
      {"climate first", swob("1234567", 71234, {}), climate("1234567", "71234", {}),
       SwobLink{SwobLinkKind::climate, "1234567"}},
      {"no identifiers", swob("1234567", 71234, "YYZ"), climate({}, {}, {}), std::nullopt},
      {"negative wmo_id as decimal text", swob({}, -5, {}), climate({}, "-5", {}),
       SwobLink{SwobLinkKind::wmo, "-5"}},
  };
  for (const Case& c : cases) {
    // Linking writes into the records in place, so each case starts from a fresh vector.
    std::vector<ClimateStationRecord> records = {c.station};
    link_swob_stations(records, swob_identifier_sets({c.swob}));
    EXPECT_EQ(records[0].swob_link, c.expected) << c.what;
  }
}

// The normal forms seen from the SWOB side. " 0071234 " loses its blanks and leading zeros and
// becomes "71234", and a msc_id of blanks adds no entry. A wmo_id of 0 is a value like any other
// and gives "0". " cyvr " gives two entries, "CYVR" and "YVR", but "cyowx" gives only itself in
// capitals.
TEST(GeometSwobLinking, IdentifierSetsHoldTheMatchingForms) {
  const auto sets = swob_identifier_sets(
      {swob(" 0071234 ", 71, " cyvr "), swob("  ", {}, "yow"), swob({}, 0, "cyowx")});
  EXPECT_EQ(sets.climate_ids, (std::unordered_set<std::string>{"71234"}));
  EXPECT_EQ(sets.wmo_ids, (std::unordered_set<std::string>{"71", "0"}));
  EXPECT_EQ(sets.tc_ids, (std::unordered_set<std::string>{"CYVR", "YVR", "YOW", "CYOWX"}));
}

// Hydrometric texts pass through untouched, so " A RIVER " keeps its blanks, unlike the climate
// names in the next test. Only the position is added to the decoded record.
TEST(GeometCatalogRecords, StationRecordsKeepTheTextsAsDecodedAtTheirPoint) {
  StationRecord river;
  river.station_number = "01AA001";
  river.name = " A RIVER ";
  river.province = "NB";
  river.status = "Active";
  river.vertical_datum = "CGVD28";
  river.real_time = true;
  river.drainage_area_gross = 12.5;
  StationRecord unnamed;
  unnamed.station_number = "01AA002";
  unnamed.status = "Discontinued";
  unnamed.contributor = "X";
  unnamed.rhbn = true;
  unnamed.drainage_area_effective = 3.0;

  std::vector<Feature<StationProperties>> features(2);
  // The feature gets a copy, so setting the position on river further down changes the expected
  // record and not the input.
  features[0].properties.record = river;
  features[0].geometry.coordinates = {-67.5, 46.25};
  features[1].properties.record = unnamed;
  const auto records = station_records_from_features(std::move(features));

  // GeoJSON positions put longitude first, so {-67.5, 46.25} must come out as longitude -67.5 and
  // latitude 46.25. The second feature's geometry was left at its default, and its record must
  // still equal unnamed, whose position was never set.
  river.longitude = -67.5;
  river.latitude = 46.25;
  EXPECT_EQ(records, (std::vector<StationRecord>{river, unnamed}));
}

// Four features give three records in the same order: the one without a stn_id is dropped, so
// records[1] comes from features[2] and records[2] from features[3]. Only "Y" and "N" turn into
// true and false here; "yes" becomes no value, as does an identifier made of blanks.
TEST(GeometCatalogRecords, ClimateRecordsAreTrimmedAndNeedAStationId) {
  std::vector<FlexibleFeature<ClimateStationProperties>> features(4);
  features[0].properties.stn_id = 7;
  features[0].properties.station_name = "  NAME  ";
  features[0].properties.climate_identifier = " ";
  features[0].properties.has_hourly_data = "Y";
  features[0].properties.has_normals_data = "N";
  features[0].properties.has_monthly_summary = "yes";
  features[0].properties.elevation = 12.5;
  // A position with one number still gives its longitude and leaves the latitude empty. The
  // three-number position below gives its first two, and a geometry without coordinates gives
  // neither.
  features[0].geometry = FlexibleGeometry{{-100.0}};
  features[1].properties.station_name = "WITHOUT ID";  // dropped
  features[2].properties.stn_id = 9;
  features[2].geometry = FlexibleGeometry{{-101.0, 50.0, 300.0}};
  features[3].properties.stn_id = 8;
  features[3].geometry = FlexibleGeometry{};
  const auto records = climate_station_records(std::move(features));
  // This has to be an ASSERT, since the lines below index three records.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].stn_id, 7);
  EXPECT_EQ(records[0].name, "NAME");
  EXPECT_EQ(records[0].climate_identifier, std::nullopt);
  EXPECT_EQ(records[0].has_hourly_data, true);
  EXPECT_EQ(records[0].has_normals_data, false);
  EXPECT_EQ(records[0].has_monthly_summary, std::nullopt);
  EXPECT_EQ(records[0].elevation, 12.5);
  EXPECT_EQ(records[0].longitude, -100.0);
  EXPECT_EQ(records[0].latitude, std::nullopt);
  EXPECT_EQ(records[1].stn_id, 9);
  EXPECT_EQ(records[1].longitude, -101.0);
  EXPECT_EQ(records[1].latitude, 50.0);
  EXPECT_EQ(records[2].longitude, std::nullopt);
  EXPECT_EQ(records[2].swob_link, std::nullopt);
}

// Reduces the fetched catalog to its size, so that catalogs with different record types fit one
// function signature in the tables below. A failed fetch comes back as this function's own error.
Result<std::size_t> station_count(const GeometService& service) {
  VELTRANE_ASSIGN(const auto records, fetch_station_records(service));
  return records.size();
}

Result<std::size_t> climate_station_count(const GeometService& service) {
  VELTRANE_ASSIGN(const auto records, fetch_climate_station_records(service));
  return records.size();
}

// A catalog's record count, or the InvalidSource error of that text.
void expect_count(const Result<std::size_t>& count, const std::optional<std::string>& error,
                  std::size_t expected) {
  if (error) {
    // An ASSERT leaves only this helper, not the calling test, so the loops over cases go on after
    // a failure. It also keeps error() from being read on a count that succeeded.
    ASSERT_FALSE(count);
    EXPECT_TRUE(count.error().is<AppError::InvalidSource>());
    EXPECT_EQ(count.error().message(), *error);
  } else {
    ASSERT_TRUE(count) << count.error().message();
    EXPECT_EQ(*count, expected);
  }
}

// GoogleTest builds a new fixture for each test, so answers, faults and logged requests never
// carry over from one test to the next. Within a test they do, and a test that loops over cases
// has to reset what it counts.
class GeometCatalogDownloadTest : public ::testing::Test {
 protected:
  GeometCatalogDownloadTest() : client_(test_support::loopback_client()) {
    // EXPECT is used because ASSERT returns from the enclosing function in a way a constructor
    // does not allow.
    EXPECT_TRUE(upstream_.geomet().load_folder(fake::default_geomet_fixtures()));
  }
  // Returns a new service by value on each call, so a test can change the bounds of its own copy.
  GeometService service() const { return {*client_, geomet_url_}; }
  // The default query is the one a SWOB fetch sends first; later pages are asked for by the link
  // in the page before.
  std::string swob_url(const std::string& query = "f=json&limit=10000") const {
    return "/collections/swob-stations/items?" + query;
  }

  // Members are initialised in the order they are declared, so the upstream must stay above the
  // URL that is read from it.
  fake::FakeUpstream upstream_;
  std::string geomet_url_ = upstream_.geomet_url();
  std::shared_ptr<http::Client> client_;
};

TEST_F(GeometCatalogDownloadTest, TheClimateCatalogLinksToTheSwobStations) {
  auto records = fetch_climate_station_records(service());
  ASSERT_TRUE(records) << records.error().message();
  // Linking downloads the SWOB stations itself, which is the second request in the list expected
  // below.
  link_to_current_swob_stations(service(), *records);
  std::vector<std::pair<std::int64_t, std::optional<SwobLink>>> links;
  for (const auto& record : *records)
    links.emplace_back(record.stn_id, record.swob_link);
  // One station for each kind of link, each carrying the text of the climate record, and one
  // without a link.
  EXPECT_EQ(links, (std::vector<std::pair<std::int64_t, std::optional<SwobLink>>>{
                       {101, SwobLink{SwobLinkKind::climate, "1012345"}},
                       {102, SwobLink{SwobLinkKind::wmo, "071102"}},
                       {103, SwobLink{SwobLinkKind::tc, "bbb"}},
                       {104, std::nullopt}}));  // its SWOB station does not decode
  EXPECT_EQ((*records)[0].name, "ALPHA AIRPORT");
  EXPECT_EQ((*records)[0].elevation, 12.5);
  EXPECT_EQ((*records)[0].has_monthly_summary, std::nullopt);
  EXPECT_EQ(upstream_.request_urls(),
            (std::vector<std::string>{geomet_url_ + "/climate-stations/items?f=json&limit=10000",
                                      geomet_url_ + "/swob-stations/items?f=json&limit=10000"}));
}

TEST_F(GeometCatalogDownloadTest, SwobPagesAreReadAsValues) {
  // Of the three entries only the first decodes: 7 is not an object and the second wmo_id is an
  // array. Both are skipped without failing the page. In the same way the links without a usable
  // href are passed over until the fourth, which leads to the second page.
  upstream_.set_answer(
      swob_url(),
      {R"({"features":[{"properties":{"msc_id":"1"}},7,{"properties":{"wmo_id":[1]}}],)"
       R"("links":[{"rel":"next"},{"rel":"next","href":5},"next",)"
       R"({"rel":"next","href":"{base}/collections/swob-stations/items?f=json&limit=10000&p=2"}]})"});
  // A features member that is not an array counts as an empty page, so the fetch still succeeds
  // with the one station from the first page.
  upstream_.set_answer(swob_url("f=json&limit=10000&p=2"),
                       {R"({"features":{"not":"an array"},"links":[]})"});
  const auto features = fetch_swob_station_features(service());
  ASSERT_TRUE(features) << features.error().message();
  ASSERT_EQ(features->size(), 1u);
  EXPECT_EQ((*features)[0].properties.msc_id, "1");
  EXPECT_EQ(upstream_.requests().size(), 2u);

  // A body that is not JSON at all is different: it fails the whole fetch, even with status 200.
  upstream_.set_answer(swob_url(), {"<html>not json</html>", 200, "text/html"});
  const auto html = fetch_swob_station_features(service());
  ASSERT_FALSE(html);
  EXPECT_EQ(html.error().message(), "network request failed: error decoding response body");
}

TEST_F(GeometCatalogDownloadTest, AFailedSwobReadLeavesEveryStationUnlinked) {
  upstream_.geomet().set_page_size("swob-stations", 2);
  // The skip lets the first SWOB page through and fails the second. Stations that the first page
  // alone could link must stay unlinked too, so links come from a complete SWOB read or not at
  // all.
  upstream_.add_fault({.path_prefix = "/collections/swob-stations/", .skip = 1});
  auto records = fetch_climate_station_records(service());
  ASSERT_TRUE(records) << records.error().message();
  link_to_current_swob_stations(service(), *records);
  ASSERT_EQ(records->size(), 4u);
  for (const auto& record : *records)
    EXPECT_EQ(record.swob_link, std::nullopt) << record.stn_id;
  // The total also shows that the failed page is not asked for again.
  EXPECT_EQ(upstream_.requests().size(), 3u);  // climate, then two swob pages
}

TEST_F(GeometCatalogDownloadTest, TheHydrometricCatalogInFeatureOrder) {
  const auto records = fetch_station_records(service());
  ASSERT_TRUE(records) << records.error().message();
  ASSERT_EQ(records->size(), 4u);
  EXPECT_EQ((*records)[2].name, " GAMMA BROOK ABOVE THE FALLS ");
  EXPECT_EQ((*records)[3].real_time, true);
  EXPECT_EQ((*records)[3].rhbn, true);
  EXPECT_EQ(
      upstream_.request_urls(),
      std::vector<std::string>{geomet_url_ + "/hydrometric-stations/items?f=json&limit=10000"});
}

// Ten stations on pages of four, under each count a server may give.
TEST_F(GeometCatalogDownloadTest, ACatalogShortOfItsMatchedCountIsRefused) {
  using Fetch = std::function<Result<std::size_t>(const GeometService&)>;
  const struct {
    std::string collection;
    std::vector<json::Value> features;
    Fetch fetch;
  } catalogs[] = {
      {"hydrometric-stations", fake::generated_hydrometric_stations(10), station_count},
      {"climate-stations", fake::generated_climate_stations(10), climate_station_count},
  };
  // The ten stations arrive as pages of 4, 4 and 2. Only a claim above the number received is
  // refused: 11 fails, while 10, 3 and no claim pass.
  const struct {
    std::string what;
    std::optional<std::size_t> claim;
    std::optional<std::string> error;  // none: all ten arrive
  } claims[] = {
      {"more than were sent", 8000,
       "data source returned an unexpected response: GeoMet said it matched 8000 stations but "
       "sent 10; the cached catalog was kept"},
      {"one more than were sent", 11,
       "data source returned an unexpected response: GeoMet said it matched 11 stations but "
       "sent 10; the cached catalog was kept"},
      {"as many as were sent", 10, std::nullopt},
      {"fewer than were sent", 3, std::nullopt},
      {"no count at all", std::nullopt, std::nullopt},
  };
  for (const auto& catalog : catalogs) {
    upstream_.geomet().set_features(catalog.collection, catalog.features);
    upstream_.geomet().set_page_size(catalog.collection, 4);
    for (const auto& c : claims) {
      SCOPED_TRACE(catalog.collection + ", " + c.what);
      // Set on every turn, the empty claim included, because the upstream would otherwise keep the
      // count from the case before.
      upstream_.geomet().claim_number_matched(catalog.collection, c.claim);
      expect_count(catalog.fetch(service()), c.error, 10);
    }
  }
}

// A catalog holds at most the service's bound on its features: the page that passes it ends the
// walk at once, while the next page is downloading, and a catalog of exactly the bound arrives.
// The SWOB stations are held to it too. With the real bound, a catalog above the largest real
// one arrives.
TEST_F(GeometCatalogDownloadTest, ACatalogPastItsBoundStopsAtOnce) {
  using Fetch = std::function<Result<std::size_t>(const GeometService&)>;
  const Fetch stations = station_count;
  const Fetch climate = climate_station_count;
  const Fetch swob = [](const GeometService& service) -> Result<std::size_t> {
    VELTRANE_ASSIGN(const auto features, fetch_swob_station_features(service));
    return features.size();
  };
  // The text contains the bound itself, so every case that expects it must run with a bound of 25.
  const std::string too_many =
      "data source returned an unexpected response: GeoMet sent more than 25 stations for the ";
  const std::string kept =
      " catalog; no real catalog has that many, so the refresh was stopped and the cached catalog "
      "was kept";
  const struct {
    std::string what;
    std::string collection;
    std::vector<json::Value> features;
    Fetch fetch;
    std::size_t bound;
    // With pages of 10 and a bound of 25, the third page brings the total to 30 and stops the
    // walk. The two station catalogs have by then asked for a fourth page, hence 4 requests, while
    // the SWOB walk ends with 3. Thirty stations under a bound of 30 take exactly 3 pages.
    std::size_t requests;
    std::optional<std::string> error;  // none: every station arrives
  } cases[] = {
      {"hydrometric stations past the bound", "hydrometric-stations",
       fake::generated_hydrometric_stations(100), stations, 25, 4,
       too_many + "hydrometric-stations" + kept},
      {"climate stations past the bound", "climate-stations", fake::generated_climate_stations(100),
       climate, 25, 4, too_many + "climate-stations" + kept},
      {"SWOB stations past the bound", "swob-stations", fake::generated_swob_stations(400), swob,
       25, 3,
       "data source returned an unexpected response: GeoMet sent more than 25 features for one "
       "query; no real query has that many, so it was stopped"},
      {"as many stations as the bound", "hydrometric-stations",
       fake::generated_hydrometric_stations(30), stations, 30, 3, std::nullopt},
      {"above the largest real catalog", "climate-stations", fake::generated_climate_stations(9000),
       climate, ServiceBounds{}.catalog_features, 1, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    upstream_.geomet().set_features(c.collection, c.features);
    // The catalog of 9000 is served as a single page, which is why its case expects one request;
    // the smaller ones are split into tens.
    upstream_.geomet().set_page_size(c.collection, c.features.size() > 1000 ? 10000 : 10);
    // The cases share one upstream, so without this the request count would include those of
    // earlier cases.
    upstream_.clear_requests();
    GeometService bounded = service();
    bounded.bounds.catalog_features = c.bound;
    // The size of the catalog matters only where no error is expected; a refused catalog is
    // checked by its message.
    expect_count(c.fetch(bounded), c.error, c.features.size());
    EXPECT_EQ(upstream_.requests().size(), c.requests);
  }
}

}  // namespace
}  // namespace veltrane::geomet
