// The record engine on a small answer-shaped model, read from text and from parsed values, and
// written back.

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/json/record.hpp"

namespace veltrane::json {
namespace {

struct Link {
  std::string rel;
  std::string href;
};

struct Point {
  std::array<double, 2> coordinates{};
};

// Mixes required and optional members with integers narrower than 64 bits, so that missing keys,
// null and range checks can be tried on one record.
struct Props {
  std::string station;
  std::optional<double> area;
  std::int32_t year = 0;
  std::optional<std::uint32_t> days;
  std::optional<std::string> name;
};

struct Feature {
  Props properties;
  Point geometry;
};

struct Collection {
  std::vector<Feature> features;
  std::vector<Link> links;
};

// Takes a JSON value whole, whatever its kind, which is how the nesting budget is tested through a
// record.
struct Holder {
  Value value;
};

enum class Colour { red, green, blue };

struct Paint {
  Colour colour = Colour::red;
  std::optional<Colour> trim;
};

}  // namespace

// A specialisation must be declared in a namespace that encloses the primary template, which an
// unnamed namespace does not. That is why the unnamed one is closed above and opened again below.
template <>
struct RecordTraits<Link> {
  static constexpr std::string_view name = "Link";
  // The order of this list matters twice: it gives the positions in the array form and the order
  // in which keys are written. The name above appears in messages such as "expected struct Link".
  static constexpr std::array fields = {field<&Link::rel>("rel", Presence::required),
                                        field<&Link::href>("href", Presence::required)};
};
template <>
struct RecordTraits<Point> {
  static constexpr std::string_view name = "Point";
  // The fixed array demands exactly two numbers. One gives "invalid length 1", and from text a
  // third gives "trailing characters".
  static constexpr std::array fields = {
      field<&Point::coordinates, codec::FixedArray<codec::F64, 2>>("coordinates",
                                                                   Presence::required)};
};
template <>
struct RecordTraits<Props> {
  static constexpr std::string_view name = "Props";
  // A field without a stated presence may be missing and is then empty. NAME has a second key,
  // NAME_ALT, that fills the same member, so an object with both has a duplicate field, and
  // writing uses NAME.
  static constexpr std::array fields = {
      field<&Props::station>("STATION", Presence::required),
      field<&Props::area>("AREA"),
      field<&Props::year>("YEAR", Presence::required),
      field<&Props::days>("DAYS"),
      field<&Props::name>("NAME", Presence::optional, "NAME_ALT"),
  };
};
template <>
struct RecordTraits<Feature> {
  static constexpr std::string_view name = "Feature";
  static constexpr std::array fields = {
      field<&Feature::properties>("properties", Presence::required),
      field<&Feature::geometry>("geometry", Presence::required)};
};
template <>
struct RecordTraits<Collection> {
  static constexpr std::string_view name = "Collection";
  // Links may be left out and then give an empty vector, whereas a missing "features" is an error.
  static constexpr std::array fields = {
      field<&Collection::features>("features", Presence::required),
      field<&Collection::links>("links", Presence::defaulted)};
};
template <>
struct RecordTraits<Holder> {
  static constexpr std::string_view name = "Holder";
  static constexpr std::array fields = {field<&Holder::value>("value")};
};
template <>
struct EnumTraits<Colour> {
  // The texts are matched exactly, including case, and an error lists them in this order.
  static constexpr std::array variants = {std::pair{std::string_view("red"), Colour::red},
                                          std::pair{std::string_view("green"), Colour::green},
                                          std::pair{std::string_view("blue"), Colour::blue}};
};
template <>
struct RecordTraits<Paint> {
  static constexpr std::string_view name = "Paint";
  static constexpr std::array fields = {field<&Paint::colour>("colour", Presence::required),
                                        field<&Paint::trim>("trim")};
};

namespace {

// Holds keys the records do not know (type and id), a null AREA, no DAYS at all, the name under
// its second key, and an integer where a double is wanted.
const char* kFeature =
    R"({"type":"Feature","id":"x","geometry":{"type":"Point","coordinates":[-75,45.5]},)"
    R"("properties":{"STATION":"02HA003","AREA":null,"YEAR":2020,"NAME_ALT":"Niagara"}})";

TEST(RecordFromText, ReadsKeysInAnyOrderAndSkipsUnknownOnes) {
  // The links come before the features, against the order of declaration. The unknown key holds
  // 200 nested arrays, which passes only because skipped values do not count against the nesting
  // budget. The line break at the end must not count as trailing characters.
  std::string body =
      std::string(R"({"links":[{"rel":"next","href":"https://x/?a=1","type":"t"}],)") +
      R"("extra":)" + std::string(200, '[') + std::string(200, ']') + R"(,"features":[)" +
      kFeature + "]}\n";
  auto collection = record_from_text<Collection>(body);
  ASSERT_TRUE(collection) << collection.error().text();
  ASSERT_EQ(collection->features.size(), 1u);
  const Feature& f = collection->features[0];
  EXPECT_EQ(f.properties.station, "02HA003");
  EXPECT_EQ(f.properties.area, std::nullopt);
  EXPECT_EQ(f.properties.year, 2020);
  EXPECT_EQ(f.properties.name, "Niagara");
  EXPECT_EQ(f.geometry.coordinates[0], -75.0);
  ASSERT_EQ(collection->links.size(), 1u);
  EXPECT_EQ(collection->links[0].href, "https://x/?a=1");

  // The required list may be empty, and the absent links leave their vector empty.
  auto empty = record_from_text<Collection>(R"({"features":[]})");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->links.empty());
}

struct ErrorCase {
  std::string text;
  std::string error;
};

TEST(RecordFromText, FailuresNameTheRecordAndWhereReadingStopped) {
  // The column tells how far reading had come. A missing field shows only at the closing brace,
  // column 12 in the first case. A null is consumed before it is refused, column 16, while a map
  // is refused at its opening brace without taking it, column 12. A duplicate is refused right
  // behind the repeated key, before its value is read: the second "features" ends at column 25.
  const ErrorCase cases[] = {
      {R"({"type":"x"})", "missing field `features` at line 1 column 12"},
      {"null", "invalid type: null, expected struct Collection at line 1 column 4"},
      {R"({"features":null})", "invalid type: null, expected a sequence at line 1 column 16"},
      {R"({"features":{}})", "invalid type: map, expected a sequence at line 1 column 12"},
      {R"({"features":[],"features":[]})", "duplicate field `features` at line 1 column 25"},
      {R"({"features":[],"links":[["next"]]})",
       "invalid length 1, expected struct Link with 2 elements at line 1 column 32"},
      {R"({"features":[{"properties":{"STATION":"a","YEAR":1},"geometry":null}]})",
       "invalid type: null, expected struct Point at line 1 column 67"},
      {R"({"features":[{"properties":{"STATION":"a","YEAR":1},"geometry":{"coordinates":[1]}}]})",
       "invalid length 1, expected an array of length 2 at line 1 column 81"},
      {R"({"features":[{"properties":{"STATION":"a","YEAR":1},"geometry":{"coordinates":[1,2,3]}}]})",
       "trailing characters at line 1 column 84"},
      {R"({"features":[{"properties":{"STATION":"a","YEAR":1},"geometry":{"coordinates":[[1,2]]}}]})",
       "invalid type: sequence, expected f64 at line 1 column 79"},
      {R"({"features":[{"properties":{"STATION":"a","YEAR":"1"}}]})",
       "invalid type: string \"1\", expected i32 at line 1 column 52"},
      {R"({"features":[{"properties":{"STATION":"a","YEAR":2147483648}}]})",
       "invalid value: integer `2147483648`, expected i32 at line 1 column 59"},
      {R"({"features":[{"properties":{"STATION":"a","YEAR":1,"DAYS":-1}}]})",
       "invalid value: integer `-1`, expected u32 at line 1 column 60"},
      {R"({"features":[{"properties":{"STATION":"a","YEAR":1,"NAME":nul}}]})",
       "expected ident at line 1 column 62"},
      {R"({"features":[{"properties":{"STATION":"a","YEAR":1,"NAME":5}}]})",
       "invalid type: integer `5`, expected a string at line 1 column 59"},
      {R"({"features":[{"properties":{"STATION":"a","NAME":null,"NAME_ALT":"b"}}]})",
       "duplicate field `NAME` at line 1 column 64"},
      {R"({"features":[{"properties":{"STATION":"a","YEAR":1},"geometry":[[0,0]]}]} [])",
       "trailing characters at line 1 column 75"},
      {R"({"features":[{"properties":{"STATION":"a","YEAR":1,"AREA":1.5}, "geometry":{"coordinates":[1,2]}}, ]})",
       "trailing comma at line 1 column 100"},
  };
  for (const auto& c : cases) {
    auto result = record_from_text<Collection>(c.text);
    ASSERT_FALSE(result) << c.text;
    EXPECT_EQ(result.error().text(), c.error) << c.text;
  }
}

TEST(RecordFromText, EscapedKeysNameTheSameField) {
  auto props = record_from_text<Props>(R"({"STATION":"a","YE\u0041R":7})");
  ASSERT_TRUE(props) << props.error().text();
  EXPECT_EQ(props->year, 7);
}

TEST(RecordFromText, ArrayFormTakesFieldsByPosition) {
  auto link = record_from_text<Link>(R"(["next","https://x"])");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->rel, "next");

  // A defaulted field may be left off the end; an optional one may not.
  auto collection = record_from_text<Collection>("[[]]");
  ASSERT_TRUE(collection);
  // Four of five elements are given, and the missing one is NAME, which is optional: in an object
  // it could be absent, but in an array its place must be filled, with null if need be.
  auto props = record_from_text<Props>(R"(["a",null,1,null])");
  ASSERT_FALSE(props);
  EXPECT_EQ(props.error().text(),
            "invalid length 4, expected struct Props with 5 elements at line 1 column 17");
  auto extra = record_from_text<Link>(R"(["a","b","c"])");
  ASSERT_FALSE(extra);
  // Column 10 is the first byte of the third element: two fields are filled, so it is refused
  // unread.
  EXPECT_EQ(extra.error().text(), "trailing characters at line 1 column 10");
}

TEST(RecordFromText, WholeValuesCountAgainstTheNestingBudget) {
  // The record takes one level, so its value may nest 126 more and not 127.
  auto nested = [](int depth) {
    // The key and its punctuation take nine bytes, so the 127th bracket of the value stands at
    // column 9 + 127 = 136.
    return R"({"value":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
  };
  EXPECT_TRUE(record_from_text<Holder>(nested(126)));
  auto refused = record_from_text<Holder>(nested(127));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "recursion limit exceeded at line 1 column 136");
}

TEST(RecordFromValue, KeysAreVisitedInBytewiseOrderWithoutPositions) {
  // Both values are wrong. A parsed object keeps its keys sorted, so STATION is visited first and
  // names the error, although YEAR came first in the text.
  auto value = parse(R"({"YEAR":"x","STATION":5})");
  ASSERT_TRUE(value);
  auto props = record_from_value<Props>(*value);
  ASSERT_FALSE(props);
  EXPECT_EQ(props.error().text(), "invalid type: integer `5`, expected a string");

  // Keys are case-sensitive: "station" is an unknown key and is passed over, which leaves STATION
  // missing.
  auto missing = record_from_value<Props>(*parse(R"({"station":"a"})"));
  EXPECT_EQ(missing.error().text(), "missing field `STATION`");
  // The length of a parsed array is known, so the message can give it; the same array read from
  // text gives "trailing characters".
  auto too_long = record_from_value<Link>(*parse(R"(["a","b","c"])"));
  EXPECT_EQ(too_long.error().text(), "invalid length 3, expected fewer elements in array");
  auto too_short = record_from_value<Link>(*parse(R"(["a"])"));
  EXPECT_EQ(too_short.error().text(), "invalid length 1, expected struct Link with 2 elements");
}

// Takes any type that has a description, including a record under a second one, and writes it with
// a fresh writer, so that no output is carried over between calls.
std::string written(const auto& record) {
  Writer writer;
  write_record(writer, record);
  return writer.take();
}

TEST(RecordWriter, WritesEveryKeyInDeclarationOrderAndReadsBack) {
  // The link has href before rel here, so the output shows that the order comes from the
  // description and not from the input.
  auto collection = record_from_text<Collection>(std::string(R"({"features":[)") + kFeature +
                                                 R"(],"links":[{"href":"h","rel":"r"}]})");
  ASSERT_TRUE(collection) << collection.error().text();
  // Keys in declaration order, the alias's value under the key, null for each absent value.
  const std::string text = written(*collection);
  // The coordinate read from -75 is written as -75.0 because the member is a double. The unknown
  // keys type and id were skipped on reading and do not come back.
  EXPECT_EQ(text, R"({"features":[{"properties":{"STATION":"02HA003","AREA":null,"YEAR":2020,)"
                  R"("DAYS":null,"NAME":"Niagara"},"geometry":{"coordinates":[-75.0,45.5]}}],)"
                  R"("links":[{"rel":"r","href":"h"}]})");
  // The written text is read and written once more. The two texts must be equal, so nothing a
  // record holds gets lost or changes form on the way.
  auto again = record_from_text<Collection>(text);
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(written(*again), text);

  EXPECT_EQ(written(Paint{Colour::blue, std::nullopt}), R"({"colour":"blue","trim":null})");
  EXPECT_EQ(written(Paint{Colour::red, Colour::green}), R"({"colour":"red","trim":"green"})");
  // The value is built with b first but written with a first, as objects are sorted by key, and
  // its numbers keep their kinds: 1 gets no point, unlike the double coordinates above.
  EXPECT_EQ(written(Holder{Value::object({{"b", Value::Array{1, -2, 0.5}}, {"a", nullptr}})}),
            R"({"value":{"a":null,"b":[1,-2,0.5]}})");
}

TEST(Enumerations, AcceptTheirTextsAndListThemWhenUnmatched) {
  struct Case {
    std::string text;
    std::string outcome;
  };
  // An enumerator may also come as an object with its text as the key and null as the value.
  // "Green" is refused because case counts.
  const Case cases[] = {
      {R"({"colour":"green"})", "ok"},
      {R"({"colour":{"blue":null}})", "ok"},
      {R"({"colour":"Green"})", "unknown variant `Green`, expected one of `red`, `green`, `blue`"},
      {R"({"colour":5})", "invalid type: integer `5`, expected string or map"},
      {R"({"colour":"red","trim":null})", "ok"},
  };
  for (const auto& c : cases) {
    auto paint = record_from_value<Paint>(*parse(c.text));
    EXPECT_EQ(paint ? std::string("ok") : paint.error().text(), c.outcome) << c.text;
  }
  // From text the same sentence gets a position, column 16, right behind the closing quote of the
  // value.
  auto from_text = record_from_text<Paint>(R"({"colour":"teal"})");
  EXPECT_EQ(from_text.error().text(),
            "unknown variant `teal`, expected one of `red`, `green`, `blue` at line 1 column 16");
  EXPECT_EQ(enum_text(Colour::blue), "blue");
}

// A shape as a short text, following its elements down.
std::string shape_text(const Shape* shape) {
  // Codecs that describe no JSON have a null shape, so this ends the descent before anything is
  // dereferenced.
  if (shape == nullptr) return "none";
  switch (shape->kind) {
    case Shape::Kind::string:
      return "string";
    case Shape::Kind::boolean:
      return "boolean";
    case Shape::Kind::number:
      return "number";
    case Shape::Kind::any:
      return "any";
    case Shape::Kind::null:
      return "null";
    case Shape::Kind::optional:
      return "optional " + shape_text(shape->element);
    case Shape::Kind::list:
      return "list of " + shape_text(shape->element);
    case Shape::Kind::tuple:
      return std::to_string(shape->length) + " of " + shape_text(shape->element);
    // The descent stops at a record and gives its name and number of fields. A record that
    // contained itself would otherwise never come to an end.
    case Shape::Kind::record:
      return "record " + std::string(shape->record.name) + " of " +
             std::to_string(shape->record.fields.size());
    case Shape::Kind::enumeration: {
      std::string out = "one of";
      for (std::string_view variant : shape->variants)
        out += " " + std::string(variant);
      return out;
    }
    case Shape::Kind::named:
      return "named " + std::string(shape->name);
  }
  // Reached only if the kind is none of those listed. With no default case, a compiler that warns
  // about unhandled enumerators can point to a kind added later.
  return "?";
}

// What the codec of a field is: how tools that describe records in another language see it.
TEST(FieldShapes, FollowTheCodecOfEachField) {
  // A span lets arrays of different lengths share one table. It refers to the static arrays of the
  // descriptions, so it stays valid throughout the test.
  struct Case {
    std::span<const FieldDescription> fields;
    std::size_t index;
    const char* shape;
  };
  // Widths and signs are not part of a shape: the double, the i32 and the u32 of Props all come
  // out as "number". Feature gives "record Props of 5", counting the fields of Props; the second
  // key of NAME does not add one.
  const Case cases[] = {
      {RecordTraits<Props>::fields, 0, "string"},
      {RecordTraits<Props>::fields, 1, "optional number"},
      {RecordTraits<Props>::fields, 2, "number"},
      {RecordTraits<Props>::fields, 3, "optional number"},
      {RecordTraits<Point>::fields, 0, "2 of number"},
      {RecordTraits<Feature>::fields, 0, "record Props of 5"},
      {RecordTraits<Collection>::fields, 0, "list of record Feature of 2"},
      {RecordTraits<Collection>::fields, 1, "list of record Link of 2"},
      {RecordTraits<Holder>::fields, 0, "any"},
      {RecordTraits<Paint>::fields, 0, "one of red green blue"},
      {RecordTraits<Paint>::fields, 1, "optional one of red green blue"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(shape_text(c.fields[c.index].shape), c.shape) << c.fields[c.index].key;
}

// A record's shape is one object, whichever field refers to it, so a tool can name it once.
TEST(FieldShapes, ARecordHasOneShapeForEveryUse) {
  const Shape* in_feature = RecordTraits<Feature>::fields[0].shape;
  // The pointers are compared, not the contents: a tool may use the address of a shape as the
  // record's identity.
  EXPECT_EQ(in_feature, shape_of<codec::RecordCodec<Props>>());
  // The way leads from the list to its element, the record Feature. Equal addresses show that the
  // shape refers to the field array of the description and holds no copy.
  EXPECT_EQ(RecordTraits<Collection>::fields[0].shape->element->record.fields.data(),
            RecordTraits<Feature>::fields.data());
  EXPECT_EQ(shape_of<codec::Optional<codec::EnumCodec<Colour>>>()->element,
            RecordTraits<Paint>::fields[0].shape);
}

// A codec that says nothing of its JSON leaves its fields without a shape.
struct Silent {
  using type = std::string;
  // The codec has no reading functions, which is enough here because the tests ask only for its
  // shape.
  static void write(Writer& writer, const type& value) { writer.string(value); }
};

TEST(FieldShapes, ACodecWithoutOneGivesNone) {
  EXPECT_EQ(shape_of<Silent>(), nullptr);
  // The list still has a shape of its own and only its element is null, so code that follows
  // elements must check at each step.
  EXPECT_EQ(shape_of<codec::List<Silent>>()->element, nullptr);
}

// Link under a second description: a service that names its keys in capitals, href first.
struct CapitalKeys {};
using CapitalLink = Described<Link, CapitalKeys>;

}  // namespace

// The tag CapitalKeys makes this a type of its own, so Link can have two descriptions without a
// clash. The fields name members of Link, in the opposite order to its first description.
template <>
struct RecordTraits<CapitalLink> {
  static constexpr std::string_view name = "CapitalLink";
  static constexpr std::array fields = {field<&Link::href>("HREF", Presence::required),
                                        field<&Link::rel>("REL")};
};

namespace {

TEST(SecondDescriptions, ReadAndWriteTheRecordByTheirOwnKeys) {
  // The lower-case rel is an unknown key under this description. It is skipped, neither
  // overwriting "next" nor counting as a duplicate of REL.
  auto link = record_from_text<CapitalLink>(R"({"REL":"next","HREF":"h","rel":"x"})");
  ASSERT_TRUE(link) << link.error().text();
  EXPECT_EQ(link->record.rel, "next");
  EXPECT_EQ(link->record.href, "h");
  EXPECT_EQ(written(*link), R"({"HREF":"h","REL":"next"})");

  // Positions follow this description too: the first element goes to href, where the plain Link
  // would put it in rel.
  auto by_position = record_from_value<CapitalLink>(*parse(R"(["h","r"])"));
  ASSERT_TRUE(by_position) << by_position.error().text();
  EXPECT_EQ(by_position->record.rel, "r");
  EXPECT_EQ(by_position->record.href, "h");

  auto missing = record_from_text<CapitalLink>(R"({"rel":"next","href":"h"})");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "missing field `HREF`");
  // REL is optional, yet the array form must still give its place, so one element is too few.
  auto short_array = record_from_text<CapitalLink>(R"(["h"])");
  ASSERT_FALSE(short_array);
  EXPECT_EQ(short_array.error().message,
            "invalid length 1, expected struct CapitalLink with 2 elements");
}

TEST(GenericSentences, UnknownVariantListsTwoAndOneTexts) {
  // The sentence depends on the count: two texts are joined by "or", one stands alone, and three,
  // as with the colours above, follow "one of".
  std::array<std::string_view, 2> two = {"csv", "shapefile"};
  EXPECT_EQ(unknown_variant("zip", two).message,
            "unknown variant `zip`, expected `csv` or `shapefile`");
  std::array<std::string_view, 1> one = {"daily"};
  EXPECT_EQ(unknown_variant("x", one).message, "unknown variant `x`, expected `daily`");
  // A floating number keeps a decimal point even when it is whole, which tells it from an integer
  // in a message, and 1e21 is written out in full.
  EXPECT_EQ(Found::floating(5.0).description, "floating point `5.0`");
  EXPECT_EQ(Found::floating(1e21).description, "floating point `1000000000000000000000.0`");
  // The quote inside the text is escaped, so the end of the quoted value stays clear in the
  // message.
  EXPECT_EQ(Found::string("a\"b").description, "string \"a\\\"b\"");
}

}  // namespace
}  // namespace veltrane::json
