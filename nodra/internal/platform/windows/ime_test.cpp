// Input methods and typed characters on a real window under Wine: Wine's
// built-in IMM32 context drives the composition messages (SCS_SETSTR,
// CPS_COMPLETE, CPS_CANCEL), the composition and candidate forms read back,
// and the input-method requests are sent as the system would. What Wine's
// context cannot produce (target clauses, cursor positions, failing and odd
// lengths) goes through the composition reader the window takes.
#include <gtest/gtest.h>
#include <windows.h>
// windows.h first: imm.h needs its types.
#include <imm.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "nodra/internal/platform/windows/pointer_testutil.h"
#include "nodra/internal/platform/windows/window.h"
#include "nodra/internal/platform/windows/window_testutil.h"
#include "nodra/internal/platform/windows/xrelay_testutil.h"
#include "support/utf.h"

namespace nodra::windows {
namespace {


// A field that records its events and edits a plain model: typing replaces
// the selection (or the marked text), marked text is kept as composing.
struct imeField {
  std::vector<platform::TextEvent> events;
  platform::TextState state;

  std::shared_ptr<platform::TextInput> input(std::string value, int64_t caret,
                                             bool disable_ime = false) {
    state = {};
    state.Value = std::move(value);
    state.Selection = {caret, caret};
    auto in = std::make_shared<platform::TextInput>();
    in->Target = gfx::IDFromBits(0x100000002);
    in->X = 10;
    in->Y = 10;
    in->Width = 140;
    in->Height = 20;
    in->FontSize = 12;
    in->Color = {0, 0, 0, 1};
    in->DisableIME = disable_ime;
    in->State = state;
    in->OnEvent = [this](const platform::TextEvent& e) -> support::Result<platform::LentTextState> {
      events.push_back(e);
      auto& s = state;
      const auto bytes = [&](int64_t rune) {
        size_t i = 0;
        for (int64_t k = 0; k < rune && i < s.Value.size(); ++k) i += support::DecodeRune(std::string_view(s.Value).substr(i)).size;
        return i;
      };
      auto replace = [&](text::Range r, const std::string& with) {
        const size_t a = bytes(r.Start), b = bytes(r.End);
        s.Value.replace(a, b - a, with);
        return r.Start + static_cast<int64_t>(support::RuneCount(with));
      };
      switch (e.Kind) {
        case platform::TextEventKind::kType: {
          const text::Range r = s.Composing ? s.Composition : s.Selection;
          const int64_t end = replace(r, e.Text);
          s.Selection = {end, end};
          s.Composing = false;
          s.Composition = {};
          break;
        }
        case platform::TextEventKind::kSetMarked: {
          const text::Range r = s.Composing ? s.Composition : s.Selection;
          const int64_t end = replace(r, e.Text);
          s.Composing = !e.Text.empty();
          s.Composition = s.Composing ? text::Range{r.Start, end} : text::Range{};
          s.Selection = {r.Start + e.MarkedSelection.End, r.Start + e.MarkedSelection.End};
          break;
        }
        case platform::TextEventKind::kSelect:
          s.Selection = {std::min(e.Selection.Start, e.Selection.End),
                         std::max(e.Selection.Start, e.Selection.End)};
          s.SelectionReversed = e.Selection.End < e.Selection.Start;
          break;
        case platform::TextEventKind::kUnmark:
          s.Composing = false;
          s.Composition = {};
          break;
        default:
          break;
      }
      return s;
    };
    return in;
  }
  std::vector<platform::TextEventKind> kinds() const {
    std::vector<platform::TextEventKind> out;
    for (const auto& e : events) out.push_back(e.Kind);
    return out;
  }
};

platform::Config imeWindow(imeField& field) {
  platform::Config c;
  c.Title = "ime";
  c.Width = 200;
  c.Height = 80;
  c.DynamicTextInput = true;
  c.TextInput = field.input("hello world", 11);
  c.OnRedraw = [] { return support::Result<platform::Frame>(platform::Frame{}); };
  return c;
}

bool setComposition(HIMC context, const std::u16string& text) {
  return ImmSetCompositionStringW(context, SCS_SETSTR, const_cast<char16_t*>(text.c_str()),
                                  static_cast<DWORD>(2 * text.size()), nullptr, 0);
}

using K = platform::TextEventKind;

TEST(IMETest, CompositionsCharactersAndRequestsOnARealWindow) {
  imeField field;
  support::Status run = runBackend([&](windowsApplication& app) -> support::Status {
    ASSIGN_OR_RETURN(auto w, app.OpenWindow(imeWindow(field)));
    std::shared_ptr<windowState> s = static_cast<nativeWindow&>(*w).state();
    HWND h = s->window.load();
    // The input context delivers its messages to the focused window.
    SetForegroundWindow(h);
    SetFocus(h);

    // A surrogate pair of character messages types one character; a lone
    // low surrogate types U+FFFD.
    windowProc(h, WM_CHAR, 0xD83D, 0);
    windowProc(h, WM_CHAR, 0xDE00, 0);
    windowProc(h, WM_CHAR, 0xDE00, 0);
    windowProc(h, WM_CHAR, 0x08, 0);  // control: no text
    EXPECT_EQ(field.kinds(), (std::vector<K>{K::kType, K::kType}));
    if (field.events.size() == 2) {
      EXPECT_EQ(field.events[0].Text, "\U0001F600");
      EXPECT_EQ(field.events[1].Text, "\uFFFD");
    }
    field.events.clear();

    // A driven composition: marked text, then completion gives the emptied
    // composition and the result, and no commit (the result closed it).
    HIMC context = ImmGetContext(h);
    EXPECT_NE(context, nullptr);
    if (context) {
      EXPECT_TRUE(setComposition(context, u"\u306b\u307b\u3093"));
      EXPECT_TRUE(s->imeComposing);
      EXPECT_FALSE(field.events.empty());
      if (!field.events.empty()) {
        EXPECT_EQ(field.events.back().Kind, K::kSetMarked);
        EXPECT_EQ(field.events.back().Text, "\u306b\u307b\u3093");
        EXPECT_EQ(field.events.back().MarkedSelection, (text::Range{0, 0}));
      }
      EXPECT_TRUE(s->text.textState.Composing);

      // The composition and candidate forms sit at the caret cell.
      COMPOSITIONFORM cf{};
      EXPECT_TRUE(ImmGetCompositionWindow(context, &cf));
      const windowState::caretBox cell = s->caretCell();
      const float sc = s->scale > 0 ? s->scale : 1;
      EXPECT_EQ(cf.dwStyle, DWORD(CFS_POINT));
      EXPECT_EQ(cf.ptCurrentPos.x, LONG(cell.x * sc));
      EXPECT_EQ(cf.ptCurrentPos.y, LONG((cell.y + cell.height) * sc));
      CANDIDATEFORM cand{};
      if (ImmGetCandidateWindow(context, 0, &cand)) {
        EXPECT_EQ(cand.dwStyle, DWORD(CFS_EXCLUDE));
        EXPECT_EQ(cand.rcArea.left, LONG(10 * sc));  // the field's line, not the caret
        EXPECT_EQ(cand.rcArea.right, LONG(150 * sc));
      }

      field.events.clear();
      EXPECT_TRUE(ImmNotifyIME(context, NI_COMPOSITIONSTR, CPS_COMPLETE, 0));
      EXPECT_EQ(field.kinds(), (std::vector<K>{K::kSetMarked, K::kType}));
      if (field.events.size() == 2) {
        EXPECT_EQ(field.events[0].Text, "");
        EXPECT_EQ(field.events[1].Text, "\u306b\u307b\u3093");
      }
      EXPECT_FALSE(s->imeComposing);
      EXPECT_EQ(field.state.Value, "hello world\U0001F600\uFFFD\u306b\u307b\u3093");

      // A field change during a composition cancels it: the old field hears
      // nothing more.
      EXPECT_TRUE(setComposition(context, u"\u304b"));
      EXPECT_TRUE(s->imeComposing);
      imeField other;
      field.events.clear();
      EXPECT_TRUE(s->takeTextInput({true, other.input("other", 0)}));
      EXPECT_FALSE(s->imeComposing);
      EXPECT_TRUE(field.events.empty());
      ImmReleaseContext(h, context);
      EXPECT_TRUE(s->takeTextInput({true, field.input("hello world", 11)}));
    }

    // DisableIME detaches the context and the next field gets the same one.
    HIMC before = ImmGetContext(h);
    if (before) ImmReleaseContext(h, before);
    EXPECT_TRUE(s->takeTextInput({true, field.input("secret", 0, true)}));
    HIMC detached = ImmGetContext(h);
    EXPECT_EQ(detached, nullptr);
    if (detached) ImmReleaseContext(h, detached);
    EXPECT_TRUE(s->takeTextInput({true, field.input("hello world", 6)}));
    HIMC after = ImmGetContext(h);
    EXPECT_EQ(after, before);
    if (after) ImmReleaseContext(h, after);

    // Reconversion: the size first, then the record; no selection, no answer.
    field.events.clear();
    EXPECT_TRUE(s->takeTextInput({true, [&] {
      auto in = field.input("hello world", 0);
      in->State.Selection = {6, 11};
      return in;
    }()}));
    const LRESULT size = windowProc(h, WM_IME_REQUEST, IMR_RECONVERTSTRING, 0);
    EXPECT_EQ(size, 32 + 2 * 11 + 2);
    std::vector<unsigned char> buffer(static_cast<size_t>(size));
    DWORD have = static_cast<DWORD>(size);
    std::memcpy(buffer.data(), &have, 4);
    EXPECT_EQ(windowProc(h, WM_IME_REQUEST, IMR_RECONVERTSTRING, LPARAM(buffer.data())), size);
    RECONVERTSTRING rs;
    std::memcpy(&rs, buffer.data(), sizeof(rs));
    EXPECT_EQ(rs.dwStrLen, 11u);
    EXPECT_EQ(rs.dwStrOffset, 32u);
    EXPECT_EQ(rs.dwCompStrOffset, 12u);
    EXPECT_EQ(rs.dwCompStrLen, 5u);
    std::u16string got(11, u'\0');
    std::memcpy(got.data(), buffer.data() + 32, 22);
    EXPECT_EQ(got, u"hello world");
    have = static_cast<DWORD>(size - 1);
    std::memcpy(buffer.data(), &have, 4);
    EXPECT_EQ(windowProc(h, WM_IME_REQUEST, IMR_RECONVERTSTRING, LPARAM(buffer.data())), 0);
    EXPECT_TRUE(s->takeTextInput({true, field.input("hello world", 3)}));
    EXPECT_EQ(windowProc(h, WM_IME_REQUEST, IMR_RECONVERTSTRING, 0), 0);

    // Character position: 35 bytes are too few; 36 are answered.
    std::vector<unsigned char> position(36);
    DWORD psize = 35;
    std::memcpy(position.data(), &psize, 4);
    EXPECT_EQ(windowProc(h, WM_IME_REQUEST, IMR_QUERYCHARPOSITION, LPARAM(position.data())), 0);
    psize = 36;
    std::memcpy(position.data(), &psize, 4);
    EXPECT_EQ(windowProc(h, WM_IME_REQUEST, IMR_QUERYCHARPOSITION, LPARAM(position.data())), 1);
    IMECHARPOSITION cp;
    std::memcpy(&cp, position.data(), sizeof(cp));
    POINT origin{0, 0};
    ClientToScreen(h, &origin);
    EXPECT_EQ(cp.rcDocument.left - origin.x, LONG(10 * s->scale));
    EXPECT_EQ(cp.cLineHeight, UINT(20 * s->scale));

    w->Close();
    return support::Ok();
  });
  EXPECT_TRUE(run) << run.error().Message();
}

// The plain test engine that also finds the byte under a point (7 units a
// byte), so that a click lands where it is made.
class pointingEngine : public gfx::testing::PlainEngine {
 public:
  int64_t OffsetAt(std::string_view text, float, float, float x) override {
    return std::clamp<int64_t>(std::lround(x / advance), 0, static_cast<int64_t>(text.size()));
  }
};

// A row of a client-area screenshot (BGRA): the columns drawn dark (the
// caret, in the field's black) and the columns drawn in the selection's
// blue over the white page.
struct shownRow {
  std::vector<int> dark, blue;
};
std::optional<shownRow> rowOf(HWND h, const std::string& title, int y) {
  RECT client{};
  if (!GetClientRect(h, &client)) return std::nullopt;
  std::optional<std::vector<uint8_t>> pixels = xrelay::clientPixels(h, title);
  if (!pixels || y >= client.bottom) return std::nullopt;
  shownRow row;
  for (int x = 0; x < client.right; ++x) {
    const uint8_t* p = pixels->data() + (size_t(y) * client.right + x) * 4;
    const int b = p[0], g = p[1], r = p[2];
    if (r < 64 && g < 64 && b < 64) row.dark.push_back(x);
    if (b > 230 && r > 150 && r < 215 && g > r) row.blue.push_back(x);
  }
  return row;
}

// Real typing and a real double click in a focused field: xdotool's keys
// reach the field as typed characters and move the caret band the window
// draws; a double click selects the word under it and the window draws the
// selection band over it.
TEST(IMETest, TypingAndADoubleClickOnARealWindow) {
  SKIP_WITHOUT_X_RELAY();
  const std::string title = "ime typing";
  imeField field;
  std::shared_ptr<windowState> s;
  HWND h = nullptr;
  pointertest::drivenRun(
      [&](windowsApplication& app) -> support::Status {
        SetTextEngineSource([] {
          return support::Result<std::shared_ptr<gfx::TextEngine>>(
              std::make_shared<pointingEngine>());
        });
        platform::Config c = imeWindow(field);
        c.Title = title;
        c.ClearColor = {1, 1, 1, 1};
        c.TextInput = field.input("hello world", 5);
        ASSIGN_OR_RETURN(auto w, app.OpenWindow(c));
        s = static_cast<nativeWindow&>(*w).state();
        h = s->window.load();
        return support::Ok();
      },
      [&](pointertest::driver& d) {
        if (!d.focus(title, h)) return;
        const float sc = d.onUi([&] { return s->scale > 0 ? s->scale : 1.0f; });
        // The field's line runs from y 10 to 30, its caret and selection
        // bands from 12 to 28 and its label's glyphs (none goes below the
        // baseline) end at 24: row 26 shows the bands alone. Runes are 7
        // wide from x 10.
        const int middle = static_cast<int>(26 * sc);
        auto column = [sc](int rune) {
          return static_cast<int>(std::lround((10 + 7 * rune) * sc));
        };
        std::string last;  // what the last look at the screen saw
        auto within = [&](const std::function<bool()>& cond, const std::string& what) {
          const bool ok = waitFor(cond, std::chrono::seconds(15));
          if (!ok) d.fail(what + " (" + last + ")");
          return ok;
        };
        // The caret band (it blinks: the screen is read until it shows)
        // begins at the rune's column and nothing else is dark.
        auto caretAt = [&](int rune) {
          return within(
              [&] {
                std::optional<shownRow> row = rowOf(h, title, middle);
                if (!row) {
                  last = "no screenshot: " + xrelay::last_error();
                  return false;
                }
                last = "dark columns from " + (row->dark.empty()
                                                   ? std::string("none")
                                                   : std::to_string(row->dark.front()) + " to " +
                                                         std::to_string(row->dark.back()));
                return !row->dark.empty() && std::abs(row->dark.front() - column(rune)) <= 1 &&
                       row->dark.back() - row->dark.front() <= static_cast<int>(2 * sc + 1);
              },
              "the caret band never showed at rune " + std::to_string(rune));
        };
        if (!caretAt(5)) return;

        // Typing: three typed characters at the caret, which moves past them.
        if (!d.xdo({"type", "--delay", "20", "abc"})) return;
        d.eventually([&] { return d.onUi([&] { return field.events.size() >= 3; }); },
                     "three typed characters never arrived");
        d.onUi([&] {
          EXPECT_EQ(field.kinds(), (std::vector<K>{K::kType, K::kType, K::kType}));
          std::string typed;
          for (const auto& e : field.events) typed += e.Text;
          EXPECT_EQ(typed, "abc");
          EXPECT_EQ(field.state.Value, "helloabc world");
          EXPECT_EQ(s->text.textState.Selection, (text::Range{8, 8}));
        });
        if (!caretAt(8)) return;

        // A double click on "world" (runes 9 to 14) selects it.
        d.onUi([&] { field.events.clear(); });
        if (!d.moveTo(pointertest::screenPoint(h, column(11) + 3, middle))) return;
        if (!d.xdo({"click", "--repeat", "2", "--delay", "80", "1"})) return;
        auto selected = [&] {
          return d.onUi([&] { return field.state.Selection == text::Range{9, 14}; });
        };
        d.eventually(selected, "the double click never selected the word");
        d.onUi([&] {
          ASSERT_FALSE(field.events.empty());
          EXPECT_EQ(field.events.back().Kind, K::kSelect);
          EXPECT_EQ(field.events.back().Selection, (text::Range{9, 14}));
        });
        // The band covers the word and nothing before it.
        within(
            [&] {
              std::optional<shownRow> row = rowOf(h, title, middle);
              if (!row || row->blue.empty()) {
                last = row ? "no blue" : "no screenshot: " + xrelay::last_error();
                return false;
              }
              last = "blue columns from " + std::to_string(row->blue.front()) + " to " +
                     std::to_string(row->blue.back());
              return std::abs(row->blue.front() - column(9)) <= 1 &&
                     std::abs(row->blue.back() + 1 - column(14)) <= 2;
            },
            "the selection band never covered the word");
      });
}

// What Wine's context cannot produce, through the reader: target clauses,
// cursor positions, failing and odd lengths.
TEST(IMETest, CompositionDataThroughTheReader) {
  struct Case {
    std::string name;
    DWORD flags;
    std::map<DWORD, std::vector<uint8_t>> data;  // index -> bytes
    std::map<DWORD, LONG> counts;                // index -> a forced count
    std::vector<K> kinds;
    std::string marked;
    text::Range markedSelection;
    bool hasTarget;
    text::Range target;
  };
  auto utf16 = [](std::u16string s) {
    std::vector<uint8_t> b(2 * s.size());
    std::memcpy(b.data(), s.data(), b.size());
    return b;
  };
  const Case cases[] = {
      {"target clause", GCS_COMPSTR | GCS_COMPATTR, {{GCS_COMPSTR, utf16(u"abcde")}, {GCS_COMPATTR, {0, 1, 1, 0, 3}}},
       {}, {K::kSetMarked}, "abcde", {0, 0}, true, {1, 3}},
      {"cursor -1 is 0", GCS_COMPSTR | GCS_CURSORPOS, {{GCS_COMPSTR, utf16(u"abc")}}, {{GCS_CURSORPOS, -1}},
       {K::kSetMarked}, "abc", {0, 0}, false, {}},
      {"cursor past the end", GCS_COMPSTR | GCS_CURSORPOS, {{GCS_COMPSTR, utf16(u"abc")}}, {{GCS_CURSORPOS, 9}},
       {K::kSetMarked}, "abc", {3, 3}, false, {}},
      {"cursor after a pair", GCS_COMPSTR | GCS_CURSORPOS, {{GCS_COMPSTR, utf16(u"\U0001F600b")}},
       {{GCS_CURSORPOS, 2}}, {K::kSetMarked}, "\U0001F600b", {1, 1}, false, {}},
      {"empty composition clears", GCS_COMPSTR, {{GCS_COMPSTR, {}}}, {}, {K::kSetMarked}, "", {0, 0}, false, {}},
      {"result and a new composition", GCS_RESULTSTR | GCS_COMPSTR,
       {{GCS_RESULTSTR, utf16(u"x")}, {GCS_COMPSTR, utf16(u"y")}}, {}, {K::kType, K::kSetMarked}, "y", {0, 0},
       false, {}},
      {"odd composition length", GCS_COMPSTR, {}, {{GCS_COMPSTR, 3}}, {}, "", {}, false, {}},
      {"failing composition length", GCS_COMPSTR, {}, {{GCS_COMPSTR, -2}}, {}, "", {}, false, {}},
      {"failing result drops everything", GCS_RESULTSTR | GCS_COMPSTR,
       {{GCS_COMPSTR, utf16(u"y")}}, {{GCS_RESULTSTR, -1}}, {}, "", {}, false, {}},
  };
  // One window for the table: each case starts from a fresh field (the field
  // change also cancels what the case before left composing) and an open
  // composition, as a window that has just heard WM_IME_STARTCOMPOSITION.
  imeField field;
  support::Status run = runBackend([&](windowsApplication& app) -> support::Status {
    ASSIGN_OR_RETURN(auto w, app.OpenWindow(imeWindow(field)));
    std::shared_ptr<windowState> s = static_cast<nativeWindow&>(*w).state();
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_TRUE(s->takeTextInput({true, field.input("hello world", 11)}));
      field.events.clear();
      s->imeComposing = true;
      s->text.imeHasTarget = false;
      auto read = [&c](HIMC, DWORD index, void* buffer, DWORD bytes) -> LONG {
        if (auto f = c.counts.find(index); f != c.counts.end()) return f->second;
        auto d = c.data.find(index);
        if (d == c.data.end()) return 0;
        const LONG n = static_cast<LONG>(d->second.size());
        if (!buffer) return n;
        const LONG m = std::min<LONG>(n, static_cast<LONG>(bytes));
        std::memcpy(buffer, d->second.data(), static_cast<size_t>(m));
        return m;
      };
      s->handleCompositionData(nullptr, c.flags, read);
      EXPECT_EQ(field.kinds(), c.kinds);
      if (!c.kinds.empty() && c.kinds.back() == K::kSetMarked) {
        EXPECT_EQ(field.events.back().Text, c.marked);
        EXPECT_EQ(field.events.back().MarkedSelection, c.markedSelection);
        EXPECT_EQ(s->text.imeHasTarget, c.hasTarget);
        if (c.hasTarget) {
          EXPECT_EQ(s->text.imeTarget, c.target);
        }
      }
      if (c.name == "failing result drops everything") {
        EXPECT_FALSE(s->imeComposing);
      }
    }
    w->Close();
    return support::Ok();
  });
  EXPECT_TRUE(run) << run.error().Message();
}

}  // namespace
}  // namespace nodra::windows
