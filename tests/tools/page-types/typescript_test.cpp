// The TypeScript written for each kind of field, in either direction, and the errors of a table
// that leaves something out.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "page-types/typescript.hpp"

namespace veltrane::tools::sample {

// Checks the TypeScript text generated from C++ record descriptions, whole and character for
// character, and the messages given when a description cannot be written. The sample types get
// their JSON names and fields from trait specialisations, which must stand before the first use of
// those traits. Each test puts such types in a table of declarations under names of its own, such
// as Tag for Label and Hue for Colour, and passes it through `written` or `failure`. As the
// table's names differ from the C++ ones, the expected text shows which of the two is used.
enum class Colour { red, dark_blue };

struct Label {
  std::string text;
};

// A codec that only writes and says nothing of its JSON.
struct Opaque {
  using type = std::string;
  // With no `shape` member, unlike PictureCodec, this codec leads to the error expected for
  // WithOpaque.
  static void write(json::Writer& writer, const type& value) { writer.string(value); }
};

// Its members, the fields in its RecordTraits and the rows of kFieldCases go in the same order; a
// new kind of field needs an entry in all three.
struct Everything {
  std::string text;
  std::optional<std::string> maybe_text;
  std::int32_t count = 0;
  bool flag = false;
  std::vector<std::uint64_t> numbers;
  // The null belongs to the element, not the list, so the type needs parentheses: (number |
  // null)[].
  std::vector<std::optional<double>> gaps;
  std::array<double, 2> pair{};
  Label label;
  std::optional<Label> maybe_label;
  std::vector<Label> labels;
  Colour colour = Colour::red;
  std::optional<std::vector<Colour>> colours;
  json::Value anything;
  std::string picture;
};

struct WithOpaque {
  std::string secret;
};

}  // namespace veltrane::tools::sample

template <>
struct veltrane::json::EnumTraits<veltrane::tools::sample::Colour> {
  using E = veltrane::tools::sample::Colour;
  // The strings are the JSON names and their order is that of the union's variants, so dark_blue
  // comes out as 'darkBlue', after 'red'.
  static constexpr std::array<std::pair<std::string_view, E>, 2> variants = {{
      {"red", E::red},
      {"darkBlue", E::dark_blue},
  }};
};

template <>
struct veltrane::json::RecordTraits<veltrane::tools::sample::Label> {
  using R = veltrane::tools::sample::Label;
  static constexpr std::string_view name = "Label";
  static constexpr std::array fields = {field<&R::text>("text", Presence::required)};
};

namespace veltrane::tools::sample {
struct PictureCodec {
  using type = std::string;
  // The string already holds JSON and is written as it is, so the C++ type says nothing about the
  // TypeScript one. The shape gives only a name, to be looked up among the named types passed to
  // the generator.
  static void write(json::Writer& writer, const type& value) { writer.json_text(value); }
  static constexpr json::Shape shape = json::Shape::named_shape("Picture");
};
}  // namespace veltrane::tools::sample

template <>
struct veltrane::json::RecordTraits<veltrane::tools::sample::Everything> {
  using R = veltrane::tools::sample::Everything;
  static constexpr std::string_view name = "Everything";
  // Presence matters only for what is sent: a defaulted field such as count may be left out
  // (count?: number), and an optional one may be left out or null. Received, both are there, and
  // only the optional one can be null. `pair` and `picture` name their codecs outright.
  static constexpr std::array fields = {
      field<&R::text>("text", Presence::required),
      field<&R::maybe_text>("maybeText"),
      field<&R::count>("count", Presence::defaulted),
      field<&R::flag>("flag", Presence::required),
      field<&R::numbers>("numbers", Presence::required),
      field<&R::gaps>("gaps", Presence::required),
      field<&R::pair, codec::FixedArray<codec::F64, 2>>("pair", Presence::required),
      field<&R::label>("label", Presence::required),
      field<&R::maybe_label>("maybeLabel"),
      field<&R::labels>("labels", Presence::required),
      field<&R::colour>("colour", Presence::required),
      field<&R::colours>("colours"),
      field<&R::anything>("anything", Presence::required),
      field<&R::picture, veltrane::tools::sample::PictureCodec>("picture", Presence::required),
  };
};

