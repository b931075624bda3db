#pragma once

// The record engine. A record is described once: its name and its fields in declaration order,
// each with its key, an optional alias, whether it is required, and the codec that reads and
// writes its value. Two drivers read every record under the same rules: from a parsed Value
// (command arguments: keys in bytewise order, no positions) and straight from text (service
// answers: keys in text order, repeats refused, positions kept). The writer gives its compact
// form: every key in declaration order, null for an absent value.

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/json/error.hpp"
#include "platform/json/reader.hpp"
#include "platform/json/value.hpp"
#include "platform/json/writer.hpp"

namespace veltrane::json {

enum class Presence {
  required,   // absent is a missing-field error
  optional,   // absent in an object gives no value; the array form still needs its element
  defaulted,  // absent keeps the record's initial value, in either form
};

// How a field's alias meets its key when one object gives both.
enum class AliasPolicy {
  exclusive,  // the key and its alias together are the field given twice
  fallback,   // with both given, the key's value wins unless it is null; no duplicate error
};

struct Shape;

// One field, with its record type erased so that the drivers need no template code. A codec that
// only reads or only writes leaves the other pointers null.
struct FieldDescription {
  std::string_view key;
  std::string_view alias;
  Presence presence = Presence::optional;
  AliasPolicy alias_policy = AliasPolicy::exclusive;
  Status (*from_text)(Reader&, void* record) = nullptr;
  Status (*from_value)(const Value&, void* record) = nullptr;
  void (*to_json)(Writer&, const void* record) = nullptr;
  // What the codec can do, for the compile-time checks: comparing the pointers themselves is not
  // a constant expression under every build (sanitizers instrument them).
  bool reads_text = false;
  bool reads_value = false;
  bool writes = false;
  // The JSON shape of the value, for tools that describe records in another language; null when
  // the codec gives none.
  const Shape* shape = nullptr;
  // The member as the compiler names it, so that another description of the record (how a store
  // keeps it) can be checked field for field against this one at compile time.
  std::string_view member;
};

struct RecordDescription {
  std::string_view name;
  std::span<const FieldDescription> fields;

  std::string struct_text() const;  // "struct X"
  std::string length_text() const;  // "struct X with N elements"
};

// What a codec's JSON looks like. Codecs give theirs as `static constexpr Shape shape`; a codec
// with a shape of its own, known only by name to whoever reads it, uses `named`.
struct Shape {
  enum class Kind {
    string,
    boolean,
    number,
    optional,
    list,
    tuple,
    record,
    enumeration,
    any,
    named,
    null  // always null
  };
  Kind kind = Kind::any;
  const Shape* element = nullptr;  // optional, list, tuple; null when the element gives none
  std::size_t length = 0;          // tuple
  RecordDescription record{};      // record
  std::span<const std::string_view> variants{};  // enumeration, in declaration order
  std::string_view name{};                       // named

