// JSON as this system's files need it.
//
// Writing (Writer, Write, Marshal) is compact, keeps the order in which the
// caller writes fields, writes std::map keys in byte order, and escapes
// strings the way the other devices expect: `<` `>` `&` as \u003c \u003e
// \u0026, U+2028/U+2029 as \u2028/\u2029, control characters as \n \r \t \b \f
// or \u00XX, invalid UTF-8 as \ufffd. Floats use the shortest text that reads
// back to the same double, in exponent form below 1e-6 and from 1e21 on.
//
// Reading sits on simdjson's on-demand parser, so a document is read once,
// front to back, without building a tree. The rules:
//   - keys match field names without regard to case (KeyIs); unknown keys are
//     skipped, and skipped values are still checked for well-formedness;
//   - a missing key leaves its field as it was; JSON null leaves strings,
//     numbers, bools and records as they were and empties vectors, maps and
//     optionals;
//   - a value of the wrong kind, or a number that does not fit (1.5 into an
//     integer, -1 into an unsigned, 1e400 into a double), is a type error
//     (kErrType): reading goes on with the next field or element and the first
//     type error is returned at the end, so everything else is still read;
//   - malformed input is a syntax error (kErrSyntax) and stops reading at once;
//     what was read before stays where it was put.
// Nothing here throws.
//
// A record reader looks like this (in the record's namespace, with
// `namespace json = support::json;`):
//
//   support::Status Read(json::Value& v, Notice& n) {
//     return json::ReadObject(v, [&](std::string_view key, json::Value& value) -> support::Status {
//       if (json::KeyIs(key, "v")) return json::Read(value, n.v);
//       if (json::KeyIs(key, "kind")) return json::Read(value, n.kind);
//       return support::Ok();  // unknown key: skipped
//     });
//   }
//   support::Status s = json::Unmarshal(text, notice);
//
// Call json::Read qualified inside it: the record's own Read would otherwise
// hide the package's overloads. The record's Read and Write are found by
// argument-dependent lookup, so vectors, optionals and maps of records work.
// A writer looks like this:
//
//   void Write(json::Writer& w, const Notice& n) {
//     w.BeginObject();
//     w.Member("v", n.v);
//     w.Member("kind", n.kind);
//     w.EndObject();
//   }
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/errors.h"
#include "support/function_ref.h"

namespace support::json {

// Every error the readers here produce wraps one of these two (errors a
// caller's visitor returns pass through unchanged).
inline const Error kErrSyntax = New("json: invalid JSON");
inline const Error kErrType = New("json: cannot unmarshal");
// Writing NaN or an infinity ("json: unsupported value: NaN").
inline const Error kErrUnsupportedValue = New("json: unsupported value");

// Nesting deeper than this is a syntax error.
inline constexpr int kMaxDepth = 1000;

// ---------------------------------------------------------------------------
// Writing

// Appends s as a quoted, escaped JSON string.
void AppendString(std::string& out, std::string_view s);
// s as a quoted, escaped JSON string, for callers building JSON by hand.
std::string QuoteString(std::string_view s);
// Appends v in the float64 form described above; false (and nothing written)
// for NaN and infinities.
bool AppendDouble(std::string& out, double v);

// Appends compact JSON to a string. The caller writes a well-formed sequence
// (a Key before each member value, Begin/End in pairs); the writer puts the
// commas and colons in. Only Double can fail; the first failure is kept in
// status() and a null is written in its place.
class Writer {
 public:
  Writer() : out_(&own_) {}
  // Appends to out, which must outlive the writer.
  explicit Writer(std::string& out) : out_(&out) {}
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  void BeginObject() { Open('{'); }
  void EndObject() { Close('}'); }
  void BeginArray() { Open('['); }
  void EndArray() { Close(']'); }
  void Key(std::string_view key);
  void String(std::string_view s);
  void Int64(int64_t v);
  void Uint64(uint64_t v);
  void Bool(bool v);
  void Null();
  void Double(double v);
  // A value that is already compact JSON, appended as it is.
  void Raw(std::string_view json);

  // Key(key) followed by Write(*this, value).
  template <class T>
  void Member(std::string_view key, const T& value);

  const std::string& str() const { return *out_; }
  // Moves the text out and starts over.
  std::string Take();
  Status status() const;

 private:
  void Separate() {
    if (need_comma_) out_->push_back(',');
  }
  void Open(char c) {
    Separate();
    out_->push_back(c);
    need_comma_ = false;
  }
  void Close(char c) {
    out_->push_back(c);
    need_comma_ = true;
  }