template <>
struct veltrane::json::RecordTraits<veltrane::tools::sample::WithOpaque> {
  using R = veltrane::tools::sample::WithOpaque;
  static constexpr std::string_view name = "WithOpaque";
  static constexpr std::array fields = {
      field<&R::secret, veltrane::tools::sample::Opaque>("secret", Presence::required),
  };
};

namespace veltrane::tools {
namespace {

using sample::Colour;
using sample::Everything;
using sample::Label;

// The type's text is put in place of the shape's name, so picture comes out as { width: number }.
constexpr std::array kNamed = {NamedType{"Picture", "{ width: number }"}};

// An error fails the test with its message and reads as empty text, so the caller's comparison can
// still run.
std::string written(std::span<const Declaration> declarations) {
  auto text = typescript_file("// head\n", declarations, kNamed);
  EXPECT_TRUE(text) << text.error().message();
  return text ? *text : std::string();
}

// The reverse of `written`: success is the failure here. gtest evaluates the streamed *text only
// when the expectation fails, which is when there is a text to show.
std::string failure(std::span<const Declaration> declarations) {
  auto text = typescript_file("", declarations, kNamed);
  EXPECT_FALSE(text) << *text;
  return text ? std::string() : text.error().message();
}

struct FieldCase {
  const char* received;
  const char* sent;
};

// One line per field of Everything, in its order.
constexpr FieldCase kFieldCases[] = {
    {"text: string;", "text: string;"},
    {"maybeText: string | null;", "maybeText?: string | null;"},
    {"count: number;", "count?: number;"},
    {"flag: boolean;", "flag: boolean;"},
    {"numbers: number[];", "numbers: number[];"},
    {"gaps: (number | null)[];", "gaps: (number | null)[];"},
    {"pair: [number, number];", "pair: [number, number];"},
    {"label: Tag;", "label: Tag;"},
    {"maybeLabel: Tag | null;", "maybeLabel?: Tag | null;"},
    {"labels: Tag[];", "labels: Tag[];"},
    {"colour: Hue;", "colour: Hue;"},
    {"colours: Hue[] | null;", "colours?: Hue[] | null;"},
    {"anything: unknown;", "anything: unknown;"},
    {"picture: { width: number };", "picture: { width: number };"},
};

// The name All and the two-space indent must match what the tests declare and the generator
// writes.
std::string interface_of(Direction direction) {
  std::string out = "export interface All {\n";
  for (const FieldCase& c : kFieldCases)
    out += std::string("  ") + (direction == Direction::received ? c.received : c.sent) + "\n";
  return out + "}\n";
}

TEST(TypeScript, EachFieldKindInEitherDirection) {
  for (Direction direction : {Direction::received, Direction::sent}) {
    // Tag stays `received` in both rounds; its one field is required and reads the same either
    // way, so only All changes.
    const std::array declarations = {
        record<Everything>("All", direction),
        record<Label>("Tag", Direction::received),
        enumeration<Colour>("Hue"),
    };
    EXPECT_EQ(written(declarations), "// head\n\n" + interface_of(direction) +
                                         "\nexport interface Tag {\n  text: string;\n}\n"
                                         "\nexport type Hue = 'red' | 'darkBlue';\n");
  }
}

TEST(TypeScript, CommentsJoinedDeclarationsAndVerbatimText) {
  // The `true` given to Tint joins it to the declaration before, without the blank line that parts
  // the others. Each line of Tag's comment gets its own slashes, and the verbatim text goes in
  // unchanged.
  const std::array declarations = {
      record<Label>("Tag", Direction::received, "first line\nsecond line"),
      enumeration<Colour>("Hue"),
      enumeration<Colour>("Tint", true),
      verbatim("export type Free = string;\n"),
  };
  EXPECT_EQ(written(declarations),
            "// head\n"
            "\n// first line\n// second line\nexport interface Tag {\n  text: string;\n}\n"
            "\nexport type Hue = 'red' | 'darkBlue';\nexport type Tint = 'red' | 'darkBlue';\n"
            "\nexport type Free = string;\n");
}

// A union up to the line width stays on one line; past it, one variant a line.
TEST(TypeScript, LongUnionsTakeOneLineAVariant) {
  struct Case {
    std::size_t name_length;
    bool one_line;
  };
  // "export type " + name + " = 'a' | 'b';" is 25 characters besides the name.
  for (const Case c : {Case{75, true}, Case{76, false}}) {
    const std::string name(c.name_length, 'N');
    static constexpr std::array<std::string_view, 2> kVariants = {"a", "b"};
    json::Shape shape = json::Shape::of(json::Shape::Kind::enumeration);
    shape.variants = kVariants;
    const Declaration declaration = union_of(&shape, name);
    const std::string one = "export type " + name + " = 'a' | 'b';\n";
    const std::string lines = "export type " + name + " =\n  | 'a'\n  | 'b';\n";
    // Guards the 25 itself: if the sample text changed, the lengths above would no longer sit on
    // the limit. The 1 taken off is the newline.
    EXPECT_EQ(one.size() - 1, c.name_length + 25);
    EXPECT_EQ(written(std::span(&declaration, 1)), "// head\n\n" + (c.one_line ? one : lines))
        << c.name_length;
  }
}

TEST(TypeScript, QuotesInVariantsAreEscaped) {
  // In C++ source the second variant is a, one backslash, b. The output doubles that backslash and
  // puts one before the quote in it's, so both read back unchanged in single quotes.
  static constexpr std::array<std::string_view, 2> kVariants = {"it's", "a\\b"};
  json::Shape shape = json::Shape::of(json::Shape::Kind::enumeration);
  shape.variants = kVariants;
  const Declaration declaration = union_of(&shape, "Odd");
  EXPECT_EQ(written(std::span(&declaration, 1)),
            "// head\n\nexport type Odd = 'it\\'s' | 'a\\\\b';\n");
}

TEST(TypeScript, WhatTheTableLeavesOutIsAnError) {
  struct Case {
    std::vector<Declaration> declarations;
    const char* message;
  };
  // The error names the first field, in field order, that cannot be written. Without Tag that is
  // label; with Tag declared, the fields up to labels pass and colour fails, even though Tag is
  // declared for the other direction. The path uses the record's own name, Everything, not the
  // declared All. An enumeration has no name in its traits, so its variants stand for it.
  const Case cases[] = {
      {{record<Everything>("All", Direction::received), enumeration<Colour>("Hue")},
       "invalid input: Everything.label: the record Label is not declared"},
      {{record<Everything>("All", Direction::received), record<Label>("Tag", Direction::sent)},
       "invalid input: Everything.colour: the enumeration of red, darkBlue is not declared"},
      {{record<sample::WithOpaque>("Opaque", Direction::received)},
       "invalid input: WithOpaque.secret: a codec gives no shape"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(failure(c.declarations), c.message);
}

// A reply's record is written by its name; one without a declaration is an error, not an inline
// object.
TEST(TypeScript, ADeclaredTypeNeverWritesARecordInline) {
  const std::array declarations = {record<Label>("Tag", Direction::received)};
  const auto* label = json::shape_of<json::codec::RecordCodec<Label>>();
  const auto* labels = json::shape_of<json::codec::List<json::codec::RecordCodec<Label>>>();
  EXPECT_EQ(declared_type(*label, declarations, {}).value(), "Tag");
  EXPECT_EQ(declared_type(*labels, declarations, {}).value(), "Tag[]");
  // An empty table, asked about the record directly, so the message has no field path before it.
  auto undeclared = declared_type(*label, {}, {});
  ASSERT_FALSE(undeclared);
  EXPECT_EQ(undeclared.error().message(), "invalid input: the record Label is not declared");
  // With the same empty tables inline_type succeeds and spells out the members, which shows that
  // the error above comes from declared_type's stricter rule.
  EXPECT_EQ(inline_type(*label, Direction::received, {}, {}).value(), "{ text: string }");
}

TEST(TypeScript, ANamedShapeWithoutATypeIsAnError) {
  const std::array declarations = {
      record<Everything>("All", Direction::received),
      record<Label>("Tag", Direction::received),
      enumeration<Colour>("Hue"),
  };
  // The declarations are complete, and only the named types are empty, so the fields before
  // picture pass and the lookup of Picture is what fails.
  auto text = typescript_file("", declarations, {});
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().message(),
            "invalid input: Everything.picture: the shape Picture has no type");
}

}  // namespace
}  // namespace veltrane::tools
