#include "support/json/json.h"

#include "support/json/value.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "support/utf.h"

namespace support::json {

namespace internal {

Status SyntaxError(simdjson::error_code code);
const char* Location(Value& v);
// Opens v as an object or array; null sets is_null. Another kind is a type
// error (after v has been checked and skipped).
Status OpenObject(Value& v, simdjson::ondemand::object& object, bool& is_null);
Status OpenArray(Value& v, simdjson::ondemand::array& array, bool& is_null);
// The unescaped key of a member; `scratch` holds it when it had escapes.
Status MemberKey(simdjson::ondemand::field& field, std::string& scratch, std::string_view& key);

// Keeps the first type error of a container; other errors end the reading.
class TypeErrors {
 public:
  // After one member or element was visited: a type error is kept, any other
  // error returned; a value the visitor did not read is skipped and checked.
  Status Settle(Value& v, const char* before, Status visited);
  Status Result() const;

 private:
  std::optional<Error> first_;
};

}  // namespace internal

namespace {

constexpr char kHex[] = "0123456789abcdef";

// ASCII bytes that a JSON string carries as they are.
constexpr auto kPlainAscii = [] {
  std::array<bool, 128> plain{};
  for (int b = 0x20; b < 0x80; ++b) plain[b] = true;
  for (char b : {'"', '\\', '<', '>', '&'}) plain[static_cast<unsigned char>(b)] = false;
  return plain;
}();

// Bit 7 of each byte of the result is set where the byte of x equals b
// (exact for the lowest such byte, which is all the callers use).
inline uint64_t BytesEqual(uint64_t x, unsigned char b) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  const uint64_t y = x ^ (kOnes * b);
  return (y - kOnes) & ~y & (kOnes << 7);
}

inline uint64_t Load8(const char* p) {
  uint64_t x;
  std::memcpy(&x, p, 8);
  return x;
}

// True when all eight bytes of x are ASCII that a JSON string carries as they
// are (see kPlainAscii).
inline bool PlainAscii8(uint64_t x) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHigh = kOnes << 7;
  if (x & kHigh) return false;
  // With no high bits set, x - 0x20 borrows into bit 7 exactly for bytes < 0x20.
  const uint64_t control = (x - kOnes * 0x20) & ~x & kHigh;
  const uint64_t special = BytesEqual(x, '"') | BytesEqual(x, '\\') | BytesEqual(x, '<') |
                           BytesEqual(x, '>') | BytesEqual(x, '&');
  return (control | special) == 0;
}

Error TypeError(std::string_view what, std::string_view type_name) {
  return WrapMessage(
      kErrType, fmt::format("json: cannot unmarshal {} into value of type {}", what, type_name));
}

Status Syntax(std::string_view message) {
  return Err(WrapMessage(kErrSyntax, fmt::format("json: {}", message)));
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The JSON number grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool IsNumberLiteral(std::string_view s) {
  size_t i = 0;
  const size_t n = s.size();
  if (i < n && s[i] == '-') ++i;
  if (i >= n) return false;
  if (s[i] == '0') {
    ++i;
  } else if (s[i] >= '1' && s[i] <= '9') {
    while (i < n && IsDigit(s[i])) ++i;
  } else {
    return false;
  }
  if (i < n && s[i] == '.') {
    ++i;
    if (i >= n || !IsDigit(s[i])) return false;
    while (i < n && IsDigit(s[i])) ++i;
  }
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    if (i >= n || !IsDigit(s[i])) return false;
    while (i < n && IsDigit(s[i])) ++i;
  }
  return i == n;
}

