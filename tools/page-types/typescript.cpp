/*
 * Turns shape descriptions into TypeScript source text. A recursive function maps a shape to a
 * type expression, and the interface, inline object and tuple writers call it for their parts.
 * Declared records and enumerations appear by name, so the recursion stops at them and
 * declarations may refer to each other in any order. Failures travel up as plain strings, gaining
 * the field's name on the way, and become application errors only in the public functions.
 */
#include "page-types/typescript.hpp"

#include <cstddef>
#include <utility>

namespace veltrane::tools {
namespace {

// Past this width a union is written one variant a line, as the page's formatter lays it out.
constexpr std::size_t kLineWidth = 100;

// What is wrong, before it becomes the file's error.
using Text = Expected<std::string, std::string>;

// The lookup tables passed through the recursion. Both are views, so the caller's arrays must
// outlive the call.
struct Names {
  std::span<const Declaration> declarations;
  std::span<const NamedType> named_types;
};

// Matches by the shape's address, not its content: a declaration is found only if it points to the
// very same shape object. The last argument serves the error message alone.
Text declared_name(const Names& names, const json::Shape& shape, std::string_view what) {
  for (const Declaration& declaration : names.declarations) {
    if (declaration.shape == &shape) return std::string(declaration.name);
  }
  return unexpected(std::string(what) + " is not declared");
}

// Declared early because list elements and tuples call it while it calls them.
Text type_text(const Names& names, const json::Shape* shape);

std::string variant_list(const json::Shape& shape) {
  std::string out;
  for (std::string_view variant : shape.variants)
    out += (out.empty() ? "" : ", ") + std::string(variant);
  return out;
}

// An optional number as element gives "(number | null)", to which the caller adds "[]". The test
// looks at the text, so a named type that contains a bar is wrapped too, while an enumeration,
// which appears by name, is not.
Text element_text(const Names& names, const json::Shape& shape) {
  VELTRANE_ASSIGN(std::string element, type_text(names, shape.element));
  // `A | null[]` would be a union with an array, not an array of the union.
  if (element.find(" | ") != std::string::npos) return "(" + element + ")";
  return element;
}

// Repeats one element type: length 2 of number gives "[number, number]", and length 0 gives "[]".
Text tuple_text(const Names& names, const json::Shape& shape) {
  VELTRANE_ASSIGN(std::string element, type_text(names, shape.element));
  std::string out = "[";
  for (std::size_t i = 0; i < shape.length; ++i) {
    if (i > 0) out += ", ";
    out += element;
  }
  return out + "]";
}

// Named shapes are matched by their name, unlike records and enumerations, which are matched by
// address.
Text named_text(const Names& names, std::string_view name) {
  for (const NamedType& named : names.named_types) {
    if (named.shape_name == name) return std::string(named.type);
  }
  return unexpected("the shape " + std::string(name) + " has no type");
}

Text type_text(const Names& names, const json::Shape* shape) {
  if (shape == nullptr) return unexpected(std::string("a codec gives no shape"));
  using Kind = json::Shape::Kind;
  switch (shape->kind) {
    case Kind::string:
      return std::string("string");
    case Kind::boolean:
      return std::string("boolean");
    case Kind::number:
      return std::string("number");
    case Kind::any:
      return std::string("unknown");
    case Kind::null:
      return std::string("null");
    case Kind::optional: {
      VELTRANE_ASSIGN(std::string inner, type_text(names, shape->element));
      return inner + " | null";
    }
    case Kind::list: {
      VELTRANE_ASSIGN(std::string element, element_text(names, *shape));
      return element + "[]";
    }
    case Kind::tuple:
      return tuple_text(names, *shape);
    case Kind::record:
      return declared_name(names, *shape, "the record " + std::string(shape->record.name));
    case Kind::enumeration:
      return declared_name(names, *shape, "the enumeration of " + variant_list(*shape));
    case Kind::named:
      return named_text(names, shape->name);
  }
  return unexpected(std::string("a shape of unknown kind"));
}

// Prefixes each line separately, so "a\nb" becomes two comment lines. An empty comment adds
// nothing, and a final line break adds no extra line.
void append_comment(std::string& out, std::string_view comment) {
  while (!comment.empty()) {
    const std::size_t end = comment.find('\n');
    out += "// ";
    out += comment.substr(0, end);
    out += '\n';
    comment = end == std::string_view::npos ? std::string_view() : comment.substr(end + 1);
  }
}

// Only a sent record may omit a key. In a received one each key is written as present, whatever
// its presence says.
bool may_be_left_out(const Declaration& declaration, const json::FieldDescription& field) {
  return declaration.direction == Direction::sent && field.presence != json::Presence::required;
}

Text interface_text(const Names& names, const Declaration& declaration) {
  const json::RecordDescription& record = declaration.shape->record;
  std::string out = "export interface " + std::string(declaration.name) + " {\n";
  for (const json::FieldDescription& field : record.fields) {
    auto type = type_text(names, field.shape);
    if (!type) {
      // The error names the record and key, so a failing field can be found from the message.
      return unexpected(std::string(record.name) + "." + std::string(field.key) + ": " +
                        type.error());
    }
    out += "  " + std::string(field.key) + (may_be_left_out(declaration, field) ? "?: " : ": ");
    out += *type + ";\n";
  }
  return out + "}\n";
}

// Builds the one-line and the stacked form together, then picks one by width.
std::string union_text(const Declaration& declaration) {
  const std::string head = "export type " + std::string(declaration.name) + " =";
  std::string line = head;
  std::string lines = head;
  const auto& variants = declaration.shape->variants;
  for (std::size_t i = 0; i < variants.size(); ++i) {
    line += (i == 0 ? " " : " | ") + string_literal(variants[i], '\'');
    lines += "\n  | " + string_literal(variants[i], '\'');
  }
  // The added 1 counts the semicolon: a line of 99 characters ends at 100 and stays whole, while
  // one of 100 is stacked.
  return (line.size() + 1 <= kLineWidth ? line : lines) + ";\n";
}

Text declaration_text(const Names& names, const Declaration& declaration) {
  switch (declaration.kind) {
    case Declaration::Kind::record:
      return interface_text(names, declaration);
    case Declaration::Kind::enumeration:
      return union_text(declaration);
    case Declaration::Kind::text:
      return std::string(declaration.text);
  }
  return unexpected(std::string("a declaration of unknown kind"));
}

// `{ key: type; ... }`, or the type of an object without keys.
Text inline_record_text(const Names& names, const json::Shape& shape, Direction direction) {
  const json::RecordDescription& record = shape.record;
  // In TypeScript a bare {} accepts nearly any value; this type admits only an object without
  // keys.
  if (record.fields.empty()) return std::string("Record<string, never>");
  // A stand-alone declaration that carries just the direction, the one member of it the key test
  // reads.
  Declaration as_declared;
  as_declared.direction = direction;
  std::string out = "{ ";
  for (const json::FieldDescription& field : record.fields) {
    auto type = type_text(names, field.shape);
    if (!type)
      return unexpected(std::string(record.name) + "." + std::string(field.key) + ": " +
                        type.error());
    // The opening "{ " is 2 characters, so a longer text means a field is already written and
    // needs a separator.
    if (out.size() > 2) out += "; ";
    out += std::string(field.key) + (may_be_left_out(as_declared, field) ? "?: " : ": ") + *type;
  }
  return out + " }";
}

}  // namespace

// Escapes the chosen quote and the backslash: it's in single quotes becomes 'it\'s'. Other
// characters are copied unchanged, so the text must not contain line breaks.
std::string string_literal(std::string_view text, char quote) {
  std::string out(1, quote);
  for (char c : text) {
    if (c == quote || c == '\\') out += '\\';
    out += c;
  }
  return out + quote;
}

Result<std::string> inline_type(const json::Shape& shape, Direction direction,
                                std::span<const Declaration> declarations,
                                std::span<const NamedType> named_types) {
  const Names names{declarations, named_types};
  // Only the outermost record may be undeclared and is then spelled out; an undeclared record
  // inside it is still an error. The lookup is used here just as a test, hence the empty
  // description.
  const bool undeclared_record =
      shape.kind == json::Shape::Kind::record && !declared_name(names, shape, {});
  Text text =
      undeclared_record ? inline_record_text(names, shape, direction) : type_text(names, &shape);
  if (!text) return unexpected(AppError::invalid_input(std::move(text).error()));
  return std::move(text).value();
}

// Unlike the inline form, this refuses an undeclared record at the top level too.
Result<std::string> declared_type(const json::Shape& shape,
                                  std::span<const Declaration> declarations,
                                  std::span<const NamedType> named_types) {
  Text text = type_text(Names{declarations, named_types}, &shape);
  if (!text) return unexpected(AppError::invalid_input(std::move(text).error()));
  return std::move(text).value();
}

Result<std::string> typescript_file(std::string_view header,
                                    std::span<const Declaration> declarations,
                                    std::span<const NamedType> named_types) {
  const Names names{declarations, named_types};
  std::string out(header);
  for (const Declaration& declaration : declarations) {
    // A joined declaration follows the previous one without a blank line.
    if (!declaration.joined) out += '\n';
    append_comment(out, declaration.comment);
    Text text = declaration_text(names, declaration);
    // One failing declaration discards the whole text, so the caller gets a complete file or an
    // error.
    if (!text) return unexpected(AppError::invalid_input(std::move(text).error()));
    out += *text;
  }
  return out;
}

}  // namespace veltrane::tools
