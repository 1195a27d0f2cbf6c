/*
 * Checks a JSON writer and reader against exact output bytes, exact error messages and the
 * contents left in a target after success or failure. The writing tests send values through
 * Writer, Marshal or the Append functions to text. The reading tests send text through a parser to
 * a root Value, which a reader callback or a Read overload then copies into a typed target. A
 * sample record with its own Read and Write ties the two directions together in the round-trip
 * test. Some tests reuse a target, writer or parser on purpose, so the order of calls inside them
 * matters: a later expectation can depend on what an earlier call left behind.
 */
#include "support/json/json.h"

#include "support/json/value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

// A record as a product package would write it, outside support::json: its
// Read and Write are found by argument-dependent lookup, and field reads name
// the json package explicitly.
namespace jsontest {

namespace json = support::json;

// The fields give the reader one target of each shape it is tested with: integer, string, bool,
// double, list, optional and map. The zero defaults matter, because tests compare fields that were
// missing or failed to read against them.
struct Entry {
  int64_t id = 0;
  std::string content;
  std::string content_type;
  int64_t created_at = 0;
  bool pinned = false;
  double score = 0;
  std::vector<std::string> tags;
  // The optional around the list keeps null and an empty array apart: null reads as no value,
  // while [] reads as a present but empty list.
  std::optional<std::vector<std::string>> note;
  std::map<std::string, int64_t> counts;
};

// ReadObject calls the lambda for the members of the object, and each branch hands the value to
// the Read overload for that field's type. A repeated key simply assigns again, so the last one
// wins. A type error returned here doesn't end the walk: later members are still read, and the
// first such error is reported at the end.
support::Status Read(json::Value& v, Entry& e) {
  return json::ReadObject(v, [&](std::string_view key, json::Value& value) -> support::Status {
    if (json::KeyIs(key, "id")) return json::Read(value, e.id);
    if (json::KeyIs(key, "content")) return json::Read(value, e.content);
    if (json::KeyIs(key, "content_type")) return json::Read(value, e.content_type);
    if (json::KeyIs(key, "created_at")) return json::Read(value, e.created_at);
    if (json::KeyIs(key, "pinned")) return json::Read(value, e.pinned);
    if (json::KeyIs(key, "score")) return json::Read(value, e.score);
    if (json::KeyIs(key, "tags")) return json::Read(value, e.tags);
    if (json::KeyIs(key, "note")) return json::Read(value, e.note);
    if (json::KeyIs(key, "counts")) return json::Read(value, e.counts);
    // Returning Ok without touching the value doesn't exempt it from checking: a syntax fault
    // inside an unknown member still has to fail the whole read.
    return support::Ok();  // unknown: skipped
  });
}

// The order of the Member calls is the order in the output. The names must stay in step with those
// compared in Read, or a field would be written and then skipped as unknown on the way back.
void Write(json::Writer& w, const Entry& e) {
  w.BeginObject();
  w.Member("id", e.id);
  w.Member("content", e.content);
  w.Member("content_type", e.content_type);
  w.Member("created_at", e.created_at);
  w.Member("pinned", e.pinned);
  w.Member("score", e.score);
  w.Member("tags", e.tags);
  w.Member("note", e.note);
  w.Member("counts", e.counts);
  w.EndObject();
}

}  // namespace jsontest

namespace support::json {
namespace {

using jsontest::Entry;

// ---------------------------------------------------------------------------
// Writing

TEST(JsonString, EscapesLikeTheOtherDevices) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", R"("")"},
      {"plain text / slash", R"("plain text / slash")"},
      {"\"", R"("\"")"},
      {"\\", R"("\\")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00", 1), R"("\u0000")"},
      {"\x01\x07\x0b\x1f", R"("\u0001\u0007\u000b\u001f")"},
      {"\x7f", "\"\x7f\""},  // DEL stays as it is
      {"<a href=\"x\">&amp;</a>", R"("\u003ca href=\"x\"\u003e\u0026amp;\u003c/a\u003e")"},
      {"\xe2\x80\xa8", R"("\u2028")"},
      {"\xe2\x80\xa9", R"("\u2029")"},
      {"a\xe2\x80\xa7z", "\"a\xe2\x80\xa7z\""},  // U+2027 is not escaped
      {"中文 é 😀", "\"中文 é 😀\""},
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},  // a real U+FFFD stays as bytes
      {"\xff", R"("\ufffd")"},
      {"a\xe4\xb8", R"("a\ufffd\ufffd")"},          // truncated rune: one per byte
      {"\xc0\xaf", R"("\ufffd\ufffd")"},            // overlong
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},  // encoded surrogate
      {"x\xf4\x90\x80\x80y", R"("x\ufffd\ufffd\ufffd\ufffdy")"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(QuoteString(c.in), c.want) << testing::PrintToString(c.in);
    // Starting from a non-empty string shows that AppendString adds to its target instead of
    // replacing it.
    std::string appended = "prefix";
    AppendString(appended, c.in);
    EXPECT_EQ(appended, "prefix" + c.want);
  }
}