// The text of a scalar token without the white space simdjson leaves after it.
std::string_view Token(Value& v) {
  std::string_view t = v.raw_json_token();
  while (!t.empty() &&
         (t.back() == ' ' || t.back() == '\n' || t.back() == '\r' || t.back() == '\t')) {
    t.remove_suffix(1);
  }
  return t;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Four hex digits at p, or -1.
int Hex4(const char* p) {
  int v = 0;
  for (int i = 0; i < 4; ++i) {
    const int h = HexValue(p[i]);
    if (h < 0) return -1;
    v = (v << 4) | h;
  }
  return v;
}

// The first quote or backslash at or after p. The parser has already checked
// that the string is closed, and the buffer is padded, so reading 8 bytes at
// a time is safe.
inline const char* NextQuoteOrBackslash(const char* p) {
  for (;;) {
    const uint64_t x = Load8(p);
    const uint64_t hit = BytesEqual(x, '"') | BytesEqual(x, '\\');
    if (hit != 0) return p + std::countr_zero(hit) / 8;
    p += 8;
  }
}

// Unescapes the string whose first content byte is at p (just after the
// opening quote) into out, up to the closing quote. The parser has checked
// that the string holds no raw control characters and is valid UTF-8. An
// unpaired surrogate escape becomes U+FFFD.
Status Unescape(const char* p, std::string& out) {
  const char* q = NextQuoteOrBackslash(p);
  if (*q == '"') {  // no escapes: the common case, one copy
    out.assign(p, q);
    return Ok();
  }
  // Find the closing quote so that out is allocated once; the unescaped text
  // is never longer than the escaped one.
  const char* end = q;
  while (*end == '\\') end = NextQuoteOrBackslash(end + 2);
  out.clear();
  out.reserve(static_cast<size_t>(end - p));
  for (;;) {
    out.append(p, q);
    if (*q == '"') return Ok();
    // A backslash.
    const char e = q[1];
    p = q + 2;
    switch (e) {
      case '"':
        out.push_back('"');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case '/':
        out.push_back('/');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'u': {
        int r = Hex4(p);
        if (r < 0) return Syntax("invalid escape in string literal");
        p += 4;
        if (r >= 0xD800 && r <= 0xDFFF) {
          int low = -1;
          if (r < 0xDC00 && p[0] == '\\' && p[1] == 'u') low = Hex4(p + 2);
          if (low >= 0xDC00 && low <= 0xDFFF) {
            r = 0x10000 + ((r - 0xD800) << 10) + (low - 0xDC00);
            p += 6;
          } else {
            r = kRuneError;  // the next escape, if any, is read on its own
          }
        }
        AppendRune(out, static_cast<char32_t>(r));
        break;
      }
      default:
        return Syntax("invalid escape in string literal");
    }
    q = NextQuoteOrBackslash(p);
  }
}

Status SkipAt(Value& v);

Status SkipString(Value& v) {
  simdjson::ondemand::raw_json_string raw;
  if (auto code = v.get_raw_json_string().get(raw)) return internal::SyntaxError(code);
  // Fast check: a string without backslashes is already known to be valid.
  const char* p = reinterpret_cast<const char*>(raw.raw());
  if (*NextQuoteOrBackslash(p) == '"') return Ok();
  std::string scratch;
  return Unescape(p, scratch);
}

Status SkipAt(Value& v) {
  if (v.current_depth() > kMaxDepth) return Syntax("exceeded max depth");
  Result<Kind> kind = KindOf(v);
  if (!kind) return Err(kind.error());
  switch (*kind) {
    case Kind::kObject: {
      simdjson::ondemand::object object;
      if (auto code = v.get_object().get(object)) return internal::SyntaxError(code);
      std::string scratch;
      for (auto member : object) {
        simdjson::ondemand::field field;
        if (auto code = std::move(member).get(field)) return internal::SyntaxError(code);
        std::string_view key;
        RETURN_IF_ERROR(internal::MemberKey(field, scratch, key));
        Value value(field.value());
        RETURN_IF_ERROR(SkipAt(value));
      }
      return Ok();
    }
    case Kind::kArray: {
      simdjson::ondemand::array array;
      if (auto code = v.get_array().get(array)) return internal::SyntaxError(code);
      for (auto item : array) {
        Value element;
        if (auto code = std::move(item).get(element.raw())) return internal::SyntaxError(code);
        RETURN_IF_ERROR(SkipAt(element));
      }
      return Ok();
    }
    case Kind::kString:
      return SkipString(v);
    case Kind::kNumber:
      // Left in place: the enclosing reader steps over it.
      if (!IsNumberLiteral(Token(v))) return Syntax("invalid number literal");
      return Ok();
    case Kind::kBool: {
      bool b;
      if (auto code = v.get_bool().get(b)) return internal::SyntaxError(code);
      return Ok();
    }
    case Kind::kNull: {
      bool is_null = false;
      if (auto code = v.is_null().get(is_null)) return internal::SyntaxError(code);
      if (!is_null) return Syntax("invalid literal");
      return Ok();
    }
  }
  return Syntax("invalid value");
}

std::string_view KindWord(Kind k) {
  switch (k) {
    case Kind::kNull:
      return "null";
    case Kind::kBool:
      return "bool";
    case Kind::kNumber:
      return "number";
    case Kind::kString:
      return "string";
    case Kind::kArray:
      return "array";
    case Kind::kObject:
      return "object";
  }
  return "value";
}

// v is of the wrong kind for type_name: checks and skips it, then gives the
// type error (a syntax error inside v wins).
Status Mismatch(Value& v, Kind kind, std::string_view type_name) {
  std::string what(KindWord(kind));
  if (kind == Kind::kNumber) {
    const std::string_view token = Token(v);
    if (!IsNumberLiteral(token)) return Syntax("invalid number literal");
    what.push_back(' ');
    what.append(token);
  }
  RETURN_IF_ERROR(SkipAt(v));
  return Err(TypeError(what, type_name));
}

// Consumes a null after KindOf said kNull, checking the literal.
Status ReadNull(Value& v) {
  bool is_null = false;
  if (auto code = v.is_null().get(is_null)) return internal::SyntaxError(code);
  if (!is_null) return Syntax("invalid literal");
  return Ok();
}

// Go's case folding of one rune, limited to what can equal an ASCII letter:
// upper-case ASCII, and the four non-ASCII runes that fold onto ASCII.
char32_t FoldToAscii(char32_t r) {
  if (r >= 'a' && r <= 'z') return r - ('a' - 'A');
  switch (r) {
    case 0x017F:
      return 'S';  // LATIN SMALL LETTER LONG S
    case 0x212A:
      return 'K';  // KELVIN SIGN
    case 0x0130:
      return 'I';  // LATIN CAPITAL LETTER I WITH DOT ABOVE
    case 0x0131:
      return 'I';  // LATIN SMALL LETTER DOTLESS I
  }
  return r;
}

char AsciiUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c; }

}  // namespace