  std::string own_;
  std::string* out_;
  bool need_comma_ = false;
  std::optional<Error> error_;
};

// Write overloads for the value types; records add their own (found by ADL).
inline void Write(Writer& w, bool v) { w.Bool(v); }
template <std::integral T>
requires(!std::is_same_v<T, bool>) void Write(Writer& w, T v) {
  if constexpr (std::is_signed_v<T>) {
    w.Int64(v);
  } else {
    w.Uint64(v);
  }
}
inline void Write(Writer& w, double v) { w.Double(v); }
// A float would print with the digits of its double value (0.1f as
// 0.10000000149011612); widen it on purpose or keep doubles.
void Write(Writer& w, float v) = delete;
inline void Write(Writer& w, std::string_view s) { w.String(s); }
inline void Write(Writer& w, const std::string& s) { w.String(s); }
inline void Write(Writer& w, const char* s) { w.String(s); }

// An empty vector is written as [] (use std::optional for a list that can be null).
template <class T>
void Write(Writer& w, const std::vector<T>& list) {
  w.BeginArray();
  for (const T& item : list) Write(w, item);
  w.EndArray();
}

// Absent is written as null.
template <class T>
void Write(Writer& w, const std::optional<T>& value) {
  if (value) {
    Write(w, *value);
  } else {
    w.Null();
  }
}

// Keys in byte order (std::map's order for std::string); empty is {}.
template <class T>
void Write(Writer& w, const std::map<std::string, T>& map) {
  w.BeginObject();
  for (const auto& [key, value] : map) w.Member(key, value);
  w.EndObject();
}

// Any other map with std::string keys (unordered_map, ...), keys sorted by byte.
template <class Map>
void WriteSortedMap(Writer& w, const Map& map) {
  std::vector<const typename Map::value_type*> entries;
  entries.reserve(map.size());
  for (const auto& entry : map) entries.push_back(&entry);
  std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) {
    return std::string_view(a->first) < std::string_view(b->first);
  });
  w.BeginObject();
  for (const auto* entry : entries) w.Member(entry->first, entry->second);
  w.EndObject();
}

template <class T>
void Writer::Member(std::string_view key, const T& value) {
  Key(key);
  Write(*this, value);
}

// The compact JSON of value, or the writer's error.
template <class T>
Result<std::string> Marshal(const T& value) {
  Writer w;
  Write(w, value);
  RETURN_IF_ERROR(w.status());
  return w.Take();
}

// ---------------------------------------------------------------------------
// Reading

// One value of the document being read. Consume it once (a Read overload,
// ReadObject, ReadArray or Skip); it is valid while its parent is being read.
// Its definition (over simdjson) is kept to json.cpp and its tests
// (support/json/value.h), so that the many files that read JSON do not
// compile the parser's headers.
class Value;

// Spare bytes a text read in place must have after its end
// (Parser::DecodeInPlace).
inline constexpr size_t kPadding = 64;

enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };

// The kind of v, from its first character, without reading it.
Result<Kind> KindOf(Value& v);

// True when a document key selects the field called `name` (ASCII): equal
// after folding ASCII case, with U+017F (ſ) matching s, U+212A (Kelvin sign)
// k, and U+0130/U+0131 (dotted/dotless I) i, as the other devices' reader
// does.
bool KeyIs(std::string_view key, std::string_view name);

// Reads past v, checking that it is well-formed.
Status Skip(Value& v);

namespace internal {

// ReadObject, ReadArray and Parser hand the caller's lambda to json.cpp
// without a template.
using support::FunctionRef;

Status ReadObject(Value& v, FunctionRef<Status(std::string_view, Value&)> visit);
Status ReadArray(Value& v, FunctionRef<Status(Value&)> visit);

}  // namespace internal

// Calls visit(std::string_view key, Value& value) -> Status for every member
// of the object v, in document order; the key is unescaped and valid during
// the call. JSON null calls nothing. See the rules at the top for errors.
template <class F>
Status ReadObject(Value& v, F&& visit) {
  return internal::ReadObject(
      v, [&](std::string_view key, Value& value) -> Status { return visit(key, value); });
}

// Calls visit(Value& element) -> Status for every element of the array v.
// JSON null calls nothing.
template <class F>
Status ReadArray(Value& v, F&& visit) {
  return internal::ReadArray(v, [&](Value& element) -> Status { return visit(element); });
}

// Container readers are declared before any is defined so that they find each
// other whatever the nesting (vectors of maps, optional vectors, ...).
template <class T>
Status Read(Value& v, std::vector<T>& out);
template <class T>
Status Read(Value& v, std::optional<T>& out);
template <class T>
Status Read(Value& v, std::map<std::string, T>& out);
template <class T>
Status ReadMap(Value& v, std::map<std::string, T>& out);

// Value readers. Integers must be written as integers (no fraction or
// exponent) and fit the type; doubles accept any JSON number that fits.
Status Read(Value& v, std::string& out);
Status Read(Value& v, bool& out);
Status Read(Value& v, double& out);
Status ReadInt64(Value& v, int64_t& out, std::string_view type_name = "int64");
Status ReadUint64(Value& v, uint64_t& out, std::string_view type_name = "uint64");