TEST(JsonDouble, FormatsAsFloat64Encoder) {
  // Non-zero magnitudes from 1e-6 up to, but not including, 1e21 print in plain digits, and others
  // with an exponent: 0.000001 stays plain while 9.99e-7 doesn't. Exponents aren't padded, so it
  // is 1e-7 and not 1e-07. The literal 9007199254740993 is 2^53 + 1, which a double can't hold, so
  // it is already 9007199254740992 before it is formatted.
  struct Case {
    double in;
    const char* want;
  } cases[] = {
      {0, "0"},
      {-0.0, "-0"},
      {1, "1"},
      {-1.5, "-1.5"},
      {100, "100"},
      {3.14, "3.14"},
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {12345678.9, "12345678.9"},
      {123456789, "123456789"},
      {1e20, "100000000000000000000"},
      {999999999999999900000.0, "999999999999999900000"},
      {590295810358705651712.0, "590295810358705700000"},  // 2^69: shortest digits, then zeros
      {123456789012345678.0, "123456789012345680"},
      {9007199254740993.0, "9007199254740992"},
      {1e21, "1e+21"},
      {-1e21, "-1e+21"},
      {1e100, "1e+100"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {0.000001, "0.000001"},
      {0.0000012345, "0.0000012345"},
      {9.99e-7, "9.99e-7"},
      {9.9999999999999e-7, "9.9999999999999e-7"},
      {1e-7, "1e-7"},
      {-1.5e-7, "-1.5e-7"},
      {1e-10, "1e-10"},
      {2.2250738585072014e-308, "2.2250738585072014e-308"},
      {5e-324, "5e-324"},
  };
  for (const Case& c : cases) {
    std::string out;
    ASSERT_TRUE(AppendDouble(out, c.in)) << c.want;
    EXPECT_EQ(out, c.want);
    // And the text reads back to the same double.
    double back = 0;
    ASSERT_TRUE(Unmarshal(out, back).has_value()) << out;
    // The sign needs its own check because -0.0 == 0.0 is true, so the value comparison below
    // would accept a lost minus sign.
    EXPECT_EQ(std::signbit(back), std::signbit(c.in)) << out;
    EXPECT_EQ(back, c.in) << out;
  }
}

TEST(JsonDouble, NonFiniteIsAnError) {
  struct Case {
    double in;
    const char* message;
  } cases[] = {
      {std::numeric_limits<double>::quiet_NaN(), "json: unsupported value: NaN"},
      {std::numeric_limits<double>::infinity(), "json: unsupported value: +Inf"},
      {-std::numeric_limits<double>::infinity(), "json: unsupported value: -Inf"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_FALSE(AppendDouble(out, c.in));
    // A refused value must leave the output as it was, with no partial text.
    EXPECT_EQ(out, "");
    // The bad value sits between two good ones, so the error has to travel out of a container, and
    // the write of the 2 after it must not clear it.
    Result<std::string> r = Marshal(std::vector<double>{1, c.in, 2});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().Message(), c.message);
    EXPECT_TRUE(Is(r.error(), kErrUnsupportedValue));
  }
  // The writer keeps the structure (a null in place) and the first error.
  Writer w;
  w.BeginArray();
  // NaN and -Inf produce different messages, which lets the status check below tell the first
  // error from the last.
  w.Double(std::nan(""));
  w.Double(-std::numeric_limits<double>::infinity());
  w.Int64(1);
  w.EndArray();
  EXPECT_EQ(w.str(), "[null,null,1]");
  EXPECT_EQ(w.status().error().Message(), "json: unsupported value: NaN");
}

TEST(JsonWriter, CompactStructureInCallerOrder) {
  Writer w;
  w.BeginObject();
  // The smallest int64 is written as a subtraction because 9223372036854775808 doesn't fit a
  // signed 64-bit literal before the minus is applied.
  w.Member("id", int64_t{-9223372036854775807 - 1});
  w.Member("u", uint64_t{18446744073709551615u});
  w.Member("small", 7);
  w.Member("s", "text<>");  // a literal is a string, never a bool
  w.Member("ok", true);
  // A key is followed by exactly one value, here a container opened and closed at once. The next
  // key must still get its comma, although nothing was written inside the braces.
  w.Key("empty_object");
  w.BeginObject();
  w.EndObject();
  w.Key("list");
  w.BeginArray();
  w.BeginArray();
  w.EndArray();
  w.Null();
  w.BeginObject();
  w.Member("k", 0.5);
  w.EndObject();
  // Raw text goes in unchanged, without quoting or escaping, but counts as an element: it gets a
  // comma before it and the empty string after it gets one too.
  w.Raw(R"({"pre":[1,2]})");
  w.String("");
  w.EndArray();
  w.Member("tags", std::vector<std::string>{});
  w.Member("none", std::optional<std::vector<std::string>>());
  w.Member("some", std::optional<std::vector<std::string>>(std::vector<std::string>{"a"}));
  w.EndObject();
  EXPECT_TRUE(w.status().has_value());
  EXPECT_EQ(
      w.str(),
      R"({"id":-9223372036854775808,"u":18446744073709551615,"small":7,"s":"text\u003c\u003e",)"
      R"("ok":true,"empty_object":{},"list":[[],null,{"k":0.5},{"pre":[1,2]},""],)"
      R"("tags":[],"none":null,"some":["a"]})");

  // Take() empties the writer for the next document.
  EXPECT_NE(w.Take(), "");
  // Text or comma state left over from the first document would show up around these brackets.
  w.BeginArray();
  w.EndArray();
  EXPECT_EQ(w.Take(), "[]");
}

TEST(JsonWriter, AppendsToCallersString) {
  std::string out = "head=";
  {
    Writer w(out);
    w.Int64(1);
  }
  EXPECT_EQ(out, "head=1");
  // The string already ends in a value, yet this writer puts no comma before its own first one:
  // separators follow what the writer has written, not what the string holds.
  Writer w(out);
  w.BeginArray();
  w.Int64(2);
  w.Int64(3);
  w.EndArray();
  // The writer is still alive here, so its output must be in the caller's string without waiting
  // for the destructor.
  EXPECT_EQ(out, "head=1[2,3]");
}

TEST(JsonWriter, MapKeysInByteOrder) {
  // Byte order puts "B" (0x42) before "a" (0x61), and "é", whose first byte is 0xc3, after "z"
  // (0x7a). The empty key comes first.
  const std::map<std::string, int64_t> m = {{"b", 2}, {"a", 1}, {"B", 3}, {"é", 5},
                                            {"z", 4}, {"", 0},  {"a<", 6}};
  EXPECT_EQ(*Marshal(m), R"({"":0,"B":3,"a":1,"a\u003c":6,"b":2,"z":4,"é":5})");
  std::unordered_map<std::string, bool> u;
  // An unordered_map has no dependable iteration order, so the same key order below can only come
  // from sorting. Even counts become true: the 6 of "a<" gives true, the 3 of "B" gives false.
  for (const auto& [k, v] : m) u[k] = v % 2 == 0;
  Writer w;
  WriteSortedMap(w, u);
  EXPECT_EQ(w.str(), R"({"":true,"B":false,"a":false,"a\u003c":true,"b":true,"z":true,"é":false})");
  EXPECT_EQ(*Marshal(std::map<std::string, std::map<std::string, bool>>{{"d", {}}}), R"({"d":{}})");
}

// ---------------------------------------------------------------------------
// Reading

TEST(JsonKeys, MatchWithoutRegardToCase) {
  // Matching folds letter case and also a few non-ASCII letters onto s, k and i. These take two or
  // three bytes where the name has one, so keys and names of different byte length can still
  // match, and a length check up front would break them. The literals ending in "d" are split
  // because a hex escape takes in all hex digits that follow, and d is one.
  struct Case {
    std::string key, name;
    bool want;
  } cases[] = {
      {"id", "id", true},
      {"ID", "id", true},
      {"Id", "id", true},
      {"CONTENT_TYPE", "content_type", true},
      {"Content_Type", "content_type", true},
      {"content-type", "content_type", false},
      {"ids", "id", false},
      {"i", "id", false},
      {"", "", true},
      {"", "id", false},
      {"[", "{", false},  // differ by 0x20 but are not letters
      {"@", "`", false},
      {"\xc5\xbfource_app", "source_app", true},  // U+017F long s
      {"\xe2\x84\xaaind", "kind", true},          // U+212A Kelvin sign
      {"\xc4\xb0"
       "d",
       "id", true},  // U+0130
      {"\xc4\xb1"
       "d",
       "id", true},  // U+0131
      {"\xc3\xa9", "e", false},
      {"\xffid", "id", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeyIs(c.key, c.name), c.want) << testing::PrintToString(c.key) << " " << c.name;
  }
}

TEST(JsonRead, RecordWithCaseUnknownAndMissingKeys) {
  Entry e;
  e.content_type = "kept";  // missing from the document: stays
  Status s = Unmarshal(R"( {
      "ID": 42, "Content": "a\"b\\c\/\u00e9\ud83d\ude00\n",
      "unknown": {"deep": [1, {"x": null}], "s": "\u0041"}, "extra": [true, false, -1.5e3],
      "PINNED": true, "tags": ["x", "y"], "score": 2.5,
      "c\u006fnt\u0065nt": "escaped key wins, being last",
      "counts": {"b": 2, "a": 1}
    } )",
                       e);
  ASSERT_TRUE(s.has_value()) << s.error().Message();
  EXPECT_EQ(e.id, 42);
  EXPECT_EQ(e.content, "escaped key wins, being last");
  EXPECT_EQ(e.content_type, "kept");
  EXPECT_EQ(e.created_at, 0);
  EXPECT_TRUE(e.pinned);
  EXPECT_EQ(e.score, 2.5);
  EXPECT_EQ(e.tags, (std::vector<std::string>{"x", "y"}));
  EXPECT_FALSE(e.note.has_value());
  EXPECT_EQ(e.counts, (std::map<std::string, int64_t>{{"a", 1}, {"b", 2}}));

  Entry f;
  ASSERT_TRUE(Unmarshal(R"({"content":"a\"b\\c\/\u00e9\ud83d\ude00\n"})", f).has_value());
  EXPECT_EQ(f.content, "a\"b\\c/\xc3\xa9\xf0\x9f\x98\x80\n");
}