// ---------------------------------------------------------------------------
// Writing

void AppendString(std::string& out, std::string_view s) {
  out.push_back('"');
  const char* data = s.data();
  const size_t n = s.size();
  size_t start = 0;  // first byte not yet copied
  size_t i = 0;
  while (i < n) {
    // Eight plain ASCII bytes at a time.
    while (i + 8 <= n && PlainAscii8(Load8(data + i))) i += 8;
    if (i >= n) break;
    const auto b = static_cast<unsigned char>(data[i]);
    if (b < 0x80) {
      if (kPlainAscii[b]) {
        ++i;
        continue;
      }
      out.append(data + start, i - start);
      switch (b) {
        case '"':
          out.append("\\\"");
          break;
        case '\\':
          out.append("\\\\");
          break;
        case '\b':
          out.append("\\b");
          break;
        case '\f':
          out.append("\\f");
          break;
        case '\n':
          out.append("\\n");
          break;
        case '\r':
          out.append("\\r");
          break;
        case '\t':
          out.append("\\t");
          break;
        default: {
          // Other control characters and < > &.
          const char esc[6] = {'\\', 'u', '0', '0', kHex[b >> 4], kHex[b & 0xF]};
          out.append(esc, 6);
        }
      }
      start = ++i;
      continue;
    }
    const DecodedRune d = DecodeRune(std::string_view(data + i, n - i));
    if (d.rune == kRuneError && d.size == 1) {
      out.append(data + start, i - start);
      out.append("\\ufffd");
      start = ++i;
      continue;
    }
    if (d.rune == 0x2028 || d.rune == 0x2029) {
      out.append(data + start, i - start);
      out.append("\\u202");
      out.push_back(kHex[d.rune & 0xF]);
      i += d.size;
      start = i;
      continue;
    }
    i += d.size;
  }
  out.append(data + start, n - start);
  out.push_back('"');
}

std::string QuoteString(std::string_view s) {
  std::string out;
  AppendString(out, s);
  return out;
}