  static constexpr Shape of(Kind kind, const Shape* element = nullptr, std::size_t length = 0) {
    Shape shape;
    shape.kind = kind;
    shape.element = element;
    shape.length = length;
    return shape;
  }
  static constexpr Shape named_shape(std::string_view name) {
    Shape shape;
    shape.kind = Kind::named;
    shape.name = name;
    return shape;
  }
};

// The shape of codec C, or null when it gives none.
template <class C>
constexpr const Shape* shape_of() {
  if constexpr (requires { C::shape; }) {
    return &C::shape;
  } else {
    return nullptr;
  }
}

// Specialise with `static constexpr std::string_view name` and `static constexpr std::array
// fields` (of FieldDescription, built with `field<&R::member>(...)`).
template <class R>
struct RecordTraits;

template <class R>
concept Record = requires {
  RecordTraits<R>::name;
  RecordTraits<R>::fields;
};

// A record R read and written by a second description, for a source that names R's fields its
// own way: specialise RecordTraits<Described<R, Tag>> with fields built by `field<&R::member>`.
template <class R, class Tag>
struct Described {
  R record{};
  bool operator==(const Described&) const = default;
};

// Specialise with `static constexpr std::array<std::pair<std::string_view, E>, N> variants`.
template <class E>
struct EnumTraits;

template <class E>
concept Enumeration = requires {
  EnumTraits<E>::variants;
};

// What a codec can do: read a value from text, read one from a parsed Value, write one.
template <class C>
concept TextCodec = requires(Reader& reader) {
  C::from_text(reader);
};

template <class C>
concept ValueCodec = requires(const Value& value) {
  C::from_value(value);
};

template <class C>
concept WritingCodec = requires(Writer& writer, const typename C::type& value) {
  C::write(writer, value);
};

namespace detail {

Status read_record_text(Reader& reader, const RecordDescription& description, void* record);
Status read_record_value(const Value& value, const RecordDescription& description, void* record);
void write_record(Writer& writer, const RecordDescription& description, const void* record);
Result<std::size_t> match_variant(std::string_view text, std::span<const std::string_view> texts);
Result<std::size_t> variant_from_value(const Value& value, std::span<const std::string_view> texts);
Result<std::string_view> variant_text_from_text(Reader& reader);

// What the fields of a record's description point into: the record itself, or the record a
// second description reads.
template <class R>
void* fields_of(R& record) {
  return &record;
}
template <class R, class Tag>
void* fields_of(Described<R, Tag>& described) {
  return &described.record;
}
template <class R>
const void* fields_of(const R& record) {
  return &record;
}
template <class R, class Tag>
const void* fields_of(const Described<R, Tag>& described) {
  return &described.record;
}

template <std::size_t N>
struct Name {
  char text[N];
  constexpr Name(const char (&s)[N]) { std::copy_n(s, N, text); }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

// Tells members apart in a constant expression, where two pointers to members of different types
// cannot be compared: the function's name holds the member's.
template <auto Member>
constexpr std::string_view member_name() {
  return __PRETTY_FUNCTION__;
}

template <class M>
struct MemberPointer;
template <class C, class T>
struct MemberPointer<T C::*> {
  using owner = C;
  using type = T;
};

}  // namespace detail

namespace codec {

struct String {
  using type = std::string;
  static Result<std::string> from_text(Reader& reader);
  static Result<std::string> from_value(const Value& value);
  static void write(Writer& writer, const std::string& value) { writer.string(value); }
  static constexpr Shape shape = Shape::of(Shape::Kind::string);
};

struct Bool {
  using type = bool;
  static Result<bool> from_text(Reader& reader);
  static Result<bool> from_value(const Value& value);
  static void write(Writer& writer, bool value) { writer.boolean(value); }
  static constexpr Shape shape = Shape::of(Shape::Kind::boolean);
};

struct F64 {
  using type = double;
  static Result<double> from_text(Reader& reader);
  static Result<double> from_value(const Value& value);
  static void write(Writer& writer, double value) { writer.number(value); }
  static constexpr Shape shape = Shape::of(Shape::Kind::number);
};

Result<Number> number_from_text(Reader& reader, std::string_view expected);
Result<Number> number_from_value(const Value& value, std::string_view expected);

// A number written as an integer, within the range of T; `expected` names it in errors.
template <std::integral T, detail::Name expected>
struct Integer {
  using type = T;
  static Result<T> convert(const Number& n) {
    constexpr auto kMin = std::numeric_limits<T>::min();
    constexpr auto kMax = std::numeric_limits<T>::max();
    switch (n.kind) {
      case Number::Kind::unsigned_integer:
        if (n.unsigned_value <= static_cast<std::uint64_t>(kMax))
          return static_cast<T>(n.unsigned_value);
        break;
      case Number::Kind::negative_integer:
        if constexpr (std::is_signed_v<T>) {
          if (n.negative_value >= static_cast<std::int64_t>(kMin))
            return static_cast<T>(n.negative_value);
        }
        break;
      case Number::Kind::floating:
        return unexpected(invalid_type(n.found(), expected.view()));
    }
    return unexpected(invalid_value(n.found(), expected.view()));
  }
  static Result<T> from_text(Reader& reader) {
    VELTRANE_ASSIGN(Number n, number_from_text(reader, expected.view()));
    auto converted = convert(n);
    if (!converted) return unexpected(reader.fix(std::move(converted).error()));
    return converted;
  }
  static Result<T> from_value(const Value& value) {
    VELTRANE_ASSIGN(Number n, number_from_value(value, expected.view()));
    return convert(n);
  }
  static void write(Writer& writer, T value) {
    if constexpr (std::is_signed_v<T>) {
      writer.number(static_cast<std::int64_t>(value));
    } else {
      writer.number(static_cast<std::uint64_t>(value));
    }
  }
  static constexpr Shape shape = Shape::of(Shape::Kind::number);
};

using I32 = Integer<std::int32_t, "i32">;
using U32 = Integer<std::uint32_t, "u32">;
using I64 = Integer<std::int64_t, "i64">;
using U64 = Integer<std::uint64_t, "u64">;
using Usize = Integer<std::uint64_t, "usize">;

// Null gives no value; anything else is read by C.
template <class C>
struct Optional {
  using type = std::optional<typename C::type>;
  static Result<type> from_text(Reader& reader) requires TextCodec<C> {
    if (reader.peek() == 'n') {
      reader.advance();
      VELTRANE_TRY(reader.ident("ull"));
      return type();
    }
    VELTRANE_ASSIGN(auto value, C::from_text(reader));
    return type(std::move(value));
  }
  static Result<type> from_value(const Value& value) requires ValueCodec<C> {
    if (value.is_null()) return type();
    VELTRANE_ASSIGN(auto inner, C::from_value(value));
    return type(std::move(inner));
  }
  static void write(Writer& writer, const type& value) requires WritingCodec<C> {
    if (value) {
      C::write(writer, *value);
    } else {
      writer.null();
    }
  }
  static constexpr Shape shape = Shape::of(Shape::Kind::optional, shape_of<C>());
};

// The elements of a list or an array, as a JSON array.
template <class C, class Items>
void write_elements(Writer& writer, const Items& items) {
  writer.begin_array();
  for (const auto& item : items)
    C::write(writer, item);
  writer.end_array();
}

// Reads the elements of an array at the cursor with `element`, after the type test.
template <class F>
Status read_array_text(Reader& reader, std::string_view expected, F&& element) {
  int c = reader.peek();
  if (c != '[') {
    if (c < 0) return unexpected(reader.peek_error("EOF while parsing a value"));
    return unexpected(reader.invalid_type_here(expected));
  }
  VELTRANE_TRY(reader.enter());
  reader.advance();
  Status status = element(reader);
  reader.leave();
  Status end = reader.end_array();
  if (!status) return unexpected(reader.fix(std::move(status).error()));
  if (!end) return unexpected(reader.fix(std::move(end).error()));
  return {};
}

template <class C>
struct List {
  using type = std::vector<typename C::type>;
  static Result<type> from_text(Reader& reader) requires TextCodec<C> {
    type items;
    VELTRANE_TRY(read_array_text(reader, "a sequence", [&](Reader& r) -> Status {
      bool first = true;
      while (true) {
        VELTRANE_ASSIGN(bool more, r.has_element(first));
        if (!more) return {};
        VELTRANE_ASSIGN(auto item, C::from_text(r));
        items.push_back(std::move(item));
      }
    }));
    return items;
  }
  static Result<type> from_value(const Value& value) requires ValueCodec<C> {
    if (value.kind() != Value::Kind::array) {
      return unexpected(invalid_type(value.found(), "a sequence"));
    }
    type items;
    items.reserve(value.as_array().size());
    for (const Value& element : value.as_array()) {
      VELTRANE_ASSIGN(auto item, C::from_value(element));
      items.push_back(std::move(item));
    }
    return items;
  }
  static void write(Writer& writer, const type& items) requires WritingCodec<C> {
    write_elements<C>(writer, items);
  }
  static constexpr Shape shape = Shape::of(Shape::Kind::list, shape_of<C>());
};

// Exactly N elements, as a fixed-size array.
template <class C, std::size_t N>
struct FixedArray {
  using type = std::array<typename C::type, N>;
  static std::string expected() { return "an array of length " + std::to_string(N); }
  static Result<type> from_text(Reader& reader) requires TextCodec<C> {
    type items{};
    VELTRANE_TRY(read_array_text(reader, expected(), [&](Reader& r) -> Status {
      bool first = true;
      for (std::size_t i = 0; i < N; ++i) {
        VELTRANE_ASSIGN(bool more, r.has_element(first));
        if (!more) return unexpected(invalid_length(i, expected()));
        VELTRANE_ASSIGN(items[i], C::from_text(r));
      }
      return {};
    }));
    return items;
  }
  static Result<type> from_value(const Value& value) {
    if (value.kind() != Value::Kind::array) {
      return unexpected(invalid_type(value.found(), expected()));
    }
    const auto& elements = value.as_array();
    type items{};
    for (std::size_t i = 0; i < N; ++i) {
      if (i == elements.size()) return unexpected(invalid_length(i, expected()));
      VELTRANE_ASSIGN(items[i], C::from_value(elements[i]));
    }
    if (elements.size() > N)
      return unexpected(invalid_length(elements.size(), kFewerElementsInArray));
    return items;
  }
  static void write(Writer& writer, const type& items) requires WritingCodec<C> {
    write_elements<C>(writer, items);
  }
  static constexpr Shape shape = Shape::of(Shape::Kind::tuple, shape_of<C>(), N);
};

// Any value, read whole into memory; its nesting counts against the budget.
struct AnyValue {
  using type = Value;
  static Result<Value> from_text(Reader& reader) { return reader.value(); }
  static Result<Value> from_value(const Value& value) { return value; }
  static void write(Writer& writer, const Value& value) { writer.value(value); }
  static constexpr Shape shape = Shape::of(Shape::Kind::any);
};

template <class R>
struct RecordCodec;

template <class E>
struct EnumCodec;

}  // namespace codec

// The codec a field of type T uses unless its description names another.
template <class T>
struct DefaultCodec;
template <>
struct DefaultCodec<std::string> {
  using type = codec::String;
};
template <>
struct DefaultCodec<bool> {
  using type = codec::Bool;
};
template <>
struct DefaultCodec<double> {
  using type = codec::F64;
};
template <>
struct DefaultCodec<std::int32_t> {
  using type = codec::I32;
};
template <>
struct DefaultCodec<std::uint32_t> {
  using type = codec::U32;
};
template <>
struct DefaultCodec<std::int64_t> {
  using type = codec::I64;
};
template <>
struct DefaultCodec<std::uint64_t> {
  using type = codec::U64;
};
template <class T>
struct DefaultCodec<std::optional<T>> {
  using type = codec::Optional<typename DefaultCodec<T>::type>;
};
template <class T>
struct DefaultCodec<std::vector<T>> {
  using type = codec::List<typename DefaultCodec<T>::type>;
};
template <>
struct DefaultCodec<Value> {
  using type = codec::AnyValue;
};
template <Record R>
struct DefaultCodec<R> {
  using type = codec::RecordCodec<R>;
};
template <Enumeration E>
struct DefaultCodec<E> {
  using type = codec::EnumCodec<E>;
};

// The text of an enumeration value, as it is read.
template <Enumeration E>
constexpr std::string_view enum_text(E value) {
  for (const auto& [text, variant] : EnumTraits<E>::variants) {
    if (variant == value) return text;
  }
  return {};
}

template <Record R>
constexpr RecordDescription record_description() {
  return {RecordTraits<R>::name, RecordTraits<R>::fields};
}

// Whether every field of R can be read from text, from a parsed Value, or written.
template <Record R>
constexpr bool text_readable_record = std::ranges::all_of(RecordTraits<R>::fields,
                                                          [](const FieldDescription& f) {
                                                            return f.reads_text;
                                                          });
template <Record R>
constexpr bool value_readable_record = std::ranges::all_of(RecordTraits<R>::fields,
                                                           [](const FieldDescription& f) {
                                                             return f.reads_value;
                                                           });
template <Record R>
constexpr bool writable_record = std::ranges::all_of(RecordTraits<R>::fields,
                                                     [](const FieldDescription& f) {
                                                       return f.writes;
                                                     });

// Reads a record at the cursor (object or array form).
template <Record R>
requires text_readable_record<R> Result<R> read_record(Reader& reader) {
  R record{};
  VELTRANE_TRY(
      detail::read_record_text(reader, record_description<R>(), detail::fields_of(record)));
  return record;
}

// Reads a record from a parsed value (object or array form).
template <Record R>
requires value_readable_record<R> Result<R> record_from_value(const Value& value) {
  R record{};
  VELTRANE_TRY(
      detail::read_record_value(value, record_description<R>(), detail::fields_of(record)));
  return record;
}

// Writes a record's compact object form.
template <Record R>
requires writable_record<R>
void write_record(Writer& writer, const R& record) {
  detail::write_record(writer, record_description<R>(), detail::fields_of(record));
}

// The text before field I's value in the compact form, as write_record writes it: `{"key":` for
// the first field and `,"key":` for the others. For writers that lay a record out themselves.
template <Record R, std::size_t I>
constexpr auto field_prefix() {
  constexpr std::string_view key = RecordTraits<R>::fields[I].key;
  std::array<char, key.size() + 4> text{};
  text[0] = I == 0 ? '{' : ',';
  text[1] = '"';
  std::copy(key.begin(), key.end(), text.begin() + 2);
  text[key.size() + 2] = '"';
  text[key.size() + 3] = ':';
  return text;
}

template <Record R, std::size_t I>
char* put_field_prefix(char* at) {
  static constexpr auto kPrefix = field_prefix<R, I>();
  return put_json_text(at, std::string_view(kPrefix.data(), kPrefix.size()));
}

// The bytes of every field's prefix together.
template <Record R>
constexpr std::size_t field_prefixes_bytes() {
  std::size_t bytes = 0;
  for (const auto& field : RecordTraits<R>::fields)
    bytes += field.key.size() + 4;
  return bytes;
}

// Reads a whole text as one record, refusing trailing characters.
template <Record R>
requires text_readable_record<R> Result<R> record_from_text(std::string_view text) {
  Reader reader(text);
  VELTRANE_ASSIGN(R record, read_record<R>(reader));
  VELTRANE_TRY(reader.finish());
  return record;
}

namespace codec {

template <class R>
struct RecordCodec {
  using type = R;
  static Result<R> from_text(Reader& reader) requires text_readable_record<R> {
    return read_record<R>(reader);
  }
  static Result<R> from_value(const Value& value) requires value_readable_record<R> {
    return record_from_value<R>(value);
  }
  static void write(Writer& writer, const R& record) requires writable_record<R> {
    write_record(writer, record);
  }
  static constexpr Shape shape = [] {
    Shape out = Shape::of(Shape::Kind::record);
    out.record = record_description<R>();
    return out;
  }();
};

// An enumeration given as its text, or as a map of that text to null.
template <class E>
struct EnumCodec {
  using type = E;
  static constexpr auto texts = [] {
    std::array<std::string_view, EnumTraits<E>::variants.size()> out{};
    for (std::size_t i = 0; i < out.size(); ++i)
      out[i] = EnumTraits<E>::variants[i].first;
    return out;
  }();
  static Result<E> from_text(Reader& reader) {
    VELTRANE_ASSIGN(std::string_view text, detail::variant_text_from_text(reader));
    auto index = detail::match_variant(text, texts);
    if (!index) return unexpected(reader.fix(std::move(index).error()));
    return EnumTraits<E>::variants[*index].second;
  }
  static Result<E> from_value(const Value& value) {
    VELTRANE_ASSIGN(std::size_t index, detail::variant_from_value(value, texts));
    return EnumTraits<E>::variants[index].second;
  }
  static void write(Writer& writer, E value) { writer.string(enum_text(value)); }
  static constexpr Shape shape = [] {
    Shape out = Shape::of(Shape::Kind::enumeration);
    out.variants = texts;
    return out;
  }();
};

}  // namespace codec

// Describes one field of a record: `field<&R::member>("key")` or with an explicit codec.
template <auto Member, class C = typename DefaultCodec<
                           typename detail::MemberPointer<decltype(Member)>::type>::type>
constexpr FieldDescription field(std::string_view key, Presence presence = Presence::optional,
                                 std::string_view alias = {},
                                 AliasPolicy alias_policy = AliasPolicy::exclusive) {
  using Owner = typename detail::MemberPointer<decltype(Member)>::owner;
  // The writer copies keys as they are; a key that needs an escape fails to compile.
  for (char c : key) {
    if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20)
      throw "a field key must need no escape";
  }
  FieldDescription description;
  description.key = key;
  description.alias = alias;
  description.presence = presence;
  description.alias_policy = alias_policy;
  description.reads_text = TextCodec<C>;
  description.reads_value = ValueCodec<C>;
  description.writes = WritingCodec<C>;
  description.shape = shape_of<C>();
  description.member = detail::member_name<Member>();
  if constexpr (TextCodec<C>) {
    description.from_text = [](Reader& reader, void* record) -> Status {
      VELTRANE_ASSIGN(static_cast<Owner*>(record)->*Member, C::from_text(reader));
      return {};
    };
  }
  if constexpr (ValueCodec<C>) {
    description.from_value = [](const Value& value, void* record) -> Status {
      VELTRANE_ASSIGN(static_cast<Owner*>(record)->*Member, C::from_value(value));
      return {};
    };
  }
  if constexpr (WritingCodec<C>) {
    description.to_json = [](Writer& writer, const void* record) {
      C::write(writer, static_cast<const Owner*>(record)->*Member);
    };
  }
  return description;
}

}  // namespace veltrane::json
