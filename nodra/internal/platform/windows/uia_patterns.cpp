// The control patterns of an element provider: which one a request gets, the
// headers made once per provider, the node each method answers from, the
// action path, and every pattern method but the Text pattern's
// (uia_text.cpp).
#include "nodra/internal/platform/windows/uia_patterns.h"

#include <oleauto.h>

#include <mutex>
#include <shared_mutex>
#include <span>
#include <vector>

namespace nodra::windows {

namespace {

using K = platform::AccessibilityPatternKind;
namespace uiaAction = platform::uiaAction;

// A portable answer as an HRESULT.
HRESULT hresultOf(int32_t r) { return static_cast<HRESULT>(r); }

}  // namespace

// Compares the identifier with the eight pattern interfaces in turn. Anything else gives nullopt,
// ITextRangeProvider included, because a range is obtained from the Text pattern and not from an
// element.
std::optional<platform::AccessibilityPatternKind> patternKindForIID(REFIID iid) {
  struct entry {
    const IID* iid;
    K kind;
  };
  static const entry kTable[] = {
      {&__uuidof(IInvokeProvider), K::kInvoke},
      {&__uuidof(IToggleProvider), K::kToggle},
      {&__uuidof(IValueProvider), K::kValue},
      {&__uuidof(IRangeValueProvider), K::kRangeValue},
      {&__uuidof(ISelectionItemProvider), K::kSelectionItem},
      {&__uuidof(ISelectionProvider), K::kSelection},
      {&__uuidof(IExpandCollapseProvider), K::kExpandCollapse},
      {&__uuidof(ITextProvider), K::kText},
  };
  for (const entry& e : kTable) {
    if (IsEqualIID(iid, *e.iid)) return e.kind;
  }
  return std::nullopt;
}

void initializePatternTables() {
  static std::once_flag once;
  // Several threads may arrive at once: one fills the table and the others wait until it is
  // complete, so no caller returns with a half-filled table.
  std::call_once(once, [] { initializeTextRangeTable(); });
}

// ---- Output writers ----

HRESULT writeBool(BOOL* out, bool value) {
  // In getters that go through onNode the element is looked up first, so a null pointer on a
  // vanished element answers "not available" and not E_POINTER.
  if (!out) return E_POINTER;
  *out = value ? TRUE : FALSE;
  return S_OK;
}

HRESULT writeInt(int* out, int32_t value) {
  // Also receives ToggleState and ExpandCollapseState pointers cast to int*, which relies on those
  // enumerations being as wide as an int.
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}

HRESULT writeDouble(double* out, double value) {
  if (!out) return E_POINTER;
  *out = value;
  return S_OK;
}

HRESULT writeString(BSTR* out, std::string_view text) {
  if (!out) return E_POINTER;
  *out = nullptr;
  VARIANT v;
  // The VARIANT is only a carrier: its BSTR passes to the client, so it must not be cleared here.
  // When the allocation fails, the client finds the null stored above.
  if (!stringVariant(text, &v)) return E_OUTOFMEMORY;
  *out = v.bstrVal;
  return S_OK;
}

// ---- The provider's side ----

uiaProvider::~uiaProvider() { delete Patterns.load(); }

// The root offers no pattern. For other elements the answer follows the current node, so it can
// change from one frame to the next and is false once the element is gone.
bool uiaProvider::supports(K kind) const {
  if (Root) return false;
  auto [node, present] = snapshot();
  return present && offers(kind, node);
}

// Copies the flag under the read lock and applies the portable rule after releasing it. A caller
// must not hold Tree->mu already, as locking a shared_mutex twice on one thread is undefined.
// Without a tree the element counts as not actionable.
bool uiaProvider::offers(K kind, const platform::AccessibilityNode& node) const {
  bool actionable = false;
  if (Tree) {
    std::shared_lock lock(Tree->mu);
    actionable = Tree->actionable;
  }
  return platform::offers(kind, node, actionable);
}

// Makes the provider's pattern headers on first use and returns the one for kind. The array lives
// until the provider's destructor deletes it, and no reference is added here.
IUnknown* uiaProvider::patternPointer(K kind) {
  uiaPatterns* p = Patterns.load(std::memory_order_acquire);
  if (!p) {
    // Two threads may both get this far. The exchange publishes one array and the loser's is
    // deleted by its unique_ptr, so a client never sees two addresses for the same pattern of one
    // provider.
    auto made = std::make_unique<uiaPatterns>(this);
    // p is null here, the expected value. The release half makes the Provider fields set by the
    // constructor visible to a thread that loads the pointer with acquire above.
    if (Patterns.compare_exchange_strong(p, made.get(), std::memory_order_acq_rel)) {
      p = made.release();
    }
    // Otherwise another thread published first: p holds its array.
  }
  return p->at(kind);
}

// The shared way for each pattern change: the node must allow actions, and then the request goes
// into the tree's queue under the node's identifier. The page has not changed yet when this
// returns, so a client has to read the state again later.
HRESULT uiaProvider::act(uint8_t action, std::string text, int32_t start, int32_t end,
                         double number, const platform::AccessibilityNode& node) {
  if (const int32_t r = platform::actCheck(node); r != platform::uiaResult::kOK)
    return hresultOf(r);
  if (!Tree) return kUiaElementNotAvailable;
  return Tree->enqueue(node.ID, static_cast<platform::AccessibilityAction>(action), std::move(text),
                       start, end, number);
}

// A press carries no text, range or number, so those arguments are empty. Invoke, Toggle,
// selection and expanding all end here.
HRESULT uiaProvider::press(const platform::AccessibilityNode& node) {
  return act(uiaAction::kPress, {}, 0, 0, 0, node);
}

// Each header needs its way back to the provider, since patternNode treats a header without one as
// a vanished element. A new pattern has to be added here, in at and in the table of
// patternKindForIID.
uiaPatterns::uiaPatterns(uiaProvider* provider) {
  invoke.Provider = provider;
  toggle.Provider = provider;
  value.Provider = provider;
  rangeValue.Provider = provider;
  selectionItem.Provider = provider;
  selection.Provider = provider;
  expandCollapse.Provider = provider;
  text.Provider = provider;
}

// Each case converts the member's address to its IUnknown base, so the client receives a pointer
// to that pattern's own method table.
IUnknown* uiaPatterns::at(K kind) {
  switch (kind) {
    case K::kInvoke:
      return &invoke;
    case K::kToggle:
      return &toggle;
    case K::kValue:
      return &value;
    case K::kRangeValue:
      return &rangeValue;
    case K::kSelectionItem:
      return &selectionItem;
    case K::kSelection:
      return &selection;
    case K::kExpandCollapse:
      return &expandCollapse;
    case K::kText:
      return &text;
  }
  return nullptr;
}

// Turns the header a client called into its provider and a copy of the current node. The early
// returns hand back t as constructed, so its initial hr has to be a failure for onNode to stop.
patternTarget patternNode(const patternBinding* header) {
  patternTarget t;
  uiaProvider* p = header ? header->Provider : nullptr;
  if (!p || !p->Tree) return t;
  auto [node, present] = p->snapshot();
  if (!present) return t;
  t.provider = p;
  // The body works on this copy without holding the tree's lock, and all its checks see one
  // consistent state even if a new frame arrives meanwhile.
  t.node = std::move(node);
  t.hr = S_OK;
  return t;
}

namespace {

// The body of a pattern method that starts from the element's node: the
// element gone answers UIA_E_ELEMENTNOTAVAILABLE before body runs.
template <class F>
HRESULT onNode(const patternBinding* header, F&& body) {
  return callbackFor([&]() -> HRESULT {
    patternTarget t = patternNode(header);
    if (FAILED(t.hr)) return t.hr;
    return body(t);
  });
}

HRESULT pressNode(const patternTarget& t) { return t.provider->press(t.node); }

// Select and AddToSelection: a chosen item stays as it is.
HRESULT selectItem(const patternTarget& t) {
  // A press is an ordinary click and could undo or repeat the choice, so a chosen item gets S_OK
  // with nothing queued.
  if (t.node.IsChosen()) return S_OK;
  return t.provider->press(t.node);
}

// The children the element's tree holds and this element's index among
// them, under the tree's read lock; UIA_E_ELEMENTNOTAVAILABLE once the
// element left.
template <class F>
HRESULT withChildren(const patternTarget& t, F&& body) {
  // Tree cannot be null here, because patternNode has already refused a provider without one.
  uiaTree& tree = *t.provider->Tree;
  std::vector<platform::AccessibilityNode> nodes;
  // Declared after nodes and therefore released before the vector is freed, which keeps that work
  // outside the lock.
  std::shared_lock lock(tree.mu);
  // The tree may have changed since the snapshot. An index alone could now name another element,
  // so the child at that place must still be this very provider.
  if (tree.closed || tree.childLocked(t.provider->slot.Index) != t.provider) {
    return kUiaElementNotAvailable;
  }
  tree.nodesLocked(nodes);
  // Runs with the lock held, so the body may use only the Locked functions and must not lock
  // tree.mu again. References taken inside are safe from a concurrent removal.
  body(tree, nodes, t.provider->slot.Index);
  return S_OK;
}

}  // namespace

// ---- Invoke ----

HRESULT uiaInvokePattern::Invoke() { return onNode(this, pressNode); }

// ---- Toggle ----

HRESULT uiaTogglePattern::Toggle() { return onNode(this, pressNode); }

HRESULT uiaTogglePattern::get_ToggleState(ToggleState* out) {
  return onNode(this, [&](const patternTarget& t) {
    // The portable answer already uses the numbers of ToggleState: 0 off, 1 on, 2 indeterminate.
    return writeInt(reinterpret_cast<int*>(out), platform::toggleState(t.node));
  });
}

// ---- Value ----

HRESULT uiaValuePattern::SetValue(LPCWSTR value) {
  return onNode(this, [&](const patternTarget& t) {
    // Checks what is particular to setting a value; act then applies the check shared by all
    // actions. A refusal at either point queues nothing.
    if (const int32_t r = platform::valueSetCheck(t.node); r != platform::uiaResult::kOK) {
      return hresultOf(r);
    }
    return t.provider->act(uiaAction::kSetText, utf16Pointer(value), 0, 0, 0, t.node);
  });
}

HRESULT uiaValuePattern::get_Value(BSTR* out) {
  return onNode(this, [&](const patternTarget& t) { return writeString(out, t.node.Value); });
}

HRESULT uiaValuePattern::get_IsReadOnly(BOOL* out) {
  return onNode(this, [&](const patternTarget& t) {
    return writeBool(out, platform::valueReadOnly(t.node));
  });
}

// ---- RangeValue ----

HRESULT uiaRangeValuePattern::SetValue(double value) {
  return onNode(this, [&](const patternTarget& t) {
    // The check receives the requested number as well as the node, so it can refuse a value before
    // anything is queued.
    if (const int32_t r = platform::rangeSetCheck(t.node, value); r != platform::uiaResult::kOK) {
      return hresultOf(r);
    }
    return t.provider->act(uiaAction::kSetNumber, {}, 0, 0, value, t.node);
  });
}

HRESULT uiaRangeValuePattern::get_Value(double* out) {
  return onNode(this, [&](const patternTarget& t) { return writeDouble(out, t.node.Range.Now); });
}

HRESULT uiaRangeValuePattern::get_IsReadOnly(BOOL* out) {
  return onNode(this, [&](const patternTarget& t) {
    return writeBool(out, platform::rangeReadOnly(t.node));
  });
}

HRESULT uiaRangeValuePattern::get_Maximum(double* out) {
  return onNode(this, [&](const patternTarget& t) { return writeDouble(out, t.node.Range.Max); });
}

HRESULT uiaRangeValuePattern::get_Minimum(double* out) {
  return onNode(this, [&](const patternTarget& t) { return writeDouble(out, t.node.Range.Min); });
}

HRESULT uiaRangeValuePattern::get_LargeChange(double* out) {
  return onNode(this, [&](const patternTarget& t) {
    return writeDouble(out, platform::rangeLargeChange(t.node.Range));
  });
}

HRESULT uiaRangeValuePattern::get_SmallChange(double* out) {
  return onNode(this, [&](const patternTarget& t) {
    return writeDouble(out, platform::rangeSmallChange(t.node.Range));
  });
}

// ---- SelectionItem ----

HRESULT uiaSelectionItemPattern::Select() { return onNode(this, selectItem); }

HRESULT uiaSelectionItemPattern::AddToSelection() { return onNode(this, selectItem); }

// Queues no action: the result comes from the node alone, so the call cannot change the page.
HRESULT uiaSelectionItemPattern::RemoveFromSelection() {
  return onNode(this, [](const patternTarget& t) {
    return hresultOf(platform::selectionRemoveResult(t.node));
  });
}

HRESULT uiaSelectionItemPattern::get_IsSelected(BOOL* out) {
  return onNode(this, [&](const patternTarget& t) { return writeBool(out, t.node.IsChosen()); });
}

HRESULT uiaSelectionItemPattern::get_SelectionContainer(IRawElementProviderSimple** out) {
  // Checked and cleared before the lookup, so a client finds null after any failure. An item
  // without a container also leaves null, but with S_OK.
  if (!out) return E_POINTER;
  *out = nullptr;
  return onNode(this, [&](const patternTarget& t) {
    return withChildren(
        t, [&](uiaTree& tree, std::span<const platform::AccessibilityNode> nodes, int64_t self) {
          if (uiaProvider* container =
                  tree.childLocked(platform::AccessibilityContainer(nodes, self))) {
            // The client's reference is taken while the tree is still locked, before the container
            // could be removed.
            container->addReference();
            *out = container->simplePointer();
          }
        });
  });
}

// ---- Selection ----

HRESULT uiaSelectionPattern::GetSelection(SAFEARRAY** out) {
  // Tested ahead of onNode because the array is stored only at the very end, and the client must
  // not find an old pointer there after an error.
  if (!out) return E_POINTER;
  *out = nullptr;
  return onNode(this, [&](const patternTarget& t) {
    std::vector<IUnknown*> chosen;
    const HRESULT hr = withChildren(
        t, [&](uiaTree& tree, std::span<const platform::AccessibilityNode> nodes, int64_t self) {
          for (int64_t i = 0; i < static_cast<int64_t>(nodes.size()); ++i) {
            // The cheap test comes first, so containers are looked up only for chosen nodes.
            if (!nodes[static_cast<size_t>(i)].IsChosen()) continue;
            // Leaves out items chosen in another container. With Pear chosen in the list box
            // Fruit, asking Fruit yields one pointer, and a different list on the same page yields
            // an empty array.
            if (platform::AccessibilityContainer(nodes, i) != self) continue;
            if (uiaProvider* item = tree.childLocked(i)) {
              item->addReference();
              chosen.push_back(item->simplePointer());
            }
          }
        });
    // withChildren fails only before it runs the body, so chosen is still empty and there are no
    // references to give back.
    if (FAILED(hr)) return hr;
    // On success the array takes over the collected references, which is why they are released
    // only in the failure branch.
    if (!unknownArrayData(chosen, out)) {
      for (IUnknown* p : chosen) p->Release();
      return E_OUTOFMEMORY;
    }
    return S_OK;
  });
}

HRESULT uiaSelectionPattern::get_CanSelectMultiple(BOOL* out) {
  return onNode(this,
                [&](const patternTarget& t) { return writeBool(out, t.node.MultiSelectable); });
}

HRESULT uiaSelectionPattern::get_IsSelectionRequired(BOOL* out) {
  // The answer does not depend on the node, so no lookup is made and false is returned even for an
  // element that has left.
  return callbackFor([&]() -> HRESULT { return writeBool(out, false); });
}

// ---- ExpandCollapse ----

HRESULT uiaExpandCollapsePattern::Expand() {
  return onNode(this, [](const patternTarget& t) {
    // The only action available is a press, which on the test page flips the state. Pressing an
    // open box would close it, so an expanded node answers S_OK at once.
    return t.node.Expanded ? S_OK : t.provider->press(t.node);
  });
}

HRESULT uiaExpandCollapsePattern::Collapse() {
  return onNode(this, [](const patternTarget& t) {
    // The mirror of Expand: a press goes out only while the node is expanded.
    return t.node.Expanded ? t.provider->press(t.node) : S_OK;
  });
}

HRESULT uiaExpandCollapsePattern::get_ExpandCollapseState(ExpandCollapseState* out) {
  return onNode(this, [&](const patternTarget& t) {
    // The number is written as it comes, so expandState has to answer in the numbering of
    // ExpandCollapseState, where collapsed is 0 and expanded is 1.
    return writeInt(reinterpret_cast<int*>(out), platform::expandState(t.node));
  });
}

}  // namespace nodra::windows
