// The control patterns end to end: a page of the runtime in a window of the
// Windows backend, its node list and accessibility handler the runtime's
// own. A second thread asks for the root as a client's first request does
// (WM_GETOBJECT), then drives the page through the patterns by slot, as
// Wine's UI Automation cannot, and waits (5 s at most each) for the next
// frames to show the effect.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "nodra/app/app.h"
#include "nodra/app/config.h"
#include "nodra/gfx/canvas.h"
#include "nodra/internal/platform/windows/d3dtest.h"
#include "nodra/internal/platform/windows/uia_patterns.h"
#include "nodra/internal/platform/windows/uia_window_testutil.h"
#include "nodra/internal/platform/windows/window_testutil.h"
#include "nodra/text/editor.h"
#include "nodra/window/textinput.h"

namespace nodra::windows {
// Its own namespace: the test files of a unity batch share one unnamed
// namespace.
namespace apptest {
namespace {

using namespace uiatest;
using gfx::Role;

// The scope number is fixed, so a name gives the same identifier in each frame and also in key and
// input, which run outside paint.
gfx::ID element(uint32_t name) { return gfx::Scope{7}.At(name); }

// The page: a button, a checkbox, a slider, a list box of two options, a
// combo box, a text field and a password field. User-interface thread only.
struct page {
  // Counting starts at 1 so that a chosen of 0 can mean that no option is selected. The nine names
  // are the nine elements collect waits for.
  enum : uint32_t { kSend = 1, kRemember, kVolume, kFruit, kApple, kPear, kSize, kName, kSecret };

  // Describes the whole page anew in each frame from the fields below; this description is what
  // the client's requests are answered from once the frame is done.
  void paint(gfx::Canvas& canvas) {
    auto hit = [&](uint32_t name, gfx::Rect bounds, const std::string& label, gfx::HitOptions o) {
      // The caller has already built the label and options, so a click found here changes the
      // page's state but not yet this element's own description. The frame that sees the click on
      // the button still says "Send" and the following one says "Sent", which is why the client
      // polls.
      if (canvas.Clicked(element(name))) clicked(name);
      canvas.HitWithOptions(element(name), bounds, label, o);
    };
    hit(kSend, {10, 10, 80, 20}, sent ? "Sent" : "Send", {.Role = Role::kButton});
    hit(kRemember, {10, 40, 80, 20}, "Remember", {.Role = Role::kCheckbox, .Checked = remember});
    gfx::HitOptions slider{.Role = Role::kSlider};
    slider.Range = {.Now = volume, .Min = 0, .Max = 100, .Step = 10, .Set = true};
    hit(kVolume, {10, 70, 120, 20}, "Volume", slider);
    // The list box spans y 100 to 160, and the two options painted after it lie inside, at 105 to
    // 125 and 130 to 150. The GetSelection step depends on the list box being their container.
    hit(kFruit, {10, 100, 200, 60}, "Fruit", {.Role = Role::kListbox});
    hit(kApple, {20, 105, 80, 20}, "Apple", {.Role = Role::kOption, .Selected = chosen == kApple});
    hit(kPear, {20, 130, 80, 20}, "Pear", {.Role = Role::kOption, .Selected = chosen == kPear});
    hit(kSize, {10, 170, 80, 20}, "Size", {.Role = Role::kCombobox, .Expanded = expanded});
    gfx::HitOptions name{.Role = Role::kTextField};
    // Copied from the editor in each frame, so text set by the client becomes readable only after
    // another paint.
    name.Value = std::string(nameEditor.String());
    name.TextBounds = {12, 202, 156, 16};
    hit(kName, {10, 200, 160, 20}, "Name", name);
    gfx::HitOptions secret{.Role = Role::kTextField};
    // The real text is handed over on purpose: the test then shows that the layers between the
    // page and the client withhold it.
    secret.Value = std::string(secretEditor.String());
    secret.Secure = true;
    secret.TextBounds = {12, 232, 156, 16};
    hit(kSecret, {10, 230, 160, 20}, "Password", secret);
  }
  // The options share one field, so choosing Pear drops Apple. The slider, the list box and the
  // text fields have no click action and end in the default branch.
  void clicked(uint32_t name) {
    switch (name) {
      case kSend:
        sent = true;
        break;
      case kRemember:
        remember = !remember;
        break;
      case kApple:
      case kPear:
        chosen = name;
        break;
      case kSize:
        expanded = !expanded;
        break;
      default:
        break;
    }
  }
  // Nothing else on the page changes volume, so the client's request for 70 can succeed only
  // through keys aimed at the slider: from 20, five Up keys of 10 each. The limits match the Min
  // and Max given in paint.
  gfx::EventResult key(const gfx::KeyEvent& e) {
    if (e.Target != element(kVolume)) return {};
    if (e.Key == gfx::Key::kUp) volume = std::min(100.0, volume + 10);
    if (e.Key == gfx::Key::kDown) volume = std::max(0.0, volume - 10);
    // Reached for any key aimed at the slider, also one that left the volume alone; keys for other
    // elements return earlier as not handled.
    return {.Handled = true, .Repaint = true};
  }
  // Only the two text fields accept text, and each returns the same object every time. Null tells
  // the runtime that the element in question takes no text input.
  std::shared_ptr<window::TextInput> input(const window::TextInputContext& ctx) {
    if (ctx.ID == element(kName)) return nameInput;
    if (ctx.ID == element(kSecret)) return secretInput;
    return nullptr;
  }