TEST(JsonRead, NullLeavesScalarsAndEmptiesContainers) {
  // The fields are filled with non-default values first, since otherwise a field left alone and a
  // field reset would look the same.
  Entry e;
  e.id = 5;
  e.content = "old";
  e.pinned = true;
  e.tags = {"t"};
  e.note = std::vector<std::string>{"n"};
  e.counts = {{"k", 1}};
  Status s = Unmarshal(
      R"({"id":null,"content":null,"pinned":null,"tags":null,"note":null,"counts":null})", e);
  ASSERT_TRUE(s.has_value()) << s.error().Message();
  EXPECT_EQ(e.id, 5);
  EXPECT_EQ(e.content, "old");
  EXPECT_TRUE(e.pinned);
  EXPECT_TRUE(e.tags.empty());
  EXPECT_FALSE(e.note.has_value());
  EXPECT_TRUE(e.counts.empty());

  // The record still has no note from the null above, so a value present now can only come from
  // the empty array.
  ASSERT_TRUE(Unmarshal(R"({"note":[]})", e).has_value());
  ASSERT_TRUE(e.note.has_value());
  EXPECT_TRUE(e.note->empty());
  EXPECT_TRUE(Unmarshal("null", e).has_value());  // a null record is left as it is
}

TEST(JsonRead, RoundTripThroughWriter) {
  Entry e;
  e.id = -7;
  // The length counts bytes, not characters: 4 for <b>&, 1 for the control byte, 3 for U+2028, 1
  // each for the quote, backslash and space, 3 for the Chinese character and 1 for the newline
  // make 15. It must change with the literal, or the text is cut short or runs into the
  // terminator.
  e.content = std::string("<b>&\x01\xe2\x80\xa8\"\\ 中\n", 15);
  e.content_type = "text";
  e.created_at = 1136214245000;
  e.pinned = true;
  e.score = 1e-7;
  e.tags = {"a", "", "密码"};
  // A present but empty list has to be written as [] and not as null, or the last check of this
  // test would find no value.
  e.note = std::vector<std::string>{};
  e.counts = {{"z", 1}, {"a", -1}};
  const std::string text = *Marshal(e);
  EXPECT_EQ(text.find('<'), std::string::npos);
  Entry back;
  ASSERT_TRUE(Unmarshal(text, back).has_value());
  // Entry has no equality operator, so writing the copy again and comparing texts covers the
  // fields that Write emits in one step.
  EXPECT_EQ(*Marshal(back), text);
  EXPECT_EQ(back.content, e.content);
  EXPECT_EQ(back.tags, e.tags);
  EXPECT_TRUE(back.note.has_value());
}