bool AppendDouble(std::string& out, double v) {
  if (!std::isfinite(v)) return false;
  // Shortest round-trip digits, then laid out as the other devices' encoder
  // does: plain decimal for 1e-6 <= |v| < 1e21 (and zero), else d.ddde±x with
  // no leading zeros in the exponent.
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view s(buf, res.ptr - buf);
  if (s.front() == '-') {
    out.push_back('-');
    s.remove_prefix(1);
  }
  const size_t e = s.find('e');
  char digits[32];
  size_t nd = 0;
  for (char c : s.substr(0, e)) {
    if (c != '.') digits[nd++] = c;
  }
  int exp = 0;
  std::from_chars(s.data() + e + (s[e + 1] == '+' ? 2 : 1), s.data() + s.size(), exp);
  const double a = std::fabs(v);
  if (a == 0 || (a >= 1e-6 && a < 1e21)) {
    const int dp = a == 0 ? 1 : exp + 1;  // digits before the decimal point
    const int n = static_cast<int>(nd);
    if (dp <= 0) {
      out.append("0.");
      out.append(static_cast<size_t>(-dp), '0');
      out.append(digits, nd);
    } else if (dp >= n) {
      out.append(digits, nd);
      out.append(static_cast<size_t>(dp - n), '0');
    } else {
      out.append(digits, static_cast<size_t>(dp));
      out.push_back('.');
      out.append(digits + dp, nd - static_cast<size_t>(dp));
    }
    return true;
  }
  out.push_back(digits[0]);
  if (nd > 1) {
    out.push_back('.');
    out.append(digits + 1, nd - 1);
  }
  out.push_back('e');
  out.push_back(exp < 0 ? '-' : '+');
  char ebuf[8];
  const auto er = std::to_chars(ebuf, ebuf + sizeof ebuf, exp < 0 ? -exp : exp);
  out.append(ebuf, er.ptr);
  return true;
}

void Writer::Key(std::string_view key) {
  Separate();
  AppendString(*out_, key);
  out_->push_back(':');
  need_comma_ = false;
}

void Writer::String(std::string_view s) {
  Separate();
  AppendString(*out_, s);
  need_comma_ = true;
}

void Writer::Int64(int64_t v) {
  Separate();
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_->append(buf, r.ptr);
  need_comma_ = true;
}

void Writer::Uint64(uint64_t v) {
  Separate();
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_->append(buf, r.ptr);
  need_comma_ = true;
}

void Writer::Bool(bool v) {
  Separate();
  out_->append(v ? "true" : "false");
  need_comma_ = true;
}

void Writer::Null() {
  Separate();
  out_->append("null");
  need_comma_ = true;
}

void Writer::Double(double v) {
  Separate();
  if (!AppendDouble(*out_, v)) {
    if (!error_) {
      const char* text = std::isnan(v) ? "NaN" : v > 0 ? "+Inf" : "-Inf";
      error_ = WrapMessage(kErrUnsupportedValue, fmt::format("json: unsupported value: {}", text));
    }
    out_->append("null");
  }
  need_comma_ = true;
}

void Writer::Raw(std::string_view json) {
  Separate();
  out_->append(json);
  need_comma_ = true;
}

std::string Writer::Take() {
  std::string s = std::move(*out_);
  out_->clear();
  need_comma_ = false;
  error_.reset();
  return s;
}

Status Writer::status() const {
  if (error_) return Err(*error_);
  return Ok();
}

// ---------------------------------------------------------------------------
// Reading

