/*
 * Pins down the JSON text that records become when they are sent as replies. Builder functions
 * give filled records, which the tests vary with missing, non-finite and escaped values before
 * reply_text or a json::Writer turns them into text. That text is compared with fixtures character
 * by character, read back into records, or walked key by key. The two faster routes, the
 * HydroPoint writer and ListReplyWriter, are held against the plain ones, so a change to either
 * form shows up as a difference between them.
 */
#include "core/replies.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "platform/json/reader.hpp"

namespace veltrane {
namespace {

// Contributor and effective drainage area are left unset on purpose, so the fixture shows them as
// null. The gross area of 100 must come out as 100.0, because a double keeps its fraction even
// when it is whole.
StationRecord don_river() {
  StationRecord r;
  r.station_number = "02HC024";
  r.name = "DON RIVER AT TODMORDEN";
  r.province = "ON";
  r.status = "active";
  r.vertical_datum = "CGVD28";
  r.real_time = true;
  r.drainage_area_gross = 100;
  r.longitude = -79.36;
  r.latitude = 43.68611;
  return r;
}

HydroPoint daily_point() {
  HydroPoint p;
  p.timestamp = "2024-03-01T00:00:00Z";
  p.level = 1.5;
  p.discharge = 12;
  p.discharge_symbol = "E";
  p.source = "WSC HYDAT";
  return p;
}

// Three shapes of reading are covered: a value without a flag, a zero with a flag, and an ordinary
// value with a flag. The variables not set here must still appear in the reply, as null pairs.
ClimatePoint daily_climate_point() {
  ClimatePoint p;
  p.local_date = "2024-01-15";
  p[ClimateVariable::mean_temp].value = -3.5;
  p[ClimateVariable::total_precip] = {0.0, "T"};
  p[ClimateVariable::direction_max_gust] = {27.0, "M"};
  p.source = "ECCC GeoMet climate-daily";
  return p;
}

// Holds the whole text of daily_climate_point, with each variable as a value key followed by its
// flag key. The zero precipitation stays 0.0 beside its "T", which keeps it apart from the null of
// a variable that was not set.
constexpr const char* kDailyClimatePoint =
    R"({"localDate":"2024-01-15",)"
    R"("meanTemp":-3.5,"meanTempFlag":null,"maxTemp":null,"maxTempFlag":null,)"
    R"("minTemp":null,"minTempFlag":null,"totalPrecip":0.0,"totalPrecipFlag":"T",)"
    R"("totalRain":null,"totalRainFlag":null,"totalSnow":null,"totalSnowFlag":null,)"
    R"("snowOnGround":null,"snowOnGroundFlag":null,)"
    R"("maxRelHumidity":null,"maxRelHumidityFlag":null,)"
    R"("minRelHumidity":null,"minRelHumidityFlag":null,)"
    R"("speedMaxGust":null,"speedMaxGustFlag":null,)"
    R"("directionMaxGust":27.0,"directionMaxGustFlag":"M",)"
    R"("heatingDegreeDays":null,"heatingDegreeDaysFlag":null,)"
    R"("coolingDegreeDays":null,"coolingDegreeDaysFlag":null,)"
    R"("temp":null,"tempFlag":null,"dewPointTemp":null,"dewPointTempFlag":null,)"
    R"("relativeHumidity":null,"relativeHumidityFlag":null,)"
    R"("precipAmount":null,"precipAmountFlag":null,)"
    R"("windSpeed":null,"windSpeedFlag":null,)"
    R"("windDirection":null,"windDirectionFlag":null,)"
    R"("stationPressure":null,"stationPressureFlag":null,)"
    R"("visibility":null,"visibilityFlag":null,"windchill":null,"windchillFlag":null,)"
    R"("humidex":null,"humidexFlag":null,)"
    R"("source":"ECCC GeoMet climate-daily"})";

// The numbers are picked for their written form: 87 becomes 87.0 as a double, the quality stays
// the integer 100, and 1.5e-7 and 1e16 are small and large enough to be written with an exponent.
// The precipitation unit is left out to give a null beside a present value.
SwobPoint swob_point() {
  SwobPoint p;
  p.timestamp = "2024-03-01T12:00:00Z";
  p.station_name = "Toronto Pearson";
  p.air_temperature = -1.0;
  p.air_temperature_unit = "Celsius";
  p.air_temperature_quality = 100;
  p.relative_humidity = 87;
  p.relative_humidity_unit = "%";
  p.precipitation_1h = 1.5e-7;
  p.snow_depth = 1e16;
  p.snow_depth_unit = "cm";
  p.source = "ECCC GeoMet swob-realtime";
  return p;
}

// The monthly summary flag is left unset while the normals flag is false, so the fixture can tell
// an unknown answer, null, from a plain no.
ClimateStationRecord pearson() {
  ClimateStationRecord r;
  r.stn_id = 51459;
  r.climate_identifier = "6158731";
  r.wmo_identifier = "71624";
  r.tc_identifier = "YYZ";
  r.name = "TORONTO INTL A";
  r.province_code = "ON";
  r.province_name = "ONTARIO";
  r.country = "CAN";
  r.timezone = "EST";
  r.elevation = 173.4;
  r.station_type = "Climate-Auto";
  r.operator_name = "ECCC - MSC";
  r.first_date = "2013-06-11";
  r.last_date = "2024-03-01";
  r.daily_first_date = "2013-06-13";
  r.daily_last_date = "2024-03-01";
  r.hourly_first_date = "2013-06-11";
  r.hourly_last_date = "2024-03-01";
  r.has_hourly_data = true;
  r.has_normals_data = false;
  r.longitude = -79.63;
  r.latitude = 43.68;
  r.swob_link = SwobLink{SwobLinkKind::climate, "6158731"};
  return r;
}

// The text is made while the table is being built; the name serves only to say which row failed.
struct ReplyCase {
  const char* name;
  std::string text;
  std::string fixture;
};

// Comparing whole texts fixes what a comparison of parsed values would miss: the order of keys,
// the absence of spaces, the form of each number, and that unset fields are written as null
// instead of being left out.
TEST(Replies, CompactTextsMatchTheirFixtures) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();