TEST(JsonRead, NumbersFollowTheTargetType) {
  struct Case {
    std::string text;
    std::string want_error;  // empty when the read succeeds
  };
  // The spelling of the number decides, not its value: 1.0 and 1e3 are whole numbers but are
  // refused for an integer. At the upper end 9223372036854775807 fits and the next number doesn't.
  const Case int64_cases[] = {
      {"0", ""},
      {"-0", ""},
      {"-9223372036854775808", ""},
      {"9223372036854775807", ""},
      {"1.5", "json: cannot unmarshal number 1.5 into value of type int64"},
      {"1.0", "json: cannot unmarshal number 1.0 into value of type int64"},
      {"1e3", "json: cannot unmarshal number 1e3 into value of type int64"},
      {"9223372036854775808",
       "json: cannot unmarshal number 9223372036854775808 into value of type int64"},
      {"\"5\"", "json: cannot unmarshal string into value of type int64"},
      {"true", "json: cannot unmarshal bool into value of type int64"},
      {"[1]", "json: cannot unmarshal array into value of type int64"},
      {"{}", "json: cannot unmarshal object into value of type int64"},
  };
  for (const Case& c : int64_cases) {
    // The marker 99 shows that a failed read leaves the target untouched, as checked below.
    int64_t v = 99;
    Status s = Unmarshal(c.text, v);
    if (c.want_error.empty()) {
      EXPECT_TRUE(s.has_value()) << c.text << ": " << s.error().Message();
    } else {
      ASSERT_FALSE(s.has_value()) << c.text;
      EXPECT_TRUE(Is(s.error(), kErrType)) << c.text;
      EXPECT_EQ(s.error().Message(), c.want_error);
      EXPECT_EQ(v, 99) << c.text;
    }
  }
  uint64_t u = 0;
  EXPECT_TRUE(Unmarshal("18446744073709551615", u).has_value());
  EXPECT_EQ(u, 18446744073709551615u);
  EXPECT_EQ(Unmarshal("-1", u).error().Message(),
            "json: cannot unmarshal number -1 into value of type uint64");
  // An int64 accepts -0, but an unsigned target refuses it even though the value is zero.
  EXPECT_TRUE(Is(Unmarshal("-0", u).error(), kErrType));
  uint8_t small = 0;
  // 300 is above the uint8 limit of 255 and must be an error, not wrap round to 44.
  EXPECT_EQ(Unmarshal("300", small).error().Message(),
            "json: cannot unmarshal number 300 into value of type uint8");
  int32_t i32 = 0;
  EXPECT_TRUE(Unmarshal("-2147483648", i32).has_value());
  EXPECT_EQ(i32, -2147483648);
  EXPECT_EQ(Unmarshal("2147483648", i32).error().Message(),
            "json: cannot unmarshal number 2147483648 into value of type int32");
  double d = 0;
  // This is more than a uint64 can hold, so a double must not be read by way of an integer. The
  // nearest double is exactly 1e20.
  EXPECT_TRUE(Unmarshal("99999999999999999999", d).has_value());
  EXPECT_EQ(d, 1e20);
  EXPECT_TRUE(Unmarshal("1e-400", d).has_value());  // underflow reads as 0
  EXPECT_EQ(d, 0);
  // The two ends of the range differ: a number too small becomes 0 and succeeds, a number too
  // large is an error.
  EXPECT_EQ(Unmarshal("1e400", d).error().Message(),
            "json: cannot unmarshal number 1e400 into value of type float64");
  std::string str;
  EXPECT_EQ(Unmarshal("12", str).error().Message(),
            "json: cannot unmarshal number 12 into value of type string");
}