namespace internal {

Status SyntaxError(simdjson::error_code code) {
  switch (code) {
    case simdjson::EMPTY:
    case simdjson::INCOMPLETE_ARRAY_OR_OBJECT:
    case simdjson::UNCLOSED_STRING:
      return Syntax("unexpected end of JSON input");
    case simdjson::UNESCAPED_CHARS:
      return Syntax("invalid character in string literal");
    case simdjson::NUMBER_ERROR:
      return Syntax("invalid number literal");
    case simdjson::T_ATOM_ERROR:
    case simdjson::F_ATOM_ERROR:
    case simdjson::N_ATOM_ERROR:
      return Syntax("invalid literal");
    case simdjson::STRING_ERROR:
      return Syntax("invalid string literal");
    case simdjson::DEPTH_ERROR:
      return Syntax("exceeded max depth");
    case simdjson::CAPACITY:
      return Syntax("document too large");
    case simdjson::MEMALLOC:
      return Syntax("out of memory");
    case simdjson::TAPE_ERROR:
    case simdjson::INCORRECT_TYPE:
      return Syntax("invalid JSON structure");
    default:
      return Syntax(simdjson::error_message(code));
  }
}

const char* Location(Value& v) {
  const char* p = nullptr;
  if (v.current_location().get(p)) return nullptr;
  return p;
}

Status OpenObject(Value& v, simdjson::ondemand::object& object, bool& is_null) {
  Result<Kind> kind = KindOf(v);
  if (!kind) return Err(kind.error());
  if (*kind == Kind::kNull) {
    is_null = true;
    return ReadNull(v);
  }
  if (*kind != Kind::kObject) return Mismatch(v, *kind, "object");
  if (v.current_depth() > kMaxDepth) return Syntax("exceeded max depth");
  if (auto code = v.get_object().get(object)) return SyntaxError(code);
  return Ok();
}

Status OpenArray(Value& v, simdjson::ondemand::array& array, bool& is_null) {
  Result<Kind> kind = KindOf(v);
  if (!kind) return Err(kind.error());
  if (*kind == Kind::kNull) {
    is_null = true;
    return ReadNull(v);
  }
  if (*kind != Kind::kArray) return Mismatch(v, *kind, "array");
  if (v.current_depth() > kMaxDepth) return Syntax("exceeded max depth");
  if (auto code = v.get_array().get(array)) return SyntaxError(code);
  return Ok();
}

Status MemberKey(simdjson::ondemand::field& field, std::string& scratch, std::string_view& key) {
  const char* p = reinterpret_cast<const char*>(field.key().raw());
  const char* end = NextQuoteOrBackslash(p);
  if (*end == '"') {
    key = std::string_view(p, static_cast<size_t>(end - p));
    return Ok();
  }
  RETURN_IF_ERROR(Unescape(p, scratch));
  key = scratch;
  return Ok();
}

Status TypeErrors::Settle(Value& v, const char* before, Status visited) {
  if (!visited.has_value()) {
    if (!Is(visited.error(), kErrType)) return visited;
    if (!first_) first_ = visited.error();
  }
  if (Location(v) == before) return SkipAt(v);
  return Ok();
}

Status TypeErrors::Result() const {
  if (first_) return Err(*first_);
  return Ok();
}

Status ReadObject(Value& v, FunctionRef<Status(std::string_view, Value&)> visit) {
  simdjson::ondemand::object object;
  bool is_null = false;
  RETURN_IF_ERROR(OpenObject(v, object, is_null));
  if (is_null) return Ok();
  TypeErrors errors;
  std::string scratch;
  for (auto member : object) {
    simdjson::ondemand::field field;
    if (auto code = std::move(member).get(field)) return SyntaxError(code);
    std::string_view key;
    RETURN_IF_ERROR(MemberKey(field, scratch, key));
    Value value(field.value());
    const char* before = Location(value);
    Status visited = visit(key, value);
    RETURN_IF_ERROR(errors.Settle(value, before, std::move(visited)));
  }
  return errors.Result();
}

Status ReadArray(Value& v, FunctionRef<Status(Value&)> visit) {
  simdjson::ondemand::array array;
  bool is_null = false;
  RETURN_IF_ERROR(OpenArray(v, array, is_null));
  if (is_null) return Ok();
  TypeErrors errors;
  for (auto item : array) {
    Value element;
    if (auto code = std::move(item).get(element.raw())) return SyntaxError(code);
    const char* before = Location(element);
    Status visited = visit(element);
    RETURN_IF_ERROR(errors.Settle(element, before, std::move(visited)));
  }
  return errors.Result();
}

}  // namespace internal

Result<Kind> KindOf(Value& v) {
  simdjson::ondemand::json_type type;
  if (auto code = v.type().get(type)) return Err(internal::SyntaxError(code).error());
  switch (type) {
    case simdjson::ondemand::json_type::array:
      return Kind::kArray;
    case simdjson::ondemand::json_type::object:
      return Kind::kObject;
    case simdjson::ondemand::json_type::number:
      return Kind::kNumber;
    case simdjson::ondemand::json_type::string:
      return Kind::kString;
    case simdjson::ondemand::json_type::boolean:
      return Kind::kBool;
    case simdjson::ondemand::json_type::null:
      return Kind::kNull;
  }
  return Err(Syntax("invalid value").error());
}

