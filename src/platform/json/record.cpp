/*
 * Moves records between JSON and memory by walking a RecordDescription, whose fields each carry a
 * key, perhaps an alias, and functions that read or write that field through an untyped record
 * pointer. read_record_text() reads from a Reader and read_record_value() from a parsed Value;
 * write_record() does the reverse. Both readers take an object, matched by key, or an array,
 * matched by position. For objects they note the fields given as bits of a mask and check it for
 * missing ones at the end. The codec functions convert single strings, booleans and numbers.
 */
#include "platform/json/record.hpp"

#include <bit>
#include <cassert>

namespace veltrane::json {
namespace {

// `by_alias` matters to fallback fields, where key and alias have different precedence.
struct Match {
  std::size_t index;
  bool by_alias;
};

// The field a key names, by its key or its alias. Keys usually arrive in declaration order, so the
// search starts just after the last match.
std::optional<Match> find_field(std::span<const FieldDescription> fields, std::string_view key,
                                std::size_t hint) {
  const std::size_t n = fields.size();
  for (std::size_t k = 0; k < n; ++k) {
    // Wraps round to the first field. `hint` may equal the field count after the last field
    // matched: with three fields and a hint of 3 the order is 0, 1, 2. A larger hint could index
    // past the end.
    std::size_t i = hint + k < n ? hint + k : hint + k - n;
    if (fields[i].key == key) return Match{i, false};
    // An empty alias means that there is none; without the test an empty key in the text would
    // match it.
    if (!fields[i].alias.empty() && fields[i].alias == key) return Match{i, true};
  }
  return std::nullopt;
}

using FieldMask = std::uint64_t;

// What an object has given so far of the fields whose alias is a fallback.
struct FallbackKeys {
  FieldMask by_key = 0;
  FieldMask by_alias = 0;
  FieldMask filled = 0;  // holds a value that is not null
};

// Reads the value under a fallback field's key or alias, or passes over it when the value the
// field already holds takes precedence: the key's, unless that was null.
Status read_fallback_field(Reader& reader, const FieldDescription& field, FieldMask bit,
                           bool by_alias, FallbackKeys& seen, void* record) {
  FieldMask& own = by_alias ? seen.by_alias : seen.by_key;
  // Key and alias may each come once, so just a repeat of the same one is an error. It is reported
  // under the key in both cases.
  if (own & bit) return unexpected(duplicate_field(field.key));
  own |= bit;
  VELTRANE_TRY(reader.colon());
  // A peek at the first byte is enough, as null is the only JSON literal that starts with n. It
  // must come before the value is read.
  const bool null = reader.peek() == 'n';
  const bool other_given = ((by_alias ? seen.by_key : seen.by_alias) & bit) != 0;
  const bool filled = (seen.filled & bit) != 0;
  // The second of the two gives way to a value already held when it is null or the alias's.
  if (other_given && filled && (null || by_alias)) return reader.skip_value();
  // Reached by the first of the two, or by a second that wins. With key k and alias a,
  // `{"a":2,"k":1}` reads 2 and then 1 over it, `{"a":2,"k":null}` keeps the 2, and
  // `{"k":null,"a":2}` reads the 2 because null did not set `filled`.
  VELTRANE_TRY(field.from_text(reader, record));
  if (!null) seen.filled |= bit;
  return {};
}

// In a parsed object: whether this member gives way to the other key of its fallback field.
bool gives_way(const Value& object, const FieldDescription& field, bool by_alias,
               const Value& member) {
  if (field.alias_policy != AliasPolicy::fallback) return false;
  // When both are present exactly one is read, whatever their order. In `{"k":null,"a":2}` the
  // alias finds a null key and is read, while the null key finds the alias and gives way.
  if (by_alias) {
    const Value* key = object.find(field.key);
    return key != nullptr && !key->is_null();
  }
  return member.is_null() && object.find(field.alias) != nullptr;
}

// Reports the first required field, in declaration order, whose bit is not set. Fields of another
// presence may be absent.
Status check_missing(std::span<const FieldDescription> fields, FieldMask given) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].presence == Presence::required && !(given & (FieldMask{1} << i))) {
      return unexpected(missing_field(fields[i].key));
    }
  }
  return {};
}