TEST(JsonRead, TypeErrorKeepsReadingTheRest) {
  Entry e;
  // Both id and tags have the wrong type, and good members stand between and after them, so the
  // test sees both which error is kept and whether reading went on.
  Status s = Unmarshal(
      R"({"id":1.5,"content":"still read","tags":"not a list","pinned":true,"created_at":3})", e);
  ASSERT_FALSE(s.has_value());
  EXPECT_TRUE(Is(s.error(), kErrType));
  // The first type error is the one returned.
  EXPECT_EQ(s.error().Message(), "json: cannot unmarshal number 1.5 into value of type int64");
  EXPECT_EQ(e.id, 0);
  EXPECT_EQ(e.content, "still read");
  EXPECT_TRUE(e.pinned);
  EXPECT_EQ(e.created_at, 3);

  // A syntax error anywhere wins over a type error.
  Status t = Unmarshal(R"({"id":"x","content":"y"} junk)", e);
  // The wrong type of id is met long before the stray text behind the object, so the error already
  // noted has to give way to the later one.
  EXPECT_TRUE(Is(t.error(), kErrSyntax)) << t.error().Message();
  Status u = Unmarshal(R"({"id":"x","tags":[1,}]})", e);
  EXPECT_TRUE(Is(u.error(), kErrSyntax)) << u.error().Message();
}