bool KeyIs(std::string_view key, std::string_view name) {
  if (key.size() == name.size()) {
    size_t i = 0;
    for (; i < key.size(); ++i) {
      if (key[i] != name[i] && AsciiUpper(key[i]) != AsciiUpper(name[i])) break;
    }
    if (i == key.size()) return true;
  }
  // Only a key with non-ASCII runes can still match, and only when longer.
  if (key.size() <= name.size()) return false;
  size_t k = 0;
  for (char c : name) {
    if (k >= key.size()) return false;
    const DecodedRune d = DecodeRune(key.substr(k));
    if (FoldToAscii(d.rune) != static_cast<char32_t>(AsciiUpper(c))) return false;
    k += d.size;
  }
  return k == key.size();
}

Status Skip(Value& v) { return SkipAt(v); }

Status Read(Value& v, std::string& out) {
  Result<Kind> kind = KindOf(v);
  if (!kind) return Err(kind.error());
  if (*kind == Kind::kString) {
    simdjson::ondemand::raw_json_string raw;
    if (auto code = v.get_raw_json_string().get(raw)) return internal::SyntaxError(code);
    return Unescape(reinterpret_cast<const char*>(raw.raw()), out);
  }
  if (*kind == Kind::kNull) return ReadNull(v);
  return Mismatch(v, *kind, "string");
}

Status Read(Value& v, bool& out) {
  Result<Kind> kind = KindOf(v);
  if (!kind) return Err(kind.error());
  if (*kind == Kind::kBool) {
    if (auto code = v.get_bool().get(out)) return internal::SyntaxError(code);
    return Ok();
  }
  if (*kind == Kind::kNull) return ReadNull(v);
  return Mismatch(v, *kind, "bool");
}

Status Read(Value& v, double& out) {
  Result<Kind> kind = KindOf(v);
  if (!kind) return Err(kind.error());
  if (*kind == Kind::kNumber) {
    double d;
    if (!v.get_double().get(d)) {
      out = d;
      return Ok();
    }
    return Mismatch(v, *kind, "float64");  // syntax error, or out of range
  }
  if (*kind == Kind::kNull) return ReadNull(v);
  return Mismatch(v, *kind, "float64");
}

Status ReadInt64(Value& v, int64_t& out, std::string_view type_name) {
  Result<Kind> kind = KindOf(v);
  if (!kind) return Err(kind.error());
  if (*kind == Kind::kNumber) {
    int64_t i;
    if (!v.get_int64().get(i)) {
      out = i;
      return Ok();
    }
  } else if (*kind == Kind::kNull) {
    return ReadNull(v);
  }
  return Mismatch(v, *kind, type_name);
}

Status ReadUint64(Value& v, uint64_t& out, std::string_view type_name) {
  Result<Kind> kind = KindOf(v);
  if (!kind) return Err(kind.error());
  if (*kind == Kind::kNumber) {
    uint64_t u;
    if (Token(v).front() != '-' && !v.get_uint64().get(u)) {
      out = u;
      return Ok();
    }
  } else if (*kind == Kind::kNull) {
    return ReadNull(v);
  }
  return Mismatch(v, *kind, type_name);
}

struct Parser::State {
  Status StartCopy(std::string_view text, Value& root);
  Status StartInPlace(std::string& text, Value& root);
  Status Finish(Value& root, const char* before, Status read);
  // A syntax error in a document that stops inside a string or an open
  // object or array becomes "unexpected end of JSON input".
  Status Explain(Status s) const;

  std::string buffer_;
  std::string_view text_;  // the document as given, for Explain
  bool wrapped_ = false;   // read through a one-element array around the text
  simdjson::ondemand::parser parser_;
  simdjson::ondemand::document document_;
  simdjson::ondemand::array wrapper_;
  simdjson::ondemand::array_iterator position_;
  simdjson::ondemand::array_iterator end_;
};

Parser::Parser() : state_(std::make_unique<State>()) {}
Parser::~Parser() = default;