  StationRecord unnamed_river = don_river();
  unnamed_river.name = "Rivi\xC3\xA8re \"Rouge\"\x01";
  unnamed_river.vertical_datum.reset();
  unnamed_river.rhbn = true;
  unnamed_river.drainage_area_gross = 0.1;
  // The sign of a negative zero survives: the fixture expects -0.0, not 0.0.
  unnamed_river.drainage_area_effective = -0.0;
  // JSON has no form for NaN or infinity, so this field is written as null although it is set. The
  // infinite level below takes the same way.
  unnamed_river.longitude = nan;

  HydroPoint realtime = daily_point();
  realtime.timestamp = "2024-03-02T12:00:00Z";
  realtime.local_timestamp = "2024-03-02T07:00:00-05:00";
  realtime.level = inf;
  realtime.discharge.reset();
  realtime.discharge_symbol.reset();
  realtime.level_symbol = "B";
  realtime.provisional = true;
  realtime.source = "ECCC Water Office provisional daily mean";

  // Only the id and the link are set, so every other field shows its default. They must all be
  // null, including the three booleans, and the id shows that a negative number is kept.
  ClimateStationRecord bare;
  bare.stn_id = -7;
  bare.swob_link = SwobLink{SwobLinkKind::tc, "YYZ"};

  WatershedBoundary boundary;
  boundary.name = "Basin";
  boundary.source_format = "GeoJSON";
  boundary.feature_count = 1;
  // The boundary carries its geometry as finished JSON text, which the reply embeds as an object
  // and not as a quoted string. Going through parse and compact_text puts the keys in alphabetical
  // order, so "features" comes before "type" in the fixture although the input has them the other
  // way round. Whole coordinates stay as written, -80 and not -80.0.
  boundary.geojson = json::compact_text(
      json::parse(R"({"type":"FeatureCollection","features":[{"type":"Feature",)"
                  R"("properties":null,"geometry":{"type":"Polygon",)"
                  R"("coordinates":[[[-80,43],[-79.5,43],[-79.5,44.25],[-80,43]]]}}]})")
          .value());
  // West, south, east and north of the polygon above. These are doubles, so the same -80 that is
  // bare in the coordinates reads -80.0 here.
  boundary.bbox = {-80.0, 43.0, -79.5, 44.25};

