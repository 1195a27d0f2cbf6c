// The COM face of the UI Automation tree: reference counting and interface
// lookup, element properties, navigation, bounds, focus, hit tests and
// runtime identifiers. Every method answers from a snapshot of its node or
// from tree fields read under the tree's read lock, so a call never sees a
// half-applied frame. Each body runs guarded (callbackFor): a failure
// escaping it is reported under "UI Automation provider" and answered E_FAIL.
#include <windows.h>
// After windows.h (a unity batch may begin with this file).
#include <oleauto.h>

#include <shared_mutex>
#include <unordered_map>

#include "nodra/internal/platform/windows/uia.h"
#include "nodra/internal/platform/windows/uia_patterns.h"
#include "support/utf.h"

namespace nodra::windows {

namespace uia = platform::uia;

// Atomic because get_ProviderOptions loads it on whichever thread a client's call arrives, while
// the walk test swaps the value at run time.
std::atomic<int> uiaProviderOptions{kUiaProviderOptions};

namespace {

// The registry: every provider alive, owned here until its count is 0.
struct providerRegistry {
  std::mutex mu;
  // Keyed by the provider's own address, so release() can find its entry from this alone. The map
  // holds the owning pointer: taking an entry out decides who frees the object.
  std::unordered_map<uintptr_t, std::unique_ptr<uiaProvider>> providers;
};

providerRegistry& registry() {
  static providerRegistry* r = new providerRegistry;  // outlives late releases at exit
  return *r;
}

}  // namespace

uiaProvider* registerProvider(std::unique_ptr<uiaProvider> p) {
  // Taken before the move below leaves p empty. The returned pointer is borrowed, since the
  // registry stays the owner until the count reaches 0.
  uiaProvider* raw = p.get();
  providerRegistry& r = registry();
  std::scoped_lock lock(r.mu);
  r.providers.emplace(reinterpret_cast<uintptr_t>(raw), std::move(p));
  return raw;
}

// Reads the map's size under its lock. A provider counts from registerProvider until its last
// release, so tests compare two readings to see that references balance.
size_t uiaLiveProviders() {
  providerRegistry& r = registry();
  std::scoped_lock lock(r.mu);
  return r.providers.size();
}

// A plain downcast that adjusts from the base's address to the whole object. It holds only for
// interfaces a uiaProvider of this process implements, and it takes no reference.
uiaProvider* providerFromInterface(IRawElementProviderSimple* p) {
  return p ? static_cast<uiaProvider*>(p) : nullptr;
}
uiaProvider* providerFromInterface(IRawElementProviderFragment* p) {
  return p ? static_cast<uiaProvider*>(p) : nullptr;
}

bool initializeUIACallbacks() {
  wchar_t value[4] = {};
  DWORD n = GetEnvironmentVariableW(L"NODRA_ACCESSIBILITY", value, 4);
  // Only the single character 0 turns accessibility off. Unset gives n = 0, "00" gives 2, and
  // "false" does not fit in 4 characters, so the call gives the size needed; all three go on to
  // fill the pattern tables.
  if (n == 1 && value[0] == L'0') return false;
  initializePatternTables();
  return true;
}

uiaProvider::uiaProvider(std::shared_ptr<uiaTree> tree, int64_t index, int32_t runtime, bool root)
    : Tree(std::move(tree)), Root(root) {
  slot.Index = index;
  slot.RuntimeID = runtime;
  // The way back from a slot to its provider: hit tests and focus lookups go through the core's
  // slots and cast this handle.
  slot.handle = this;
}

// fetch_add gives the count before the addition, while COM callers expect the one after it.
uint32_t uiaProvider::addReference() { return References.fetch_add(1) + 1; }

// Lowers the count by compare and exchange instead of a plain subtraction, so a count that is
// already 0 stays 0 and does not wrap round to 4294967295. The caller that takes it from 1 to 0
// frees the object.
uint32_t uiaProvider::release() {
  uint32_t n = References.load();
  for (;;) {
    if (n == 0) return 0;
    // A failed exchange loads the current count into n, so the next round tests for 0 again with a
    // fresh value.
    if (References.compare_exchange_weak(n, n - 1)) break;
  }
  if (n - 1 != 0) return n - 1;
  // Holds the object past the end of the locked block. Its destructor also drops a share of the
  // tree, and whatever that sets off must not run while the registry's mutex, which is not
  // recursive, is held.
  std::unique_ptr<uiaProvider> self;
  {
    providerRegistry& r = registry();
    std::scoped_lock lock(r.mu);
    auto it = r.providers.find(reinterpret_cast<uintptr_t>(this));
    if (it != r.providers.end()) {
      self = std::move(it->second);
      r.providers.erase(it);
    }
  }
  // Freed here, outside the registry's lock.
  self.reset();
  // The object no longer exists here, so nothing of it may be read from this point on.
  return 0;
}

// Copies the node under the read lock, so callers work on it without holding the lock. The flag is
// false for the root, for a closed tree and for an element that has left the tree.
std::pair<platform::AccessibilityNode, bool> uiaProvider::snapshot() const {
  if (!Tree || Root) return {{}, false};
  std::shared_lock lock(Tree->mu);
  // A removed provider can outlive its place while a client holds a reference. Comparing the child
  // at its index with this tells whether it still belongs there, since that index may now be
  // another element's.
  if (Tree->closed || Tree->childLocked(slot.Index) != this) return {{}, false};
  return {slot.Node, true};
}

// ---- IUnknown ----

HRESULT uiaProvider::QueryInterface(REFIID iid, void** out) {
  return callbackFor([&]() -> HRESULT {
    if (!out) return E_POINTER;
    *out = nullptr;
    // COM compares objects by their IUnknown pointer, so that request must give the same address
    // whichever interface it is asked through. The simple interface serves as that identity.
    if (iid == __uuidof(IUnknown) || iid == __uuidof(IRawElementProviderSimple)) {
      *out = simplePointer();
    } else if (iid == __uuidof(IRawElementProviderFragment)) {
      *out = fragmentPointer();
    } else if (iid == __uuidof(IRawElementProviderFragmentRoot)) {
      // Elements refuse the root interface. The out pointer is already null here, as it is for an
      // unknown identifier.
      if (!Root) return E_NOINTERFACE;
      *out = fragmentRootPointer();
    } else if (auto kind = patternKindForIID(iid); kind && supports(*kind)) {
      *out = patternPointer(*kind);
    } else {
      return E_NOINTERFACE;
    }
    // One count covers all the interfaces, so it does not matter through which of them the caller
    // later releases.
    addReference();
    return S_OK;
  });
}

ULONG uiaProvider::AddRef() { return addReference(); }
ULONG uiaProvider::Release() { return release(); }

// ---- IRawElementProviderSimple ----

HRESULT uiaProvider::get_ProviderOptions(ProviderOptions* out) {
  return callbackFor([&]() -> HRESULT {
    if (!out) return E_POINTER;
    *out = static_cast<ProviderOptions>(uiaProviderOptions.load());
    return S_OK;
  });
}

HRESULT uiaProvider::GetPatternProvider(PATTERNID pattern, IUnknown** out) {
  return callbackFor([&]() -> HRESULT {
    if (!out) return E_POINTER;
    *out = nullptr;
    auto kind = platform::patternKindForID(pattern);
    // An unknown or unsupported pattern is no error: UI Automation reads S_OK with a null pointer
    // as "not supported".
    if (!kind || !supports(*kind)) return S_OK;
    IUnknown* p = patternPointer(*kind);
    addReference();
    *out = p;
    return S_OK;
  });
}

// Fills out with a BSTR that the caller frees with VariantClear. On false, out stays VT_EMPTY and
// owns nothing.
bool stringVariant(std::string_view text, VARIANT* out) {
  VariantInit(out);
  if (text.find('\0') != std::string_view::npos) return false;
  BSTR b = nullptr;
  // A null BSTR already means the empty string, so empty text needs no allocation and still comes
  // out as VT_BSTR.
  if (!text.empty()) {
    std::u16string wide = support::Utf8ToUtf16(text);
    // The length counts UTF-16 units, not the bytes of the UTF-8 text: "é" is two bytes there and
    // one unit here.
    b = SysAllocStringLen(reinterpret_cast<const OLECHAR*>(wide.data()),
                          static_cast<UINT>(wide.size()));
    if (!b) return false;
  }
  out->vt = VT_BSTR;
  out->bstrVal = b;
  return true;
}

bool toVariant(const platform::propertyValue& v, VARIANT* out) {
  using K = platform::propertyValue::Kind;
  VariantInit(out);
  switch (v.kind()) {
    case K::kNone:
      return false;
    case K::kI4:
      out->vt = VT_I4;
      out->lVal = v.i4();
      return true;
    case K::kBool:
      out->vt = VT_BOOL;
      // VARIANT_TRUE is -1, so a bool cannot be stored as it is: true would become 1.
      out->boolVal = v.boolean() ? VARIANT_TRUE : VARIANT_FALSE;
      return true;
    case K::kR8:
      out->vt = VT_R8;
      out->dblVal = v.r8();
      return true;
    case K::kString:
      return stringVariant(v.text(), out);
  }
  return false;
}

HRESULT uiaProvider::GetPropertyValue(PROPERTYID property, VARIANT* out) {
  return callbackFor([&]() -> HRESULT {
    using P = platform::propertyValue;
    if (!out) return E_POINTER;
    VariantInit(out);
    if (!Tree) return kUiaElementNotAvailable;
    P value;
    // The root has no node. Its answers are constants and the window's title, which is copied so
    // the lock is gone before the variant is built.
    if (Root) {
      std::string title;
      {
        std::shared_lock lock(Tree->mu);
        if (Tree->closed) return kUiaElementNotAvailable;
        title = Tree->title;
      }
      switch (property) {
        case uia::kControlType:
          value = P::i4(uia::kWindowControlType);
          break;
        case uia::kName:
          value = P::string(title);
          break;
        case uia::kHasKeyboardFocus:
        case uia::kIsKeyboardFocusable:
        case uia::kIsOffscreen:
          value = P::boolean(false);
          break;
        case uia::kIsEnabled:
        case uia::kIsControlElement:
        case uia::kIsContentElement:
          value = P::boolean(true);
          break;
        case uia::kClassName:
          value = P::string("NodraNativeWindow");
          break;
        case uia::kFrameworkId:
          value = P::string("Nodra");
          break;
        default:
          break;
      }
      (void)toVariant(value, out);
      // A property the switch does not know leaves the variant VT_EMPTY. With S_OK that tells UI
      // Automation to use its own default or the host's value.
      return S_OK;
    }
    auto [node, present] = snapshot();
    if (!present) return kUiaElementNotAvailable;
    switch (property) {
      case uia::kClassName:
        value = P::string("NodraElement");
        break;
      case uia::kIsControlElement:
      case uia::kIsContentElement:
        value = P::boolean(true);
        break;
      case uia::kIsOffscreen:
        value = P::boolean(false);
        break;
      case uia::kFrameworkId:
        value = P::string("Nodra");
        break;
      // The cases above are the same for all elements; the rest is worked out from the copied
      // node.
      default:
        value = platform::propertyVariant(property, node);
        break;
    }
    (void)toVariant(value, out);
    return S_OK;
  });
}

HRESULT uiaProvider::get_HostRawElementProvider(IRawElementProviderSimple** out) {
  return callbackFor([&]() -> HRESULT {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Only the root stands for a window; a null host with S_OK marks an element as having none.
    if (!Root || !Tree) return S_OK;
    auto host = uiaProcs::UiaHostProviderFromHwnd.Find();
    if (!host) return S_OK;
    // The handle is copied out so the system is called without the tree's lock, which an update
    // may be waiting to take for writing.
    HWND hwnd = nullptr;
    {
      std::shared_lock lock(Tree->mu);
      if (Tree->closed || !Tree->window) return kUiaElementNotAvailable;
      hwnd = Tree->window;
    }
    return host(hwnd, out);
  });
}

// ---- IRawElementProviderFragment ----

bool writableMemory(const void* address, size_t size) {
  if (!address || size == 0) return false;
  MEMORY_BASIC_INFORMATION info{};
  if (VirtualQuery(address, &info, sizeof info) != sizeof info) return false;
  if (info.State != MEM_COMMIT) return false;
  // The first write to a guard page raises an exception, although its base protection may read as
  // writable.
  if (info.Protect & PAGE_GUARD) return false;
  // The low byte holds the base protection; modifiers such as PAGE_NOCACHE sit above it and would
  // spoil the comparison.
  const DWORD p = info.Protect & 0xFF;
  if (p != PAGE_READWRITE && p != PAGE_WRITECOPY && p != PAGE_EXECUTE_READWRITE &&
      p != PAGE_EXECUTE_WRITECOPY) {
    return false;
  }
  const auto base = reinterpret_cast<uintptr_t>(info.BaseAddress);
  const auto a = reinterpret_cast<uintptr_t>(address);
  // The whole range must lie in this one region, and the middle test refuses an address sum that
  // wraps. With base 0x10000, region size 0x1000 and size 8, 0x10FF8 passes because it ends at
  // 0x11000, while 0x10FFC is refused.
  return a >= base && a + size >= a && a + size <= base + info.RegionSize;
}

HRESULT uiaProvider::Navigate(NavigateDirection direction, IRawElementProviderFragment** out) {
  return callbackFor([&]() -> HRESULT {
    // Probed rather than only compared with null, so a pointer into read-only memory gets an error
    // code and not a fault on the next write.
    if (!writableMemory(out, sizeof *out)) return E_POINTER;
    *out = nullptr;
    if (!Tree) return kUiaElementNotAvailable;
    std::shared_lock lock(Tree->mu);
    if (Tree->closed) return kUiaElementNotAvailable;
    // Signed, so that the last child of an empty tree is index -1, which finds no child, and not a
    // huge unsigned number.
    const int64_t count = static_cast<int64_t>(Tree->core.children().size());
    uiaProvider* to = nullptr;
    if (Root) {
      if (direction == NavigateDirection_FirstChild) to = Tree->childLocked(0);
      if (direction == NavigateDirection_LastChild) to = Tree->childLocked(count - 1);
    } else if (Tree->childLocked(slot.Index) == this) {
      // The tree is flat: elements have a parent and siblings, and asking one for a child gives
      // null. A provider no longer in the tree skips this switch and also answers S_OK with null.
      switch (direction) {
        case NavigateDirection_Parent:
          to = Tree->root;
          break;
        case NavigateDirection_NextSibling:
          to = Tree->childLocked(slot.Index + 1);
          break;
        case NavigateDirection_PreviousSibling:
          to = Tree->childLocked(slot.Index - 1);
          break;
        default:
          break;
      }
    }
    if (to) {
      // Counted while the read lock is held. After it, an update could give up the tree's
      // reference and free the provider before the caller had its own.
      to->addReference();
      *out = to->fragmentPointer();
    }
    return S_OK;
  });
}

HRESULT uiaProvider::GetRuntimeId(SAFEARRAY** out) {
  return callbackFor([&]() -> HRESULT {
    if (!out) return E_POINTER;
    *out = nullptr;
    // The root's identifier comes from its host window, so null is the answer here.
    if (Root) return S_OK;
    // The leading constant asks UI Automation to put the window's own identifier in front, so
    // RuntimeID need only be unique within this tree. No check for presence is made: a departed
    // element keeps its identifier.
    const int32_t id[2] = {kUiaAppendRuntimeId, slot.RuntimeID};
    if (!integerArrayData(id, out)) return E_OUTOFMEMORY;
    return S_OK;
  });
}

HRESULT uiaProvider::get_BoundingRectangle(UiaRect* out) {
  return callbackFor([&]() -> HRESULT {
    if (!out) return E_POINTER;
    if (!Tree) return kUiaElementNotAvailable;
    platform::AccessibilityNode node;
    if (Root) {
      // Here the lock serves only to check for a closed tree; node stays default for the root. The
      // caller's rectangle is written on success alone.
      std::shared_lock lock(Tree->mu);
      if (Tree->closed) return kUiaElementNotAvailable;
    } else {
      bool present = false;
      std::tie(node, present) = snapshot();
      if (!present) return kUiaElementNotAvailable;
    }
    platform::screenRect r = Tree->providerBounds(*this, node);
    *out = UiaRect{r.left, r.top, r.width, r.height};
    return S_OK;
  });
}

HRESULT uiaProvider::GetEmbeddedFragmentRoots(SAFEARRAY** out) {
  return callbackFor([&]() -> HRESULT {
    if (!out) return E_POINTER;
    *out = nullptr;
    return S_OK;
  });
}

HRESULT uiaProvider::SetFocus() {
  return callbackFor([&]() -> HRESULT {
    if (!Tree) return kUiaElementNotAvailable;
    // Copied out because ::SetFocus sends messages to the window before it returns, and a handler
    // that needs the tree's write lock would wait on a lock held here.
    HWND hwnd = nullptr;
    {
      std::shared_lock lock(Tree->mu);
      if (Tree->closed || !Tree->window) return kUiaElementNotAvailable;
      hwnd = Tree->window;
    }
    ::SetFocus(hwnd);
    if (Root) return S_OK;
    // Read after the window took the focus, because its handlers may have changed the tree
    // meanwhile.
    auto [node, present] = snapshot();
    if (!present) return kUiaElementNotAvailable;
    if (node.Focused) return S_OK;
    if (!node.Focusable || !node.Operable()) return kUiaNotSupported;
    // Only queues the request: the handler runs later on the window's thread, so S_OK does not
    // mean the focus has moved.
    return Tree->enqueue(node.ID, platform::AccessibilityAction::kFocus, {}, 0, 0, 0);
  });
}

HRESULT uiaProvider::get_FragmentRoot(IRawElementProviderFragmentRoot** out) {
  return callbackFor([&]() -> HRESULT {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!Tree) return kUiaElementNotAvailable;
    std::shared_lock lock(Tree->mu);
    if (Tree->closed || !Tree->root) return kUiaElementNotAvailable;
    Tree->root->addReference();
    *out = Tree->root->fragmentRootPointer();
    return S_OK;
  });
}