template <std::integral T>
requires(!std::is_same_v<T, bool>) Status Read(Value& v, T& out) {
  static constexpr std::string_view kNames[2][4] = {{"uint8", "uint16", "uint32", "uint64"},
                                                    {"int8", "int16", "int32", "int64"}};
  constexpr int size_index = sizeof(T) == 1 ? 0 : sizeof(T) == 2 ? 1 : sizeof(T) == 4 ? 2 : 3;
  constexpr std::string_view name = kNames[std::is_signed_v<T> ? 1 : 0][size_index];
  if constexpr (std::is_signed_v<T>) {
    int64_t wide = out;
    RETURN_IF_ERROR(ReadInt64(v, wide, name));
    if (wide < std::numeric_limits<T>::min() || wide > std::numeric_limits<T>::max()) {
      return Err(WrapMessage(kErrType, fmt::format("json: cannot unmarshal number {} into value "
                                                   "of type {}",
                                                   wide, name)));
    }
    out = static_cast<T>(wide);
  } else {
    uint64_t wide = out;
    RETURN_IF_ERROR(ReadUint64(v, wide, name));
    if (wide > std::numeric_limits<T>::max()) {
      return Err(WrapMessage(kErrType, fmt::format("json: cannot unmarshal number {} into value "
                                                   "of type {}",
                                                   wide, name)));
    }
    out = static_cast<T>(wide);
  }
  return Ok();
}

// Replaces out with the array's elements; null empties it.
template <class T>
Status Read(Value& v, std::vector<T>& out) {
  out.clear();
  return ReadArray(v, [&](Value& element) {
    out.emplace_back();
    return Read(element, out.back());
  });
}

// Null resets out; any other value is read into a fresh T.
template <class T>
Status Read(Value& v, std::optional<T>& out) {
  Result<Kind> kind = KindOf(v);
  if (!kind) return Err(kind.error());
  if (*kind == Kind::kNull) {
    out.reset();
    return Skip(v);
  }
  out.emplace();
  return Read(v, *out);
}

// Reads the object's members into out, added to what out already holds (a
// repeated key keeps the last value); null empties out. Tolerant: a member
// whose value has the wrong type is stored with what could be read of it and
// reading goes on; a syntax error stops reading but keeps the members read
// before it. Either way the error is returned.
template <class T>
Status ReadMap(Value& v, std::map<std::string, T>& out) {
  Result<Kind> kind = KindOf(v);
  if (kind && *kind == Kind::kNull) out.clear();
  return ReadObject(v, [&](std::string_view key, Value& value) {
    T item{};
    Status s = Read(value, item);
    if (s.has_value() || Is(s.error(), kErrType))
      out.insert_or_assign(std::string(key), std::move(item));
    return s;
  });
}

template <class T>
Status Read(Value& v, std::map<std::string, T>& out) {
  return ReadMap(v, out);
}

// Parses documents. Keeps its buffers between documents, so one Parser
// reused for many documents allocates once. Not for use by two threads at once.
class Parser {
 public:
  Parser();
  ~Parser();
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;

  // Parses text and calls read(Value& root) -> Status on its top-level value,
  // then checks that nothing but white space follows it. A syntax error found
  // anywhere is returned in preference to a type error. The text is copied
  // into the parser's padded buffer.
  template <class F>
  Status Decode(std::string_view text, F&& read) {
    return Run(text, nullptr, [&](Value& root) -> Status { return read(root); });
  }

  // As Decode, without the copy when the document is an object or an array:
  // reserves kPadding spare bytes in text (reallocating it only when it has
  // fewer) and parses it where it lies. The content of text is not changed; it
  // must stay as it is until Decode returns. For large documents, this halves
  // the memory reading needs.
  template <class F>
  Status DecodeInPlace(std::string& text, F&& read) {
    return Run(text, &text, [&](Value& root) -> Status { return read(root); });
  }

 private:
  struct State;  // simdjson's parser and the document being read (json.cpp)

  // Reads text, in place when in_place is &text.
  Status Run(std::string_view text, std::string* in_place,
             internal::FunctionRef<Status(Value&)> read);

  std::unique_ptr<State> state_;
};

template <class F>
Status Decode(std::string_view text, F&& read) {
  Parser parser;
  return parser.Decode(text, std::forward<F>(read));
}

// json.Unmarshal: reads the document text into out with Read(Value&, T&).
template <class T>
Status Unmarshal(std::string_view text, T& out) {
  return Decode(text, [&](Value& root) { return Read(root, out); });
}

// As Unmarshal, reading text in place (see Parser::DecodeInPlace).
template <class T>
Status UnmarshalInPlace(std::string& text, T& out) {
  Parser parser;
  return parser.DecodeInPlace(text, [&](Value& root) { return Read(root, out); });
}

// Reads a document holding one JSON object into out; see ReadMap above.
template <class T>
Status ReadMap(std::string_view text, std::map<std::string, T>& out) {
  return Decode(text, [&](Value& root) { return ReadMap(root, out); });
}

}  // namespace support::json