Status Parser::Run(std::string_view text, std::string* in_place,
                   internal::FunctionRef<Status(Value&)> read) {
  Value root;
  Status s = in_place != nullptr ? state_->StartInPlace(*in_place, root)
                                 : state_->StartCopy(text, root);
  if (s.has_value()) {
    const char* before = internal::Location(root);
    Status visited = read(root);
    s = state_->Finish(root, before, std::move(visited));
  }
  return state_->Explain(std::move(s));
}

Status Parser::State::StartCopy(std::string_view text, Value& root) {
  // The text goes inside a one-element array so that every top-level value,
  // scalars included, is read through the same Value interface. The padding
  // the parser reads past the end is part of the string's size.
  wrapped_ = true;
  size_t length = 0;
  auto fill = [&](std::string_view body) {
    buffer_.clear();
    buffer_.reserve(body.size() + 2 + simdjson::SIMDJSON_PADDING);
    buffer_.push_back('[');
    buffer_.append(body);
    buffer_.push_back(']');
    length = buffer_.size();
    buffer_.append(simdjson::SIMDJSON_PADDING, ' ');
    text_ = std::string_view(buffer_.data() + 1, length - 2);
  };
  fill(text);
  auto iterate = [&] {
    return parser_.iterate(simdjson::padded_string_view(buffer_.data(), length, buffer_.size()))
        .get(document_);
  };
  simdjson::error_code code = iterate();
  if (code == simdjson::UTF8_ERROR) {
    // Invalid UTF-8 inside strings reads as U+FFFD; anywhere else the
    // replacement is still a syntax error.
    const std::string valid = ToValidUTF8(text);
    fill(valid);
    code = iterate();
  }
  if (code) return internal::SyntaxError(code);
  if (auto c = document_.get_array().get(wrapper_)) return internal::SyntaxError(c);
  if (auto c = wrapper_.begin().get(position_)) return internal::SyntaxError(c);
  if (auto c = wrapper_.end().get(end_)) return internal::SyntaxError(c);
  if (!(position_ != end_)) return Syntax("unexpected end of JSON input");
  if (auto c = (*position_).get(root.raw())) return internal::SyntaxError(c);
  return Ok();
}

Status Parser::State::StartInPlace(std::string& text, Value& root) {
  // Only an object or array root can be read as a Value straight from the
  // document; anything else (and invalid UTF-8) takes the copying path.
  size_t first = 0;
  while (first < text.size() && (text[first] == ' ' || text[first] == '\t' || text[first] == '\n' ||
                                 text[first] == '\r')) {
    ++first;
  }
  if (first == text.size() || (text[first] != '{' && text[first] != '[')) {
    return StartCopy(text, root);
  }
  wrapped_ = false;
  text.reserve(text.size() + simdjson::SIMDJSON_PADDING);
  text_ = text;
  simdjson::error_code code =
      parser_.iterate(simdjson::padded_string_view(text.data(), text.size(), text.capacity()))
          .get(document_);
  if (code == simdjson::UTF8_ERROR) return StartCopy(text, root);
  if (code) return internal::SyntaxError(code);
  if (auto c = document_.get_value().get(root.raw())) return internal::SyntaxError(c);
  return Ok();
}

Status Parser::State::Explain(Status s) const {
  if (s.has_value() || !Is(s.error(), kErrSyntax)) return s;
  const std::string_view text = text_;
  int depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if (c == '}' || c == ']') {
      if (--depth < 0) return s;
    }
  }
  if (in_string || depth > 0) return Syntax("unexpected end of JSON input");
  return s;
}

Status Parser::State::Finish(Value& root, const char* before, Status read) {
  if (!read.has_value() && !Is(read.error(), kErrType)) return read;
  if (internal::Location(root) == before) RETURN_IF_ERROR(SkipAt(root));
  if (!wrapped_ && document_.current_depth() > 0) {
    // The reader stopped inside the top-level object or array; the parser
    // cannot step over the rest of it from here, so the rest goes unchecked.
    return read;
  }
  if (wrapped_) {
    ++position_;
    if (position_ != end_) return Syntax("invalid character after top-level value");
  }
  const char* rest = nullptr;
  if (!document_.current_location().get(rest)) {
    return Syntax("invalid character after top-level value");
  }
  return read;
}

}  // namespace support::json
