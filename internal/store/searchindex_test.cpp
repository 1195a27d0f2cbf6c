#include "internal/store/searchindex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "internal/store/bulk.h"
#include "internal/store/internal.h"
#include "internal/store/store.h"
#include "internal/store/testutil.h"

namespace kavri::store {
namespace {

using testing::MustExec;
using testing::MustInsertAll;
using testing::PlainTextEntry;
using testing::StoreTest;
using testing::Strings;
using testing::TempDir;
using detail::FindWidth;

// The index `table` holds exactly what one built afresh from the rows as they
// are now would hold (with `tokenize`, over what `text` gives of a column
// with the column as {0}): the same (term, row) pairs, none twice.
void ExpectIndexMatchesRows(Store& s, std::string_view table, std::string_view tokenize,
                            std::string_view text, std::string_view tail) {
  SCOPED_TRACE(table);
  auto tx = s.db().Begin();
  ASSERT_TRUE(tx.has_value()) << tx.error().Message();
  MustExec(*tx, fmt::format("CREATE VIRTUAL TABLE temp.fresh USING fts5(preview, content, "
                            "content='', columnsize=0, detail=none, tokenize='{}')",
                            tokenize));
  auto of = [&](std::string_view column) { return fmt::format(fmt::runtime(text), column); };
  // A preview that is the content's start, up to a character's end, adds
  // nothing to what the content gives.
  // One that is such a start followed by "..." adds the trigrams that reach
  // into the dots (of its last five characters) and no word.
  MustExec(*tx, fmt::format("INSERT INTO temp.fresh (rowid, preview, content) SELECT id, "
                            "CASE WHEN typeof(content) = 'text' AND typeof(preview) = 'text' AND "
                            "hex(content) LIKE hex(preview) || '%' AND "
                            "NOT hex(content) GLOB hex(preview) || '[89AB]*' THEN NULL "
                            "WHEN typeof(content) = 'text' AND typeof(preview) = 'text' AND "
                            "hex(preview) GLOB '*2E2E2E' AND instr(CAST(preview AS BLOB), x'00') = 0 "
                            "AND hex(content) <> '' AND "
                            "hex(content) LIKE substr(hex(preview), 1, length(hex(preview)) - 6) "
                            "|| '%' AND NOT hex(content) GLOB "
                            "substr(hex(preview), 1, length(hex(preview)) - 6) || '[89AB]*' "
                            "THEN {} ELSE {} END, {} FROM clipboard_history",
                            tail, of("preview"), of("content")));
  MustExec(*tx,
           fmt::format("CREATE VIRTUAL TABLE temp.vi USING fts5vocab(main, {}, instance)", table));
  MustExec(*tx, "CREATE VIRTUAL TABLE temp.vf USING fts5vocab(temp, fresh, instance)");
  EXPECT_EQ(Strings(*tx,
                    "SELECT hex(term), doc FROM temp.vi EXCEPT "
                    "SELECT hex(term), doc FROM temp.vf"),
            std::vector<std::string>{})
      << "stale pairs in the index";
  EXPECT_EQ(Strings(*tx,
                    "SELECT hex(term), doc FROM temp.vf EXCEPT "
                    "SELECT hex(term), doc FROM temp.vi"),
            std::vector<std::string>{})
      << "pairs missing from the index";
  EXPECT_EQ(Strings(*tx,
                    "SELECT hex(term), doc FROM temp.vi GROUP BY term, doc "
                    "HAVING COUNT(*) > 1"),
            std::vector<std::string>{})
      << "pairs held twice";
  ASSERT_TRUE(tx->Rollback().has_value());
}

// Waits (bounded) for the background build to finish.
void WaitForIndex(Store& s) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (;;) {
    auto done = s.SearchIndexComplete();
    ASSERT_TRUE(done.has_value()) << done.error().Message();
    if (*done) return;
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the build never finished";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// Stops the background build and sets both indexes up empty, every row left
// to the build, as the schema step leaves a history that existed before the
// index; the test drives the build. Made afresh, not emptied in place: a
// burst of inserts before may have left an insert trigger away with its gap
// open, and a closed gap without it would lose the next capture.
void ForgetSearchIndex(Store& s) {
  StoreTestPeer::StopSearchIndexBuild(s);
  auto dropped = detail::DropSearchIndex(s.db());
  ASSERT_TRUE(dropped.has_value()) << dropped.error().Message();
  auto made = detail::EnsureSearchIndex(s.db());
  ASSERT_TRUE(made.has_value()) << made.error().Message();
}

// Both indexes, once complete, hold exactly the rows' trigrams and words.
// LIKE sees neither a blob nor anything after a NUL.
void ExpectIndexMatchesRows(Store& s) {
  WaitForIndex(s);
  ExpectIndexMatchesRows(s, "clipboard_search", "trigram case_sensitive 1",
                         "CASE WHEN typeof({0}) = 'blob' THEN NULL ELSE lower({0}) END",
                         "lower(substr(preview, max(length(preview) - 4, 1)))");
  ExpectIndexMatchesRows(s, "clipboard_words", "ascii",
                         "CASE WHEN typeof({0}) = 'blob' THEN NULL ELSE lower(CASE WHEN "
                         "instr({0}, char(0)) = 0 THEN {0} ELSE substr({0}, 1, "
                         "instr({0}, char(0)) - 1) END) END",
                         "NULL");
}

// The plain search every listing must agree with: LIKE over preview and
// content with the wildcards escaped, in the listing order.
struct Reference {
  std::vector<int64_t> ids;
  int64_t total = 0;
};

std::string LikePattern(std::string_view text) {
  std::string p = "%";
  for (char c : text) {
    if (c == '\\' || c == '%' || c == '_') p.push_back('\\');
    p.push_back(c);
  }
  p.push_back('%');
  return p;
}

Reference PlainSearch(Store& s, const ListQuery& q) {
  const std::string pattern = LikePattern(q.Query);
  const std::string where =
      " WHERE (preview LIKE ?1 ESCAPE '\\' OR content LIKE ?1 ESCAPE '\\') "
      "AND (?2 = '' OR content_type = ?2) "
      "AND (?3 = '' OR id IN (SELECT entry_id FROM entry_tags WHERE tag = ?3))";
  const int64_t limit = q.Limit <= 0 ? 100 : q.Limit;
  Reference r;
  auto total = s.db().QueryRow(
      "SELECT COUNT(*) FROM clipboard_history" + where + " AND ?4 IS NOT NULL AND ?5 IS NOT NULL",
      {pattern, q.ContentType, q.Tag, limit, q.Offset});
  EXPECT_TRUE(total.has_value()) << total.error().Message();
  if (total) r.total = total->Int64(0);
  auto rows = s.db().Query(
      "SELECT id FROM clipboard_history" + where +
          " ORDER BY is_pinned DESC, CASE WHEN is_pinned <> 0 THEN pinned_order ELSE sort_at "
          "END DESC, sort_at DESC, id DESC LIMIT ?4 OFFSET ?5",
      {pattern, q.ContentType, q.Tag, limit, q.Offset});
  EXPECT_TRUE(rows.has_value()) << rows.error().Message();
  if (!rows) return r;
  while (rows->Next().value_or(false)) r.ids.push_back(rows->Int64(0));
  return r;
}

std::string Printable(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out.push_back(static_cast<char>(c));
    } else {
      out += fmt::format("\\x{:02x}", c);
    }
  }
  return out;
}

// Lists the query and compares it with the plain search.
void ExpectSameAsPlainSearch(Store& s, const ListQuery& q) {
  SCOPED_TRACE(fmt::format("query \"{}\" type \"{}\" tag \"{}\" offset {} limit {}",
                           Printable(q.Query), q.ContentType, q.Tag, q.Offset, q.Limit));
  auto page = s.List(q);
  ASSERT_TRUE(page.has_value()) << page.error().Message();
  const Reference want = PlainSearch(s, q);
  std::vector<int64_t> got;
  for (const Entry& e : page->entries) got.push_back(e.ID);
  EXPECT_EQ(got, want.ids);
  EXPECT_EQ(page->total, want.total);
}

// Pieces of the texts and of the search terms: ASCII in both cases, the two
// letters whose Unicode case folding reaches ASCII (Kelvin sign, long s),
// accented and other cased letters, caseless scripts, a character beyond the
// BMP, the LIKE wildcards and escape, quotes, white space, invalid UTF-8 and
// a NUL.
const std::vector<std::string>& Pieces() {
  static const std::vector<std::string> pieces = {
      "the",
      "The",
      "THE",
      "k",
      "K",
      "\u212a",
      "s",
      "S",
      "\u017f",
      "ss",
      "\u00e9",
      "\u00c9",
      "\u00df",
      "\u1e9e",
      "\u0130",
      "\u0131",
      "i",
      "I",
      "\u5bc6\u7801",
      "\U0001f600",
      "%",
      "_",
      "\\",
      "\"",
      "'",
      " ",
      "\n",
      "ab",
      "abc",
      "x",
      "\x80",
      "\xc3",
      std::string("\0", 1),
      "Kelvin",
      "password",
      "pass",
  };
  return pieces;
}

std::string RandomText(std::mt19937_64& rng, int max_pieces) {
  const auto& pieces = Pieces();
  std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
  const int n = std::uniform_int_distribution<int>(1, max_pieces)(rng);
  std::string s;
  for (int i = 0; i < n; ++i) s += pieces[pick(rng)];
  return s;
}

// A history of texts made of the pieces: some pinned, some tagged, of three
// types, previews that are the content's start (or such a start and "..."),
// its start with line ends turned into spaces, or another text; and rows
// other tools could write (a blob, an integer).
class SearchIndexTest : public StoreTest {
 protected:
  void FillHistory(int rows, uint64_t seed) {
    std::mt19937_64 rng(seed);
    const char* const types[] = {"text", "code", "url"};
    for (int i = 0; i < rows; ++i) {
      Entry e = PlainTextEntry(RandomText(rng, 10), 1000 + i);
      e.ContentType = types[rng() % 3];
      switch (rng() % 4) {
        case 0:
          e.Preview = e.Content.substr(0, 8);
          break;
        case 3:  // a long text's, cut (maybe inside a character) with "..."
          e.Preview = e.Content.substr(0, rng() % 12) + "...";
          break;
        case 1:
          e.Preview = e.Content;
          for (char& c : e.Preview) {
            if (c == '\n') c = ' ';
          }
          break;
        default:
          e.Preview = RandomText(rng, 3);
      }
      if (rng() % 10 == 0) e.Tags = {"work"};
      const int64_t id = MustInsert(e);
      if (rng() % 25 == 0) {
        ASSERT_TRUE(store_->SetPinned(id, true, 5000 + i).has_value());
      }
    }
    MustExec(store_->db(),
             "INSERT INTO clipboard_history (content_type, content, source_app, timestamp, "
             "preview, sort_at) VALUES ('text', ?, 'tool', 1, ?, 1)",
             {Arg::Blob("the blob abc"), Arg::Blob("the blob")});
    MustExec(store_->db(),
             "INSERT INTO clipboard_history (content_type, content, source_app, timestamp, "
             "preview, sort_at) VALUES ('text', 12345, 'tool', 2, 678, 2)");
  }

