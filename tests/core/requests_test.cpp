/*
 * Decodes JSON texts into the request records and compares what comes out, either a plain "ok" or
 * the exact error sentence. Each table of Case rows goes through expect_outcomes, which hands each
 * text to outcome_of, which parses it and then reads the record. Where the decoded values matter,
 * read_ok returns the record itself for comparison. The two builders, data_request and
 * climate_request, supply the members a row does not care about, so a row states just what it
 * varies. The tests share no state and may run in any order.
 */
#include "core/requests.hpp"

#include <gtest/gtest.h>

#include <string>

#include "platform/json/reader.hpp"

namespace veltrane {
namespace {

// The text is raw JSON and may be any value, also a bare null or number. The outcome is compared
// as a whole string, so the wording, the quoting and the order of the variants in an error are all
// fixed by these rows.
struct Case {
  std::string text;
  std::string outcome;  // "ok" or the error text
};

// A request is read as the command table reads its argument.
template <class R>
std::string outcome_of(const std::string& text) {
  // A text that is not valid JSON gets its own prefix, so a slip in a fixture cannot pass for the
  // decoding error a row expects.
  auto value = json::parse(text);
  if (!value) return "bad fixture: " + value.error().text();
  auto record = json::record_from_value<R>(*value);
  return record ? "ok" : record.error().text();
}

// R appears in no parameter, so callers must name it. EXPECT rather than ASSERT lets the loop go
// on after a mismatch, and the streamed text tells which row failed.
template <class R>
void expect_outcomes(std::span<const Case> cases) {
  for (const auto& c : cases)
    EXPECT_EQ(outcome_of<R>(c.text), c.outcome) << c.text;
}

// Gives the decoded record for tests that look at its values. A failed decoding marks the test as
// failed and yields a default R, so the caller's comparisons still run instead of dereferencing an
// error.
template <class R>
R read_ok(const std::string& text) {
  // The parse result is dereferenced unchecked, so the text must be valid JSON.
  auto record = json::record_from_value<R>(*json::parse(text));
  // The streamed part is evaluated only when the expectation fails, so error() is not called on a
  // record that was read.
  EXPECT_TRUE(record) << text << ": " << record.error().text();
  return record ? *record : R{};
}

// A DataRequest object with the given members in place of the defaults.
std::string data_request(const std::string& replaced_or_added) {
  // The fixed part ends in a comma, so the argument must hold at least one member and no trailing
  // comma. It has no `source`, which is required: a caller that passes only
  // `"recordType":"unitValues"` gets "missing field `source`".
  return R"({"stationNumbers":["05BB001"],"startDate":"2024-01-01","endDate":"2024-01-31",)"
         R"("variables":["discharge"],)" +
         replaced_or_added + "}";
}

// The names as the unknown-variant error lists them, in that order: 13 daily variables up to
// `coolingDegreeDays`, then 10 hourly ones from `temp`. A variable added, dropped or moved changes
// this text and the count of 23 checked further down.
constexpr const char* kClimateVariableList =
    "`meanTemp`, `maxTemp`, `minTemp`, `totalPrecip`, `totalRain`, `totalSnow`, `snowOnGround`, "
    "`maxRelHumidity`, `minRelHumidity`, `speedMaxGust`, `directionMaxGust`, "
    "`heatingDegreeDays`, `coolingDegreeDays`, `temp`, `dewPointTemp`, `relativeHumidity`, "
    "`precipAmount`, `windSpeed`, `windDirection`, `stationPressure`, `visibility`, `windchill`, "
    "`humidex`";

// The rules at work: `source` is required, while `recordType` may be left out but not given as
// null. An enum is read from its exact text or from a map with that text as its single key and
// null as its content. Unknown keys are ignored and keys are case-sensitive, so `SOURCE` is no
// second `source`. The array form goes by position and may leave out just the last element,
// `recordType`.
TEST(DataRequest, DecodingOutcomes) {
  // A bad value is reported before a missing field: `{"variables":7,"source":"none"}` also lacks
  // `stationNumbers`, yet the error is about `none`. With no bad value, the first absent field in
  // the record's order is named, so `{}` gives `stationNumbers`. In the array form the length
  // error names all 6 members although 5 elements are enough, and a seventh element is refused
  // even when it is null.
  const Case cases[] = {
      {data_request(R"("source":"auto")"), "ok"},
      {data_request(R"("source":"auto","recordType":null)"),
       "invalid type: null, expected string or map"},
      {data_request(R"("recordType":"unitValues")"), "missing field `source`"},
      {data_request(R"("source":null)"), "invalid type: null, expected string or map"},
      {"{}", "missing field `stationNumbers`"},
      {R"({"stationNumbers":[],"startDate":"x","endDate":"y","source":"hydat"})",
       "missing field `variables`"},
      {data_request(R"("source":"GeoMet")"),
       "unknown variant `GeoMet`, expected one of `auto`, `geoMet`, `hydat`"},
      {data_request(R"("source":{"hydat":null})"), "ok"},
      {data_request(R"("source":{"hydat":1})"), "invalid type: integer `1`, expected unit variant"},
      {data_request(R"("source":{})"), "invalid value: map, expected map with a single key"},
      {data_request(R"("source":{"auto":null,"hydat":null})"),
       "invalid value: map, expected map with a single key"},
      {data_request(R"("source":{"Hydat":null})"),
       "unknown variant `Hydat`, expected one of `auto`, `geoMet`, `hydat`"},
      // The key is matched before its content is looked at.
      {data_request(R"("source":{"GeoMet":1})"),
       "unknown variant `GeoMet`, expected one of `auto`, `geoMet`, `hydat`"},
      {data_request(R"("source":{"geoMet":[]})"), "invalid type: sequence, expected unit variant"},
      {data_request(R"("source":5)"), "invalid type: integer `5`, expected string or map"},
      {data_request(R"("source":"auto","recordType":"UnitValues")"),
       "unknown variant `UnitValues`, expected one of `dailyMeans`, `unitValues`, "
       "`monthlyMeans`, `annualPeaks`, `annualStatistics`"},
      {R"({"stationNumbers":["a"],"startDate":"2024-01-01","endDate":"2024-01-02",)"
       R"("variables":["flow"],"source":"auto"})",
       "unknown variant `flow`, expected `discharge` or `level`"},
      {R"({"stationNumbers":["a"],"startDate":"2024-01-01","endDate":"2024-01-02",)"
       R"("variables":"discharge","source":"auto"})",
       "invalid type: string \"discharge\", expected a sequence"},
      {R"({"stationNumbers":["a",5],"startDate":"x","endDate":"y","variables":[],)"
       R"("source":"auto"})",
       "invalid type: integer `5`, expected a string"},
      {R"({"stationNumbers":null,"startDate":"x","endDate":"y","variables":[],"source":"auto"})",
       "invalid type: null, expected a sequence"},
      {R"({"stationNumbers":[],"startDate":null,"endDate":"y","variables":[],"source":"auto"})",
       "invalid type: null, expected a string"},
      // Keys are visited in bytewise order: `source` is read before `variables`.
      {R"({"variables":7,"source":"none"})",
       "unknown variant `none`, expected one of `auto`, `geoMet`, `hydat`"},
      {data_request(R"("source":"auto","SOURCE":1,"extra":{"a":[1]})"), "ok"},
      {R"([["05BB001"],"2024-01-01","2024-01-31",["level"],"geoMet"])", "ok"},
      {R"([["05BB001"],"2024-01-01","2024-01-31",["level"],"geoMet","annualPeaks"])", "ok"},
      {R"([["05BB001"],"2024-01-01","2024-01-31",["level"]])",
       "invalid length 4, expected struct DataRequest with 6 elements"},
      {R"([])", "invalid length 0, expected struct DataRequest with 6 elements"},
      {R"([["05BB001"],"2024-01-01","2024-01-31",["level"],"geoMet","dailyMeans",null])",
       "invalid length 7, expected fewer elements in array"},
      {R"([["05BB001"],"2024-01-01","2024-01-31",["level"],"geoMet",null])",
       "invalid type: null, expected string or map"},
      {"null", "invalid type: null, expected struct DataRequest"},
      {R"("request")", "invalid type: string \"request\", expected struct DataRequest"},
  };
  expect_outcomes<DataRequest>(cases);
}

// Leaving out `recordType` must give daily means whether the record comes as an object or as a
// five-element array. Whole records are compared, so a value landing in the wrong field would show
// as well.
TEST(DataRequest, RecordTypeDefaultsToDailyMeansInBothForms) {
  DataRequest expected;
  expected.station_numbers = {"05BB001"};
  expected.start_date = "2024-01-01";
  expected.end_date = "2024-01-31";
  expected.variables = {HydrometricVariable::discharge};
  expected.source = SourcePreference::hydat;
  expected.record_type = RecordType::daily_means;
  EXPECT_EQ(read_ok<DataRequest>(data_request(R"("source":{"hydat":null})")), expected);
  EXPECT_EQ(
      read_ok<DataRequest>(R"([["05BB001"],"2024-01-01","2024-01-31",["discharge"],"hydat"])"),
      expected);

  // Decoding takes any string as a date: "x" and "y" pass here, so a check of the dates has to
  // happen elsewhere. Station " a\t" is trimmed and upper-cased to "A", which makes it equal to
  // the first one, and still both are kept.
  auto peaks = read_ok<DataRequest>(
      R"([["a"," a\t"],"x","y",["discharge","discharge"],"geoMet","annualPeaks"])");
  // Station numbers are read as the archives write them; repeats stay.
  EXPECT_EQ(peaks.station_numbers, (std::vector<std::string>{"A", "A"}));
  // The same variable asked for twice stays twice, which the export relies on to write its rows
  // twice.
  EXPECT_EQ(peaks.variables,
            (std::vector{HydrometricVariable::discharge, HydrometricVariable::discharge}));
  EXPECT_EQ(peaks.source, SourcePreference::geo_met);
  EXPECT_EQ(peaks.record_type, RecordType::annual_peaks);
}

// The members come first here and the dates are added after a comma, so the argument must not be
// empty. `stnIds`, `resolution` and `variables` are left to the caller.
std::string climate_request(const std::string& members) {
  return "{" + members + R"(,"startDate":"2024-01-01","endDate":"2024-01-31"})";
}

// All five fields are required, so the array form has exactly one valid length. The record has no
// `source`: one that is sent is skipped like any unknown key, and `{"source":"climateDaily"}`
// fails for `stnIds` instead. Decoding does not match variables to the resolution, so the hourly
// `temp` is accepted in a daily request.
TEST(ClimateDataRequest, DecodingOutcomes) {
  // Station ids are signed 64-bit integers. 9223372036854775807 is the largest and is read, and
  // one more is an "invalid value", because it is an integer out of range. 6158.0 is an "invalid
  // type", since a number written with a fraction is refused even when it is whole. Zero and
  // negative ids pass. One bad element fails the whole list, as `Temp` does after a valid
  // `meanTemp`.
  const Case cases[] = {
      {climate_request(R"("stnIds":[5051],"resolution":"daily","variables":["meanTemp"])"), "ok"},
      {climate_request(
           R"("stnIds":[5051],"resolution":"daily","variables":["temp"],"source":"climateDaily")"),
       "ok"},
      {climate_request(R"("stnIds":[-5,0],"resolution":"hourly","variables":[])"), "ok"},
      {climate_request(R"("stnIds":[9223372036854775807],"resolution":"daily","variables":[])"),
       "ok"},
      {climate_request(R"("stnIds":[9223372036854775808],"resolution":"daily","variables":[])"),
       "invalid value: integer `9223372036854775808`, expected i64"},
      {climate_request(R"("stnIds":[6158.0],"resolution":"daily","variables":[])"),
       "invalid type: floating point `6158.0`, expected i64"},
      {climate_request(R"("stnIds":[5051,"6158"],"resolution":"daily","variables":[])"),
       "invalid type: string \"6158\", expected i64"},
      {climate_request(R"("stnIds":[null],"resolution":"daily","variables":[])"),
       "invalid type: null, expected i64"},
      {climate_request(R"("stnIds":5051,"resolution":"daily","variables":[])"),
       "invalid type: integer `5051`, expected a sequence"},
      {climate_request(R"("stnIds":[1],"resolution":"weekly","variables":[])"),
       "unknown variant `weekly`, expected `daily` or `hourly`"},
      {climate_request(R"("stnIds":[1],"resolution":null,"variables":[])"),
       "invalid type: null, expected string or map"},
      {climate_request(R"("stnIds":[1],"resolution":"daily","variables":["meanTemp","Temp"])"),
       std::string("unknown variant `Temp`, expected one of ") + kClimateVariableList},
      {climate_request(R"("stnIds":[1],"resolution":"daily","variables":null)"),
       "invalid type: null, expected a sequence"},
      {climate_request(R"("stnIds":[1],"variables":[])"), "missing field `resolution`"},
      {R"({"source":"climateDaily"})", "missing field `stnIds`"},
      {R"([[5051],"2024-01-01","2024-01-31","hourly",["temp","humidex"]])", "ok"},
      {R"([[5051],"2024-01-01","2024-01-31","hourly"])",
       "invalid length 4, expected struct ClimateDataRequest with 5 elements"},
      {R"([[5051],"2024-01-01","2024-01-31","hourly",[],null])",
       "invalid length 6, expected fewer elements in array"},
      {R"([[5051],"2024-01-01","2024-01-31","hourly","temp"])",
       "invalid type: string \"temp\", expected a sequence"},
      {"5", "invalid type: integer `5`, expected struct ClimateDataRequest"},
  };
  expect_outcomes<ClimateDataRequest>(cases);
}

// Neither list is sorted or made unique, because the order and the repeats of a request carry
// through to the rows and the sidecar of an export. The resolution is given in its map form, which
// must decode to the same value as the plain text.
TEST(ClimateDataRequest, KeepsOrderAndDuplicates) {
  ClimateDataRequest expected;
  expected.stn_ids = {6158, -5, 6158};
  expected.start_date = "2024-01-01";
  expected.end_date = "2024-01-31";
  expected.resolution = ClimateResolution::hourly;
  expected.variables = {ClimateVariable::humidex, ClimateVariable::mean_temp,
                        ClimateVariable::humidex};
  EXPECT_EQ(read_ok<ClimateDataRequest>(
                climate_request(R"("stnIds":[6158,-5,6158],"resolution":{"hourly":null},)"
                                R"("variables":["humidex","meanTemp","humidex"])")),
            expected);
}

// Goes through the variants table and takes each text to its variable and back. A text tied to two
// variables, or a variable tied to two texts, could not pass in both directions.
TEST(ClimateVariable, EveryTextReadsBackAsItsVariable) {
  for (const auto& [text, variable] : json::EnumTraits<ClimateVariable>::variants) {
    // The codec is called on a string value directly, without a JSON text to parse, so a failure
    // here points at the table or the codec.
    auto read = json::codec::EnumCodec<ClimateVariable>::from_value(json::Value(std::string(text)));
    // ASSERT, because the next line dereferences the result.
    ASSERT_TRUE(read) << text;
    EXPECT_EQ(*read, variable);
    EXPECT_EQ(climate_variable_text(variable), text);
  }
  // The loop would also pass over a table that lacks an entry, so the size is checked on its own.
  EXPECT_EQ(json::EnumTraits<ClimateVariable>::variants.size(), 23u);
  EXPECT_EQ(climate_variable_text(ClimateVariable::cooling_degree_days), "coolingDegreeDays");
  // These two are neighbours in the variants' order, the last daily variable and the first hourly
  // one, so a boundary off by one would show here.
  EXPECT_FALSE(is_hourly_climate_variable(ClimateVariable::cooling_degree_days));
  EXPECT_TRUE(is_hourly_climate_variable(ClimateVariable::temp));
  // The texts are the wire names, which may differ from the enumerators: `automatic` is written
  // "auto".
  EXPECT_EQ(source_preference_text(SourcePreference::automatic), "auto");
  EXPECT_EQ(source_preference_text(SourcePreference::geo_met), "geoMet");
  EXPECT_EQ(record_type_text(RecordType::annual_statistics), "annualStatistics");
  EXPECT_EQ(climate_resolution_text(ClimateResolution::hourly), "hourly");
}

// The inner `data` follows the rules of DataRequest, and its errors come out unchanged, with
// nothing to tell that they arose inside an export request. The outer and inner records may each
// be an object or an array, independently. An empty job id or path is accepted, as decoding looks
// only at their type.
TEST(ExportRequest, DecodingOutcomes) {
  // This is joined into the rows as bare JSON, not as a quoted string. A string in its place is
  // refused, as the row with `"data":"x"` shows.
  const std::string data = data_request(R"("source":"auto")");
  const Case cases[] = {
      {R"({"jobId":"j","path":"/tmp/a.csv","data":)" + data + "}", "ok"},
      {R"({"jobId":"","path":"","data":)" + data + "}", "ok"},
      {R"({"path":"/tmp/a.csv","data":)" + data + "}", "missing field `jobId`"},
      {R"({"jobId":"j"})", "missing field `path`"},
      {R"({"jobId":"j","path":"p","data":null})",
       "invalid type: null, expected struct DataRequest"},
      {R"({"jobId":"j","path":"p","data":"x"})",
       "invalid type: string \"x\", expected struct DataRequest"},
      {R"({"jobId":"j","path":"p","data":)" + data_request(R"("recordType":"dailyMeans")") + "}",
       "missing field `source`"},
      {R"({"jobId":5,"path":"p","data":)" + data + "}",
       "invalid type: integer `5`, expected a string"},
      {R"(["j","p",[["05BB001"],"2024-01-01","2024-01-31",["discharge"],"auto"]])", "ok"},
      {R"(["j","p",[["05BB001"],"2024-01-01"]])",
       "invalid length 2, expected struct DataRequest with 6 elements"},
      {R"(["j","p"])", "invalid length 2, expected struct ExportRequest with 3 elements"},
      {R"(["j","p",)" + data + ",1]", "invalid length 4, expected fewer elements in array"},
      {"null", "invalid type: null, expected struct ExportRequest"},
  };
  expect_outcomes<ExportRequest>(cases);

  // The inner array has five elements, so the default record type must be filled in at the nested
  // level too.
  auto nested = read_ok<ExportRequest>(
      R"(["j","p",[["05BB001"],"2024-01-01","2024-01-31",["level"],"auto"]])");
  EXPECT_EQ(nested.job_id, "j");
  EXPECT_EQ(nested.path, "p");
  EXPECT_EQ(nested.data.record_type, RecordType::daily_means);
  EXPECT_EQ(nested.data.variables, (std::vector{HydrometricVariable::level}));
}

// An empty array for `data` is taken as the array form with no elements, so the error speaks of
// length 0 and the inner record's 5 elements, where null gives a type error. An inner `source` is
// ignored here as it is in a request that stands alone.
TEST(ClimateExportRequest, DecodingOutcomes) {
  const std::string data =
      climate_request(R"("stnIds":[5051],"resolution":"daily","variables":["meanTemp"])");
  const Case cases[] = {
      {R"({"jobId":"j","path":"p","data":)" + data + "}", "ok"},
      {R"({"jobId":"j","path":"p","data":)" +
           climate_request(
               R"("stnIds":[1],"resolution":"hourly","variables":["temp"],"source":"climateHourly")") +
           "}",
       "ok"},
      {R"({"jobId":"j","path":"p","data":null})",
       "invalid type: null, expected struct ClimateDataRequest"},
      {R"({"jobId":"j","path":"p","data":[]})",
       "invalid length 0, expected struct ClimateDataRequest with 5 elements"},
      {R"({"jobId":"j","path":"p","data":)" +
           climate_request(R"("stnIds":[6158.0],"resolution":"daily","variables":[])") + "}",
       "invalid type: floating point `6158.0`, expected i64"},
      {R"({"data":)" + data + "}", "missing field `jobId`"},
      {R"(["j","p"])", "invalid length 2, expected struct ClimateExportRequest with 3 elements"},
      {R"(["j","p",[[1],"2024-01-01","2024-01-02","daily",["maxTemp"]]])", "ok"},
      {"true", "invalid type: boolean `true`, expected struct ClimateExportRequest"},
  };
  expect_outcomes<ClimateExportRequest>(cases);
}

// All four members are required in both forms, but the station list may be empty. The format's
// text is case-sensitive, so `CSV` is unknown, and the map form `{"shapefile":null}` works inside
// an array as well.
TEST(StationMetadataExportRequest, DecodingOutcomes) {
  const Case cases[] = {
      {R"({"jobId":"j","path":"p","stationNumbers":["02HC003"],"format":"csv"})", "ok"},
      {R"({"jobId":"j","path":"p","stationNumbers":[],"format":"shapefile"})", "ok"},
      {R"({"jobId":"j","path":"p","stationNumbers":["a"],"format":"CSV"})",
       "unknown variant `CSV`, expected `csv` or `shapefile`"},
      {R"({"jobId":"j","path":"p","stationNumbers":["a"],"format":null})",
       "invalid type: null, expected string or map"},
      {R"({"jobId":"j","path":"p","stationNumbers":["a",1],"format":"csv"})",
       "invalid type: integer `1`, expected a string"},
      {R"({"jobId":"j","path":"p","stationNumbers":"a","format":"csv"})",
       "invalid type: string \"a\", expected a sequence"},
      {R"({"jobId":"j","path":"p","stationNumbers":["a"]})", "missing field `format`"},
      {R"({"jobId":"j","path":null,"stationNumbers":["a"],"format":"csv"})",
       "invalid type: null, expected a string"},
      {R"(["j","p",["a"]])",
       "invalid length 3, expected struct StationMetadataExportRequest with 4 elements"},
      {R"(["j","p",["a"],{"shapefile":null}])", "ok"},
      {R"({})", "missing field `jobId`"},
      {"[]", "invalid length 0, expected struct StationMetadataExportRequest with 4 elements"},
      {"1.5", "invalid type: floating point `1.5`, expected struct StationMetadataExportRequest"},
  };
  expect_outcomes<StationMetadataExportRequest>(cases);

  // The members arrive in another order than the record declares them, which must not matter. The
  // stations "b", "a" and " B " become "B", "A" and "B": each is trimmed and upper-cased, then
  // kept in its place although the first and last are now equal.
  StationMetadataExportRequest expected{"j", "p", {"B", "A", "B"}, MetadataExportFormat::shapefile};
  EXPECT_EQ(
      read_ok<StationMetadataExportRequest>(
          R"({"format":"shapefile","stationNumbers":["b","a"," B "],"path":"p","jobId":"j"})"),
      expected);
}

// Ids follow the same integer rules as in a climate data request: 6158.0 and "5051" are both
// refused, with no conversion from a fraction or a string. Repeated ids and an empty list are
// accepted.
TEST(ClimateStationMetadataExportRequest, DecodingOutcomes) {
  const Case cases[] = {
      {R"({"jobId":"j","path":"p","stnIds":[5051,5051],"format":"csv"})", "ok"},
      {R"({"jobId":"j","path":"p","stnIds":[],"format":"shapefile"})", "ok"},
      {R"({"jobId":"j","path":"p","stnIds":[6158.0],"format":"csv"})",
       "invalid type: floating point `6158.0`, expected i64"},
      {R"({"jobId":"j","path":"p","stnIds":["5051"],"format":"csv"})",
       "invalid type: string \"5051\", expected i64"},
      {R"({"jobId":"j","path":"p","stnIds":null,"format":"csv"})",
       "invalid type: null, expected a sequence"},
      {R"({"jobId":"j","path":"p","format":"csv"})", "missing field `stnIds`"},
      {R"({"jobId":"j","path":"p","stnIds":[1],"format":"dbf"})",
       "unknown variant `dbf`, expected `csv` or `shapefile`"},
      {R"(["j"])",
       "invalid length 1, expected struct ClimateStationMetadataExportRequest with 4 elements"},
      {R"(["j","p",[1],"csv",null])", "invalid length 5, expected fewer elements in array"},
      {R"("j")", "invalid type: string \"j\", expected struct ClimateStationMetadataExportRequest"},
  };
  expect_outcomes<ClimateStationMetadataExportRequest>(cases);

  // A negative id and a repeated one come back untouched and in order.
  ClimateStationMetadataExportRequest expected{
      "j", "p", {5051, -1, 5051}, MetadataExportFormat::csv};
  EXPECT_EQ(read_ok<ClimateStationMetadataExportRequest>(R"(["j","p",[5051,-1,5051],"csv"])"),
            expected);
}

// Null gives an empty optional, but a wrong value is still an error and does not quietly become
// "no value". This enum lists `hourly` before `daily`, the reverse of the climate request's
// resolution, so the two error texts differ.
TEST(PreviewResolution, AbsentOrNullGivesNoValue) {
  // An empty error means that the text must decode, and then `value` is compared. In a row with an
  // error, `value` is not looked at.
  struct ResolutionCase {
    std::string text;
    std::optional<PreviewResolution> value;
    std::string error;
  };
  const ResolutionCase cases[] = {
      {"null", std::nullopt, ""},
      {R"("hourly")", PreviewResolution::hourly, ""},
      {R"({"daily":null})", PreviewResolution::daily, ""},
      {R"("weekly")", std::nullopt, "unknown variant `weekly`, expected `hourly` or `daily`"},
      {R"("Daily")", std::nullopt, "unknown variant `Daily`, expected `hourly` or `daily`"},
      {"2", std::nullopt, "invalid type: integer `2`, expected string or map"},
      {"[]", std::nullopt, "invalid type: sequence, expected string or map"},
  };
  for (const auto& c : cases) {
    // The codec of the optional `resolution` argument of `station_preview`.
    auto read = json::codec::Optional<json::codec::EnumCodec<PreviewResolution>>::from_value(
        *json::parse(c.text));
    if (c.error.empty()) {
      ASSERT_TRUE(read) << c.text;
      // There are two layers here: the outer result says whether decoding worked and the inner
      // optional whether a resolution was given. For null the first holds and the second is empty.
      EXPECT_EQ(*read, c.value) << c.text;
    } else {
      // ASSERT, because error() on the next line needs a failed result.
      ASSERT_FALSE(read) << c.text;
      EXPECT_EQ(read.error().text(), c.error) << c.text;
    }
  }
}

}  // namespace
}  // namespace veltrane
