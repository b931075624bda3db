// The property records: strict hydrometric numbers, lenient climate and SWOB numbers, aliases,
// defaults and the array form, each read inside a one-feature answer.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "geomet/collections.hpp"
#include "platform/json/reader.hpp"

namespace veltrane::geomet {
namespace {

// The text is inserted as it stands, without checks or escaping, so arrays, null and broken JSON
// such as nul reach the parser unchanged. The geometry comes after the properties, so a successful
// read must also leave the parser at the right place to continue.
std::string page_of(std::string_view properties) {
  return R"({"type":"FeatureCollection","features":[{"type":"Feature","properties":)" +
         std::string(properties) + R"(,"geometry":{"type":"Point","coordinates":[-75.7,45.4]}}]})";
}

// An array form of n nulls.
std::string nulls(int n) {
  std::string out = "[";
  // The comma goes before every element but the first, so 0 gives "[]" and 3 gives
  // "[null,null,null]".
  for (int i = 0; i < n; ++i)
    out += i ? ",null" : "null";
  return out + "]";
}

// Reduces a page result to a result for its first property record, whose type is deduced from the
// page type, so one template serves every collection. The list is read with at(0), which throws on
// a page without features where the subscript operator would be undefined behaviour.
template <class Page>
auto first_properties(json::Result<Page> page)
    -> json::Result<std::decay_t<decltype(page->features[0].properties)>> {
  // The error is passed on whole, because check compares its message and requires its position.
  if (!page) return unexpected(std::move(page).error());
  return page->features.at(0).properties;
}

// A row that must decode. The text is the complete properties value, so it may be an object or an
// array, and the whole record is compared: a field that is filled by mistake fails the row too.
template <class P>
struct Decodes {
  std::string properties;
  P expected;
};

// A row that must be rejected with exactly this message, so a change of wording in the JSON reader
// shows up here.
struct Fails {
  std::string properties;
  std::string message;
};

// Runs both tables through `read`; every failure must carry a position.
template <class P, class Read>
void check(Read read, const std::vector<Decodes<P>>& decodes, const std::vector<Fails>& fails) {
  // A failed ASSERT returns from this helper and not from the calling test: the remaining rows of
  // this call are skipped, but a later check call in the same test still runs. The properties text
  // is streamed into each failure to identify the row.
  for (const auto& c : decodes) {
    json::Result<P> result = read(c.properties);
    ASSERT_TRUE(result) << c.properties << ": " << result.error().text();
    EXPECT_TRUE(*result == c.expected) << c.properties;
  }
  for (const auto& c : fails) {
    json::Result<P> result = read(c.properties);
    ASSERT_FALSE(result) << c.properties;
    EXPECT_EQ(result.error().message, c.message) << c.properties;
    EXPECT_TRUE(result.error().position.has_value()) << c.properties;
  }
}

// These readers give the collection parsers one common shape, from properties text to a record
// result, so that check can take any of them. Callers name the record type explicitly, since it
// cannot be deduced from the braced tables, and let the reader type be deduced.
auto station = [](std::string_view p) {
  return first_properties(parse_station_collection(page_of(p)));
};
auto realtime = [](std::string_view p) {
  return first_properties(parse_realtime_collection(page_of(p)));
};
auto daily = [](std::string_view p) {
  return first_properties(parse_daily_mean_collection(page_of(p)));
};
auto monthly = [](std::string_view p) {
  return first_properties(parse_monthly_mean_collection(page_of(p)));
};
auto peak = [](std::string_view p) {
  return first_properties(parse_annual_peak_collection(page_of(p)));
};
auto statistics = [](std::string_view p) {
  return first_properties(parse_annual_statistics_collection(page_of(p)));
};
auto climate_station = [](std::string_view p) {
  return first_properties(parse_climate_station_collection(page_of(p)));
};
auto climate_daily = [](std::string_view p) {
  return first_properties(parse_climate_daily_collection(page_of(p)));
};
auto climate_hourly = [](std::string_view p) {
  return first_properties(parse_climate_hourly_collection(page_of(p)));
};
auto swob = [](std::string_view p) {
  return first_properties(parse_swob_observation_collection(page_of(p)));
};

// The inside of an object without its braces, and without REAL_TIME and RHBN, so that each row can
// append its own flags and close the object. The spaces around the name, the empty contributor and
// the null area are there to show how each of them decodes.
const std::string kStation =
    R"("STATION_NAME":" OTTAWA RIVER AT BRITANNIA ","STATION_NUMBER":"02KF005",)"
    R"("PROV_TERR_STATE_LOC":"ON","STATUS_EN":"Active","CONTRIBUTOR_EN":"",)"
    R"("VERTICAL_DATUM":"GSC","DRAINAGE_AREA_GROSS":90900,"DRAINAGE_AREA_EFFECT":null)";

// A station's required fields, every other one left empty; the coordinates are the geometry's.
StationProperties station_properties(std::string number, std::string name, std::string province,
                                     std::string status, bool real_time, bool rhbn) {
  StationProperties p;
  p.record.station_number = std::move(number);
  p.record.name = std::move(name);
  p.record.province = std::move(province);
  p.record.status = std::move(status);
  p.record.real_time = real_time;
  p.record.rhbn = rhbn;
  return p;
}

// The record expected from kStation. The name keeps its outer spaces, the empty contributor stays
// an empty string and does not become absent, the null effective area stays unset, and the integer
// 90900 is read as 90900.0.
StationProperties britannia(bool real_time, bool rhbn = false) {
  StationProperties p =
      station_properties("02KF005", " OTTAWA RIVER AT BRITANNIA ", "ON", "Active", real_time, rhbn);
  p.record.contributor = "";
  p.record.vertical_datum = "GSC";
  p.record.drainage_area_gross = 90900.0;
  return p;
}

// The array form puts the name before the number, while station_properties takes the number first,
// so the values "a","b" arrive here as "b", "a". The 2.5 is the tenth array value, and the flags 0
// and 1 are the seventh and eighth.
StationProperties by_position() {
  StationProperties p = station_properties("b", "a", "c", "d", false, true);
  p.record.drainage_area_effective = 2.5;
  return p;
}

// The array form with the given first values and null for every field after them, and the
// length its description asks for: a field added to the station table needs no change here.
std::string station_array(const std::string& first_values, std::size_t given) {
  // The caller must pass as given the exact count of values in first_values; nothing checks it,
  // and a wrong count makes an array of the wrong length. With 10 given, the nulls start at the
  // eleventh field.
  std::string text = "[" + first_values;
  for (std::size_t i = given; i < json::RecordTraits<StationProperties>::fields.size(); ++i)
    text += ",null";
  return text + "]";
}
// The expected length in the array error message, taken from the field table so that the message
// follows when a field is added.
const std::string kStationLength =
    std::to_string(json::RecordTraits<StationProperties>::fields.size());

// The two flags are i32 numbers where any non-zero value means true, so 2 and -1 both count.
// Booleans, quoted digits, 1.0 and null are wrong types, while 2147483648, one above the i32
// maximum, is an integer and is reported as an invalid value instead.
TEST(StationProperties, IntegersAndTextsAreStrict) {
  // Type errors are raised as values are read and absent fields are reported at the end, so an
  // object holding just a quoted area fails on its type and not on the absent name. Keys are case
  // sensitive: the lower-case object counts as having no known fields. The array form must be full
  // length, so nine values fail even though the required ones are present.
  check<StationProperties>(
      station,
      {
          {"{" + kStation + R"(,"REAL_TIME":1,"RHBN":0,"IDENTIFIER":"02KF005"})", britannia(true)},
          {"{" + kStation + R"(,"REAL_TIME":2,"RHBN":0})", britannia(true)},
          {"{" + kStation + R"(,"REAL_TIME":0,"RHBN":-1})", britannia(false, true)},
          {station_array(R"("a","b","c","d",null,null,0,1,null,2.5)", 10), by_position()},
      },
      {
          {"{" + kStation + R"(,"REAL_TIME":true,"RHBN":0})",
           "invalid type: boolean `true`, expected i32"},
          {"{" + kStation + R"(,"REAL_TIME":1,"RHBN":"0"})",
           "invalid type: string \"0\", expected i32"},
          {"{" + kStation + R"(,"REAL_TIME":1.0,"RHBN":0})",
           "invalid type: floating point `1.0`, expected i32"},
          {"{" + kStation + R"(,"REAL_TIME":null,"RHBN":0})", "invalid type: null, expected i32"},
          {"{" + kStation + R"(,"REAL_TIME":2147483648,"RHBN":0})",
           "invalid value: integer `2147483648`, expected i32"},
          {"{" + kStation + R"(,"REAL_TIME":1})", "missing field `RHBN`"},
          {"{}", "missing field `STATION_NAME`"},
          {R"({"station_name":"a","station_number":"b","prov_terr_state_loc":"c",)"
           R"("status_en":"d","real_time":1,"rhbn":0})",
           "missing field `STATION_NAME`"},
          {R"({"STATION_NAME":"a","STATION_NUMBER":"b","PROV_TERR_STATE_LOC":"c",)"
           R"("STATUS_EN":null,"REAL_TIME":1,"RHBN":0})",
           "invalid type: null, expected a string"},
          {R"({"DRAINAGE_AREA_GROSS":"25.4"})", "invalid type: string \"25.4\", expected f64"},
          {R"({"CONTRIBUTOR_EN":5})", "invalid type: integer `5`, expected a string"},
          {R"({"CONTRIBUTOR_EN":nul})", "expected ident"},
          {R"(["a","b","c","d",null,null,0,1,null])",
           "invalid length 9, expected struct StationProperties with " + kStationLength +
               " elements"},
          {"null", "invalid type: null, expected struct StationProperties"},
          {R"("02KF005")", "invalid type: string \"02KF005\", expected struct StationProperties"},
      });
}

// A null contributor becomes absent, in contrast to the empty string that britannia expects, and
// an integer area is accepted for a floating-point field.
TEST(StationProperties, NullContributorAndIntegerAreaDecode) {
  auto p = station(R"({"STATION_NAME":"a","STATION_NUMBER":"b","PROV_TERR_STATE_LOC":"c",)"
                   R"("STATUS_EN":"d","CONTRIBUTOR_EN":null,"REAL_TIME":0,"RHBN":1,)"
                   R"("DRAINAGE_AREA_GROSS":25})");
  ASSERT_TRUE(p) << p.error().text();
  EXPECT_EQ(p->record.contributor, std::nullopt);
  EXPECT_EQ(p->record.drainage_area_gross, 25.0);
  EXPECT_EQ(p->record.rhbn, true);
}

TEST(HydrometricSeriesProperties, ReadTheirFieldsStrictly) {
  check<DailyProperties>(
      daily,
      {
          {R"({"DATE":"2021-06-01"})",
           {"2021-06-01", std::nullopt, std::nullopt, std::nullopt, std::nullopt}},
          {R"({"IDENTIFIER":"02KF005.2021-06-01","STATION_NUMBER":{"x":[1,[2]]},)"
           R"("DATE":"2021-06-01","LEVEL":58.2,"DISCHARGE":612,"DISCHARGE_SYMBOL_EN":"Estimated"})",
           {"2021-06-01", 58.2, 612.0, std::nullopt, "Estimated"}},
          {R"(["2021-06-01",1.5,20.0,null,"B"])", {"2021-06-01", 1.5, 20.0, std::nullopt, "B"}},
          {R"({"DATE":"2021-06-01","LEVEL\u005fSYMBOL_EN":"B"})",
           {"2021-06-01", std::nullopt, std::nullopt, "B", std::nullopt}},
      },
      {
          {R"({"LEVEL":1.5})", "missing field `DATE`"},
          {R"({"DATE":"d","LEVEL":null,"LEVEL":1.5})", "duplicate field `LEVEL`"},
          {R"({"DATE":"d","LEVEL":"1.5"})", "invalid type: string \"1.5\", expected f64"},
          {R"({"DATE":"d","DISCHARGE":true})", "invalid type: boolean `true`, expected f64"},
          {R"({"DATE":null})", "invalid type: null, expected a string"},
          {"null", "invalid type: null, expected struct DailyProperties"},
      });
  // Five values are too few for the array form even though the sixth field may be null: a position
  // has to be filled with null and cannot be left off.
  check<RealtimeProperties>(
      realtime,
      {
          {R"({"DATETIME":"2024-05-01T12:05:00Z","DATETIME_LST":"2024-05-01T07:05:00-05:00",)"
           R"("LEVEL":1.234,"DISCHARGE":null,"LEVEL_SYMBOL_EN":null})",
           {"2024-05-01T12:05:00Z", "2024-05-01T07:05:00-05:00", 1.234, std::nullopt, std::nullopt,
            std::nullopt}},
      },
      {
          {R"(["t",null,null,null,null])",
           "invalid length 5, expected struct RealtimeProperties with 6 elements"},
          {"{}", "missing field `DATETIME`"},
      });
  // An array with a value too many fails differently from a short one: the reader stops after the
  // last field and reports the fourth value as trailing characters.
  check<MonthlyProperties>(monthly, {{R"(["2021-06",1.5,null])", {"2021-06", 1.5, std::nullopt}}},
                           {{R"(["2021-06",1.5,null,4])", "trailing characters"}});
  // The peak may be written as an integer, 1310 giving 1310.0, but not as a quoted number, unlike
  // the climate and SWOB values further down.
  check<AnnualPeakProperties>(
      peak,
      {{R"({"DATE":"2021-04-17T06:00:00Z","DATA_TYPE_EN":"Discharge","PEAK_CODE_EN":"Maximum",)"
        R"("PEAK":1310,"SYMBOL_EN":null})",
        {"2021-04-17T06:00:00Z", "Discharge", "Maximum", 1310.0, std::nullopt}}},
      {{R"({"DATE":"d","PEAK":"12.3"})", "invalid type: string \"12.3\", expected f64"}});
  // An empty object gives an empty record because no field is required, yet an empty array fails.
  // Optional fields do not relax the length rule for the strict records.
  check<AnnualStatisticsProperties>(
      statistics,
      {
          {"{}", {}},
          {R"({"IDENTIFIER":"02KF005.2020.Q","MAX_VALUE":1310,"MIN_DATE":"2020-09-01"})",
           {"02KF005.2020.Q", std::nullopt, std::nullopt, 1310.0, std::nullopt, "2020-09-01",
            std::nullopt, std::nullopt}},
      },
      {
          {"[]", "invalid length 0, expected struct AnnualStatisticsProperties with 8 elements"},
          {nulls(7),
           "invalid length 7, expected struct AnnualStatisticsProperties with 8 elements"},
      });
}

TEST(ClimateStationProperties, AliasesAndLenientNumbers) {
  // The expected records start from a default one and set just the fields their row should fill,
  // so the comparison also shows that the rest stay absent.
  ClimateStationProperties id_only;
  id_only.stn_id = 6789;
  ClimateStationProperties province;
  province.prov_state_terr_code = "AB";
  province.dly_first_date = "1953-01-01";
  ClimateStationProperties texts;
  texts.wmo_identifier = "71628";
  texts.has_hourly_data = "Y";
  texts.station_name = "";
  texts.elevation = 123.4;
  ClimateStationProperties two;
  two.stn_id = 1;
  two.climate_identifier = "3031093";
  ClimateStationProperties integer_elevation;
  integer_elevation.elevation = 1084.0;
  // Some fields accept a second key, as with stn_id or PROVINCE_CODE, but case is not ignored in
  // general: elevation and Station_Name are unknown keys here. A key and its alias fill the same
  // field, so having both is a duplicate, reported under the main name even if the first was null.
  // Quoted numbers are trimmed, " 6789 " giving 6789, and a blank one is absent. Integers do not
  // accept 5.0. Arrays may be short, and 22 nulls must stay more than the record has fields for
  // that row to fail.
  check<ClimateStationProperties>(
      climate_station,
      {
          {"{}", {}},
          {R"({"stn_id":" 6789 "})", id_only},
          {R"({"STN_ID":""})", {}},
          {R"({"PROVINCE_CODE":"AB","DAILY_FIRST_DATE":"1953-01-01"})", province},
          {R"({"station_type":"x","elevation":5,"Station_Name":"y"})", {}},
          {R"({"WMO_IDENTIFIER":"71628","HAS_HOURLY_DATA":"Y","STATION_NAME":"",)"
           R"("ELEVATION":" 123.4","OTHER":{"a":[{"b":[]}]}})",
           texts},
          {R"({"ELEVATION":1084})", integer_elevation},
          {R"({"ELEVATION":"   "})", {}},
          {"[]", {}},
          {R"([1,"3031093"])", two},
      },
      {
          {R"({"STN_ID":1,"stn_id":1})", "duplicate field `STN_ID`"},
          {R"({"stn_id":null,"STN_ID":1})", "duplicate field `STN_ID`"},
          {R"({"PROV_STATE_TERR_CODE":"AB","PROVINCE_CODE":"AB"})",
           "duplicate field `PROV_STATE_TERR_CODE`"},
          {R"({"PROVINCE_CODE":"AB","PROV_STATE_TERR_CODE":"AB"})",
           "duplicate field `PROV_STATE_TERR_CODE`"},
          {R"({"WMO_IDENTIFIER":71628})", "invalid type: integer `71628`, expected a string"},
          {R"({"HAS_HOURLY_DATA":true})", "invalid type: boolean `true`, expected a string"},
          {R"({"STN_ID":5.0})", "integer is outside the i64 range"},
          {R"({"STN_ID":"12a"})", "invalid digit found in string"},
          {R"({"ELEVATION":"high"})", "invalid float literal"},
          {R"({"ELEVATION":{}})", "expected a number or numeric string, got {}"},
          {nulls(22), "trailing characters"},
          {"null", "invalid type: null, expected struct ClimateStationProperties"},
      });
}

// Leniency belongs to the station number and the measured values; the local year, month and day
// must be plain integers. Decoding does not check the calendar, so month 0 and day 40 are
// accepted. A month of -1 is an invalid value for u32, while a day of 1.5 is a wrong type.
TEST(ClimateDailyProperties, LenientValuesAndStrictDates) {
  ClimateDailyProperties aliases;
  aliases.mean_temperature = -3.5;
  aliases.local_date = "2021-01-15";
  ClimateDailyProperties days;
  days.stn_id = 42;
  days.local_day = 40;
  days.local_month = 0;
  // An empty flag stays an empty string at this stage.
  days.mean_temperature_flag = "";
  // Sets the first seven fields in array order. The row sends seven values, and the fields after
  // them keep their defaults, since this record accepts a short array.
  ClimateDailyProperties seven;
  seven.stn_id = 1;
  seven.local_date = "2021-01-15";
  seven.local_year = 2021;
  seven.local_month = 1;
  seven.local_day = 15;
  seven.mean_temperature = -3.5;
  seven.mean_temperature_flag = "E";
  // The lower-case local_year holds "x" and is still accepted, because it is an unknown key and
  // its value is skipped, whereas LOCAL_YEAR with a string fails. The 32 nulls must stay more than
  // the record has fields; otherwise that row would no longer end in trailing characters.
  check<ClimateDailyProperties>(
      climate_daily,
      {
          {"{}", {}},
          {R"({"mean_temperature":"-3.5","local_date":"2021-01-15"})", aliases},
          {R"({"STN_ID":" 42 ","LOCAL_DAY":40,"LOCAL_MONTH":0,"MEAN_TEMPERATURE_FLAG":""})", days},
          {R"({"mean_temperature_flag":"E","local_year":"x","Total_Rain":{"a":[]}})", {}},
          {R"({"MEAN_TEMPERATURE":""})", {}},
          {R"({"MEAN_TEMPERATURE":" "})", {}},
          {"[]", {}},
          {R"([1,"2021-01-15",2021,1,15,-3.5,"E"])", seven},
      },
      {
          {R"({"TOTAL_RAIN":1,"total_rain":1})", "duplicate field `TOTAL_RAIN`"},
          {R"({"total_rain":null,"TOTAL_RAIN":1})", "duplicate field `TOTAL_RAIN`"},
          {R"({"MEAN_TEMPERATURE":true})", "expected a number or numeric string, got true"},
          {R"({"LOCAL_YEAR":"2021"})", "invalid type: string \"2021\", expected i32"},
          {R"({"LOCAL_MONTH":-1})", "invalid value: integer `-1`, expected u32"},
          {R"({"LOCAL_DAY":1.5})", "invalid type: floating point `1.5`, expected u32"},
          {R"({"MEAN_TEMPERATURE_FLAG":1})", "invalid type: integer `1`, expected a string"},
          {nulls(32), "trailing characters"},
          {"null", "invalid type: null, expected struct ClimateDailyProperties"},
      });
}

TEST(ClimateHourlyProperties, LenientHourAndValues) {
  ClimateHourlyProperties aliases;
  aliases.temp = 12.5;
  aliases.stn_id = 2205;
  aliases.local_date = "2021-01-15 07:00:00";
  ClimateHourlyProperties hour;
  // Comes from the quoted "07": the hour is read leniently, unlike the year, month and day, and a
  // leading zero is allowed.
  hour.local_hour = 7;
  // The blank flag is kept as sent. Blank flags are turned into absent ones later, when a feature
  // is mapped to a row.
  hour.temp_flag = " ";
  hour.dew_point_temp_flag = "";
  // Hour 24 and month 13 decode as they are, so code using these fields cannot rely on their
  // range.
  ClimateHourlyProperties late;
  late.local_hour = 24;
  late.local_month = 13;
  ClimateHourlyProperties seven;
  seven.stn_id = 2205;
  seven.local_date = "2021-01-15 07:00:00";
  seven.local_year = 2021;
  seven.local_month = 1;
  seven.local_day = 15;
  seven.local_hour = 7;
  seven.temp = -21.4;
  // Keys with an alias take the lower-case form, such as temp and stn_id, while temp_flag and
  // local_hour are unknown in lower case and are skipped. A value that is text but not a number,
  // such as "M", is an error and not an absent reading; just blank text counts as absent. The hour
  // accepts "7" and 24 but not 7.0.
  check<ClimateHourlyProperties>(
      climate_hourly,
      {
          {"{}", {}},
          {R"({"temp":"12.5","stn_id":2205,"local_date":"2021-01-15 07:00:00"})", aliases},
          {R"({"LOCAL_HOUR":"07","TEMP_FLAG":" ","DEW_POINT_TEMP_FLAG":""})", hour},
          {R"({"LOCAL_HOUR":24,"LOCAL_MONTH":13})", late},
          {R"({"dew_point_temp":1,"temp_flag":"M","local_hour":3,"Temp":4,"X":[[{}]]})", {}},
          {R"({"TEMP":"  "})", {}},
          {R"([2205,"2021-01-15 07:00:00",2021,1,15,"7",-21.4])", seven},
      },
      {
          {R"({"TEMP":1,"temp":1})", "duplicate field `TEMP`"},
          {R"({"temp":null,"TEMP":1})", "duplicate field `TEMP`"},
          {R"({"stn_id":1,"STN_ID":1})", "duplicate field `STN_ID`"},
          {R"({"LOCAL_DATE":"a","local_date":"b"})", "duplicate field `LOCAL_DATE`"},
          {R"({"TEMP":"M"})", "invalid float literal"},
          {R"({"TEMP":true})", "expected a number or numeric string, got true"},
          {R"({"LOCAL_HOUR":7.0})", "integer is outside the i64 range"},
          {R"({"LOCAL_YEAR":"2021"})", "invalid type: string \"2021\", expected i32"},
          {R"({"LOCAL_MONTH":-1})", "invalid value: integer `-1`, expected u32"},
          {R"({"TEMP_FLAG":1})", "invalid type: integer `1`, expected a string"},
          {nulls(27), "trailing characters"},
          {"null", "invalid type: null, expected struct ClimateHourlyProperties"},
      });
  // Zero is a present value and must not be confused with an absent day.
  auto day_zero = climate_hourly(R"({"LOCAL_DAY":0})");
  ASSERT_TRUE(day_zero);
  EXPECT_EQ(day_zero->local_day, 0u);
}

TEST(SwobProperties, LenientValuesAndStrictTexts) {
  SwobProperties observation;
  observation.obs_date_tm = "2024-05-01T12:00:00.000Z";
  observation.stn_nam_value = " OTTAWA INTL ";
  observation.air_temp = 5.5;
  observation.air_temp_uom = "°C";
  observation.air_temp_qa = 100;
  observation.rel_hum = 81.0;
  // Its row also sends a blank air_temp and an upper-case AIR_TEMP with a nested value. Neither
  // sets a field: the blank is absent and the upper-case key is unknown.
  SwobProperties qa_text;
  qa_text.air_temp_qa = 100;
  SwobProperties first_only;
  first_only.obs_date_tm = "2024-05-01T12:00:00.000Z";
  // The JSON keys contain hyphens where the members have underscores, as in stn_nam-value.
  // Measurements may be quoted, "5.5" giving 5.5, and the QA number accepts "100" but neither
  // 100.0 nor "1e2", since it is read as an integer. Names and units must be strings.
  check<SwobProperties>(
      swob,
      {
          {"{}", {}},
          {R"({"obs_date_tm":"2024-05-01T12:00:00.000Z","stn_nam-value":" OTTAWA INTL ",)"
           R"("air_temp":"5.5","air_temp-uom":"°C","air_temp-qa":100,"rel_hum":81})",
           observation},
          {R"({"air_temp-qa":"100","AIR_TEMP":{"nested":[1,[2]]},"air_temp":""})", qa_text},
          {R"({"air_temp-qa":null})", {}},
          {"[]", {}},
          {R"(["2024-05-01T12:00:00.000Z"])", first_only},
      },
      {
          {R"({"air_temp":false})", "expected a number or numeric string, got false"},
          {R"({"air_temp-qa":100.0})", "integer is outside the i64 range"},
          {R"({"air_temp-qa":"1e2"})", "invalid digit found in string"},
          {R"({"stn_nam-value":5})", "invalid type: integer `5`, expected a string"},
          {R"({"air_temp-uom":5})", "invalid type: integer `5`, expected a string"},
          {nulls(12), "trailing characters"},
          {"null", "invalid type: null, expected struct SwobProperties"},
      });
}

// Unlike the climate aliases, these two keys may appear together. A non-null obs_date_tm wins in
// either order, and date_tm-value is used when the main key is absent or null.
TEST(SwobProperties, TheObservationTimeAndItsAliasTogetherTakeTheKey) {
  // Real answers carry both keys, since the request asks for both.
  struct Case {
    std::string properties;
    std::optional<std::string> expected;
  };
  // In the last row the alias holds a number but comes after a usable main key, so its type is not
  // checked and "A" stands.
  const Case cases[] = {
      {R"({"date_tm-value":"2024-05-01T12:00:00.000Z"})", "2024-05-01T12:00:00.000Z"},
      {R"({"obs_date_tm":"A","date_tm-value":"B"})", "A"},
      {R"({"date_tm-value":"B","obs_date_tm":"A"})", "A"},
      {R"({"obs_date_tm":null,"date_tm-value":"B"})", "B"},
      {R"({"date_tm-value":"B","obs_date_tm":null})", "B"},
      {R"({"date_tm-value":null,"obs_date_tm":"A"})", "A"},
      {R"({"obs_date_tm":"A","date_tm-value":null})", "A"},
      {R"({"obs_date_tm":null,"date_tm-value":null})", std::nullopt},
      {R"({"obs_date_tm":"A","date_tm-value":5})", "A"},
  };
  for (const auto& c : cases) {
    auto p = swob(c.properties);
    ASSERT_TRUE(p) << c.properties << ": " << p.error().text();
    EXPECT_EQ(p->obs_date_tm, c.expected) << c.properties;
  }
  // Repeating either name is still a duplicate, reported under the main key, even when the other
  // name stands between the two. Order matters for bad types: an alias of 5 that comes first is
  // read as the time and fails, though a valid main key follows.
  const Fails fails[] = {
      {R"({"obs_date_tm":"A","obs_date_tm":"B"})", "duplicate field `obs_date_tm`"},
      {R"({"date_tm-value":"A","date_tm-value":"B"})", "duplicate field `obs_date_tm`"},
      {R"({"date_tm-value":"A","obs_date_tm":"B","date_tm-value":"C"})",
       "duplicate field `obs_date_tm`"},
      // A value that gives way is passed over like that of an unnamed key: syntax only.
      {R"({"obs_date_tm":"A","date_tm-value":nul})", "expected ident"},
      {R"({"date_tm-value":5,"obs_date_tm":"A"})", "invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : fails) {
    auto p = swob(c.properties);
    ASSERT_FALSE(p) << c.properties;
    EXPECT_EQ(p.error().message, c.message) << c.properties;
  }
}

TEST(SwobProperties, AnItemWithBothKeysFromARealShapedAnswer) {
  // The two items carry both time keys in opposite orders. The values mix plain numbers, quoted
  // numbers, an empty string and null, so one page exercises the lenient forms together.
  const char* body = R"({"type":"FeatureCollection","numberMatched":2,"numberReturned":2,
"features":[
{"id":"2024-05-01-1200-CYOW-AUTO-swob.xml","type":"Feature",
 "geometry":{"type":"Point","coordinates":[-75.67,45.32,114.0]},
 "properties":{"obs_date_tm":"2024-05-01T12:00:00.000Z","date_tm-value":"2024-05-01T12:00:00.000Z",
  "stn_nam-value":"OTTAWA MACDONALD-CARTIER INT'L A","air_temp":7.3,"air_temp-uom":"°C",
  "air_temp-qa":"100","rel_hum":"86","rel_hum-uom":"%","pcpn_amt_pst1hr":"",
  "pcpn_amt_pst1hr-uom":"mm","snw_dpth":null,"snw_dpth-uom":"cm"}},
{"id":"2024-05-01-1100-CYOW-AUTO-swob.xml","type":"Feature",
 "geometry":{"type":"Point","coordinates":[-75.67,45.32,114.0]},
 "properties":{"date_tm-value":"2024-05-01T11:00:00.000Z","obs_date_tm":"2024-05-01T11:00:00.000Z",
  "air_temp":"6.9"}}
],"links":[{"rel":"next","href":"https://geo.example/collections/swob-realtime/items?offset=2"}]})";
  auto page = parse_swob_observation_collection(body);
  ASSERT_TRUE(page) << page.error().text();
  ASSERT_EQ(page->features.size(), 2u);
  SwobProperties first;
  first.obs_date_tm = "2024-05-01T12:00:00.000Z";
  first.stn_nam_value = "OTTAWA MACDONALD-CARTIER INT'L A";
  first.air_temp = 7.3;
  first.air_temp_uom = "°C";
  first.air_temp_qa = 100;
  first.rel_hum = 86.0;
  first.rel_hum_uom = "%";
  // A unit is kept even when its measurement is absent: the precipitation was an empty string and
  // the snow depth was null, so those two values stay unset here.
  first.pcpn_amt_pst1hr_uom = "mm";
  first.snw_dpth_uom = "cm";
  EXPECT_TRUE(page->features[0].properties == first);
  // The third coordinate is kept alongside longitude and latitude.
  EXPECT_EQ(page->features[0].geometry, (FlexibleGeometry{{-75.67, 45.32, 114.0}}));
  EXPECT_EQ(page->features[1].properties.obs_date_tm, "2024-05-01T11:00:00.000Z");
  EXPECT_EQ(page->features[1].properties.air_temp, 6.9);
  ASSERT_EQ(page->links.size(), 1u);
  EXPECT_EQ(page->links[0].rel, "next");
}

// Records can also be built from an already parsed JSON value, a separate route from the page
// reader, and the preference between the two time keys must be the same on both.
TEST(SwobProperties, AParsedValueAlsoPrefersTheKey) {
  struct Case {
    std::string object;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {R"({"obs_date_tm":"A","date_tm-value":"B"})", "A"},
      {R"({"obs_date_tm":null,"date_tm-value":"B"})", "B"},
      {R"({"date_tm-value":"B"})", "B"},
      {R"({"obs_date_tm":"A","date_tm-value":null})", "A"},
  };
  for (const auto& c : cases) {
    // The parse result is dereferenced without a check, so each object in the table has to be
    // valid JSON.
    auto p = json::record_from_value<SwobProperties>(*json::parse(c.object));
    ASSERT_TRUE(p) << c.object;
    EXPECT_EQ(p->obs_date_tm, c.expected) << c.object;
  }
}

}  // namespace
}  // namespace veltrane::geomet