  // Besides filled records, the rows cover what is empty: a list without items gives [], and an
  // unset optional object such as the coverage of level gives null. The size 18446744073709551615
  // is the largest 64-bit value and must keep all its digits, which it would lose on a way through
  // double.
  const ReplyCase cases[] = {
      {"station list", reply_text(std::vector{don_river(), unnamed_river}),
       R"([{"stationNumber":"02HC024","name":"DON RIVER AT TODMORDEN","province":"ON",)"
       R"("status":"active","contributor":null,"verticalDatum":"CGVD28","realTime":true,)"
       R"("rhbn":false,"drainageAreaGross":100.0,"drainageAreaEffective":null,)"
       R"("longitude":-79.36,"latitude":43.68611},)"
       R"({"stationNumber":"02HC024","name":"Rivi)"
       "\xC3\xA8"
       R"(re \"Rouge\"\u0001","province":"ON",)"
       R"("status":"active","contributor":null,"verticalDatum":null,"realTime":true,)"
       R"("rhbn":true,"drainageAreaGross":0.1,"drainageAreaEffective":-0.0,)"
       R"("longitude":null,"latitude":43.68611}])"},
      {"empty station list", reply_text(std::vector<StationRecord>{}), "[]"},
      {"series list",
       reply_text(std::vector{StationSeries{"02HC024", {daily_point(), realtime}, "WSC HYDAT"},
                              StationSeries{"02HC025", {}, "ECCC GeoMet"}}),
       R"([{"stationNumber":"02HC024","points":[)"
       R"({"timestamp":"2024-03-01T00:00:00Z","localTimestamp":null,"level":1.5,)"
       R"("discharge":12.0,"levelSymbol":null,"dischargeSymbol":"E","provisional":false,)"
       R"("source":"WSC HYDAT"},)"
       R"({"timestamp":"2024-03-02T12:00:00Z","localTimestamp":"2024-03-02T07:00:00-05:00",)"
       R"("level":null,"discharge":null,"levelSymbol":"B","dischargeSymbol":null,)"
       R"("provisional":true,"source":"ECCC Water Office provisional daily mean"}],)"
       R"("source":"WSC HYDAT"},)"
       R"({"stationNumber":"02HC025","points":[],"source":"ECCC GeoMet"}])"},
      {"station preview",
       reply_text(StationPreview{"02HC024", {daily_point()}, "2024-03-02T08:03:13.120+00:00"}),
       R"({"stationNumber":"02HC024","points":[)"
       R"({"timestamp":"2024-03-01T00:00:00Z","localTimestamp":null,"level":1.5,)"
       R"("discharge":12.0,"levelSymbol":null,"dischargeSymbol":"E","provisional":false,)"
       R"("source":"WSC HYDAT"}],"retrievedAt":"2024-03-02T08:03:13.120+00:00"})"},
      {"station coverage",
       reply_text(StationCoverage{"02HC024", CoverageSpan{1960, 2022, 63}, std::nullopt}),
       R"({"stationNumber":"02HC024","discharge":{"yearFrom":1960,"yearTo":2022,)"
       R"("recordLength":63},"level":null})"},
      {"climate series list",
       reply_text(std::vector{ClimateSeries{5051,
                                            "6158355",
                                            std::nullopt,
                                            "YYZ",
                                            {daily_climate_point()},
                                            "ECCC GeoMet climate-daily"}}),
       std::string(R"([{"stnId":5051,"climateIdentifier":"6158355","wmoIdentifier":null,)"
                   R"("tcIdentifier":"YYZ","points":[)") +
           kDailyClimatePoint + R"(],"source":"ECCC GeoMet climate-daily"}])"},
      {"climate station preview",
       reply_text(ClimateStationPreview{51459,
                                        SwobLink{SwobLinkKind::wmo, "71624"},
                                        {swob_point()},
                                        "2024-03-01T12:05:00+00:00",
                                        std::nullopt}),
       R"({"stnId":51459,"linkedBy":{"kind":"wmo","value":"71624"},"points":[)"
       R"({"timestamp":"2024-03-01T12:00:00Z","stationName":"Toronto Pearson",)"
       R"("airTemperature":-1.0,"airTemperatureUnit":"Celsius","airTemperatureQuality":100,)"
       R"("relativeHumidity":87.0,"relativeHumidityUnit":"%","precipitation1h":1.5e-7,)"
       R"("precipitation1hUnit":null,"snowDepth":1e16,"snowDepthUnit":"cm",)"
       R"("source":"ECCC GeoMet swob-realtime"}],)"
       R"("retrievedAt":"2024-03-01T12:05:00+00:00","warning":null})"},
      {"unlinked climate station preview",
       reply_text(ClimateStationPreview{
           5051, std::nullopt, {}, "2024-03-01T12:05:00+00:00", "no SWOB station is linked"}),
       R"({"stnId":5051,"linkedBy":null,"points":[],)"
       R"("retrievedAt":"2024-03-01T12:05:00+00:00","warning":"no SWOB station is linked"})"},
      {"climate station list", reply_text(std::vector{pearson(), bare}),
       R"([{"stnId":51459,"climateIdentifier":"6158731","wmoIdentifier":"71624",)"
       R"("tcIdentifier":"YYZ","name":"TORONTO INTL A","provinceCode":"ON",)"
       R"("provinceName":"ONTARIO","country":"CAN","timezone":"EST","elevation":173.4,)"
       R"("stationType":"Climate-Auto","operatorName":"ECCC - MSC","firstDate":"2013-06-11",)"
       R"("lastDate":"2024-03-01","dailyFirstDate":"2013-06-13","dailyLastDate":"2024-03-01",)"
       R"("hourlyFirstDate":"2013-06-11","hourlyLastDate":"2024-03-01","hasHourlyData":true,)"
       R"("hasNormalsData":false,"hasMonthlySummary":null,"longitude":-79.63,"latitude":43.68,)"
       R"("swobLink":{"kind":"climate","value":"6158731"}},)"
       R"({"stnId":-7,"climateIdentifier":null,"wmoIdentifier":null,"tcIdentifier":null,)"
       R"("name":null,"provinceCode":null,"provinceName":null,"country":null,"timezone":null,)"
       R"("elevation":null,"stationType":null,"operatorName":null,"firstDate":null,)"
       R"("lastDate":null,"dailyFirstDate":null,"dailyLastDate":null,"hourlyFirstDate":null,)"
       R"("hourlyLastDate":null,"hasHourlyData":null,"hasNormalsData":null,)"
       R"("hasMonthlySummary":null,"longitude":null,"latitude":null,)"
       R"("swobLink":{"kind":"tc","value":"YYZ"}}])"},
      {"climate station coverage",
       reply_text(ClimateStationCoverage{51459, "6158731", DateSpan{"2013-06-13", "2024-03-01"},
                                         std::nullopt}),
       R"({"stnId":51459,"climateIdentifier":"6158731",)"
       R"("daily":{"firstDate":"2013-06-13","lastDate":"2024-03-01"},"hourly":null})"},
      {"catalog status",
       reply_text(CatalogStatus{7812, "2024-03-01T12:00:00+00:00", "ECCC GeoMet", false}),
       R"({"stationCount":7812,"lastUpdated":"2024-03-01T12:00:00+00:00",)"
       R"("source":"ECCC GeoMet","stale":false,"notice":null})"},
      {"empty catalog status", reply_text(CatalogStatus{0, std::nullopt, "ECCC GeoMet", true}),
       R"({"stationCount":0,"lastUpdated":null,"source":"ECCC GeoMet","stale":true,"notice":null})"},
      {"fresh HYDAT status", reply_text(HydatStatus{}),
       R"({"installed":false,"databasePath":null,"releaseDate":null,"sha256":null,)"
       R"("sizeBytes":null})"},
      {"installed HYDAT status",
       reply_text(HydatStatus{true, "/home/u/.local/share/ca.veltrane.app/hydat/Hydat.sqlite3",
                              "2024-01-17", std::string(64, 'a'), 18446744073709551615u}),
       R"({"installed":true,)"
       R"("databasePath":"/home/u/.local/share/ca.veltrane.app/hydat/Hydat.sqlite3",)"
       R"("releaseDate":"2024-01-17",)"
       R"("sha256":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",)"
       R"("sizeBytes":18446744073709551615})"},
      {"job progress before the total is known",
       reply_text(JobProgress{"7d1f", "download", 1048576, std::nullopt, "Downloading HYDAT"}),
       R"({"jobId":"7d1f","phase":"download","completed":1048576,"total":null,)"
       R"("message":"Downloading HYDAT"})"},
      {"job progress", reply_text(JobProgress{"7d1f", "query", 2, 3, "Retrieving 02HC024"}),
       R"({"jobId":"7d1f","phase":"query","completed":2,"total":3,)"
       R"("message":"Retrieving 02HC024"})"},
      {"export result",
       reply_text(ExportResult{"/tmp/out.csv",
                               "/tmp/out.metadata.json",
                               2,
                               "0aff",
                               {"02HC024", "02HC025"},
                               {"01AA001"},
                               {}}),
       R"({"path":"/tmp/out.csv","metadataPath":"/tmp/out.metadata.json","rowCount":2,)"
       R"("sha256":"0aff","exportedStations":["02HC024","02HC025"],)"
       R"("omittedStations":["01AA001"],"warnings":[]})"},
      {"watershed boundary", reply_text(boundary),
       R"({"name":"Basin","sourceFormat":"GeoJSON","featureCount":1,)"
       R"("geojson":{"features":[{"geometry":{"coordinates":)"
       R"([[[-80,43],[-79.5,43],[-79.5,44.25],[-80,43]]],"type":"Polygon"},)"
       R"("properties":null,"type":"Feature"}],"type":"FeatureCollection"},)"
       R"("bbox":[-80.0,43.0,-79.5,44.25]})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.text, c.fixture) << c.name;
}