Status object_fields_from_text(Reader& reader, const RecordDescription& description, void* record) {
  FieldMask given = 0;
  FallbackKeys fallback;
  std::size_t hint = 0;
  bool first = true;
  while (true) {
    VELTRANE_ASSIGN(std::optional<std::string_view> key, reader.next_key(first));
    if (!key) break;
    // The lookup must come before the value is read, since the key view may lie in the reader's
    // scratch text. It is not used afterwards.
    auto match = find_field(description.fields, *key, hint);
    if (!match) {
      VELTRANE_TRY(reader.colon());
      // Unknown keys are ignored, but their values must still be well formed. The hint stays as it
      // was, so the next known key is still looked for from the same place.
      VELTRANE_TRY(reader.skip_value());
      continue;
    }
    const FieldDescription& field = description.fields[match->index];
    const FieldMask bit = FieldMask{1} << match->index;
    if (field.alias_policy == AliasPolicy::fallback) {
      VELTRANE_TRY(read_fallback_field(reader, field, bit, match->by_alias, fallback, record));
    } else {
      // Without the fallback policy key and alias share one bit, so giving both counts as a
      // duplicate, just like giving one twice.
      if (given & bit) return unexpected(duplicate_field(field.key));
      VELTRANE_TRY(reader.colon());
      VELTRANE_TRY(field.from_text(reader, record));
    }
    given |= bit;
    hint = match->index + 1;
  }
  return check_missing(description.fields, given);
}

Status array_fields_from_text(Reader& reader, const RecordDescription& description, void* record) {
  bool first = true;
  for (std::size_t i = 0; i < description.fields.size(); ++i) {
    VELTRANE_ASSIGN(bool more, reader.has_element(first));
    // The closing bracket has not been consumed, so has_element() gives false again for each later
    // field. Defaulted ones are passed over, and the first other one ends the read: with three
    // required fields `[1,2]` reports length 2. Surplus elements are left for end_array().
    if (!more) {
      if (description.fields[i].presence == Presence::defaulted) continue;
      return unexpected(invalid_length(i, description.length_text()));
    }
    VELTRANE_TRY(description.fields[i].from_text(reader, record));
  }
  return {};
}

}  // namespace

std::string RecordDescription::struct_text() const {
  return "struct " + std::string(name);
}

std::string RecordDescription::length_text() const {
  return struct_text() + " with " + std::to_string(fields.size()) +
         (fields.size() == 1 ? " element" : " elements");
}

namespace detail {

// Fields are read into the record one after another, so a failure can leave it partly filled.
// Duplicate and missing field errors are made without the reader and get their position from
// fix().
Status read_record_text(Reader& reader, const RecordDescription& description, void* record) {
  assert(description.fields.size() <= 64);
  int c = reader.peek();
  if (c != '{' && c != '[') {
    if (c < 0) return unexpected(reader.peek_error("EOF while parsing a value"));
    return unexpected(reader.invalid_type_here(description.struct_text()));
  }
  // Nothing between here and leave() returns early; the status is held so that the budget is given
  // back after a failure too.
  VELTRANE_TRY(reader.enter());
  reader.advance();
  Status status = c == '{' ? object_fields_from_text(reader, description, record)
                           : array_fields_from_text(reader, description, record);
  reader.leave();
  // The closing bracket is read even after a failure, so the position lands where reading stopped.
  Status end = c == '{' ? reader.end_object() : reader.end_array();
  // The error from the fields comes first, because a failed read usually leaves the closing
  // bracket out of reach and end_object() or end_array() then fails as well.
  if (!status) return unexpected(reader.fix(std::move(status).error()));
  if (!end) return unexpected(reader.fix(std::move(end).error()));
  return {};
}

// Writes the fields in declaration order, each under its key and not its alias.
void write_record(Writer& writer, const RecordDescription& description, const void* record) {
  writer.begin_object();
  for (const FieldDescription& field : description.fields) {
    writer.plain_key(field.key);
    field.to_json(writer, record);
  }
  writer.end_object();
}

Status read_record_value(const Value& value, const RecordDescription& description, void* record) {
  assert(description.fields.size() <= 64);
  if (value.kind() == Value::Kind::object) {
    FieldMask given = 0;
    for (const auto& [key, member] : value.as_object()) {
      auto match = find_field(description.fields, key, 0);
      if (!match) continue;
      const FieldDescription& field = description.fields[match->index];
      // Set before the precedence test, so a null key that gives way to its alias still counts as
      // given.
      given |= FieldMask{1} << match->index;
      if (gives_way(value, field, match->by_alias, member)) continue;
      VELTRANE_TRY(field.from_value(member, record));
    }
    return check_missing(description.fields, given);
  }
  if (value.kind() == Value::Kind::array) {
    const auto& elements = value.as_array();
    for (std::size_t i = 0; i < description.fields.size(); ++i) {
      // Elements match fields by position, and once they run out only defaulted fields may remain.
      if (i >= elements.size()) {
        if (description.fields[i].presence == Presence::defaulted) continue;
        return unexpected(invalid_length(elements.size(), description.length_text()));
      }
      VELTRANE_TRY(description.fields[i].from_value(elements[i], record));
    }
    // Checked after the fields are read, so a bad element is reported before a surplus one. Three
    // elements for two fields report length 3.
    if (elements.size() > description.fields.size()) {
      return unexpected(invalid_length(elements.size(), kFewerElementsInArray));
    }
    return {};
  }
  return unexpected(invalid_type(value.found(), description.struct_text()));
}

// Gives the index of the text in `texts`, matched byte for byte; the caller relates that index to
// its own values.
Result<std::size_t> match_variant(std::string_view text, std::span<const std::string_view> texts) {
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (texts[i] == text) return i;
  }
  return unexpected(unknown_variant(text, texts));
}