TEST(JsonRead, MalformedInputIsASyntaxError) {
  // Several texts, such as [1]] or 1 2, also have the wrong root type for an Entry. They pass only
  // because a syntax error takes precedence over a type error.
  const std::string cases[] = {
      "",
      "  \n",
      "{",
      "[",
      "]",
      "}",
      R"({"content":"x")",
      R"({"content" "x"})",
      R"({"content":"x",})",
      R"({content:"x"})",
      R"({"tags":[1,]})",
      R"({"tags":["a" "b"]})",
      R"({"id":1} {"id":2})",
      R"({"id":1}])",
      "[1]]",
      "1 2",
      "tru",
      "nul",
      "01",
      "-",
      "1.",
      "1.5x",
      R"("abc)",
      R"("\x")",
      R"("\u12G4")",
      "\"a\x01b\"",  // raw control character
      // Problems inside values that are only skipped are found too.
      R"({"unknown":[1,2}, "id":1})",
      R"({"unknown":tru, "id":1})",
      R"({"unknown":nul, "id":1})",
      R"({"unknown":01, "id":1})",
      R"({"unknown":"\q", "id":1})",
      R"({"unknown":{"a" 1}, "id":1})",
      R"({"unknown":{"\q":1}, "id":1})",
  };
  for (const std::string& text : cases) {
    Entry e;
    Status s = Unmarshal(text, e);
    ASSERT_FALSE(s.has_value()) << text;
    EXPECT_TRUE(Is(s.error(), kErrSyntax)) << text << " -> " << s.error().Message();
    // Searching backwards from position 0 can only match at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(s.error().Message().rfind("json: ", 0), 0u) << s.error().Message();
  }
  Entry e;
  EXPECT_EQ(Unmarshal("", e).error().Message(), "json: unexpected end of JSON input");
  // Wherever the text stops, whether after a colon, after a complete member, inside a string or
  // several levels down, the message is the same. Text that is complete but badly formed gets a
  // different one, as the last check shows.
  for (const char* cut :
       {R"({"a":)", R"({"a":1)", "[1,2", R"({"a":"unterminated)", R"({"a":[{"b":)"}) {
    EXPECT_EQ(Unmarshal(cut, e).error().Message(), "json: unexpected end of JSON input") << cut;
  }
  EXPECT_EQ(Unmarshal(R"({"a":1,})", e).error().Message(), "json: invalid JSON structure");
}

TEST(JsonRead, TopLevelScalarsAndWhiteSpace) {
  int64_t i = 0;
  EXPECT_TRUE(Unmarshal(" \t\r\n42 \n", i).has_value());
  EXPECT_EQ(i, 42);
  std::string s;
  EXPECT_TRUE(Unmarshal(R"("x")", s).has_value());
  EXPECT_EQ(s, "x");
  bool b = false;
  EXPECT_TRUE(Unmarshal("true", b).has_value());
  EXPECT_TRUE(b);
  std::vector<std::string> list = {"old"};
  // The list holds an element beforehand so that null has something to clear.
  EXPECT_TRUE(Unmarshal("null", list).has_value());
  EXPECT_TRUE(list.empty());
  EXPECT_TRUE(Unmarshal(R"(["a","b"])", list).has_value());
  EXPECT_EQ(list, (std::vector<std::string>{"a", "b"}));
}

TEST(JsonRead, StringsWithSurrogatesAndInvalidUtf8) {
  struct Case {
    std::string text, want;
  } cases[] = {
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
      {R"("\uD83D\uDE00")", "\xf0\x9f\x98\x80"},
      {R"("\ud800")", "\xef\xbf\xbd"},
      {R"("\ud800x")", "\xef\xbf\xbdx"},
      {R"("\udc00\ud800")", "\xef\xbf\xbd\xef\xbf\xbd"},
      {R"("\ud800\u0041")",
       "\xef\xbf\xbd"
       "A"},  // the next escape is read on its own
      {R"("\ud800\ud83d\ude00")", "\xef\xbf\xbd\xf0\x9f\x98\x80"},
      {R"("\u0000")", std::string("\0", 1)},
      {R"("\u2028")", "\xe2\x80\xa8"},
      {"\"a\xff"
       "b\"",
       "a\xef\xbf\xbd"
       "b"},  // invalid UTF-8 reads as U+FFFD
      {"\"\xe4\xb8\"", "\xef\xbf\xbd\xef\xbf\xbd"},
      // Long runs cross the 8-byte scanning steps.
      {"\"" + std::string(37, 'x') + "\\n" + std::string(15, 'y') + "\"",
       std::string(37, 'x') + "\n" + std::string(15, 'y')},
  };
  for (const Case& c : cases) {
    std::string got;
    Status s = Unmarshal(c.text, got);
    ASSERT_TRUE(s.has_value()) << c.text << ": " << s.error().Message();
    EXPECT_EQ(got, c.want) << c.text;
  }
  std::string got;
  // Invalid UTF-8 is replaced only within strings; between tokens the same byte is a syntax error.
  EXPECT_TRUE(Is(Unmarshal("\xff", got).error(), kErrSyntax));  // outside a string
}

TEST(JsonReadMap, KeepsEntriesReadBeforeAFault) {
  // The wanted map is what remains after the read, whether it failed or not. A syntax fault ends
  // the read and drops the member it lies in: with b holding [1,} only a survives, and c is not
  // reached. A wrong type leaves a zero entry under its key and goes on, so b becomes 0 and c is
  // still 3.
  struct Case {
    const char* name;
    std::string text;
    std::map<std::string, int64_t> want;
    const Error* error;  // nullptr for success
  } cases[] = {
      {"whole", R"({"b":2,"a":1})", {{"a", 1}, {"b", 2}}, nullptr},
      {"cut off", R"({"a":1,"b":2,"c":)", {{"a", 1}, {"b", 2}}, &kErrSyntax},
      {"garbage inside", R"({"a":1,"b":[1,}],"c":3})", {{"a", 1}}, &kErrSyntax},
      {"wrong type keeps going",
       R"({"a":1,"b":"x","c":3})",
       {{"a", 1}, {"b", 0}, {"c", 3}},
       &kErrType},
      {"fraction", R"({"a":1.5,"c":3})", {{"a", 0}, {"c", 3}}, &kErrType},
      {"repeated key keeps last", R"({"a":1,"a":2})", {{"a", 2}}, nullptr},
      {"null", "null", {}, nullptr},
      {"empty", "{}", {}, nullptr},
      {"not an object", "[1]", {}, &kErrType},
      {"not JSON", "not json", {}, &kErrSyntax},
      {"empty text", "", {}, &kErrSyntax},
  };
  for (const Case& c : cases) {
    std::map<std::string, int64_t> got;
    Status s = ReadMap(c.text, got);
    // The contents are compared before the status and for failing cases too, because callers may
    // rely on the entries read before the fault.
    EXPECT_EQ(got, c.want) << c.name;
    if (c.error == nullptr) {
      EXPECT_TRUE(s.has_value()) << c.name << ": " << s.error().Message();
    } else {
      ASSERT_FALSE(s.has_value()) << c.name;
      EXPECT_TRUE(Is(s.error(), *c.error)) << c.name << ": " << s.error().Message();
    }
  }
}

TEST(JsonReadMap, NestedSetsAndMerging) {
  // A table from text to a set of texts, as objects of true values.
  std::map<std::string, std::map<std::string, bool>> sets;
  // The text breaks off inside dev3 after h3 was already read. The inner map counts as one value,
  // so an unfinished one isn't added to the outer map in part.
  Status s = ReadMap(R"({"dev1":{"h1":true,"h2":true},"dev2":{},"dev3":{"h3":true,"h4":)", sets);
  ASSERT_FALSE(s.has_value());
  EXPECT_TRUE(Is(s.error(), kErrSyntax));
  // The size is asserted before the lookups below because operator[] would insert a missing key
  // and hide its absence.
  ASSERT_EQ(sets.size(), 2u);  // dev3 was not finished
  EXPECT_EQ(sets["dev1"].size(), 2u);
  EXPECT_TRUE(sets["dev2"].empty());

  // Members are added to what the map holds; null empties it.
  std::map<std::string, std::string> m = {{"keep", "k"}, {"over", "old"}};
  ASSERT_TRUE(ReadMap(R"({"over":"new","add":"a"})", m).has_value());
  EXPECT_EQ(m, (std::map<std::string, std::string>{{"add", "a"}, {"keep", "k"}, {"over", "new"}}));
  ASSERT_TRUE(ReadMap("null", m).has_value());
  EXPECT_TRUE(m.empty());

  std::vector<std::map<std::string, int64_t>> list_of_maps;
  // A null element still takes its place in the list as an empty map, which makes three elements
  // and not two.
  ASSERT_TRUE(Unmarshal(R"([{"a":1},{},null])", list_of_maps).has_value());
  ASSERT_EQ(list_of_maps.size(), 3u);
  EXPECT_EQ(list_of_maps[0].at("a"), 1);
  // The outer optional is set by the array and the inner ones by its elements, so the null in the
  // middle becomes an empty optional and isn't dropped.
  std::optional<std::vector<std::optional<int64_t>>> nested;
  ASSERT_TRUE(Unmarshal(R"([1,null,3])", nested).has_value());
  ASSERT_TRUE(nested.has_value());
  EXPECT_EQ(*nested, (std::vector<std::optional<int64_t>>{1, std::nullopt, 3}));
}

TEST(JsonRead, ArraysOfMixedValuesWithReadArray) {
  // A two-element array form: a text then a number, extra elements ignored.
  struct Mtime {
    std::string fingerprint;
    int64_t at = 0;
  } m;
  // ReadArray passes no position, so the callback counts for itself. The counter lives outside the
  // lambda to survive from one element to the next.
  int index = 0;
  Status s = Decode(R"(["fp", 12, {"extra": [true]}])", [&](Value& root) {
    return ReadArray(root, [&](Value& element) -> Status {
      // The counter moves on for ignored elements as well, so the final value of 3 shows that the
      // callback also ran for the trailing object.
      switch (index++) {
        case 0:
          return Read(element, m.fingerprint);
        case 1:
          return Read(element, m.at);
        default:
          return Ok();
      }
    });
  });
  ASSERT_TRUE(s.has_value()) << s.error().Message();
  EXPECT_EQ(m.fingerprint, "fp");
  EXPECT_EQ(m.at, 12);
  EXPECT_EQ(index, 3);
}

TEST(JsonRead, KindAndExactKeyLookup) {
  // What a caller needs to pick the first usable member of an object by exact key.
  std::map<std::string, std::string> found;
  Status s = Decode(R"({"msg":null,"body":true,"text":12,"content":1.5,"message":{"x":1}})",
                    [&](Value& root) {
                      return ReadObject(root, [&](std::string_view key, Value& value) -> Status {
                        // Asking for the kind must not use up the value, since the branches below
                        // read the same value afterwards.
                        Result<Kind> kind = KindOf(value);
                        if (!kind) return Err(kind.error());
                        switch (*kind) {
                          case Kind::kBool: {
                            bool b = false;
                            RETURN_IF_ERROR(Read(value, b));
                            // The key arrives as a view, while the map needs a string of its own.
                            found[std::string(key)] = b ? "true" : "false";
                            return Ok();
                          }
                          case Kind::kNumber: {
                            double d = 0;
                            // Numbers pass through a double and back to text, so 12 comes out as
                            // "12" without a fraction and 1.5 as "1.5".
                            RETURN_IF_ERROR(Read(value, d));
                            std::string text;
                            AppendDouble(text, d);
                            found[std::string(key)] = text;
                            return Ok();
                          }
                          case Kind::kNull:
                            found[std::string(key)] = "null";
                            return Ok();
                          default:
                            return Ok();  // objects and arrays pass
                        }
                      });
                    });
  ASSERT_TRUE(s.has_value()) << s.error().Message();
  EXPECT_EQ(found, (std::map<std::string, std::string>{
                       {"body", "true"}, {"content", "1.5"}, {"msg", "null"}, {"text", "12"}}));
}

TEST(JsonRead, DeepInputs) {
  // The id follows the nested arrays, so reading 7 shows that skipping stopped at the right
  // closing bracket.
  auto nested = [](int depth) {
    return R"({"unknown":)" + std::string(depth, '[') + std::string(depth, ']') + R"(,"id":7})";
  };
  Entry e;
  Status ok = Unmarshal(nested(kMaxDepth - 3), e);
  ASSERT_TRUE(ok.has_value()) << ok.error().Message();
  EXPECT_EQ(e.id, 7);
  // One depth lies just past the limit and one far beyond it. The brackets are balanced in both,
  // so depth is the only thing wrong with the text.
  for (int depth : {kMaxDepth + 5, 100000}) {
    Status s = Unmarshal(nested(depth), e);
    ASSERT_FALSE(s.has_value()) << depth;
    EXPECT_EQ(s.error().Message(), "json: exceeded max depth");
  }
  // Unbalanced deep input ends as a syntax error, not a crash.
  EXPECT_TRUE(Is(Unmarshal(std::string(200000, '['), e).error(), kErrSyntax));
  EXPECT_TRUE(Is(Unmarshal(std::string(200000, '{'), e).error(), kErrSyntax));
  std::vector<std::vector<int64_t>> deep_list;
  EXPECT_TRUE(Unmarshal("[[1],[2,3]]", deep_list).has_value());
  // The target has two list levels, so the third bracket stands where a number is expected. That
  // is a type error, as the text itself is well formed.
  EXPECT_TRUE(Is(Unmarshal("[[[1]]]", deep_list).error(), kErrType));
}

TEST(JsonParser, ReusedForManyDocuments) {
  Parser parser;
  for (int round = 0; round < 3; ++round) {
    // The order is deliberate for a reused parser: a small text, one of over 100000 bytes, one
    // that fails, then a small one that must succeed despite the failure before it. Three rounds
    // repeat the step from failure back to success and from small to large.
    for (const std::string& text :
         {std::string(R"({"id":1})"), R"({"content":")" + std::string(100000, 'x') + R"("})",
          std::string("[]"), std::string(R"({"id":2})")}) {
      Entry e;
      Status s = parser.Decode(text, [&](Value& root) { return Read(root, e); });
      if (text == "[]") {
        EXPECT_TRUE(Is(s.error(), kErrType));
      } else {
        EXPECT_TRUE(s.has_value()) << s.error().Message();
      }
    }
  }
  // A reader that leaves the value unread still gets it checked.
  EXPECT_TRUE(parser.Decode(R"({"a":[1,}]})", [](Value&) { return Ok(); }).has_value() == false);
  EXPECT_TRUE(parser.Decode(R"({"a":[1]})", [](Value&) { return Ok(); }).has_value());
}

TEST(JsonParser, InPlaceReadsTheCallersString) {
  // Each text is read twice, once normally and once in place, and the two must agree on success,
  // message and recorded value.
  struct Case {
    std::string text;
    bool ok;
  } cases[] = {
      {R"({"id":3,"content":"\u003cx\u003e","tags":["a"]})", true},
      {R"(  [1,2] )", true},
      {R"({"id":3} x)", false},
      {R"({"id":3}})", false},
      {R"({"id":)", false},
      {"42", true},  // not an object or array: read through a copy
      {"\"a\xff\"", true},
  };
  for (const Case& c : cases) {
    std::string copy = c.text;
    std::string in_place = c.text;
    std::string want_error, got_error;
    std::string want_value, got_value;
    // This builds a reader bound to one output string. The reader holds a reference, so that
    // string must outlive the decode call.
    auto read = [](std::string& seen) {
      return [&seen](Value& root) -> Status {
        // Whatever the root is, record a normalised form of it.
        Result<Kind> kind = KindOf(root);
        if (!kind) return Err(kind.error());
        if (*kind == Kind::kObject) {
          jsontest::Entry e;
          RETURN_IF_ERROR(Read(root, e));
          seen = *Marshal(e);
        } else if (*kind == Kind::kArray) {
          std::vector<int64_t> v;
          RETURN_IF_ERROR(Read(root, v));
          seen = *Marshal(v);
        } else {
          // Scalars are consumed but recorded as a fixed word, so for them the comparison covers
          // success and not content.
          RETURN_IF_ERROR(Skip(root));
          seen = "scalar";
        }
        return Ok();
      };
    };
    Parser a, b;
    Status sa = a.Decode(copy, read(want_value));
    Status sb = b.DecodeInPlace(in_place, read(got_value));
    EXPECT_EQ(in_place, c.text);  // content unchanged
    // Each case needs a character other than a space; without one the search returns npos and the
    // index would be out of range.
    const char first = c.text[c.text.find_first_not_of(' ')];
    if (first == '{' || first == '[') {  // read where it lies, with room for the padding
      // In-place reading needs kPadding spare bytes behind the text. They come from the string's
      // capacity, so size and content stay the same while the buffer may grow.
      EXPECT_GE(in_place.capacity(), in_place.size() + kPadding);
    }
    EXPECT_EQ(sa.has_value(), c.ok) << c.text;
    EXPECT_EQ(sb.has_value(), c.ok) << c.text;
    // An error can be read only from a failed status, so messages are compared only when both
    // calls failed.
    if (!sa.has_value() && !sb.has_value()) {
      EXPECT_EQ(sa.error().Message(), sb.error().Message()) << c.text;
    }
    // This holds for failing texts too: if a reader recorded a value before trailing text was
    // found, both ways must have recorded the same one.
    EXPECT_EQ(want_value, got_value) << c.text;
  }
  jsontest::Entry e;
  std::string text = R"({"id":9})";
  ASSERT_TRUE(UnmarshalInPlace(text, e).has_value());
  EXPECT_EQ(e.id, 9);
}

TEST(JsonParser, ReaderStoppingEarlyInsideTheRoot) {
  // A reader that takes only the first member and stops.
  auto first_only = [](int64_t& out) {
    return [&out](Value& root) -> Status {
      simdjson::ondemand::object object;
      // The get calls return an error code, so a true condition here means failure and the object
      // is usable only after a false one.
      if (root.get_object().get(object)) return Err("not an object");
      for (auto member : object) {
        simdjson::ondemand::field field;
        if (std::move(member).get(field)) return Err("bad member");
        Value value(field.value());
        // Returning from inside the loop leaves b and c unvisited. The decode must still finish
        // the document and report success.
        return Read(value, out);
      }
      return Ok();
    };
  };
  const std::string text = R"({"a":1,"b":[2,3],"c":{"d":4}})";
  int64_t v = 0;
  Parser parser;
  EXPECT_TRUE(parser.Decode(text, first_only(v)).has_value());
  EXPECT_EQ(v, 1);
  std::string in_place = text;
  // The target is reset so that the second 1 can only come from the in-place read.
  v = 0;
  EXPECT_TRUE(parser.DecodeInPlace(in_place, first_only(v)).has_value());
  EXPECT_EQ(v, 1);
}

}  // namespace
}  // namespace support::json