// One description writes a reply and reads it back, so the two cannot part.
template <class R>
void expect_reads_back(const R& record) {
  // Equality of the whole record is the test here, so a field that is written but not read, or
  // read under another key, shows as a difference.
  auto read = json::record_from_text<R>(reply_text(record));
  ASSERT_TRUE(read) << read.error().text();
  EXPECT_EQ(*read, record);
}

// The records hold finite numbers only. A NaN is written as null and could not come back equal to
// what was sent, so the non-finite cases stay with the fixtures. The default HydatStatus checks
// that null turns back into an unset field.
TEST(Replies, DescribedRecordsReadBackWhatTheyWrite) {
  expect_reads_back(don_river());
  expect_reads_back(StationSeries{"02HC024", {daily_point()}, "WSC HYDAT"});
  expect_reads_back(StationCoverage{"02HC024", CoverageSpan{1960, 2022, 63}, std::nullopt});
  expect_reads_back(HydatStatus{true, "/h/Hydat.sqlite3", "2024-01-16", "0aff", 1u << 30});
  expect_reads_back(HydatStatus{});
  expect_reads_back(JobProgress{"7d1f", "query", 2, 3, "Retrieving 02HC024"});
}

TEST(Replies, ClimatePointKeepsAllFortyEightKeysInOrder) {
  ClimatePoint hourly;
  // An hourly point uses the same record as a daily one; the time of day simply follows the date
  // in the same field.
  hourly.local_date = "2024-01-15 13:00";
  hourly[ClimateVariable::temp] = {-2.25, "E"};
  hourly.source = "ECCC GeoMet climate-hourly";
  json::Writer writer;
  write_json(writer, hourly);
  const std::string text = writer.take();

  // Read back through the pull reader, which keeps the text's key order.
  json::Reader reader(text);
  ASSERT_EQ(reader.peek(), '{');
  reader.advance();
  std::vector<std::string> keys;
  bool first = true;
  while (true) {
    auto key = reader.next_key(first);
    // Two layers are told apart here: a failed read has no result at all, while a good result
    // without a key inside marks the end of the object.
    ASSERT_TRUE(key);
    if (!*key) break;
    keys.emplace_back(**key);
    // The reader moves strictly forward, so the colon and the value must both be consumed before
    // the next key can be asked for.
    ASSERT_TRUE(reader.colon());
    ASSERT_TRUE(reader.skip_value());
  }
  // One date, 23 variables with two keys each, and one source make 1 + 46 + 1 = 48. The 13 daily
  // variables fill places 1 to 26, which puts "temp" at 27; the last hourly flag is at 46 and the
  // source at 47.
  ASSERT_EQ(keys.size(), 48u);
  EXPECT_EQ(keys.front(), "localDate");
  EXPECT_EQ(keys[1], "meanTemp");
  EXPECT_EQ(keys[2], "meanTempFlag");
  EXPECT_EQ(keys[27], "temp");
  EXPECT_EQ(keys[46], "humidexFlag");
  EXPECT_EQ(keys.back(), "source");
  EXPECT_NE(text.find(R"("temp":-2.25,"tempFlag":"E","dewPointTemp":null)"), std::string::npos);
}