Result<std::size_t> variant_from_value(const Value& value,
                                       std::span<const std::string_view> texts) {
  if (value.kind() == Value::Kind::string) return match_variant(value.as_string(), texts);
  if (value.kind() == Value::Kind::object) {
    const auto& members = value.as_object();
    // Must come before members[0] is touched, as the object may be empty. An object such as
    // `{"a":null}` then means the same as the string "a".
    if (members.size() != 1)
      return unexpected(invalid_value(Found::map(), "map with a single key"));
    // The key names the variant before its content is looked at; a unit variant carries none.
    VELTRANE_ASSIGN(std::size_t index, match_variant(members[0].first, texts));
    if (!members[0].second.is_null()) {
      return unexpected(invalid_type(members[0].second.found(), "unit variant"));
    }
    return index;
  }
  return unexpected(invalid_type(value.found(), "string or map"));
}

// The view may lie in the reader's scratch text, so it has to be matched before the next read.
Result<std::string_view> variant_text_from_text(Reader& reader) {
  int c = reader.peek();
  if (c == '"') {
    reader.advance();
    return reader.string_after_quote();
  }
  if (c < 0) return unexpected(reader.peek_error("EOF while parsing a value"));
  return unexpected(reader.invalid_type_here("string or map"));
}

}  // namespace detail

namespace codec {

Result<std::string> String::from_text(Reader& reader) {
  int c = reader.peek();
  if (c == '"') {
    reader.advance();
    VELTRANE_ASSIGN(std::string_view text, reader.string_after_quote());
    // Copied so that the result outlives the reader's next read.
    return std::string(text);
  }
  if (c < 0) return unexpected(reader.peek_error("EOF while parsing a value"));
  return unexpected(reader.invalid_type_here("a string"));
}

Result<std::string> String::from_value(const Value& value) {
  if (value.kind() == Value::Kind::string) return value.as_string();
  return unexpected(invalid_type(value.found(), "a string"));
}

Result<bool> Bool::from_text(Reader& reader) {
  int c = reader.peek();
  if (c == 't' || c == 'f') {
    reader.advance();
    // The first byte settles which literal is meant; the rest must match it exactly.
    VELTRANE_TRY(reader.ident(c == 't' ? "rue" : "alse"));
    return c == 't';
  }
  if (c < 0) return unexpected(reader.peek_error("EOF while parsing a value"));
  return unexpected(reader.invalid_type_here("a boolean"));
}

Result<bool> Bool::from_value(const Value& value) {
  if (value.kind() == Value::Kind::boolean) return value.as_bool();
  return unexpected(invalid_type(value.found(), "a boolean"));
}

// Accepts integers as well as floats, and to_double() may round large ones.
Result<double> F64::from_text(Reader& reader) {
  VELTRANE_ASSIGN(Number n, number_from_text(reader, "f64"));
  return n.to_double();
}

Result<double> F64::from_value(const Value& value) {
  if (value.is_number()) return value.to_double();
  return unexpected(invalid_type(value.found(), "f64"));
}

Result<Number> number_from_text(Reader& reader, std::string_view expected) {
  int c = reader.peek();
  if (starts_number(c)) return reader.number();
  if (c < 0) return unexpected(reader.peek_error("EOF while parsing a value"));
  return unexpected(reader.invalid_type_here(expected));
}

Result<Number> number_from_value(const Value& value, std::string_view expected) {
  // Only the member that belongs to the kind is set; the other two keep their zero defaults, so
  // `kind` must be looked at first.
  Number n;
  switch (value.kind()) {
    case Value::Kind::unsigned_integer:
      n.kind = Number::Kind::unsigned_integer;
      n.unsigned_value = value.as_unsigned();
      return n;
    case Value::Kind::negative_integer:
      n.kind = Number::Kind::negative_integer;
      n.negative_value = value.as_negative();
      return n;
    case Value::Kind::floating:
      n.kind = Number::Kind::floating;
      n.float_value = value.as_double();
      return n;
    default:
      return unexpected(invalid_type(value.found(), expected));
  }
}

}  // namespace codec
}  // namespace veltrane::json