  // Terms: pieces of the rows' own texts (cut anywhere, so also inside a
  // character, with ASCII letters' case changed) and texts made of pieces.
  std::vector<std::string> Terms(int count, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<std::string> contents;
    auto rows = store_->db().Query("SELECT content FROM clipboard_history");
    EXPECT_TRUE(rows.has_value());
    while (rows && rows->Next().value_or(false)) contents.push_back(rows->Text(0));
    std::vector<std::string> terms = {"k",
                                      "s",
                                      "K",
                                      "S",
                                      "kk",
                                      "sss",
                                      "\u212a",
                                      "\u017f",
                                      "%",
                                      "_",
                                      "%_",
                                      "\\",
                                      "\"\"\"",
                                      "'",
                                      "the",
                                      "THE",
                                      "thE ",
                                      "e t",
                                      "\u5bc6\u7801",
                                      "\U0001f600ab",
                                      "a\"b",
                                      "\u00e9\u00e9\u00e9",
                                      "\u00c9\u00e9\u00c9",
                                      "12345",
                                      "234",
                                      "678",
                                      "abc",
                                      "blob",
                                      "passwordpass",
                                      "...",
                                      "s..",
                                      "ss.",
                                      "ass...",
                                      "Pass",
                                      std::string("ab\0c", 4),
                                      std::string("abc\0", 4)};
    while (static_cast<int>(terms.size()) < count) {
      if (rng() % 2 == 0 && !contents.empty()) {
        const std::string& c = contents[rng() % contents.size()];
        if (c.empty()) continue;
        const size_t at = rng() % c.size();
        std::string t = c.substr(at, 1 + rng() % 10);
        for (char& ch : t) {
          if (rng() % 3 == 0 && ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
        }
        terms.push_back(std::move(t));
      } else {
        terms.push_back(RandomText(rng, 4));
      }
    }
    return terms;
  }

  // Each term as the store searches it, and again with every search that
  // reads the index's candidates shared with two helper threads from its
  // first few candidates on. Gives the helpers the shared searches took.
  int ExpectTermsAgree(const std::vector<std::string>& terms) {
    struct Page {
      int64_t offset;
      int64_t limit;
    };
    // A small page makes a term dense enough for the walk in the listing
    // order; a large one takes every match through the index's rows.
    const Page pages[] = {{0, 5}, {3, 100}};
    std::atomic<int> helpers{0};
    for (const bool split : {false, true}) {
      SCOPED_TRACE(split ? "shared with helpers" : "as the store decides");
      if (split) StoreTestPeer::SplitSearches(*store_, 2, [&] { ++helpers; });
      int n = 0;
      for (const std::string& t : terms) {
        for (const Page& p : pages) {
          ListQuery q;
          q.Query = t;
          q.Offset = p.offset;
          q.Limit = p.limit;
          ExpectSameAsPlainSearch(*store_, q);
          // Every third term also with a type or tag filter.
          if (n % 3 == 1) q.ContentType = "code";
          if (n % 3 == 2) q.Tag = "work";
          if (n % 3 != 0) ExpectSameAsPlainSearch(*store_, q);
          ++n;
        }
      }
    }
    StoreTestPeer::SplitSearches(*store_, -1);
    return helpers.load();
  }

  void ForgetIndex() { ForgetSearchIndex(*store_); }

  // A history of prose: words (some capitalized or in capitals, some not
  // ASCII) between spaces, line ends and punctuation, of two types, some
  // tagged and some pinned; previews are the first
  // 40 bytes with line ends turned into spaces (so a phrase across a line
  // end matches the preview only), or the content's start cut with "...".
  void FillProse(int rows, uint64_t seed) {
    static const char* const kWords[] = {
        "meeting", "tomorrow", "Meeting", "TOMORROW", "meetings", "tomorrows", "the",
        "to",      "end",      "see",     "you",      "caf\u00e9", "Gr\u00fc\u00dfe", "aus",
        "\u5bc6\u7801", "password", "re", "a", "b", "e-mail"};
    static const char* const kBetween[] = {" ", " ", " ", " ", "\n", ", ", "-", ".", "  "};
    std::mt19937_64 rng(seed);
    for (int i = 0; i < rows; ++i) {
      std::string text;
      const int words = 1 + static_cast<int>(rng() % 40);
      for (int w = 0; w < words; ++w) {
        if (w > 0) text += kBetween[rng() % std::size(kBetween)];
        text += kWords[rng() % std::size(kWords)];
      }
      Entry e = PlainTextEntry(text, 1000 + i);
      if (rng() % 3 == 0) e.ContentType = "code";
      if (rng() % 4 == 0) e.Tags = {"work"};
      if (rng() % 3 == 0) {
        e.Preview = text.substr(0, 20) + "...";
      } else {
        e.Preview = text.substr(0, 40);
        for (char& c : e.Preview) {
          if (c == '\n') c = ' ';
        }
      }
      const int64_t id = MustInsert(e);
      if (rng() % 20 == 0) ASSERT_TRUE(store_->SetPinned(id, true, 5000 + i).has_value());
    }
  }
};

TEST(SearchIndexPlan, SplitsTheLoweredTextIntoTrigrams) {
  struct Case {
    std::string text;
    bool usable;
    bool exact;
    std::string match;
  };
  const Case cases[] = {
      {"", false, false, ""},
      {"ab", false, false, ""},
      {"abc", true, true, "\"abc\""},
      {"AbC", true, true, "\"abc\""},
      {"abcd", true, false, "\"abc\" AND \"bcd\""},
      // Repeated trigrams are asked for once.
      {"aaaa", true, false, "\"aaa\""},
      {"a\"b", true, true, "\"a\"\"b\""},
      // Several words: the trigrams bridging them first, then both ends.
      {"Meeting tomorrow", true, false, "\"g t\" AND \"mee\" AND \"row\""},
      {"a-b c", true, false, "\"a-b\" AND \"b c\""},
      // Characters, not bytes, and non-ASCII letters keep their case.
      {"\u00e9\u00c9", false, false, ""},
      {"\u00c9\u00e9x", true, true, "\"\u00c9\u00e9x\""},
      {"\u5bc6\u7801\u5bc6", true, true, "\"\u5bc6\u7801\u5bc6\""},
      // A character beyond U+FFFF: the index narrows, LIKE decides.
      {"\U0001f600ab", true, false, "\"\U0001f600ab\""},
      // Invalid UTF-8 counts as SQLite reads it: a lone continuation byte is
      // a character; a lead byte takes the continuation bytes after it.
      {"\x80\x80\x80", true, true, "\"\x80\x80\x80\""},
      {"\xc3\xa9\x80", false, false, ""},
      // A NUL ends the text for LIKE: such a text reads every row.
      {std::string("abc\0", 4), false, false, ""},
      {std::string("a\0bc", 4), false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Printable(c.text));
    const detail::IndexedSearch plan = detail::PlanIndexedSearch(c.text);
    EXPECT_EQ(plan.usable, c.usable);
    EXPECT_EQ(plan.exact, c.exact);
    EXPECT_EQ(plan.match, c.match);
  }
}

// Only a text that is one word, of bytes the word index keeps together
// (ASCII letters and digits, bytes from 0x80 up), is looked up as a word.
TEST(SearchIndexPlan, OneWordTextsAreLookedUpAsWords) {
  struct Case {
    std::string text;
    std::string word;
  };
  const Case cases[] = {
      {"abc", ""},  // three characters: the trigram index is exact already
      {"Password", "\"password\""},
      {"pass2024", "\"pass2024\""},
      {"caf\u00e9s", "\"caf\u00e9s\""},
      {"\U0001f600ab", "\"\U0001f600ab\""},
      {"pass word", ""},
      {"pass-word", ""},
      {"pass_word", ""},
      {"password ", ""},
      {"a\"bcd", ""},
      {std::string(40000, 'a'), ""},  // longer than the index keeps a word
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Printable(c.text.substr(0, 40)));
    const detail::IndexedSearch plan = detail::PlanIndexedSearch(c.text);
    ASSERT_TRUE(plan.usable);
    EXPECT_EQ(plan.word, c.word);
  }
}

// The substring search that stands in for LIKE with an ASCII text agrees
// with LIKE wherever the text stands in a longer value (both ends of the
// sixteen-byte steps and the bytewise rest), in either case, before and after
// a NUL, next to bytes that are no ASCII, and over numbers and blobs.
TEST(SearchTextMatch, AgreesWithLikeAtEveryPlace) {
  TempDir dir;
  auto s = Open(dir.File("kavri.db"));
  ASSERT_TRUE(s.has_value()) << s.error().Message();
  DB& db = (*s)->db();
  const std::vector<std::string> needles = {"a", "ab", "xyz", "meeting tomorrow", "[@`{",
                                            "Q_%\\", "0123456789abcdefgh"};
  // Places past two blocks of 32 bytes, and needles longer than the room
  // left in a block.
  const std::string filler = std::string("\xc3\xa9-\x80_") + std::string(80, 'z');
  int compared = 0;
  for (const std::string& needle : needles) {
    for (size_t at = 0; at < 72; ++at) {
      for (int variant = 0; variant < 5; ++variant) {
        std::string placed = needle;
        if (variant == 1) {
          for (char& c : placed) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
          }
        }
        std::string value = filler.substr(0, at) + placed + filler.substr(0, at % 7);
        if (variant == 2) value.insert(at / 2, 1, '\0');           // a NUL before it
        if (variant == 3) value.push_back('\0'), value += needle;  // only after a NUL
        if (variant == 3) value.replace(at, needle.size(), std::string(needle.size(), '~'));
        if (variant == 4 && needle.size() >= 3) {
          // A decoy just before it: its first and last byte, other bytes
          // between.
          value.insert(at, needle.front() + std::string(needle.size() - 2, '~') + needle.back());
        }
        for (const std::string& text : {needle, placed}) {
          SCOPED_TRACE(fmt::format("needle \"{}\" at {} variant {}", text, at, variant));
          std::string lowered = text;
          for (char& c : lowered) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
          }
          const std::string pattern = LikePattern(text);
          EXPECT_EQ(Strings(db, "SELECT kavri_contains(?1, ?2), ?1 LIKE ?3 ESCAPE '\\'",
                            {value, lowered, pattern}),
                    Strings(db, "SELECT ?1 LIKE ?3 ESCAPE '\\', ?1 LIKE ?3 ESCAPE '\\'",
                            {value, lowered, pattern}));
          ++compared;
        }
      }
    }
  }
  EXPECT_GT(compared, 1000);
  // A number is read as its text, a blob never matches, NULL stays NULL.
  EXPECT_EQ(Strings(db,
                    "SELECT kavri_contains(12345, '234'), kavri_contains(1.5, '.5'), "
                    "kavri_contains(x'616263', 'abc'), kavri_contains(NULL, 'abc')"),
            std::vector<std::string>{"1|1|0|NULL"});
}

