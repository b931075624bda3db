#pragma once

// Writes TypeScript declarations from the back end's record descriptions: each record an
// interface with its keys in order, each enumeration a union of its JSON texts. Only the shapes of
// the described fields are read, so a record is described in one place for both languages.

#include <span>
#include <string>
#include <string_view>

#include "core/app_error.hpp"
#include "platform/json/record.hpp"

namespace veltrane::tools {

// Who writes a record's JSON: the back end writes every key of a record the page receives; the
// page may leave out the keys of a record it sends that the back end does not require.
enum class Direction { received, sent };

struct Declaration {
  enum class Kind { record, enumeration, text };
  Kind kind = Kind::text;
  const json::Shape* shape = nullptr;  // record, enumeration
  std::string_view name;               // record, enumeration: the TypeScript name
  Direction direction = Direction::received;
  std::string_view comment;  // lines written above the declaration, without their "// "
  std::string_view text;     // text: written as it stands
  bool joined = false;       // follows the one before without a blank line
};

// A shape known by name only, and the TypeScript type written for it.
struct NamedType {
  std::string_view shape_name;
  std::string_view type;
};

template <json::Record R>
constexpr Declaration record(std::string_view name, Direction direction,
                             std::string_view comment = {}) {
  Declaration declaration;
  declaration.kind = Declaration::Kind::record;
  declaration.shape = json::shape_of<json::codec::RecordCodec<R>>();
  declaration.name = name;
  declaration.direction = direction;
  declaration.comment = comment;
  return declaration;
}

// The union of an enumeration's texts; `joined` writes it right under the declaration before.
constexpr Declaration union_of(const json::Shape* shape, std::string_view name,
                               bool joined = false) {
  Declaration declaration;
  declaration.kind = Declaration::Kind::enumeration;
  declaration.shape = shape;
  declaration.name = name;
  declaration.joined = joined;
  return declaration;
}

template <json::Enumeration E>
constexpr Declaration enumeration(std::string_view name, bool joined = false) {
  return union_of(json::shape_of<json::codec::EnumCodec<E>>(), name, joined);
}

// A declaration the descriptions cannot give, written as it stands.
constexpr Declaration verbatim(std::string_view text) {
  Declaration declaration;
  declaration.text = text;
  return declaration;
}

// A string literal of TypeScript or JavaScript between `quote`s, with that quote and the
// backslash escaped.
std::string string_literal(std::string_view text, char quote);

// The TypeScript of one shape among the file's declarations. A record that is not declared is
// written inline, as the object type of its fields in the given direction: an argument object has
// no name of its own.
Result<std::string> inline_type(const json::Shape& shape, Direction direction,
                                std::span<const Declaration> declarations,
                                std::span<const NamedType> named_types);

// The TypeScript of a shape whose records are all declared, as a reply's must be: a record that
// is not is an error, never written inline.
Result<std::string> declared_type(const json::Shape& shape,
                                  std::span<const Declaration> declarations,
                                  std::span<const NamedType> named_types);

// The whole file: the header, then every declaration in order. A record or enumeration that a
// field uses must be declared, and every field must have a shape.
Result<std::string> typescript_file(std::string_view header,
                                    std::span<const Declaration> declarations,
                                    std::span<const NamedType> named_types);

}  // namespace veltrane::tools