// ---- IRawElementProviderFragmentRoot ----

HRESULT uiaProvider::ElementProviderFromPoint(double x, double y,
                                              IRawElementProviderFragment** out) {
  return callbackFor([&]() -> HRESULT {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!Tree) return kUiaElementNotAvailable;
    std::shared_lock lock(Tree->mu);
    if (Tree->closed) return kUiaElementNotAvailable;
    uiaProvider* hit = nullptr;
    auto children = Tree->core.children();
    if (!children.empty()) {
      // Read once, so all children are tested against the same window position.
      const POINT origin = Tree->clientOrigin();
      // Goes from last to first because a later child lies over an earlier one where they overlap.
      // The test lowers i before the body uses it, so the unsigned index ends at 0 without
      // wrapping.
      for (size_t i = children.size(); i-- > 0;) {
        if (Tree->boundsLocked(children[i]->Node, origin).contains(x, y)) {
          hit = static_cast<uiaProvider*>(children[i]->handle);
          break;
        }
      }
    }
    // A point on no element belongs to the root, even when it lies outside the window.
    if (!hit) hit = Tree->root ? Tree->root : this;
    hit->addReference();
    *out = hit->fragmentPointer();
    return S_OK;
  });
}

HRESULT uiaProvider::GetFocus(IRawElementProviderFragment** out) {
  return callbackFor([&]() -> HRESULT {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!Tree) return kUiaElementNotAvailable;
    std::shared_lock lock(Tree->mu);
    if (Tree->closed) return kUiaElementNotAvailable;
    uiaProvider* focus = nullptr;
    for (platform::accessibilitySlot* s : Tree->core.children()) {
      if (s->Node.Focused) {
        focus = static_cast<uiaProvider*>(s->handle);
        break;
      }
    }
    // With no focused node the root is the answer, so a client gets an element and not null.
    if (!focus) focus = Tree->root ? Tree->root : this;
    focus->addReference();
    *out = focus->fragmentPointer();
    return S_OK;
  });
}

}  // namespace nodra::windows