// The substring search finds the first place of the needle, as a plain
// search of the texts with their ASCII letters lowered does, on every road
// this processor has (bytewise, and blocks of 16, 32 and 64 places): needles
// of one byte to longer than a block, at every place of texts ending short
// of, at and past a block's end (where the last block lies over places
// tested before), in either case, after decoys that hold the needle's first
// and last byte, and where it stands nowhere. The texts' bytes include the
// neighbours of the letters that setting the case bit could confuse with
// them.
TEST(SearchTextMatch, FindsTheFirstPlaceOnEveryRoad) {
  const std::string alphabet = "aAbBmMwWxXyYgG @`[{\x80\xe9\xc1\xe1";
  const std::vector<std::string> needles = {
      "a", "ab", "a@b", "meeting tomorrow", std::string(31, 'x') + "y",
      "g" + std::string(62, 'a') + "w", "`[{@", "\xe9" "a"};
  std::vector<FindWidth> widths = {FindWidth::kBytewise};
  for (FindWidth w : {FindWidth::k16, FindWidth::k32, FindWidth::k64}) {
    if (w <= detail::WidestFind()) widths.push_back(w);
  }
  auto lower = [](std::string s) {
    for (char& c : s) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
  };
  std::mt19937_64 rng(7);
  int wrong = 0;
  int searched = 0;
  for (const std::string& needle : needles) {
    for (size_t n = needle.size(); n < needle.size() + 150; ++n) {
      // One text with the needle at each place, one with a decoy before it,
      // one without it.
      for (size_t at = 0; at <= n - needle.size() + 1; ++at) {
        std::string text;
        for (size_t k = 0; k < n; ++k) text.push_back(alphabet[rng() % alphabet.size()]);
        if (at <= n - needle.size()) {
          std::string placed = needle;
          for (char& c : placed) {
            if (c >= 'a' && c <= 'z' && rng() % 2 == 0) c = static_cast<char>(c - 'a' + 'A');
          }
          text.replace(at, needle.size(), placed);
          if (needle.size() >= 3 && at >= needle.size()) {
            std::string decoy = placed;
            decoy[decoy.size() / 2] = '~';
            text.replace(at - needle.size(), needle.size(), decoy);
          }
        }
        const size_t want = lower(text).find(needle);
        for (FindWidth w : widths) {
          const size_t got = detail::FindFolded(text, needle, w);
          ++searched;
          if (got != want && ++wrong <= 10) {
            ADD_FAILURE() << "width " << static_cast<int>(w) << " needle \"" << needle
                          << "\" text of " << n << " bytes, placed at " << at << ": found "
                          << got << ", want " << want;
          }
        }
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(searched, 100000);
  EXPECT_EQ(detail::FindFolded("abc", "", FindWidth::k64), 0u);
  EXPECT_EQ(detail::FindFolded("", "a", FindWidth::k64), std::string_view::npos);
}

// The build's one-pass texts (kavri_index_value, kavri_index_preview) are
// byte for byte what the triggers' SQL gives, which the delete trigger takes
// a built row out with: for NULL, numbers, blobs, NULs anywhere, stray
// continuation bytes before a NUL (where SQLite's instr and substr count
// characters differently), and previews that are, almost are, or are not the
// content's start.
TEST(SearchIndexBuildTexts, AgreeWithTheTriggersSql) {
  TempDir dir;
  auto s = Open(dir.File("kavri.db"));
  ASSERT_TRUE(s.has_value()) << s.error().Message();
  DB& db = (*s)->db();
  MustExec(db, "CREATE TEMP TABLE v (n INTEGER PRIMARY KEY, content, preview)");
  auto text = [](std::string_view bytes) { return Arg(bytes); };
  using std::string_view_literals::operator""sv;
  const std::vector<std::pair<Arg, Arg>> values = {
      {nullptr, nullptr},
      {text("Hello World ABC"), text("Hello")},
      {text("Hello World"), text("hello")},  // not the same bytes
      {text("Hello"), text("Hello World")},  // longer than the content
      {text("same"), text("same")},
      {text("any"), text("")},
      {text(""), text("")},
      {text("\xc3\x89t\xc3\xa9 \xc3\x89"), text("\xc3")},  // ends inside a character
      {text("\xc3\x89t\xc3\xa9"), text("\xc3\x89")},
      {text("a\x80\x80 b"), text("a")},                 // a stray continuation byte follows
      {text("ab\0cd EF"sv), text("ab\0c"sv)},
      {text("\0AB"sv), text("X\0Y"sv)},
      {text("a\x80\0BC"sv), text("Q\xbf\xbf\0Z"sv)},    // stray bytes before the NUL
      {text("\xc3\0Z"sv), text("\xe2\x82\0x"sv)},       // a lead byte before the NUL
      {text("\x80\x80\0T"sv), text("\xc3\xa9\x80\0"sv)},
      {text("TAIL\xc3"), text("TAIL")},
      {12345, 123},
      {1.5, text("1.5")},
      {text("12345"), 123},
      {Arg::Blob("BLOB abc"), text("BLOB")},
      {text("BLOB abc"), Arg::Blob("BLOB")},
      {Arg::Blob("A\0B"sv), Arg::Blob("A\0"sv)},
      // Previews cut with "...".
      {text("Hello wonderful World"), text("Hello wonder...")},
      {text("Hello wonderful World"), text("Hello WONDER...")},
      {text("abc"), text("...")},
      {text("abc"), text("a...")},
      {text("abc"), text("ab...")},
      {text("abc"), text("abc...")},
      {text("abc"), text("abcd...")},
      {text(""), text("...")},
      {text("Hello..."), text("Hello...")},
      {text("He\0llo"sv), text("He\0..."sv)},
      {text("\xc3\xa9t\xc3\xa9 long"), text("\xc3...")},  // cut inside a character
      {text("\xc3\xa9t\xc3\xa9 long"), text("\xc3\xa9t\xc3\xa9 l...")},
      {text("x\x80\x80yz and more"), text("x\x80\x80y...")},
      {text("\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac abc"), text("\xe2\x82\xac\xe2\x82\xac...")},
      {text("ABCDEFGH"), text("ABCDEF..")},
      {text("ABCDEFGH"), Arg::Blob("ABCDEF...")},
  };
  for (size_t i = 0; i < values.size(); ++i) {
    MustExec(db, "INSERT INTO v (n, content, preview) VALUES (?, ?, ?)",
             {static_cast<int64_t>(i), values[i].first, values[i].second});
  }
  // The triggers' texts, written here as they read (searchindex.cpp's
  // Indexed, IndexedWords and IndexedPreview).
  auto trigrams = [](std::string_view c) {
    return fmt::format("CASE WHEN typeof({0}) = 'blob' THEN NULL ELSE lower({0}) END", c);
  };
  auto words = [](std::string_view c) {
    return fmt::format(
        "CASE WHEN typeof({0}) = 'blob' THEN NULL WHEN instr({0}, char(0)) > 0 "
        "THEN lower(substr({0}, 1, instr({0}, char(0)) - 1)) ELSE lower({0}) END",
        c);
  };
  auto preview = [](const std::string& indexed, std::string_view tail) {
    return fmt::format(
        "CASE WHEN typeof(content) = 'text' AND typeof(preview) = 'text' AND "
        "substr(CAST(content AS BLOB), 1, length(CAST(preview AS BLOB))) = "
        "CAST(preview AS BLOB) AND "
        "substr(CAST(content AS BLOB), length(CAST(preview AS BLOB)) + 1, 1) "
        "NOT BETWEEN x'80' AND x'bf' THEN NULL "
        "WHEN typeof(content) = 'text' AND typeof(preview) = 'text' AND "
        "substr(CAST(preview AS BLOB), -3) = x'2e2e2e' AND instr(preview, char(0)) = 0 AND "
        "substr(CAST(content AS BLOB), 1, length(CAST(preview AS BLOB)) - 3) = "
        "substr(CAST(preview AS BLOB), 1, length(CAST(preview AS BLOB)) - 3) AND "
        "substr(CAST(content AS BLOB), length(CAST(preview AS BLOB)) - 2, 1) "
        "NOT BETWEEN x'80' AND x'bf' THEN {} ELSE {} END",
        tail, indexed);
  };
  for (int w = 0; w < 2; ++w) {
    SCOPED_TRACE(w == 0 ? "trigrams" : "words");
    const auto of = w == 0 ? +trigrams : +words;
    const std::string_view tail =
        w == 0 ? "lower(substr(preview, max(length(preview) - 4, 1)))" : "NULL";
    // Each row: n, then whether each of the two agrees (type and bytes),
    // then the SQL's texts in hex for the failure message.
    const std::vector<std::string> rows = Strings(
        db, fmt::format("SELECT n, "
                        "kavri_index_value(content, {0}) IS {1} AND "
                        "typeof(kavri_index_value(content, {0})) = typeof({1}), "
                        "kavri_index_preview(content, preview, {0}) IS {2} AND "
                        "typeof(kavri_index_preview(content, preview, {0})) = typeof({2}), "
                        "hex({1}), hex(kavri_index_value(content, {0})), "
                        "hex({2}), hex(kavri_index_preview(content, preview, {0})) "
                        "FROM v ORDER BY n",
                        w, of("content"), preview(of("preview"), tail)));
    ASSERT_EQ(rows.size(), values.size());
    for (const std::string& row : rows) {
      std::vector<std::string> cols;
      for (size_t at = 0, next; at <= row.size(); at = next + 1) {
        next = row.find('|', at);
        if (next == std::string::npos) next = row.size();
        cols.push_back(row.substr(at, next - at));
      }
      ASSERT_EQ(cols.size(), 7u) << row;
      EXPECT_EQ(cols[1], "1") << "value of row " << cols[0] << ": SQL " << cols[3] << ", built "
                              << cols[4];
      EXPECT_EQ(cols[2], "1") << "preview of row " << cols[0] << ": SQL " << cols[5]
                              << ", built " << cols[6];
    }
  }
}

// One word, and many words (more trigrams bridging them than the limit).
TEST(SearchIndexPlan, LongTextsNameAtMostTheLimitIncludingBothEnds) {
  struct Case {
    std::string text, first, last;
  };
  const Case cases[] = {
      {"abcdefghijklmnopqrstuvwxyz0123456789", "\"abc\"", "\"789\""},
      {"ab cd ef gh ij kl mn op qr st uv wx yz", "\"ab \"", "\" yz\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const detail::IndexedSearch plan = detail::PlanIndexedSearch(c.text);
    ASSERT_TRUE(plan.usable);
    EXPECT_FALSE(plan.exact);
    size_t grams = 0;
    for (size_t at = plan.match.find('"'); at != std::string::npos;
         at = plan.match.find('"', plan.match.find('"', at + 1) + 1)) {
      ++grams;
    }
    EXPECT_EQ(grams, detail::kMaxTrigrams);
    EXPECT_NE(plan.match.find(c.first), std::string::npos);
    EXPECT_NE(plan.match.find(c.last), std::string::npos);
  }
}

// The index against the plain LIKE search: the same ids in the same order and
// the same total, for terms of every kind, on both roads of the index and with
// the other filters.
TEST_F(SearchIndexTest, SearchesAgreeWithThePlainLikeSearch) {
  FillHistory(600, 1);
  ExpectIndexMatchesRows(*store_);
  EXPECT_GT(ExpectTermsAgree(Terms(250, 2)), 0);
}

// Phrases: two whole words, a word and a part of one, three words, words
// with punctuation or a line end between, in capitals, not ASCII; with the
// index complete and while its build has the newest rows still to take.
TEST_F(SearchIndexTest, PhrasesAgreeWithThePlainLikeSearch) {
  FillProse(500, 21);
  ExpectIndexMatchesRows(*store_);
  const std::vector<std::string> phrases = {
      "meeting tomorrow", "Meeting Tomorrow", "MEETING TOMORROW", "meeting tomorro",
      "eting tomorrow",   "ting tom",         "see you tomorrow", "meeting, tomorrow",
      "meeting\ntomorrow", "to-end",      "e-mail re",        "tomorrow.the",
      "caf\u00e9 aus",     "CAF\u00e9 aus",    "gr\u00fc\u00dfe aus", "\u5bc6\u7801 password",
      "meetings tomorrows", "a b",             "the to",           "meeting  tomorrow"};
  EXPECT_GT(ExpectTermsAgree(phrases), 0);
  StoreTestPeer::StopSearchIndexBuild(*store_);
  MustExec(store_->db(),
           "UPDATE clipboard_search_state SET bound = (SELECT MAX(id) FROM clipboard_history), "
           "built = (SELECT MAX(id) FROM clipboard_history) - 100");
  EXPECT_GT(ExpectTermsAgree(phrases), 0);
}

// A search shared with a helper answers from the snapshot it began in, even
// when a write lands before the helper begins its own: the helper's reading
// would see rows deleted and texts changed all over the history (a mix of
// two states), so its batches are read again on the searching thread.
TEST_F(SearchIndexTest, ASharedSearchReadsTheSnapshotItBeganIn) {
  FillProse(500, 31);
  ListQuery q;
  q.Query = "meeting tomorrow";
  q.Limit = 1000;
  const Reference before = PlainSearch(*store_, q);
  ASSERT_GT(before.total, 20);
  std::atomic<bool> written{false};
  StoreTestPeer::SplitSearches(*store_, 1, [&] {
    if (written.exchange(true)) return;
    MustExec(store_->db(),
             "UPDATE clipboard_history SET content = content || ' meeting tomorrow' "
             "WHERE id % 2 = 0");
    MustExec(store_->db(), "DELETE FROM clipboard_history WHERE id % 3 = 0");
  });
  auto page = store_->List(q);
  ASSERT_TRUE(page.has_value()) << page.error().Message();
  ASSERT_TRUE(written.load());
  std::vector<int64_t> got;
  for (const Entry& e : page->entries) got.push_back(e.ID);
  EXPECT_EQ(got, before.ids);
  EXPECT_EQ(page->total, before.total);
  // The next search sees the write whole.
  const Reference after = PlainSearch(*store_, q);
  EXPECT_NE(after.ids, before.ids);
  ExpectSameAsPlainSearch(*store_, q);
  StoreTestPeer::SplitSearches(*store_, -1);
}

// Sort keys other tools may write (a text, a real, a negative is_pinned) send
// the page of an indexed search to SQLite's own ordering over the index's
// candidates; it still agrees with the plain search.
TEST_F(SearchIndexTest, SearchesAgreeWithSortKeysOfOtherTypes) {
  FillHistory(400, 11);
  ExpectIndexMatchesRows(*store_);
  MustExec(store_->db(), "UPDATE clipboard_history SET sort_at = 'later' WHERE id % 7 = 0");
  MustExec(store_->db(), "UPDATE clipboard_history SET sort_at = sort_at + 0.5 WHERE id % 11 = 0");
  MustExec(store_->db(),
           "UPDATE clipboard_history SET is_pinned = -2, pinned_order = 'x' WHERE id % 13 = 0");
  EXPECT_GT(ExpectTermsAgree(Terms(80, 12)), 0);
}

// While the index is incomplete every search reads the rows; half built, the
// triggers keep what was built and leave the rest to the build.
TEST_F(SearchIndexTest, SearchesAgreeBeforeAndWhileTheIndexIsBuilt) {
  FillHistory(300, 3);
  ForgetIndex();
  const std::vector<std::string> terms = Terms(60, 4);
  EXPECT_GT(ExpectTermsAgree(terms), 0);
  auto half = detail::BuildSearchIndexStep(store_->db(), 150);
  ASSERT_TRUE(half.has_value()) << half.error().Message();
  EXPECT_FALSE(*half);
  EXPECT_GT(ExpectTermsAgree(terms), 0);
  for (;;) {
    auto step = detail::BuildSearchIndexStep(store_->db(), 64);
    ASSERT_TRUE(step.has_value()) << step.error().Message();
    if (*step) break;
  }
  ExpectIndexMatchesRows(*store_);
  EXPECT_GT(ExpectTermsAgree(terms), 0);
}

// A step of the background build ends soon after another writer of the store
// comes to wait for its turn, with the rows it took built and the rest left
// to the next; one asked to stop ends within a few rows. Without a writer the
// step would take them all (on a machine of the usual speed).
TEST_F(SearchIndexTest, ABuildStepEndsForAWaitingWriterOrAStop) {
  MustExec(store_->db(),
           "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
           "INSERT INTO clipboard_history (content_type, content, source_app, timestamp, "
           "preview, sort_at) SELECT 'text', 'row ' || i || ' ' || hex(randomblob(150)), "
           "'tool', i, 'p', i FROM n");
  ForgetIndex();  // every row left to the build
  auto built = [&] {
    return store_->db().QueryInt("SELECT built FROM clipboard_search_state").value_or(-1);
  };
  {
    std::stop_source stopped;
    stopped.request_stop();
    auto step = detail::BuildSearchIndexTurn(store_->db(), stopped.get_token());
    ASSERT_TRUE(step.has_value()) << step.error().Message();
    EXPECT_FALSE(*step);
    EXPECT_LT(built(), 16);
  }
  auto holder = store_->db().Begin();  // the build's step waits behind it
  ASSERT_TRUE(holder.has_value()) << holder.error().Message();
  std::optional<support::Result<bool>> step;
  std::jthread build([&] { step = detail::BuildSearchIndexTurn(store_->db()); });
  while (store_->db().WaitingWriters() < 1) std::this_thread::yield();
  std::jthread writer([&] {  // waits behind the step from its start
    MustExec(store_->db(), "UPDATE clipboard_history SET use_count = 7 WHERE id = 1");
  });
  while (store_->db().WaitingWriters() < 2) std::this_thread::yield();
  ASSERT_TRUE(holder->Commit().has_value());
  build.join();
  writer.join();
  ASSERT_TRUE(step && step->has_value()) << (step ? step->error().Message() : "no step");
  EXPECT_FALSE(**step);
  const int64_t after = built();
  EXPECT_GT(after, 0);
  EXPECT_LT(after, 2000);
  for (;;) {
    auto more = detail::BuildSearchIndexStep(store_->db(), 5000);
    ASSERT_TRUE(more.has_value()) << more.error().Message();
    if (*more) break;
  }
  for (const char* text : {"row 19", "abc", "a0f1"}) {
    ListQuery q;
    q.Query = text;
    ExpectSameAsPlainSearch(*store_, q);
  }
}

// Rows of the gap the index still holds (its state moved back over rows it
// has, as the benchmarks do) are searched once, as rows of the gap.
TEST_F(SearchIndexTest, SearchesAgreeWhileTheGapHoldsIndexedRows) {
  FillHistory(300, 5);
  ExpectIndexMatchesRows(*store_);
  StoreTestPeer::StopSearchIndexBuild(*store_);
  MustExec(store_->db(),
           "UPDATE clipboard_search_state SET bound = (SELECT MAX(id) FROM clipboard_history), "
           "built = (SELECT MAX(id) FROM clipboard_history) - 120");
  EXPECT_GT(ExpectTermsAgree(Terms(60, 6)), 0);
}

// Writes to rows the build has passed, has not reached yet, and that came
// after the index, interleaved with the build's steps; ids of deleted rows
// are reused.
TEST_F(SearchIndexTest, WritesDuringTheBuildLeaveAnExactIndex) {
  std::vector<int64_t> ids;
  for (int i = 0; i < 10; ++i)
    ids.push_back(MustInsert(PlainTextEntry(fmt::format("row {} abc", i), i)));
  ForgetIndex();  // bound = ids[9], nothing built
  // Not reached yet: the largest row goes and its id comes again (SQLite
  // gives max(id) + 1), an update and a delete below.
  ASSERT_TRUE(store_->Delete(ids[9]).has_value());
  const int64_t again = MustInsert(PlainTextEntry("reused id xyz", 20));
  EXPECT_EQ(again, ids[9]);
  Entry e = PlainTextEntry("changed before the build qqq", 21);
  e.ID = ids[7];
  ASSERT_TRUE(store_->Update(e).has_value());
  ASSERT_TRUE(store_->Delete(ids[8]).has_value());

  auto step = detail::BuildSearchIndexStep(store_->db(), 4);  // rows 0..3 built
  ASSERT_TRUE(step.has_value()) << step.error().Message();
  ASSERT_FALSE(*step);
  // Built: changed, deleted. Not built: changed. After the index: inserted.
  e = PlainTextEntry("changed after the build www", 22);
  e.ID = ids[1];
  ASSERT_TRUE(store_->Update(e).has_value());
  ASSERT_TRUE(store_->Delete(ids[2]).has_value());
  e = PlainTextEntry("changed while unbuilt vvv", 23);
  e.ID = ids[5];
  ASSERT_TRUE(store_->Update(e).has_value());
  const int64_t later = MustInsert(PlainTextEntry("after the index zzz", 24));
  EXPECT_GT(later, ids[9]);
  ASSERT_TRUE(store_->Delete(later).has_value());
  MustInsert(PlainTextEntry("after the index too yyy", 25));

  for (;;) {
    auto s = detail::BuildSearchIndexStep(store_->db(), 2);
    ASSERT_TRUE(s.has_value()) << s.error().Message();
    if (*s) break;
  }
  ExpectIndexMatchesRows(*store_);
  ExpectTermsAgree({"abc", "xyz", "qqq", "www", "vvv", "zzz", "yyy", "row", "row 2", "changed"});
}

// The newest rows deleted while a bulk writer's gap stands open: SQLite gives
// their ids again to the rows that come next, which must reach the index
// though they fall below where the gap began (its insert triggers dropped).
TEST_F(SearchIndexTest, IdsFreedWhileTheGapIsOpenAreIndexedWhenTheyComeAgain) {
  for (int i = 0; i < 4; ++i) MustInsert(PlainTextEntry(fmt::format("row {} abc", i), i));
  WaitForIndex(*store_);  // complete: a bulk writer's rows open the gaps above them
  std::vector<int64_t> bulk;
  for (int i = 0; i < 3; ++i) {
    auto id = store_->InsertBulk(PlainTextEntry(fmt::format("imported {} abc", i), 10 + i));
    ASSERT_TRUE(id.has_value()) << id.error().Message();
    bulk.push_back(*id);
  }
  // Steps of two rows: the trigram index's gap closes, the word index's has
  // taken two rows and stays open.
  const auto complete = [&](std::string_view state) {
    return Strings(store_->db(), fmt::format("SELECT built >= bound FROM {}", state));
  };
  const std::vector<std::string> yes{"1"}, no{"0"};
  while (complete("clipboard_search_state") != yes) {
    auto step = detail::BuildSearchIndexStep(store_->db(), 2);
    ASSERT_TRUE(step.has_value()) << step.error().Message();
  }
  ASSERT_EQ(complete("clipboard_words_state"), no);
  // The newest two go, one of them built into the word index.
  ASSERT_TRUE(store_->Delete(bulk[2]).has_value());
  ASSERT_TRUE(store_->Delete(bulk[1]).has_value());
  // A capture on its own, then a bulk writer's row: each takes a freed id.
  // The closed gap stays closed.
  const int64_t capture = MustInsert(PlainTextEntry("captured again xyz", 20));
  EXPECT_EQ(capture, bulk[1]);
  EXPECT_EQ(complete("clipboard_search_state"), yes);
  auto again = store_->InsertBulk(PlainTextEntry("imported again qqq", 21));
  ASSERT_TRUE(again.has_value()) << again.error().Message();
  EXPECT_EQ(*again, bulk[2]);
  for (;;) {
    auto s = detail::BuildSearchIndexStep(store_->db(), 2);
    ASSERT_TRUE(s.has_value()) << s.error().Message();
    if (*s) break;
  }
  ExpectIndexMatchesRows(*store_);
  ExpectTermsAgree({"abc", "xyz", "qqq", "again", "imported 0"});

  // Both gaps open (a bulk writer's first row opens them, its next finds
  // them open), the newest rows deleted, then the next bulk row.
  std::vector<int64_t> more;
  for (int i = 0; i < 2; ++i) {
    auto id = store_->InsertBulk(PlainTextEntry(fmt::format("later {} abc", i), 30 + i));
    ASSERT_TRUE(id.has_value()) << id.error().Message();
    more.push_back(*id);
  }
  ASSERT_TRUE(store_->Delete(more[1]).has_value());
  ASSERT_TRUE(store_->Delete(more[0]).has_value());
  ASSERT_TRUE(store_->Delete(*again).has_value());
  auto last = store_->InsertBulk(PlainTextEntry("imported last www", 40));
  ASSERT_TRUE(last.has_value()) << last.error().Message();
  EXPECT_EQ(*last, *again);
  for (;;) {
    auto s = detail::BuildSearchIndexStep(store_->db(), 2);
    ASSERT_TRUE(s.has_value()) << s.error().Message();
    if (*s) break;
  }
  ExpectIndexMatchesRows(*store_);
  ExpectTermsAgree({"abc", "www", "qqq", "later"});
}

// A capture leaves its row to the background task, which takes it a moment
// later: whether the task is idle, waiting for more or busy with the
// capture before. Searches agree with LIKE meanwhile.
TEST_F(SearchIndexTest, CapturesAreTakenByTheBuildAMomentLater) {
  ListQuery q;
  q.Query = "abc";
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    MustInsert(PlainTextEntry(fmt::format("capture {} abc", round), 10 * round));
    ExpectSameAsPlainSearch(*store_, q);
    MustInsert(PlainTextEntry(fmt::format("right after {} abc", round), 10 * round + 1));
    ExpectIndexMatchesRows(*store_);  // waits for the task, bounded
    ExpectSameAsPlainSearch(*store_, q);
  }
}

// A capture on its own is indexed by the index's triggers in its own
// transaction: the index is complete when Insert returns, with no step of
// the build (which would take it in a transaction of its own, dropping and
// making the insert triggers again).
TEST_F(SearchIndexTest, ACaptureOnItsOwnIsIndexedByItsTriggers) {
  MustInsert(PlainTextEntry("alone abc", 10));
  auto complete = detail::SearchIndexComplete(store_->db());
  ASSERT_TRUE(complete.has_value()) << complete.error().Message();
  EXPECT_TRUE(*complete);
  EXPECT_EQ(Strings(store_->db(),
                    "SELECT name FROM sqlite_master WHERE type = 'trigger' AND name LIKE "
                    "'%\\_insert' ESCAPE '\\' ORDER BY name"),
            (std::vector<std::string>{"clipboard_search_insert", "clipboard_words_insert"}));
  ExpectIndexMatchesRows(*store_);
  ListQuery q;
  q.Query = "alone";
  ExpectSameAsPlainSearch(*store_, q);
}

// Every way the store writes a row keeps the index exact.
TEST_F(SearchIndexTest, EveryWritePathKeepsTheIndexExact) {
  struct Case {
    std::string name;
    std::function<void(Store&, int64_t id)> write;
  };
  const Case cases[] = {
      {"insert with tags",
       [](Store& s, int64_t) {
         Entry e = PlainTextEntry("tagged insert tti", 50);
         e.Tags = {"work", "sensitive"};
         ASSERT_TRUE(s.Insert(e).has_value());
       }},
      {"update of the texts",
       [](Store& s, int64_t id) {
         Entry e = PlainTextEntry("updated text uut", 51);
         e.ID = id;
         e.Preview = "another preview ppv";
         ASSERT_TRUE(s.Update(e).has_value());
       }},
      {"update keeping the texts",
       [](Store& s, int64_t id) {
         auto e = s.Get(id);
         ASSERT_TRUE(e.has_value());
         e->UseCount = 9;
         ASSERT_TRUE(s.Update(*e).has_value());
       }},
      {"update of a missing row (refused, nothing written)",
       [](Store& s, int64_t) {
         Entry e = PlainTextEntry("nobody", 52);
         e.ID = 999999;
         auto updated = s.Update(e);
         ASSERT_FALSE(updated.has_value());
         EXPECT_TRUE(support::Is(updated.error(), kErrNotFound));
       }},
      {"delete", [](Store& s, int64_t id) { ASSERT_TRUE(s.Delete(id).has_value()); }},
      {"pin, use, sort, note and tags",
       [](Store& s, int64_t id) {
         ASSERT_TRUE(s.SetPinned(id, true, 7).has_value());
         ASSERT_TRUE(s.BumpUse(id, 60).has_value());
         ASSERT_TRUE(s.TouchSortAt(id, 61).has_value());
         ASSERT_TRUE(s.TouchUse(id, 62).has_value());
         ASSERT_TRUE(s.SetNote(id, "a note").has_value());
         const std::vector<std::string> tags = {"t1"};
         ASSERT_TRUE(s.SetTags(id, tags).has_value());
       }},
      {"trim", [](Store& s, int64_t) { ASSERT_TRUE(!s.TrimTo(2).error.has_value()); }},
      {"bulk import page",
       [](Store& s, int64_t) {
         auto import = TextImport::Start(s);
         ASSERT_TRUE(import.has_value()) << import.error().Message();
         auto tx = s.db().Begin();
         ASSERT_TRUE(tx.has_value());
         for (int i = 0; i < 3; ++i) {
           auto id = import->Insert(*tx, PlainTextEntry(fmt::format("imported {} iim", i), 70 + i));
           ASSERT_TRUE(id.has_value()) << id.error().Message();
         }
         ASSERT_TRUE(tx->Commit().has_value());
       }},
      {"bulk page rolled back",
       [](Store& s, int64_t) {
         auto import = TextImport::Start(s);
         ASSERT_TRUE(import.has_value());
         auto tx = s.db().Begin();
         ASSERT_TRUE(tx.has_value());
         ASSERT_TRUE(import->Insert(*tx, PlainTextEntry("rolled back rrb", 80)).has_value());
         ASSERT_TRUE(tx->Rollback().has_value());
       }},
      {"hashes filled",
       [](Store& s, int64_t id) {
         MustExec(s.db(), "UPDATE clipboard_history SET content_hash = 0 WHERE id = ?", {id});
         ASSERT_TRUE(FillTextHashes(s).has_value());
       }},
      {"blob and integer rows of another tool, changed and deleted",
       [](Store& s, int64_t id) {
         MustExec(s.db(),
                  "INSERT INTO clipboard_history (id, content_type, content, source_app, "
                  "timestamp, preview) VALUES (500, 'text', ?, 'tool', 1, 42), "
                  "(501, 'text', ?, 'tool', 1, 'blob abc')",
                  {Arg::Blob("blob abc"), Arg::Blob("abc")});
         MustExec(s.db(), "UPDATE clipboard_history SET content = 'now text abc' WHERE id = 500");
         MustExec(s.db(), "UPDATE clipboard_history SET preview = ? WHERE id = ?",
                  {Arg::Blob("blob"), id});
         MustExec(s.db(), "DELETE FROM clipboard_history WHERE id = 501");
       }},
      {"id changed by another tool",
       [](Store& s, int64_t id) {
         MustExec(s.db(), "UPDATE clipboard_history SET id = 777 WHERE id = ?", {id});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MustExec(store_->db(), "DELETE FROM clipboard_history");
    int64_t first = 0;
    for (int i = 0; i < 5; ++i) {
      const int64_t id = MustInsert(PlainTextEntry(fmt::format("entry {} abc", i), 10 + i));
      if (i == 0) first = id;
    }
    c.write(*store_, first);
    // Searches agree at once; a bulk import's rows reach the index with the
    // build.
    ExpectTermsAgree({"abc", "entry 0", "tti", "uut", "ppv", "iim", "rrb", "nobody", "ent"});
    WaitForIndex(*store_);
    ExpectIndexMatchesRows(*store_);
  }
}

// Inserts `n` text rows in one transaction, row i holding text(i) at time i.
template <class F>
void MustInsertNumbered(Store& s, int n, F text) {
  std::vector<Entry> rows;
  for (int i = 0; i < n; ++i) rows.push_back(PlainTextEntry(text(i), i));
  MustInsertAll(s, rows);
}

std::string AbcEveryFourth(int i) { return fmt::format("row {} {}", i, i % 4 == 0 ? "abc" : "x"); }

// Takes the database back to before schema step `step` (21 or 22): what that
// step and the later ones made is gone, and none of them is recorded.
void BackToBeforeStep(Store& s, int step) {
  std::vector<std::string_view> made;
  if (step <= 21) {
    made = {"DROP TRIGGER clipboard_search_insert", "DROP TRIGGER clipboard_search_delete",
            "DROP TRIGGER clipboard_search_update", "DROP TABLE clipboard_search",
            "DROP TABLE clipboard_search_state"};
  }
  for (std::string_view sql :
       {"DROP TRIGGER clipboard_words_insert", "DROP TRIGGER clipboard_words_delete",
        "DROP TRIGGER clipboard_words_update", "DROP TABLE clipboard_words",
        "DROP TABLE clipboard_words_state"}) {
    made.push_back(sql);
  }
  for (std::string_view sql : made) MustExec(s.db(), sql);
  MustExec(s.db(), "DELETE FROM schema_migrations WHERE version >= ?", {int64_t{step}});
}

// Lists `q` until the background build is done: the total is `total` before,
// while and after.
void ExpectTotalUntilIndexed(Store& s, const ListQuery& q, int64_t total) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  for (;;) {
    auto page = s.List(q);
    ASSERT_TRUE(page.has_value()) << page.error().Message();
    EXPECT_EQ(page->total, total);
    auto done = s.SearchIndexComplete();
    ASSERT_TRUE(done.has_value());
    if (*done) return;
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the build never finished";
  }
}

// A history from before the index (a database at step 20 with rows) opens at
// once and gets the index from the background build; searches agree before,
// while and after.
TEST(SearchIndexUpgrade, ExistingHistoryIsIndexedInTheBackground) {
  TempDir dir;
  const std::string path = dir.File("kavri.db");
  {
    auto s = Open(path);
    ASSERT_TRUE(s.has_value()) << s.error().Message();
    MustInsertNumbered(**s, 2000, [](int i) {
      return fmt::format("history line {} {}", i, i % 7 == 0 ? "abc" : "x");
    });
    // Back to step 20: the index and everything of it gone.
    BackToBeforeStep(**s, 21);
    ASSERT_TRUE((*s)->Close().has_value());
  }
  auto s = Open(path);
  ASSERT_TRUE(s.has_value()) << s.error().Message();
  Store& store = **s;
  ListQuery q;
  q.Query = "abc";
  ExpectTotalUntilIndexed(store, q, 286);  // i % 7 == 0 for i < 2000
  ExpectIndexMatchesRows(store);
  ExpectSameAsPlainSearch(store, q);
  ASSERT_TRUE(store.Close().has_value());
}

// Close stops a build half-way; the next Open goes on from there.
TEST(SearchIndexUpgrade, CloseStopsTheBuildAndOpenResumesIt) {
  TempDir dir;
  const std::string path = dir.File("kavri.db");
  {
    auto s = Open(path);
    ASSERT_TRUE(s.has_value());
    MustInsertNumbered(**s, 600, [](int i) { return fmt::format("row {} abc", i); });
    ForgetSearchIndex(**s);
    auto step = detail::BuildSearchIndexStep((*s)->db(), 100);
    ASSERT_TRUE(step.has_value());
    ASSERT_FALSE(*step);
    ASSERT_TRUE((*s)->Close().has_value());
  }
  auto s = Open(path);
  ASSERT_TRUE(s.has_value()) << s.error().Message();
  WaitForIndex(**s);
  ExpectIndexMatchesRows(**s);
  ListQuery q;
  q.Query = "abc";
  ExpectSameAsPlainSearch(**s, q);
}

// A one-word search counts from the word index when every row holding the
// text holds it as a whole word, and reads the rows outside the word's own
// when not; either way the results are LIKE's. The rows make the word's rows
// dense (the walk in the listing order) and put the text where the word index
// sees it but LIKE does not (after a NUL, in a blob) and inside longer words.
TEST_F(SearchIndexTest, OneWordSearchesCountFromTheWordIndex) {
  struct Row {
    std::string content;
    std::string preview;
  };
  const Row plain[] = {
      {"my password is", "my password is"},
      {"PASSWORD: hunter2", "PASSWORD:"},
      {"password", "pass"},
      {"the preview holds it", "password\nsecond line"},
      {"pass word", "pass word"},
      {"caf\u00e9 password caf\u00e9s", "caf\u00e9"},
  };
  const Row inside[] = {
      {"passwords", "passwords"},
      {"mypassword", "my"},
      {"password2024", "p"},
      {"caf\u00e9password", "c"},
      {"\u00e9passwords\u00e9", "\u00e9"},
  };
  // Seen by the word index's tokenizer, not by LIKE, unless cut away.
  const Row unseen[] = {
      {std::string("none\0password", 14), std::string("x\0password", 10)},
  };
  struct Case {
    std::string name;
    bool with_inside;
  };
  const Case cases[] = {{"only whole words", false}, {"also inside longer words", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MustExec(store_->db(), "DELETE FROM clipboard_history");
    int64_t at = 100;
    auto add = [&](const Row& r) {
      Entry e = PlainTextEntry(r.content, ++at);
      e.Preview = r.preview;
      MustInsert(e);
    };
    for (int round = 0; round < 3; ++round) {
      for (const Row& r : plain) add(r);
      if (c.with_inside) {
        for (const Row& r : inside) add(r);
      }
      for (const Row& r : unseen) add(r);
      add({"nothing here", "nothing"});
    }
    MustExec(store_->db(),
             "INSERT INTO clipboard_history (content_type, content, source_app, timestamp, "
             "preview, sort_at) VALUES ('text', ?, 'tool', 1, ?, 1)",
             {Arg::Blob("password"), Arg::Blob("password")});
    ExpectIndexMatchesRows(*store_);
    for (const char* term : {"password", "PassWord", "passwords", "caf\u00e9", "caf\u00e9s",
                             "mypassword", "word", "hunter2", "2024"}) {
      for (int64_t limit : {2, 100}) {
        ListQuery q;
        q.Query = term;
        q.Limit = limit;
        ExpectSameAsPlainSearch(*store_, q);
      }
    }
  }
}

// A history at step 21 (its trigram index complete, no word index) gets the
// word index from the background build; searches agree before, while and
// after, and the trigram index is kept as it was.
TEST(SearchIndexUpgrade, HistoryAtStep21GetsTheWordIndexInTheBackground) {
  TempDir dir;
  const std::string path = dir.File("kavri.db");
  {
    auto s = Open(path);
    ASSERT_TRUE(s.has_value()) << s.error().Message();
    MustInsertNumbered(**s, 600, [](int i) {
      return fmt::format("line {} {}", i, i % 3 == 0 ? "password" : "passwords");
    });
    BackToBeforeStep(**s, 22);
    ASSERT_TRUE((*s)->Close().has_value());
  }
  auto s = Open(path);
  ASSERT_TRUE(s.has_value()) << s.error().Message();
  Store& store = **s;
  ListQuery q;
  q.Query = "password";
  q.Limit = 5;
  ExpectTotalUntilIndexed(store, q, 600);
  ExpectIndexMatchesRows(store);
  for (const char* term : {"password", "passwords", "ine 1"}) {
    q.Query = term;
    ExpectSameAsPlainSearch(store, q);
  }
  ASSERT_TRUE(store.Close().has_value());
}

// What the schema list says and what stands of the index are apart: an index
// missing in part, of another definition or damaged is set up afresh by Open
// and built in the background, whatever steps are recorded. Meanwhile the
// history opens, takes new rows and answers searches with exact totals.
TEST(SearchIndexUpgrade, MissingOrDamagedIndexIsBuiltAnew) {
  const std::vector<std::string> kAllObjects = {
      "DROP TRIGGER clipboard_search_insert", "DROP TRIGGER clipboard_search_delete",
      "DROP TRIGGER clipboard_search_update", "DROP TABLE clipboard_search",
      "DROP TABLE clipboard_search_state",    "DROP TRIGGER clipboard_words_insert",
      "DROP TRIGGER clipboard_words_delete",  "DROP TRIGGER clipboard_words_update",
      "DROP TABLE clipboard_words",           "DROP TABLE clipboard_words_state"};
  struct Case {
    std::string name;
    std::vector<std::string> damage;  // run on the closed history's file
  };
  const Case cases[] = {
      {"steps 21 and 22 recorded, no index objects", kAllObjects},
      {"recorded above every known step, no index objects",
       [&] {
         auto v = kAllObjects;
         v.push_back("INSERT INTO schema_migrations (version) VALUES (23)");
         return v;
       }()},
      {"state table dropped", {"DROP TABLE clipboard_search_state"}},
      {"state row gone", {"DELETE FROM clipboard_words_state"}},
      // Rows written while the triggers were gone are missing from the
      // index, and a deleted row is left in it.
      {"triggers dropped",
       {"DROP TRIGGER clipboard_search_insert", "DROP TRIGGER clipboard_search_delete",
        "DROP TRIGGER clipboard_words_update",
        "INSERT INTO clipboard_history (content_type, content, source_app, timestamp, preview, "
        "sort_at) VALUES ('text', 'late abc', 't', 1, 'late abc', 9000)",
        "DELETE FROM clipboard_history WHERE id = 1"}},
      {"trigger of another definition",
       {"DROP TRIGGER clipboard_search_update",
        "CREATE TRIGGER clipboard_search_update AFTER UPDATE ON clipboard_history BEGIN "
        "SELECT 1; END"}},
      {"configuration shadow table emptied", {"DELETE FROM clipboard_search_config"}},
      {"data shadow table dropped", {"DROP TABLE clipboard_search_data"}},
      {"structure record garbled",
       {"UPDATE clipboard_words_data SET block = x'0102' WHERE id = 10"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.File("kavri.db");
    {
      auto s = Open(path);
      ASSERT_TRUE(s.has_value()) << s.error().Message();
      MustInsertNumbered(**s, 600, AbcEveryFourth);
      for (const std::string& sql : c.damage) MustExec((*s)->db(), sql);
      ASSERT_TRUE((*s)->Close().has_value());
    }
    auto s = Open(path);
    ASSERT_TRUE(s.has_value()) << s.error().Message();
    Store& store = **s;
    auto id = store.Insert(PlainTextEntry("new abc", 10000));
    ASSERT_TRUE(id.has_value()) << id.error().Message();
    ListQuery q;
    q.Query = "abc";
    const int64_t abc = PlainSearch(store, q).total;
    ExpectTotalUntilIndexed(store, q, abc);
    ExpectIndexMatchesRows(store);
    ExpectSameAsPlainSearch(store, q);
    // The index now stands as ours: the next Open keeps it as it is.
    const std::vector<std::string> schema =
        Strings(store.db(), "SELECT type, name, sql FROM sqlite_master ORDER BY name");
    ASSERT_TRUE(store.Close().has_value());
    auto again = Open(path);
    ASSERT_TRUE(again.has_value()) << again.error().Message();
    EXPECT_EQ(Strings((*again)->db(), "SELECT type, name, sql FROM sqlite_master ORDER BY name"),
              schema);
    auto complete = (*again)->SearchIndexComplete();
    ASSERT_TRUE(complete.has_value());
    EXPECT_TRUE(*complete);
  }
}

// Damage that comes while the history is open makes a search fail on the
// index: it is answered by reading every row instead, and the index is
// checked and built anew in the background.
TEST(SearchIndexUpgrade, SearchOverADamagedIndexReadsTheRowsAndRepairsIt) {
  TempDir dir;
  auto s = Open(dir.File("kavri.db"));
  ASSERT_TRUE(s.has_value()) << s.error().Message();
  Store& store = **s;
  MustInsertNumbered(store, 600, AbcEveryFourth);
  // Every page of every segment; the structure record (10) stays.
  MustExec(store.db(),
           "UPDATE clipboard_search_data SET block = randomblob(length(block)) WHERE id > 10");
  ListQuery q;
  q.Query = "abc";
  q.Limit = 1000;
  ExpectSameAsPlainSearch(store, q);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  // Sound again first (the index was set up afresh), then complete (built).
  for (;;) {
    const bool sound = store.db()
                           .Exec(
                               "INSERT INTO clipboard_search (clipboard_search) "
                               "VALUES ('integrity-check')")
                           .has_value();
    auto complete = store.SearchIndexComplete();
    ASSERT_TRUE(complete.has_value());
    if (sound && *complete) break;
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the index was never repaired";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ExpectIndexMatchesRows(store);
  ExpectSameAsPlainSearch(store, q);
}

// One page of an import: 300 rows in one transaction, every third holding
// "abc", at sort times from `at` on.
void ImportPage(Store& store, TextImport& import, int64_t at) {
  auto tx = store.db().Begin();
  ASSERT_TRUE(tx.has_value());
  for (int i = 0; i < 300; ++i) {
    auto id = import.Insert(
        *tx, PlainTextEntry(fmt::format("imported {} {}", i, i % 3 == 0 ? "abc" : "y"), at + i));
    ASSERT_TRUE(id.has_value()) << id.error().Message();
  }
  ASSERT_TRUE(tx->Commit().has_value());
}

// A bulk import leaves its rows to the build instead of the triggers while
// the index's state allows it; captures, edits and deletions meanwhile, and a
// second import, keep the index exact, and searches agree all along.
TEST(SearchIndexUpgrade, BulkImportsLeaveTheirRowsToTheBuild) {
  struct Case {
    std::string name;
    bool gap_below;  // the build is half-way, with rows above its gap
  };
  for (const Case& c : {Case{"complete index", false}, Case{"half-built index", true}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto s = Open(dir.File("kavri.db"));
    ASSERT_TRUE(s.has_value()) << s.error().Message();
    Store& store = **s;
    StoreTestPeer::StopSearchIndexBuild(store);  // the test drives the build
    // The insert trigger as the store made it: a burst of inserts leaves
    // it away with its gap open, and the half-built state below closes the
    // gap, which the trigger must stand beside.
    const std::vector<std::string> trigger =
        Strings(store.db(), "SELECT sql FROM sqlite_master WHERE name = 'clipboard_search_insert'");
    ASSERT_EQ(trigger.size(), 1u);
    MustInsertNumbered(store, 100, AbcEveryFourth);
    if (c.gap_below) {
      MustExec(store.db(), "INSERT INTO clipboard_search (clipboard_search) VALUES ('delete-all')");
      MustExec(store.db(), "UPDATE clipboard_search_state SET built = 0, bound = 50");
      MustExec(store.db(), "DROP TRIGGER IF EXISTS clipboard_search_insert");
      MustExec(store.db(), trigger[0]);
      MustExec(store.db(),
               "INSERT INTO clipboard_search (rowid, preview, content) SELECT id, lower(preview), "
               "lower(content) FROM clipboard_history WHERE id > 50");
    }
    auto import = TextImport::Start(store);
    ASSERT_TRUE(import.has_value()) << import.error().Message();
    ListQuery q;
    q.Query = "abc";
    for (int page = 0; page < 2; ++page) {
      ImportPage(store, *import, 0);
      auto complete = store.SearchIndexComplete();
      ASSERT_TRUE(complete.has_value());
      EXPECT_FALSE(*complete);
      // A capture, an edit and a deletion of imported rows between pages.
      ASSERT_TRUE(store.Insert(PlainTextEntry("captured abc", 5000 + page)).has_value());
      MustExec(store.db(),
               "UPDATE clipboard_history SET content = 'edited abc', preview = 'edited abc' "
               "WHERE id = (SELECT MAX(id) - 1 FROM clipboard_history)");
      MustExec(store.db(),
               "DELETE FROM clipboard_history WHERE id = (SELECT MAX(id) - 2 FROM "
               "clipboard_history)");
      ExpectSameAsPlainSearch(store, q);
    }
    for (;;) {
      auto done = detail::BuildSearchIndexStep(store.db(), 128);
      ASSERT_TRUE(done.has_value()) << done.error().Message();
      if (*done) break;
    }
    ExpectIndexMatchesRows(store);
    ExpectSameAsPlainSearch(store, q);
  }
}

// The build takes an import's rows between its transactions (the import
// starts it at each commit): it closes the gap, or is half-way, when the
// next transaction leaves its rows to it again, with a capture in between;
// the store is then closed half-way and reopened. The index ends up exact
// with its triggers back, and searches agree all along.
TEST(SearchIndexUpgrade, TheBuildBetweenAnImportsTransactionsLeavesAnExactIndex) {
  const std::string kInsertTriggers =
      "SELECT name FROM sqlite_master WHERE type = 'trigger' AND name IN "
      "('clipboard_search_insert', 'clipboard_words_insert') ORDER BY name";
  const std::vector<std::string> both = {"clipboard_search_insert", "clipboard_words_insert"};
  struct Case {
    std::string name;
    int64_t step;  // rows of the build's step between the transactions; 0: to the end
  };
  for (const Case& c : {Case{"gap closed", 0}, Case{"half-way", 100}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string path = dir.File("kavri.db");
    ListQuery q;
    q.Query = "abc";
    {
      auto s = Open(path);
      ASSERT_TRUE(s.has_value()) << s.error().Message();
      Store& store = **s;
      StoreTestPeer::StopSearchIndexBuild(store);  // the test drives the build
      auto import = TextImport::Start(store);
      ASSERT_TRUE(import.has_value()) << import.error().Message();
      ImportPage(store, *import, 0);
      import->Committed();
      for (;;) {
        auto done = detail::BuildSearchIndexStep(store.db(), c.step > 0 ? c.step : 1000);
        ASSERT_TRUE(done.has_value()) << done.error().Message();
        if (*done || c.step > 0) {
          EXPECT_EQ(*done, c.step == 0);
          break;
        }
      }
      EXPECT_EQ(Strings(store.db(), kInsertTriggers),
                c.step == 0 ? both : std::vector<std::string>{});
      ASSERT_TRUE(store.Insert(PlainTextEntry("captured abc", 5000)).has_value());
      ExpectSameAsPlainSearch(store, q);
      ImportPage(store, *import, 1000);
      EXPECT_EQ(Strings(store.db(), kInsertTriggers), std::vector<std::string>{});
      ExpectSameAsPlainSearch(store, q);
      // Interrupted between two steps, and closed.
      auto step = detail::BuildSearchIndexStep(store.db(), 50);
      ASSERT_TRUE(step.has_value()) << step.error().Message();
      EXPECT_FALSE(*step);
      ExpectSameAsPlainSearch(store, q);
      ASSERT_TRUE(store.Close().has_value());
    }
    auto s = Open(path);
    ASSERT_TRUE(s.has_value()) << s.error().Message();
    ExpectTotalUntilIndexed(**s, q, 2 * 100 + 1);  // i % 3 == 0 of each 300, and the capture
    ExpectIndexMatchesRows(**s);
    EXPECT_EQ(Strings((*s)->db(), kInsertTriggers), both);
    ExpectSameAsPlainSearch(**s, q);
  }
}

// While an import's rows are left to the build, the index's insert triggers
// are away (each would only find that out again, for every row), and the
// build puts them back as it takes the last row. A writer killed in between
// leaves a history that opens as it is, answers searches exactly and ends up
// fully indexed with its triggers back: the files as they stand on disk at
// that moment are opened as a copy.
TEST(SearchIndexUpgrade, WriterKilledBeforeTheBuildLeavesAHistoryThatGetsIndexed) {
  TempDir dir;
  const std::string path = dir.File("kavri.db");
  auto s = Open(path);
  ASSERT_TRUE(s.has_value()) << s.error().Message();
  Store& store = **s;
  MustInsertNumbered(store, 100, AbcEveryFourth);
  WaitForIndex(store);
  StoreTestPeer::StopSearchIndexBuild(store);
  const std::string kInsertTriggers =
      "SELECT name FROM sqlite_master WHERE type = 'trigger' AND name IN "
      "('clipboard_search_insert', 'clipboard_words_insert') ORDER BY name";
  const std::vector<std::string> both = {"clipboard_search_insert", "clipboard_words_insert"};
  ASSERT_EQ(Strings(store.db(), kInsertTriggers), both);
  {
    auto import = TextImport::Start(store);
    ASSERT_TRUE(import.has_value()) << import.error().Message();
    ImportPage(store, *import, 200);
  }
  EXPECT_EQ(Strings(store.db(), kInsertTriggers), std::vector<std::string>{});
  ListQuery q;
  q.Query = "abc";
  const int64_t abc = PlainSearch(store, q).total;
  ASSERT_EQ(abc, 25 + 100);
  ExpectSameAsPlainSearch(store, q);

  TempDir crashed;
  const std::string copy = crashed.File("kavri.db");
  for (const char* suffix : {"", "-wal"}) {
    std::error_code ec;
    std::filesystem::copy_file(path + suffix, copy + suffix, ec);
    ASSERT_FALSE(ec) << ec.message();
  }
  auto reopened = Open(copy);
  ASSERT_TRUE(reopened.has_value()) << reopened.error().Message();
  ExpectTotalUntilIndexed(**reopened, q, abc);
  ExpectIndexMatchesRows(**reopened);
  EXPECT_EQ(Strings((*reopened)->db(), kInsertTriggers), both);
  // Taken on where it stood, not set up afresh (which bounds the gap by the
  // rows present).
  EXPECT_EQ(Strings((*reopened)->db(),
                    "SELECT built, bound FROM clipboard_search_state UNION ALL "
                    "SELECT built, bound FROM clipboard_words_state"),
            std::vector<std::string>(2, "9223372036854775807|9223372036854775807"));
  // Rows to come are the triggers' again.
  ASSERT_TRUE((*reopened)->Insert(PlainTextEntry("after abc", 9000)).has_value());
  ExpectIndexMatchesRows(**reopened);
  ExpectSameAsPlainSearch(**reopened, q);
  ASSERT_TRUE((*reopened)->Close().has_value());

  // The writer's own store, its build going on, ends up the same way.
  auto step = detail::BuildSearchIndexStep(store.db(), 1000);
  ASSERT_TRUE(step.has_value()) << step.error().Message();
  EXPECT_TRUE(*step);
  EXPECT_EQ(Strings(store.db(), kInsertTriggers), both);
  ExpectIndexMatchesRows(store);
}

// A store opened without the index drops it and keeps none: imports and
// captures write no index, searches read the rows; opened with it again, the
// index is built afresh in the background and agrees.
TEST(SearchIndexUpgrade, StoreOpenedWithoutTheIndexKeepsNoneAndGetsItBack) {
  TempDir dir;
  const std::string file = dir.File("kavri.db");
  ListQuery q;
  q.Query = "abc";
  {
    auto s = Open(file);
    ASSERT_TRUE(s.has_value()) << s.error().Message();
    MustInsertNumbered(**s, 40, AbcEveryFourth);
  }
  {
    auto s = Open(file, OpenOptions{.search_index = false});
    ASSERT_TRUE(s.has_value()) << s.error().Message();
    Store& store = **s;
    EXPECT_EQ(Strings(store.db(),
                      "SELECT name FROM sqlite_master WHERE name LIKE 'clipboard\\_search%' "
                      "ESCAPE '\\' OR name LIKE 'clipboard\\_words%' ESCAPE '\\'"),
              std::vector<std::string>{});
    auto import = TextImport::Start(store);
    ASSERT_TRUE(import.has_value()) << import.error().Message();
    auto tx = store.db().Begin();
    ASSERT_TRUE(tx.has_value());
    for (int i = 0; i < 30; ++i) {
      auto id = import->Insert(*tx, PlainTextEntry(fmt::format("imported {} abc", i), 100 + i));
      ASSERT_TRUE(id.has_value()) << id.error().Message();
    }
    ASSERT_TRUE(tx->Commit().has_value());
    ASSERT_TRUE(store.Insert(PlainTextEntry("captured abc", 500)).has_value());
    ExpectSameAsPlainSearch(store, q);
    auto complete = store.SearchIndexComplete();
    ASSERT_TRUE(complete.has_value());
    EXPECT_FALSE(*complete);
  }
  auto s = Open(file);
  ASSERT_TRUE(s.has_value()) << s.error().Message();
  WaitForIndex(**s);
  ExpectIndexMatchesRows(**s);
  ExpectSameAsPlainSearch(**s, q);
}

}  // namespace
}  // namespace kavri::store
