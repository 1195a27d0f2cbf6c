// The UI Automation tree and its providers under Wine, on plain windows
// whose procedure makes the window layer's calls (WM_GETOBJECT,
// wmAppAccessibility), with a bare window record: no renderer is needed.
//
// Wine 8's client side is partial: UiaClientsAreListening answers FALSE and
// raised events go nowhere, so the events are checked through recorders put
// into the flat API's table; a second process walks the tree through the
// flat client functions (uia_walk.exe); the provider methods that clients
// reach only through COM are called directly, from a second thread.
#include "nodra/internal/platform/windows/uia.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "nodra/internal/platform/windows/d3dtest.h"
#include "nodra/internal/platform/windows/uia_testutil.h"
#include "nodra/internal/platform/windows/uia_window_testutil.h"
#include "nodra/internal/platform/windows/window.h"
#include "nodra/internal/platform/windows/window_testutil.h"
#include "support/utf.h"

namespace nodra::windows {
namespace {

using namespace uiatest;

// ---- Tests ----

TEST(UiaTreeTest, OnlyTheRootObjectOfAnEnabledTreeIsHandled) {
  struct Case {
    const char* setting;  // NODRA_ACCESSIBILITY; null: unset
    LPARAM object;
    bool handled;
  };
  // The value 0x1FFFFFFE7 cut to 32 bits is 0xFFFFFFE7, or -25, which is kUiaRootObjectId. The
  // settings "00" and "false" show that nothing but a single 0 disables the tree.
  const Case cases[] = {
      {nullptr, static_cast<LPARAM>(kUiaRootObjectId), true},
      // Only the low 32 bits count.
      {nullptr, static_cast<LPARAM>(0x1FFFFFFE7ull), true},
      {nullptr, OBJID_CLIENT, false},
      {nullptr, OBJID_WINDOW, false},
      {"0", static_cast<LPARAM>(kUiaRootObjectId), false},
      {"00", static_cast<LPARAM>(kUiaRootObjectId), true},
      {"false", static_cast<LPARAM>(kUiaRootObjectId), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.setting ? c.setting : "unset") << " " << c.object);
    // Counted outside the inner block, so the check after the block sees what the window's
    // destruction left behind.
    const size_t before = uiaLiveProviders();
    {
      recorders rec;  // keeps the root away from UI Automation
      // Declared before the window and therefore destroyed after it: the setting lasts for the
      // window's whole life, its closing included.
      std::optional<ScopedEnv> env;
      const std::string setting = c.setting ? c.setting : "";
      const std::wstring wide(setting.begin(), setting.end());  // ASCII
      if (c.setting) env.emplace(L"NODRA_ACCESSIBILITY", wide.c_str());
      plainWindow w(configWith({at(1, R::kButton, "OK")}));
      w.initialize();
      EXPECT_EQ(w.tree->supported, setting != "0");
      auto [result, handled] = w.tree->returnRawProvider(w.hwnd, 0, c.object);
      EXPECT_EQ(handled, c.handled);
      EXPECT_EQ(w.tree->core.engaged(), c.handled) << "only a handled request engages";
      if (handled) {
        // The recorded line holds the wParam, the lParam as it was passed, uncut, and the root's
        // runtime id, 2.
        EXPECT_EQ(rec.take(),
                  (std::vector<std::string>{"return 0 " + std::to_string(c.object) + " 2"}));
        // Setting up the window made the root, and the handled request made the element's
        // provider.
        EXPECT_EQ(uiaLiveProviders(), before + 2) << "the root and one element";
      } else if (!w.tree->supported) {
        EXPECT_EQ(uiaLiveProviders(), before) << "a disabled tree makes no provider";
        (void)w.tree->update(std::vector<AccessibilityNode>{at(2, R::kButton, "x")});
        // An update must not bring providers into being by a side path when the tree is disabled.
        EXPECT_EQ(uiaLiveProviders(), before);
      }
    }
    // The window is gone here, and with it the root and any element.
    EXPECT_EQ(uiaLiveProviders(), before) << "closing gave every provider up";
  }
}

TEST(UiaTreeTest, UpdatesBeforeAClientKeepOnlyTheNewestList) {
  recorders rec;
  plainWindow w(configWith({at(1, R::kButton, "first")}));
  w.initialize();
  // The root is already counted in this number, which is why engaging adds 3 and not 4.
  const size_t live = uiaLiveProviders();
  (void)w.tree->update(std::vector<AccessibilityNode>{at(1, R::kButton, "second")});
  (void)w.tree->update(std::vector<AccessibilityNode>{at(4, R::kButton, "a"), at(5, R::kLink, "b"),
                                                      at(6, R::kText, "c")});
  EXPECT_EQ(uiaLiveProviders(), live) << "nothing is made before a client asks";
  w.engage();
  EXPECT_EQ(uiaLiveProviders(), live + 3);
  // The ids start right after the root's 2. Had "first" or "second" been given a provider, these
  // three would start higher, so the numbers also show that the older lists were dropped unused.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(w.child(i)->slot.RuntimeID, int32_t(3 + i));
  EXPECT_EQ(property(w.child(1), platform::uia::kName), "b");
  EXPECT_TRUE(rec.take().empty()) << "engaging raises nothing";
}

TEST(UiaTreeTest, EventsInTheirOrder) {
  recorders rec;
  AccessibilityNode play = at(1, R::kButton, "Play");
  AccessibilityNode item = at(2, R::kListItem, "Item");
  AccessibilityNode field = at(3, R::kTextField, "Name");
  AccessibilityNode status = at(4, R::kStatus, "Idle");
  // Being a polite live region is what earns this node an event of its own, besides the property
  // change, when its label changes.
  status.Live = gfx::LiveRegion::kPolite;
  AccessibilityNode secret = secretField(5);
  AccessibilityNode header = at(6, R::kColumnHeader, "Date");
  plainWindow w(configWith({play, item, field, status, secret, header}));
  w.initialize();
  w.engage();  // runtime ids 3 to 8
  std::vector<std::string> everything;
  // Taking empties the recorder, so the lines are also kept in everything for the search for the
  // secret at the end.
  auto take = [&] {
    std::vector<std::string> lines = rec.take();
    everything.insert(everything.end(), lines.begin(), lines.end());
    return lines;
  };

  play.Label = "Pause";
  item.PosInSet = 3;  // had none: nothing to raise
  field.Value = "abc";
  status.Label = "Busy";
  // Neither the new value nor the selection of the secure field may show up: the expected lines
  // below have none for its runtime id, 7.
  secret.Value = "hunter3";
  secret.TextSelection =
      std::make_shared<const gfx::TextSelection>(gfx::TextSelection{"hunter3", {}});
  header.Sort = gfx::SortDirection::kAscending;  // ItemStatus had none
  AccessibilityNode arrives = at(7, R::kButton, "New");
  // The new node arrives already focused, so one update has to raise both a focus event and a
  // structure change.
  arrives.Focused = true;
  (void)w.tree->update(
      std::vector<AccessibilityNode>{play, item, field, status, secret, header, arrives});
  // The order is fixed: property changes in list order, then the text, live region and focus
  // events, then one structure change on the root. Node n has runtime id n + 2, so the newcomer,
  // node 7, gets 9.
  EXPECT_EQ(take(), (std::vector<std::string>{
                        "property 3 30005 Play > Pause",
                        "property 5 30045  > abc",
                        "property 6 30005 Idle > Busy",
                        "property 8 30102 sort=none > sort=ascending",
                        "event 5 20015",
                        "event 6 20024",
                        "event 9 20005",
                        "structure 2 2 none 0",
                    }));

  SCOPED_TRACE("reordered with one gone: one structure change, then the disconnect");
  (void)w.tree->update(
      std::vector<AccessibilityNode>{arrives, item, field, status, secret, header});
  // Play, runtime id 3, is gone and the newcomer moved to the front. Clients hear of the new
  // structure before the old provider is cut off.
  EXPECT_EQ(take(), (std::vector<std::string>{"structure 2 2 none 0", "disconnect 3"}));
  (void)w.tree->update(
      std::vector<AccessibilityNode>{arrives, item, field, status, secret, header});
  EXPECT_TRUE(take().empty()) << "the same list raises nothing";

  SCOPED_TRACE("nobody listens: nothing raised, gone ones still disconnected");
  listening = false;
  // A change that would raise a property line and a text event if anyone listened. Item, runtime
  // id 4, leaves in the same update, and its disconnect must still come.
  field.Value = "abcd";
  (void)w.tree->update(std::vector<AccessibilityNode>{arrives, field, status, secret, header});
  EXPECT_EQ(take(), (std::vector<std::string>{"disconnect 4"}));
  listening = true;

  SCOPED_TRACE("close: the notice, then the root and every child");
  w.tree->close();
  // The children follow in their current list order: the newcomer 9, then 5 to 8. Ids 3 and 4 are
  // missing because their providers were disconnected when they left.
  EXPECT_EQ(take(), (std::vector<std::string>{"return 0 0 0", "disconnect 2", "disconnect 9",
                                              "disconnect 5", "disconnect 6", "disconnect 7",
                                              "disconnect 8"}));
  // Searches for the stem, so neither the value set above nor another that starts the same way can
  // have reached a recorded line.
  for (const std::string& line : everything) EXPECT_EQ(line.find("hunter"), std::string::npos);
}

TEST(UiaProviderTest, MethodsCalledDirectly) {
  recorders rec;
  // Taken before the window exists, so that the last check of the test can ask for exactly this
  // number again.
  const size_t baseline = uiaLiveProviders();
  AccessibilityNode wide = at(1, R::kGroup, "wide", 0, 0, 200, 100);
  AccessibilityNode small = at(2, R::kButton, "small", 20, 20, 40, 20);
  AccessibilityNode off = at(3, R::kButton, "off", 250, 0, 40, 20);
  // Disabled but focusable, so a refused focus request can only come from its being inoperable.
  off.Disabled = true;
  off.Focusable = true;
  AccessibilityNode field = at(4, R::kTextField, "field", 0, 150, 100, 20);
  field.Focusable = true;
  AccessibilityNode anonymous = at(0, R::kText, "note", 0, 200, 10, 10);
  // Focusable but without an identity: there is nothing a queued request could name, so focus must
  // be refused.
  anonymous.ID = {};
  anonymous.Focusable = true;
  // Child index i gets runtime id 3 + i: wide 3, small 4, off 5, field 6, the note 7 and the
  // secure field 8. The expected numbers below rest on this order.
  platform::Config cfg = configWith({wide, small, off, field, anonymous, secretField(6)});
  std::vector<platform::AccessibilityRequest> asked;
  cfg.OnAccessibility = [&](const platform::AccessibilityRequest& r, const platform::PublishFunc&) {
    asked.push_back(r);
    return support::Result<bool>(true);
  };
  plainWindow w(std::move(cfg));
  w.initialize();
  w.engage();
  uiaProvider* root = w.tree->root;
  uiaProvider* first = w.child(0);
  // The client area's corner on the screen. Bounds and hit tests use screen coordinates, so
  // expected values are built from it and hold wherever the window was placed.
  POINT origin{0, 0};
  ClientToScreen(w.hwnd, &origin);

  onOtherThread([&] {
    SCOPED_TRACE("QueryInterface");
    struct Case {
      const char* name;
      uiaProvider* p;
      IID iid;
      HRESULT want;
    };
    const Case cases[] = {
        {"root unknown", root, IID_IUnknown, S_OK},
        {"root simple", root, __uuidof(IRawElementProviderSimple), S_OK},
        {"root fragment", root, __uuidof(IRawElementProviderFragment), S_OK},
        {"root fragment root", root, __uuidof(IRawElementProviderFragmentRoot), S_OK},
        {"element fragment", first, __uuidof(IRawElementProviderFragment), S_OK},
        {"element fragment root", first, __uuidof(IRawElementProviderFragmentRoot), E_NOINTERFACE},
        {"element dispatch", first, IID_IDispatch, E_NOINTERFACE},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // A pointer that is not null, so the null expected after a refusal proves that the method
      // wrote it.
      void* out = reinterpret_cast<void*>(1);
      // Asked through the fragment interface: every interface reaches the
      // others.
      EXPECT_EQ(c.p->fragmentPointer()->QueryInterface(c.iid, &out), c.want);
      if (c.want == S_OK) {
        ASSERT_NE(out, nullptr);
        auto* unknown = static_cast<IUnknown*>(out);
        IUnknown* identity = nullptr;
        // Asks the interface just received for IUnknown: whichever way it was reached, the
        // identity must be the simple interface's address.
        ASSERT_EQ(unknown->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
        EXPECT_EQ(static_cast<void*>(identity), static_cast<void*>(c.p->simplePointer()));
        // Both successful lookups took a reference. Leaving one out would keep the provider alive
        // and fail the count at the end.
        identity->Release();
        unknown->Release();
      } else {
        EXPECT_EQ(out, nullptr);
      }
    }
    EXPECT_EQ(first->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
  });

  onOtherThread([&] {
    SCOPED_TRACE("properties");
    ProviderOptions options{};
    EXPECT_EQ(root->get_ProviderOptions(&options), S_OK);
    // ServerSideProvider (0x2) together with UseComThreading (0x20). The walk test below stores 2
    // to leave the second out.
    EXPECT_EQ(int(options), 0x22);
    EXPECT_EQ(root->get_ProviderOptions(nullptr), E_POINTER);
    struct Case {
      uiaProvider* p;
      PROPERTYID id;
      const char* want;
    };
    // The text "-" marks an answer without a value: the root's switch has no case for 30011, and
    // the note has no identity to show. That differs from the secure field's "", a value that is
    // there but empty. The number in the first element's 30011 is 2^32 + 1, more than 32 bits
    // hold.
    const Case cases[] = {
        {root, 30003, "50032"},
        {root, 30005, "Kavri-test"},
        {root, 30012, "NodraNativeWindow"},
        {root, 30010, "true"},
        {root, 30008, "false"},
        {root, 30024, "Nodra"},
        {root, 30011, "-"},
        {first, 30012, "NodraElement"},
        {first, 30005, "wide"},
        {first, 30011, "nodra-4294967297"},
        {first, 30016, "true"},
        {first, 30022, "false"},
        {w.child(4), 30011, "-"},
        {w.child(5), 30045, ""},
        {w.child(5), 30019, "true"},
        {w.child(3), 30009, "true"},
        {w.child(2), 30009, "false"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.id);
      EXPECT_EQ(property(c.p, c.id), c.want);
    }
    EXPECT_EQ(first->GetPropertyValue(30005, nullptr), E_POINTER);
    // Starts out as a pointer that is not null: a pattern the group does not support must come
    // back as S_OK with the pointer cleared.
    IUnknown* pattern = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(first->GetPatternProvider(10000, &pattern), S_OK);
    EXPECT_EQ(pattern, nullptr);
    IRawElementProviderSimple* host = nullptr;
    EXPECT_EQ(first->get_HostRawElementProvider(&host), S_OK);
    EXPECT_EQ(host, nullptr) << "an element has no host";
  });

  onOtherThread([&] {
    SCOPED_TRACE("navigation and runtime ids");
    // Gives the runtime id of the provider reached, with 0 for none, and releases the reference
    // Navigate took.
    auto nav = [](uiaProvider* from, NavigateDirection d) {
      IRawElementProviderFragment* to = nullptr;
      EXPECT_EQ(from->Navigate(d, &to), S_OK);
      int32_t r = runtimeOf(to);
      if (to) to->Release();
      return r;
    };
    EXPECT_EQ(nav(root, NavigateDirection_FirstChild), 3);
    EXPECT_EQ(nav(root, NavigateDirection_LastChild), 8);
    // Above and beside the root lies the host window's part of the tree, so the provider itself
    // knows no parent or sibling.
    EXPECT_EQ(nav(root, NavigateDirection_Parent), 0);
    EXPECT_EQ(nav(root, NavigateDirection_NextSibling), 0);
    EXPECT_EQ(nav(first, NavigateDirection_Parent), 2);
    EXPECT_EQ(nav(first, NavigateDirection_NextSibling), 4);
    EXPECT_EQ(nav(first, NavigateDirection_PreviousSibling), 0);
    // Elements have no children of their own, even where one lies inside another's rectangle as
    // small does in wide.
    EXPECT_EQ(nav(first, NavigateDirection_FirstChild), 0);
    EXPECT_EQ(nav(w.child(5), NavigateDirection_NextSibling), 0);
    // An out pointer on a read-only page is refused before anything is
    // written.
    void* page = VirtualAlloc(nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_READONLY);
    // The page is committed, so only its protection can be the reason for the refusal.
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(
        first->Navigate(NavigateDirection_Parent, static_cast<IRawElementProviderFragment**>(page)),
        E_POINTER);
    EXPECT_EQ(first->Navigate(NavigateDirection_Parent, nullptr), E_POINTER);
    VirtualFree(page, 0, MEM_RELEASE);
    SAFEARRAY* ids = reinterpret_cast<SAFEARRAY*>(1);
    EXPECT_EQ(root->GetRuntimeId(&ids), S_OK);
    EXPECT_EQ(ids, nullptr) << "the host gives the root's";
    ASSERT_EQ(first->GetRuntimeId(&ids), S_OK);
    ASSERT_NE(ids, nullptr);
    int32_t* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(ids, reinterpret_cast<void**>(&data)), S_OK);
    // The first number is the constant that asks for the window's prefix and the second is the
    // element's own id; that both are 3 is chance.
    EXPECT_EQ(data[0], 3);
    EXPECT_EQ(data[1], 3);
    EXPECT_EQ(ids->rgsabound[0].cElements, 2u);
    SafeArrayUnaccessData(ids);
    // The caller owns the array, and its access must be ended first, because a locked array cannot
    // be destroyed.
    SafeArrayDestroy(ids);
    IRawElementProviderFragmentRoot* fr = nullptr;
    EXPECT_EQ(first->get_FragmentRoot(&fr), S_OK);
    EXPECT_EQ(static_cast<void*>(fr), static_cast<void*>(root->fragmentRootPointer()));
    fr->Release();
    SAFEARRAY* roots = reinterpret_cast<SAFEARRAY*>(1);
    EXPECT_EQ(first->GetEmbeddedFragmentRoots(&roots), S_OK);
    EXPECT_EQ(roots, nullptr);
  });

  // With this factor unscaled coordinates cannot pass by accident: small at (20,20), 40x20, must
  // come out at (30,30), 60x30.
  w.tree->setScale(1.5f);
  onOtherThread([&] {
    SCOPED_TRACE("bounds and hit tests at scale 1.5");
    UiaRect r{};
    ASSERT_EQ(w.child(1)->get_BoundingRectangle(&r), S_OK);
    EXPECT_EQ(r.left, origin.x + 30.0);
    EXPECT_EQ(r.top, origin.y + 30.0);
    EXPECT_EQ(r.width, 60.0);
    EXPECT_EQ(r.height, 30.0);
    RECT wr{};
    GetWindowRect(w.hwnd, &wr);
    ASSERT_EQ(root->get_BoundingRectangle(&r), S_OK);
    // The root covers the whole window, frame included, so its rectangle is compared with
    // GetWindowRect and not with the client origin.
    EXPECT_EQ(r.left, double(wr.left));
    EXPECT_EQ(r.width, double(wr.right - wr.left));
    EXPECT_EQ(first->get_BoundingRectangle(nullptr), E_POINTER);
    // At scale 1.5 an offset of 45 is 30 in the tree's units, inside small; 5 is about 3.3, in
    // wide alone. An offset of 299 is about 199.3, still within wide's 200, while 300 is exactly
    // 200 and falls to the root: the right edge is exclusive. A point left of and above the client
    // area gives the root too.
    struct Case {
      double x, y;
      int32_t want;
    };
    // wide (0,0 200x100) and small (20,20 40x20) overlap: the later wins.
    for (Case c :
         {Case{origin.x + 45.0, origin.y + 45.0, 4}, Case{origin.x + 5.0, origin.y + 5.0, 3},
          Case{origin.x + 299.0, origin.y + 149.0, 3}, Case{origin.x + 300.0, origin.y + 5.0, 2},
          Case{origin.x - 1.0, origin.y - 1.0, 2}}) {
      SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
      IRawElementProviderFragment* hit = nullptr;
      ASSERT_EQ(root->fragmentRootPointer()->ElementProviderFromPoint(c.x, c.y, &hit), S_OK);
      EXPECT_EQ(runtimeOf(hit), c.want);
      hit->Release();
    }
    auto selection = w.tree->selectionRectangles(w.child(5)->slot.Node);
    EXPECT_TRUE(selection.empty()) << "a secure field has no selection";
  });
  // Back to 1 before the focus checks go on with the same window.
  w.tree->setScale(1);

  onOtherThread([&] {
    SCOPED_TRACE("focus");
    IRawElementProviderFragment* f = nullptr;
    ASSERT_EQ(root->fragmentRootPointer()->GetFocus(&f), S_OK);
    EXPECT_EQ(runtimeOf(f), 2) << "nothing focused: the root";
    f->Release();
    // The three refusals differ in cause: off is disabled, small is not focusable, and the note
    // has no identity. None of them may reach the handler.
    EXPECT_EQ(w.child(2)->fragmentPointer()->SetFocus(), kUiaNotSupported) << "disabled";
    EXPECT_EQ(w.child(1)->fragmentPointer()->SetFocus(), kUiaNotSupported) << "not focusable";
    EXPECT_EQ(w.child(4)->fragmentPointer()->SetFocus(), kUiaNotSupported) << "anonymous";
    EXPECT_EQ(w.child(3)->fragmentPointer()->SetFocus(), S_OK);
    // Focusing the root concerns only the window, so it succeeds without a request.
    EXPECT_EQ(root->fragmentPointer()->SetFocus(), S_OK);
  });
  // Requests run when the window's thread handles its messages, so nothing can have been asked
  // before this call.
  plainWindow::pump();
  // Of the five calls above only the one on the text field counts: three were refused and the
  // root's queues nothing.
  ASSERT_EQ(asked.size(), 1u) << "the focus request ran on the window's thread";
  EXPECT_EQ(asked[0].Node, id(4));
  EXPECT_EQ(asked[0].Action, platform::AccessibilityAction::kFocus);
  // SetFocus of the window happens first, on any element.
  SetFocus(nullptr);
  // Called on the test's own thread, because ::SetFocus works only for a window of the calling
  // thread. The refusal comes after the window took the focus, which the next check shows.
  EXPECT_EQ(w.child(2)->fragmentPointer()->SetFocus(), kUiaNotSupported);
  EXPECT_EQ(GetFocus(), w.hwnd);
  AccessibilityNode focused = field;
  focused.Focused = true;
  (void)w.tree->update(std::vector<AccessibilityNode>{wide, small, off, focused, anonymous});
  onOtherThread([&] {
    IRawElementProviderFragment* f = nullptr;
    ASSERT_EQ(root->fragmentRootPointer()->GetFocus(&f), S_OK);
    // The text field keeps its runtime id through the update, since its identity is the same.
    EXPECT_EQ(runtimeOf(f), 6);
    f->Release();
    EXPECT_EQ(w.child(3)->fragmentPointer()->SetFocus(), S_OK) << "already focused";
  });
  plainWindow::pump();
  EXPECT_EQ(asked.size(), 1u) << "an element already focused queues nothing";

  SCOPED_TRACE("an element that left the tree");
  // Small, runtime id 4. The plain pointer stays usable after the update only through the
  // reference taken on the next line.
  uiaProvider* left = w.child(1);
  EXPECT_EQ(left->AddRef(), 2u);  // a client's
  (void)w.tree->update(std::vector<AccessibilityNode>{wide, off, focused, anonymous});
  // The tree held one of the two references, so what is left is the client's.
  EXPECT_EQ(left->References.load(), 1u) << "the tree gave its reference up";
  onOtherThread([&] {
    HRESULT hr = S_OK;
    EXPECT_EQ(property(left, 30005, &hr), "fail");
    EXPECT_EQ(hr, kUiaElementNotAvailable);
    // Filled beforehand so that a failing call which wrote to it would be seen.
    UiaRect r{1, 2, 3, 4};
    EXPECT_EQ(left->get_BoundingRectangle(&r), kUiaElementNotAvailable);
    EXPECT_EQ(r.left, 1) << "written only on success";
    EXPECT_EQ(left->fragmentPointer()->SetFocus(), kUiaElementNotAvailable);
    // Navigation from a departed element is no error, unlike the property and bounds calls above:
    // the child at its index is not this provider, so the direction is ignored and the pointer
    // cleared.
    IRawElementProviderFragment* to = reinterpret_cast<IRawElementProviderFragment*>(1);
    EXPECT_EQ(left->Navigate(NavigateDirection_Parent, &to), S_OK);
    EXPECT_EQ(to, nullptr);
    IUnknown* pattern = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(left->GetPatternProvider(10000, &pattern), S_OK);
    EXPECT_EQ(pattern, nullptr);
    SAFEARRAY* ids = nullptr;
    // The identifier is read from the provider alone, without asking the tree, so a client can
    // still tell which element it held.
    EXPECT_EQ(left->GetRuntimeId(&ids), S_OK) << "the identifier outlives the element";
    SafeArrayDestroy(ids);
    EXPECT_EQ(left->AddRef(), 2u);
    EXPECT_EQ(left->Release(), 1u);
  });
  // Read before the last release, so the difference of one below can only be this provider.
  const size_t live = uiaLiveProviders();
  EXPECT_EQ(left->Release(), 0u);
  EXPECT_EQ(uiaLiveProviders(), live - 1) << "the last release freed it";

  SCOPED_TRACE("after close");
  // Closing gives the tree's references up. Without these two the providers would be freed by then
  // and the calls below would use dead objects.
  root->AddRef();
  first->AddRef();
  w.tree->close();
  onOtherThread([&] {
    EXPECT_EQ(property(root, 30005), "fail");
    EXPECT_EQ(property(first, 30005), "fail");
    IRawElementProviderFragment* to = nullptr;
    // Stricter than for a departed element: a closed tree is reported as not available and not as
    // an empty answer.
    EXPECT_EQ(first->Navigate(NavigateDirection_Parent, &to), kUiaElementNotAvailable);
    EXPECT_EQ(root->fragmentRootPointer()->GetFocus(&to), kUiaElementNotAvailable);
    EXPECT_EQ(root->fragmentRootPointer()->ElementProviderFromPoint(0, 0, &to),
              kUiaElementNotAvailable);
    IRawElementProviderFragmentRoot* fr = nullptr;
    EXPECT_EQ(first->get_FragmentRoot(&fr), kUiaElementNotAvailable);
    EXPECT_EQ(root->fragmentPointer()->SetFocus(), kUiaElementNotAvailable);
    EXPECT_EQ(w.tree->enqueue(id(1), platform::AccessibilityAction::kPress, {}, 0, 0, 0),
              kUiaElementNotAvailable);
    EXPECT_FALSE(first->snapshot().second);
  });
  // Reaching 0 at once shows that the close had already dropped the tree's reference to the root.
  EXPECT_EQ(root->Release(), 0u);
  EXPECT_EQ(first->Release(), 0u);
  EXPECT_EQ(uiaLiveProviders(), baseline) << "every release brought the count to 0";
}

TEST(UiaTreeTest, QueuedActionsRunInOrderAndAFailureDropsTheRest) {
  struct Case {
    const char* name;
    // Counts handler calls from 1, so 1 makes the very first request fail.
    int failAt;  // 0: none
    std::vector<std::string> ran;
    bool closes;
  };
  const Case cases[] = {
      {"both run", 0, {"1 press", "2 text"}, false},
      {"the first fails", 1, {"1 press"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    recorders rec;
    std::vector<std::string> ran;
    platform::Config cfg = configWith({at(1, R::kButton, "a")});
    cfg.OnAccessibility = [&](const platform::AccessibilityRequest& r,
                              const platform::PublishFunc&) -> support::Result<bool> {
      // Noted before the failure test, so a request whose handler fails still appears in the list.
      ran.push_back(std::to_string(r.Node.name.value) + " " + (r.Text.empty() ? "press" : r.Text));
      if (int(ran.size()) == c.failAt) return support::Err(support::New("handler refused"));
      return true;
    };
    plainWindow w(std::move(cfg));
    w.initialize();
    onOtherThread([&] {
      EXPECT_EQ(w.tree->enqueue(id(1), platform::AccessibilityAction::kPress, {}, 0, 0, 0), S_OK);
      // Node 2 is not in the window's list and the request is accepted all the same: whether the
      // node exists is not checked when queuing.
      EXPECT_EQ(w.tree->enqueue(id(2), platform::AccessibilityAction::kSetText, "text", 0, 0, 0),
                S_OK);
    });
    // The requests came from another thread, and this thread has not handled its messages since,
    // so the handler cannot have run.
    EXPECT_TRUE(ran.empty()) << "the client's call returns before the action runs";
    plainWindow::pump();
    EXPECT_EQ(ran, c.ran);
    // A failing handler asks once for the window to close and leaves its error in the window's
    // state.
    EXPECT_EQ(w.closeAsked, c.closes ? 1 : 0);
    EXPECT_EQ(w.state->err.has_value(), c.closes);
    if (c.closes) {
      EXPECT_EQ(w.state->err->Message(), "handler refused");
    }
    // Holds in both cases: after a failure the second request has been thrown away and is not
    // waiting for a later message.
    EXPECT_TRUE(w.tree->takeJobs().empty());
  }
  SCOPED_TRACE("no handler");
  recorders rec;
  // This window is set up without OnAccessibility, so the request is refused at once and not
  // queued for nobody.
  plainWindow w(configWith({at(1, R::kButton, "a")}));
  w.initialize();
  EXPECT_EQ(w.tree->enqueue(id(1), platform::AccessibilityAction::kPress, {}, 0, 0, 0),
            kUiaNotSupported);
}

TEST(UiaTreeTest, AReaderDuringUpdatesSeesWholeNodes) {
  recorders rec;
  // Events are not the subject here, so the thousand updates skip raising them.
  listening = false;
  AccessibilityNode a = at(1, R::kButton, "alpha");
  AccessibilityNode b = at(2, R::kButton, "beta");
  plainWindow w(configWith({a, b}));
  w.initialize();
  w.engage();
  uiaProvider* p = w.child(0);
  // Keeps the provider alive for the reader, whatever the updates do with the tree's own
  // reference.
  p->AddRef();
  std::atomic<bool> stop{false};
  std::atomic<int> answers{0};
  // Filled by the reader alone and looked at only after the join, so it needs no lock.
  std::set<std::string> seen;
  std::thread reader([&] {
    while (!stop.load()) {
      std::string s = property(p, platform::uia::kName);
      seen.insert(s);
      ++answers;
    }
  });
  for (int i = 0; i < 1000; ++i) {
    AccessibilityNode x = a;
    // Even rounds give a label of 46 characters, which lives on the heap, and odd rounds the short
    // "alpha". A read in the middle of an assignment would show a mix or worse.
    x.Label = i % 2 ? "alpha" : "ALPHA-" + std::string(40, 'x');  // past the small-string size
    // In a third of the rounds the node moves to the second place. Index and label thus change
    // together, and a reader that saw one without the other would find itself missing and answer
    // "fail".
    if (i % 3 == 0) {
      (void)w.tree->update(std::vector<AccessibilityNode>{b, x});
    } else {
      (void)w.tree->update(std::vector<AccessibilityNode>{x, b});
    }
  }
  // The updates can be over before the reader thread gets its first turn, so the test waits for an
  // answer before it stops the reader.
  waitFor([&] { return answers.load() > 0; }, std::chrono::seconds(10));
  stop = true;
  reader.join();
  EXPECT_GT(answers.load(), 0);
  for (const std::string& s : seen) {
    // Only the two full labels may appear. The "fail" of an unavailable element would be caught
    // here as well.
    EXPECT_TRUE(s == "alpha" || s == "ALPHA-" + std::string(40, 'x')) << s;
  }
  p->Release();
}

// ---- The window layer's calls, on one framework window ----

TEST(UiaWindowTest, TheWindowLayerDrivesTheTree) {
  recorders rec;
  std::vector<std::string> asked;
  // Kept outside the callback so the tree can still be examined once the window and its state are
  // gone.
  std::shared_ptr<uiaTree> tree;
  // The handler's frame holds only a span over this list, so the list has to outlive the published
  // frame.
  const std::vector<AccessibilityNode> pressed = {at(1, R::kButton, "pressed")};
  support::Status run = runBackend([&](windowsApplication& app) -> support::Status {
    platform::Config c = configWith({at(1, R::kButton, "OK")});
    c.Width = 200;
    c.Height = 120;
    c.ClearColor = kTargetClear;
    c.OnAccessibility = [&](const platform::AccessibilityRequest& r,
                            const platform::PublishFunc& publish) -> support::Result<bool> {
      asked.push_back(std::to_string(r.Node.name.value));
      platform::Frame f;
      // Publishing from inside the handler makes the tree change in the middle of an action. The
      // check after the pump shows that this frame was applied.
      f.Accessibility = std::span<const AccessibilityNode>(pressed);
      RETURN_IF_ERROR(publish(f));
      return true;
    };
    ASSIGN_OR_RETURN(auto w, app.OpenWindow(c));
    auto st = static_cast<nativeWindow&>(*w).state();
    HWND h = st->window.load();
    tree = st->accessibility;
    EXPECT_TRUE(tree->supported) << "the opener enabled the tree";
    EXPECT_NE(tree->root, nullptr);
    // Opening a window is not enough to engage the tree; the first request for its root object is.
    EXPECT_FALSE(tree->core.engaged());

    SCOPED_TRACE("WM_GETOBJECT");
    // The message goes through the framework window's own procedure, unlike the direct call in the
    // first test, so the way from message to tree is covered too.
    EXPECT_EQ(SendMessageW(h, WM_GETOBJECT, 0, static_cast<LPARAM>(kUiaRootObjectId)),
              kReturnedProvider);
    EXPECT_EQ(rec.take(), std::vector<std::string>{"return 0 -25 2"});
    EXPECT_TRUE(tree->core.engaged());
    EXPECT_EQ(property(childOf(*tree, 0), platform::uia::kName), "OK");

    SCOPED_TRACE("a frame's list");
    // Must live as long as the frame that spans it; a temporary list would leave the span
    // dangling.
    const std::vector<AccessibilityNode> two = {at(1, R::kButton, "OK 2"), at(2, R::kLink, "more")};
    platform::Frame f;
    f.Accessibility = std::span<const AccessibilityNode>(two);
    EXPECT_TRUE(st->applyHandlerFrame(f));
    EXPECT_EQ(tree->core.children().size(), 2u);
    EXPECT_EQ(property(childOf(*tree, 0), platform::uia::kName), "OK 2");
    EXPECT_TRUE(st->applyHandlerFrame(platform::Frame{}));
    EXPECT_EQ(tree->core.children().size(), 2u) << "a frame without a list changes nothing";

    SCOPED_TRACE("an action through wmAppAccessibility");
    // Queued from the window's own thread this time. The request still waits for the message loop,
    // which is why pumping follows.
    EXPECT_EQ(tree->enqueue(id(1), platform::AccessibilityAction::kPress, {}, 0, 0, 0), S_OK);
    EXPECT_TRUE(pumpUntil([&] { return !asked.empty(); }));
    EXPECT_EQ(asked, std::vector<std::string>{"1"});
    // One child instead of the two set before: the list the handler published has replaced them.
    EXPECT_EQ(tree->core.children().size(), 1u) << "the handler's frame was applied";
    EXPECT_EQ(property(childOf(*tree, 0), platform::uia::kName), "pressed");

    SCOPED_TRACE("WM_DPICHANGED");
    RECT r{};
    GetWindowRect(h, &r);
    // 144 dpi is one and a half times the usual 96. The message carries a suggested rectangle, and
    // passing the present one keeps the window where it is.
    SendMessageW(h, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&r));
    // Compared with the window's own scale and not with a fixed 1.5, because what matters is that
    // the two stay in step.
    EXPECT_EQ(tree->scale, st->scale);
    w->Close();
    return support::Ok();
  });
  EXPECT_TRUE(run) << run.error().Message();
  ASSERT_NE(tree, nullptr);
  // Read through the share kept above: by now the backend has ended and the window is destroyed.
  EXPECT_TRUE(tree->closed) << "the destroy path closed the tree";
  EXPECT_EQ(tree->root, nullptr);
}

// ---- A client in a second process ----

std::wstring uiaHelperPath(const wchar_t* name) {
  wchar_t self[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring dir(self, n);
  // Keeps the separator. Without one in the path, find_last_of gives npos, adding 1 wraps to 0,
  // and the bare name remains.
  return dir.substr(0, dir.find_last_of(L"\\/") + 1) + name;
}

// Runs the walk helper over the window, pumping its messages meanwhile;
// the lines it printed.
std::vector<std::string> walk(HWND hwnd, bool names_only = false) {
  wchar_t dir[MAX_PATH], file[MAX_PATH];
  GetTempPathW(MAX_PATH, dir);
  // With 0 as its number this call also creates the file, so it exists, empty, before the helper
  // writes to it.
  GetTempFileNameW(dir, L"uia", 0, file);
  // Both paths are quoted because they may contain spaces. The window handle travels as a decimal
  // number.
  std::wstring cmd = L"\"" + uiaHelperPath(L"uia_walk.exe") + L"\" " +
                     std::to_wstring(reinterpret_cast<uintptr_t>(hwnd)) + L" \"" + file + L"\"" +
                     (names_only ? L" names" : L"");
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::vector<std::string> lines;
  // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
  // constant.
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                      &pi)) {
    ADD_FAILURE() << "the walk helper did not start";
    return lines;
  }
  // A few hundred calls across processes: well under a second on a quiet
  // machine, many seconds on a loaded one. The helper writes a line for each
  // element it reaches; a walk that writes nothing for 20 s is stuck (below).
  constexpr auto kStuck = std::chrono::seconds(20);
  // Bounds the whole walk, even one that keeps writing slowly; the shorter limit above applies
  // only to time without any output.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  auto progress = std::chrono::steady_clock::now();
  uint64_t written = 0;
  bool done = false;
  while (!done) {
    const auto now = std::chrono::steady_clock::now();
    if (now - progress > kStuck || now > limit) break;
    // Wakes for the helper's end, for a message or after 200 ms. Waiting on the process alone
    // would block helper calls that need this thread's messages; the timeout lets the file's
    // growth be checked when nothing arrives.
    DWORD r = MsgWaitForMultipleObjects(1, &pi.hProcess, FALSE, 200, QS_ALLINPUT);
    if (r == WAIT_OBJECT_0) done = true;
    plainWindow::pump();
    WIN32_FILE_ATTRIBUTE_DATA a{};
    if (GetFileAttributesExW(file, GetFileExInfoStandard, &a)) {
      const uint64_t size = (uint64_t(a.nFileSizeHigh) << 32) | a.nFileSizeLow;
      // Any change in size counts as progress and starts the 20 seconds anew.
      if (size != written) written = size, progress = std::chrono::steady_clock::now();
    }
  }
  if (!done) {
    // Under load Wine's RPC server can lose the wake-up of a release that
    // unregisters an interface while a call on it is still finishing: the
    // helper then waits for ever, and so would this process at the window's
    // close (the provider disconnect waits behind the stuck release). The
    // program ends here without a report; its ctest entry runs it again.
    std::fprintf(stderr, "the walk helper is stuck (%llu bytes written); ending this run\n",
                 static_cast<unsigned long long>(written));
    // TerminateProcess does not flush the C library's streams, so output still in a buffer would
    // be lost.
    std::fflush(nullptr);
    TerminateProcess(pi.hProcess, 1);
    // Ends the process at once, without destructors: the window's close, which would hang, is
    // never reached.
    TerminateProcess(GetCurrentProcess(), 3);
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  std::ifstream in(support::Utf16ToUtf8(reinterpret_cast<const char16_t*>(file)));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Closed first, since Windows does not delete a file while this stream still holds it open.
  in.close();
  DeleteFileW(file);
  return lines;
}

// The value of one "name=value" field of a walk line ("" when absent).
std::string field(const std::string& line, const std::string& name) {
  // The space in front keeps a name from matching the tail of a longer one. In "element name=r1
  // runtime=3" the match for name is at 7, adding 4 + 2 gives 13, the value's first character, and
  // the next space at 15 ends it: "r1". A value that holds a space is cut there.
  size_t at = line.find(" " + name + "=");
  if (at == std::string::npos) return "";
  at += name.size() + 2;
  size_t end = line.find(' ', at);
  return line.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The walk's body; its window lives on the calling thread.
void walkedFromAnotherProcess() {
  std::vector<AccessibilityNode> nodes;
  // One node for each role number from 1 to 25, with the role as identity, label and horizontal
  // place, so any of them can be picked out of the output by its number.
  for (uint32_t role = 1; role <= 25; ++role) {
    AccessibilityNode n =
        at(role, static_cast<R>(role), "r" + std::to_string(role), float(role) * 10, 0, 10, 10);
    // These three roles get the extra state that the checks on heading, sort and position look for
    // below.
    if (role == 21) n.Level = 2;
    if (role == 25) n.Sort = gfx::SortDirection::kDescending;
    if (role == 18) n.PosInSet = 2, n.SetSize = 5;
    nodes.push_back(n);
  }
  nodes.push_back(secretField(26));
  // Wine's client deadlocks on a provider that asks for COM threading.
  struct walkOptions {
    // Declared before the window, so the old options come back only after the window is destroyed,
    // and also when an assertion leaves the function early.
    int old = uiaProviderOptions.exchange(2);
    ~walkOptions() { uiaProviderOptions = old; }
  } options;
  plainWindow w(configWith(nodes));
  w.initialize();

  std::vector<std::string> lines = walk(w.hwnd);
  std::string all;
  for (const std::string& l : lines) all += l + "\n";
  // The helper's whole output goes with any failure below, since a missing element is hard to
  // explain from one line.
  SCOPED_TRACE(all);
  ASSERT_GE(lines.size(), 2u);
  // The last line shows that the helper finished its walk and was not cut short.
  EXPECT_EQ(lines.back(), "end");
  EXPECT_EQ(all.find("hunter2"), std::string::npos) << "the secret reached a client";
  EXPECT_EQ(lines[0].rfind("root ", 0), 0u);
  EXPECT_EQ(field(lines[0], "name"), "Kavri-test");
  EXPECT_EQ(field(lines[0], "control"), "50032");
  std::vector<std::string> elements;
  for (const std::string& l : lines) {
    if (l.rfind("element ", 0) == 0) elements.push_back(l);
  }
  // Must stop the test on a mismatch, because the checks below index the list up to its last
  // element.
  ASSERT_EQ(elements.size(), nodes.size());
  // Entry i belongs to role i + 1. Several roles share a control type, as 6 and 14 share 50002, so
  // the control type alone does not tell them apart.
  const int controls[] = {50032, 50026, 50000, 50020, 50004, 50002, 50015, 50006, 50005,
                          50013, 50019, 50011, 50003, 50002, 50009, 50010, 50008, 50007,
                          50026, 50029, 50020, 50020, 50038, 50012, 50035};
  for (size_t i = 0; i < elements.size(); ++i) {
    SCOPED_TRACE(elements[i]);
    // The order of the list and of the runtime ids is the same on a first engagement: 3 for the
    // first element, 28 for the last.
    EXPECT_EQ(field(elements[i], "runtime"), std::to_string(3 + i));
    EXPECT_EQ(field(elements[i], "id"), "nodra-" + std::to_string(id(uint32_t(i + 1)).Bits()));
    EXPECT_EQ(field(elements[i], "class"), "NodraElement");
    // The secure field, last in the list, has no role label of this kind and is left out.
    if (i < 25) {
      EXPECT_EQ(field(elements[i], "control"), std::to_string(controls[i]));
      EXPECT_EQ(field(elements[i], "name"), "r" + std::to_string(i + 1));
    }
  }
  // The index is the role less one, so 20 is role 21 with level 2, 24 is the sorted header and 17
  // the node at place 2 of 5.
  EXPECT_EQ(field(elements[20], "heading"), "80052");
  EXPECT_EQ(field(elements[24], "status"), "descending");
  EXPECT_EQ(field(elements[24], "aria"), "sort=descending");
  EXPECT_EQ(field(elements[17], "position"), "2");
  EXPECT_EQ(field(elements[17], "size"), "5");
  EXPECT_EQ(field(elements[25], "password"), "true");
  // A node without a position gives no value at all, rather than a 0 that a client might read out.
  EXPECT_EQ(field(elements[0], "position"), "-");

  SCOPED_TRACE("after an update that reorders and removes");
  std::vector<AccessibilityNode> next(nodes.rbegin(), nodes.rend());
  // The reversed list starts 26, 25, 24, 23, so index 3 is role 23, and its neighbours close up
  // around the gap.
  next.erase(next.begin() + 3);  // the node of role 23
  (void)w.tree->update(next);
  lines = walk(w.hwnd, true);
  elements.clear();
  for (const std::string& l : lines) {
    if (l.rfind("element ", 0) == 0) elements.push_back(l);
  }
  ASSERT_EQ(elements.size(), next.size());
  for (size_t i = 0; i < elements.size(); ++i) {
    SCOPED_TRACE(elements[i]);
    const uint32_t name = next[i].ID.name.value;
    // Runtime ids follow the node and not its place: node 26 is now first and still has 28.
    EXPECT_EQ(field(elements[i], "runtime"), std::to_string(2 + name)) << "ids kept";
  }
  bool gone_present = false;
  for (const std::string& l : elements) gone_present |= field(l, "name") == "r23";
  EXPECT_FALSE(gone_present) << "the removed element is absent";
}

TEST(UiaTreeTest, WalkedFromAnotherProcess) {
  // On a thread of the process's multithreaded apartment, whatever the
  // apartment earlier tests left this one in: the client's calls then reach
  // the providers on COM's own threads instead of waiting for this thread's
  // message loop to pass them on.
  std::thread t([] {
    // The result is kept because only a successful call may be paired with CoUninitialize.
    HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // A separate function because a failed ASSERT only returns from the function it stands in: the
    // window is destroyed on the way out, and COM is still shut down after it.
    walkedFromAnotherProcess();
    if (SUCCEEDED(hr)) CoUninitialize();
  });
  t.join();
}

}  // namespace
}  // namespace nodra::windows