// A point's own writer gives the text its description gives, whatever its texts and numbers.
TEST(Replies, HydroPointWriterMatchesItsDescription) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  HydroPoint bare;
  HydroPoint escaped = daily_point();
  // Covers a quote, a backslash, a newline and two control characters. The two zeros after the
  // backslash are plain digits, since the backslash itself is escaped.
  escaped.timestamp = "2024-03-01\"T\\00\n\x01\x1f";
  escaped.local_timestamp = "";
  escaped.level = nan;
  escaped.discharge = -inf;
  escaped.level_symbol = "\xC3\xA8\t";
  escaped.provisional = true;
  HydroPoint single = daily_point();
  // Widening a float keeps its rounding error, so the double is not quite 3.147 and needs many
  // more digits to be written exactly.
  single.level = static_cast<double>(3.147f);
  single.discharge = -1.5e-7;
  HydroPoint long_texts = daily_point();
  // Each quote takes two characters once escaped, so these 700 become 1400 in the text: the room
  // needed depends on the escaped length, not on the length of the string.
  long_texts.source = std::string(700, '"');  // past the composed form's buffer
  long_texts.local_timestamp = std::string(300, 'x');
  long_texts.level_symbol = std::string(1000, 'B');
  for (const HydroPoint& point : {bare, daily_point(), escaped, single, long_texts}) {
    json::Writer own;
    // Each point is written twice inside an array so that the comma between neighbours is compared
    // too, as well as the state the first write leaves in the writer for the second.
    own.begin_array();
    write_json(own, point);
    write_json(own, point);
    own.end_array();
    json::Writer described;
    described.begin_array();
    json::write_record(described, point);
    json::write_record(described, point);
    described.end_array();
    EXPECT_EQ(own.text(), described.text());
  }
}