  bool sent = false, remember = false, expanded = false;
  double volume = 20;
  uint32_t chosen = 0;
  text::Editor nameEditor{""};
  // The closing checks look for the first six letters of this text in everything the client read.
  text::Editor secretEditor{"hunter2"};
  // The input object keeps a plain pointer to the editor in this same struct. The editors are
  // therefore declared first, and the page must neither be copied nor destroyed while the runtime
  // can still use them.
  std::shared_ptr<window::TextInput> nameInput = [this] {
    auto t = std::make_shared<window::TextInput>();
    t->Editor = &nameEditor;
    return t;
  }();
  std::shared_ptr<window::TextInput> secretInput = [this] {
    auto t = std::make_shared<window::TextInput>();
    t->Editor = &secretEditor;
    return t;
  }();
};

// The providers of the page's elements by name, each held by the client.
struct elements {
  // Gives back the references collect took. The client's pattern holders are declared after its
  // elements object, so they are destroyed before this runs.
  ~elements() {
    for (auto& [name, p] : byName) p->release();
  }
  // Uses find, because the map's own operator would insert a null pointer for an unknown label and
  // the destructor would then call release on it.
  uiaProvider* operator[](const std::string& name) const {
    auto it = byName.find(name);
    return it == byName.end() ? nullptr : it->second;
  }
  std::map<std::string, uiaProvider*> byName;
};

// The page's providers once the tree holds all nine.
bool collect(uiaTree& tree, elements& out) {
  // Held until each provider has a reference of its own, so that none can leave the tree between
  // being read and being kept.
  std::shared_lock lock(tree.mu);
  auto children = tree.core.children();
  // Returning before anything is stored lets waitFor call this repeatedly without taking a second
  // reference to the same provider.
  if (children.size() < 9) return false;
  for (platform::accessibilitySlot* s : children) {
    auto* p = static_cast<uiaProvider*>(s->handle);
    p->addReference();
    // Labels serve as keys and have to differ: a second element with the same label would
    // overwrite the first, whose reference would then never be released.
    out.byName[s->Node.Label] = p;
  }
  return true;
}

// RunApplication keeps this thread busy as the user-interface thread until the window closes,
// while the client thread sends requests. The page is touched only here; the client sees it
// through providers.
TEST(UiaApplicationTest, ClientRequestsReachThePage) {
  recorders rec;
  page pg;
  const std::string title = "uia-page";
  std::shared_ptr<app::Application> running;
  std::thread client;
  // Filled by the client thread without a lock and read only after join, which makes the access
  // safe from races. The client notes failures here and leaves the assertions to the main thread.
  std::vector<std::string> failures;
  std::vector<std::string> answers;  // every string a client read
  auto fail = [&](std::string what) { failures.push_back(std::move(what)); };

  support::Status run = app::RunApplication([&](app::Application& a) -> support::Status {
    running = a.shared_from_this();
    app::Config c;
    c.Title = title;
    c.Width = 240;
    c.Height = 260;
    c.ClearColor = {kTargetClear.Red, kTargetClear.Green, kTargetClear.Blue, kTargetClear.Alpha};
    c.Paint = [&pg](gfx::Canvas& canvas, gfx::Size) { pg.paint(canvas); };
    c.OnKey = [&pg](const gfx::KeyEvent& e) { return pg.key(e); };
    c.TextInput = [&pg](const window::TextInputContext& ctx) { return pg.input(ctx); };
    ASSIGN_OR_RETURN(std::shared_ptr<app::Window> w, a.OpenWindow(std::move(c)));
    std::shared_ptr<windowState> state;
    // The record is found by its title, so no other window alive at this moment may use the same
    // one.
    for (const auto& s : allWindowStates()) {
      if (s->config.Title == title) state = s;
    }
    if (!state) return support::Err("the page's window record is missing");
    // The thread owns its share of the window and its record, so both outlive this callback. The
    // remaining captures refer to variables of the test body, which joins the thread before they
    // go away.
    client = std::thread([&, state, w] {
      // Closing is posted because it belongs on the user-interface thread. Each way out of the
      // client calls this; without it the window would stay open and RunApplication would not
      // return.
      auto done = [&] { running->Post([w] { w->Close(); }); };
      HWND hwnd = state->window.load();
      std::shared_ptr<uiaTree> tree = state->accessibility;
      // A client's first request, the root, engages the tree once the window
      // has drawn its first frame (bounded by the window's start, slow under
      // load).
      elements e;
      // The lock is released before SendMessageW, which blocks until the window's thread has
      // answered. Holding it would deadlock as soon as that thread needed the tree for writing.
      auto ready = [&] {
        bool engaged = false;
        {
          std::shared_lock lock(tree->mu);
          engaged = tree->core.engaged();
        }
        if (!engaged) SendMessageW(hwnd, WM_GETOBJECT, 0, static_cast<LPARAM>(kUiaRootObjectId));
        return collect(*tree, e);
      };
      if (!waitFor(ready, std::chrono::seconds(30))) {
        fail("the page's nine elements never reached the tree");
        return done();
      }
      using namespace slots;
      // S_OK shows only that a request was accepted. Its effect arrives with a later frame, so
      // each action is paired with a settles.
      auto expect = [&](const char* what, HRESULT hr) {
        if (hr != S_OK) fail(std::string(what) + " answered " + std::to_string(hr));
      };
      auto settles = [&](const char* what, auto cond) {
        if (!waitFor(cond, std::chrono::seconds(5))) fail(std::string(what) + " never showed");
      };
      auto readBool = [](IUnknown* p, int slot) {
        BOOL v = FALSE;
        return slotCall(p, slot, &v) == S_OK && v == TRUE;
      };
      // No toggle or expand state is negative, so -1 stands for a failed call and cannot match an
      // expected state.
      auto readInt = [](IUnknown* p, int slot) {
        int v = -1;
        return slotCall(p, slot, &v) == S_OK ? v : -1;
      };
      // Keeps each answer for the search at the end. A failed call yields "fail", so it cannot
      // pass for an empty value.
      auto readString = [&](IUnknown* p) {
        BSTR b = nullptr;
        if (slotCall(p, value::kValue, &b) != S_OK) return std::string("fail");
        answers.push_back(takeString(b));
        return answers.back();
      };

      // The indexing below dereferences without a check, so a missing element has to end the
      // client here.
      for (const char* label :
           {"Send", "Remember", "Volume", "Fruit", "Apple", "Pear", "Size", "Name", "Password"}) {
        if (!e[label]) {
          fail(std::string("no element named ") + label);
          return done();
        }
      }
      // The numbers are the published pattern identifiers. Both text fields are asked for 10002
      // (Value) and 10014 (Text), because the secure one must offer the same patterns and still
      // reveal nothing.
      heldPattern invoke(e["Send"], 10000);
      heldPattern toggle(e["Remember"], 10015);
      heldPattern rangeValue(e["Volume"], 10003);
      heldPattern pear(e["Pear"], 10010);
      heldPattern fruit(e["Fruit"], 10001);
      heldPattern expand(e["Size"], 10005);
      heldPattern name(e["Name"], 10002);
      heldPattern nameText(e["Name"], 10014);
      heldPattern secret(e["Password"], 10002);
      heldPattern secretText(e["Password"], 10014);
      for (IUnknown* p : {invoke.p, toggle.p, rangeValue.p, pear.p, fruit.p, expand.p, name.p,
                          nameText.p, secret.p, secretText.p}) {
        if (!p) {
          fail("a pattern of the page is not offered");
          return done();
        }
      }

      expect("Invoke", slotCall(invoke.p, invoke::kInvoke));
      settles("the click", [&] { return property(e["Send"], platform::uia::kName) == "Sent"; });
      expect("Toggle", slotCall(toggle.p, toggle::kToggle));
      settles("On", [&] { return readInt(toggle.p, toggle::kToggleState) == ToggleState_On; });
      expect("RangeValue SetValue", slotCall(rangeValue.p, range::kSetValue, 70.0));
      // Comparing doubles exactly is fine here, since steps of 10 from 20 to 70 are exact.
      settles("the number", [&] {
        double v = 0;
        return slotCall(rangeValue.p, range::kValue, &v) == S_OK && v == 70;
      });
      expect("Select", slotCall(pear.p, item::kSelect));
      settles("IsSelected", [&] { return readBool(pear.p, item::kIsSelected); });
      SAFEARRAY* chosen = nullptr;
      expect("GetSelection", slotCall(fruit.p, selection::kGetSelection, &chosen));
      std::vector<IUnknown*> items = takeUnknowns(chosen);
      // Pointers can be compared because a provider answers with the same simplePointer each time.
      // Exactly one item also shows that Apple is not reported.
      if (items.size() != 1 || items[0] != e["Pear"]->simplePointer()) {
        fail("the list box's selection is not the pear");
      }
      for (IUnknown* u : items) u->Release();
      expect("Expand", slotCall(expand.p, expand::kExpand));
      settles("Expanded",
              [&] { return readInt(expand.p, expand::kState) == ExpandCollapseState_Expanded; });
      // The accented letter is one UTF-16 unit but two bytes in UTF-8, so the text has 5 units and
      // 6 bytes and tells the two ways of counting apart.
      expect("Value SetValue", slotCall(name.p, value::kSetValue, L"h\u00e9llo"));
      settles("the text", [&] { return readString(name.p) == "h\u00e9llo"; });

      ITextRangeProvider* r = nullptr;
      expect("DocumentRange", slotCall(nameText.p, text::kDocumentRange, &r));
      int moved = 0;
      // A new document range is [0,5). The start moves to 1 and the end to 3, which leaves "él";
      // an end counted in UTF-8 bytes would be 4.
      expect("the start",
             slotCall(r, textRange::kMoveEndpointByUnit, 0, TextUnit_Character, 1, &moved));
      expect("the end",
             slotCall(r, textRange::kMoveEndpointByUnit, 1, TextUnit_Character, -2, &moved));
      expect("range Select", slotCall(r, textRange::kSelect));
      // Release returns a count and not an HRESULT, hence the explicit type. The range is no
      // longer needed, since its Select has already been answered.
      slotCall<ULONG>(r, kRelease);
      settles("the selection [1,3)", [&] {
        // Each poll asks for a new array and releases what it received, so repeated attempts do
        // not pile up references.
        SAFEARRAY* a = nullptr;
        if (slotCall(nameText.p, text::kGetSelection, &a) != S_OK) return false;
        std::vector<IUnknown*> ranges = takeUnknowns(a);
        bool ok = false;
        if (ranges.size() == 1) {
          const rangeState s = rangeAt(ranges[0])->state();
          ok = s.start == 1 && s.end == 3;
        }
        for (IUnknown* u : ranges) u->Release();
        return ok;
      });

      SCOPED_TRACE("the secure field");
      // The call itself answers S_OK; the text is refused later, when the runtime handles the
      // queued action. Nothing visible changes, so there is no state to wait for at this point.
      expect("SetValue on the secure field", slotCall(secret.p, value::kSetValue, L"x"));
      // Queued actions run in order: once the box collapses, the secure
      // field's request has been answered.
      expect("Collapse", slotCall(expand.p, expand::kCollapse));
      settles("Collapsed",
              [&] { return readInt(expand.p, expand::kState) == ExpandCollapseState_Collapsed; });
      if (readString(secret.p) != "") fail("the secure field's value is not empty");
      ITextRangeProvider* s = nullptr;
      expect("the secure DocumentRange", slotCall(secretText.p, text::kDocumentRange, &s));
      if (s) {
        BSTR b = nullptr;
        // Asks without a limit, so that any text the secure range held would show up whole.
        expect("the secure GetText", slotCall(s, textRange::kGetText, -1, &b));
        answers.push_back(takeString(b));
        if (!answers.back().empty()) fail("the secure field's range has text");
        slotCall<ULONG>(s, kRelease);
      }
      done();
    });
    return support::Ok();
  });
  // The thread was never started if the window could not be opened or its record was missing, and
  // joining it then would throw.
  if (client.joinable()) client.join();
  EXPECT_TRUE(run) << run.error().Message();
  // Comparing with an empty list makes the test print each collected message.
  EXPECT_EQ(failures, std::vector<std::string>{});
  EXPECT_EQ(pg.secretEditor.String(), "hunter2") << "the runtime refused the secure field's text";
  // Searching for the beginning of the password also catches an answer that was cut short, and it
  // covers the answers of the name field too.
  for (const std::string& s : answers) EXPECT_EQ(s.find("hunter"), std::string::npos) << s;
}

}  // namespace
}  // namespace apptest
}  // namespace nodra::windows
