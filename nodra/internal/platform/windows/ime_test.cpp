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

#include <map>
#include <string>
#include <vector>

#include "nodra/internal/platform/windows/window.h"
#include "nodra/internal/platform/windows/window_testutil.h"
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
    in->OnEvent = [this](const platform::TextEvent& e) -> support::Result<platform::TextState> {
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