// A list of series, written in one buffer sized for its points, gives the texts of its series
// one after another: over no points, one, and many that differ.
// The list written whole, and written series by series as they come, whatever their sizes.
TEST(Replies, SeriesListGivesItsSeriesTextsInOrder) {
  // Makes points of differing length, so that a buffer sized from a fixed width per point would be
  // put to the test: the timestamp grows with i, sevenths mostly have long decimals, and every
  // fifth point has null in place of its symbol.
  const auto series_of = [](std::size_t count, std::string number) {
    StationSeries series{std::move(number), {}, "WSC HYDAT"};
    for (std::size_t i = 0; i < count; ++i) {
      HydroPoint point = daily_point();
      point.timestamp = std::to_string(i);
      point.level = static_cast<double>(i) / 7.0;
      if (i % 5 == 0) point.discharge_symbol.reset();
      series.points.push_back(std::move(point));
    }
    return series;
  };
  // The counts go from no points at all to tens of thousands, with 4095 and 4096 on either side of
  // a power of two.
  for (const std::size_t count : {0u, 1u, 4095u, 4096u, 8192u, 16387u, 20000u, 36525u}) {
    SCOPED_TRACE(count);
    // The lists place the large series first, in the middle and last, next to small or empty ones.
    // For a count of 4096 the second list has 4096, 2049 and 0 points, the third 1, 4096 and 8192.
    const std::vector<StationSeries> lists[] = {
        {series_of(count, "05BB001")},
        {series_of(count, "05BB001"), series_of(count / 2 + 1, "07EA002"), series_of(0, "X")},
        {series_of(1, "05BB001"), series_of(count, "07EA002"), series_of(2 * count, "X")},
    };
    for (const auto& list : lists) {
      // The expected text is joined from replies for single series. Its length is above 1 once
      // something follows the opening bracket, and only then does a comma go in front.
      std::string texts = "[";
      for (const StationSeries& one : list)
        texts += (texts.size() > 1 ? "," : "") + reply_text(one);
      EXPECT_EQ(reply_text(list), texts + "]");
      // Told of one station fewer or more than come, the text is the same.
      for (const std::size_t expected : {list.size() - 1, list.size(), list.size() + 1}) {
        ListReplyWriter writer(expected);
        for (const StationSeries& one : list)
          writer.add(one);
        EXPECT_EQ(writer.take(), texts + "]");
      }
    }
  }
  EXPECT_EQ(reply_text(std::vector<StationSeries>{}), "[]");
  // With three series announced and none added, the writer must still close a valid empty list,
  // without stray commas.
  EXPECT_EQ(ListReplyWriter(3).take(), "[]");
}

}  // namespace
}  // namespace veltrane
