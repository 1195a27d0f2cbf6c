// The control patterns of an element provider: which one a request gets, the
// headers made once per provider, the node each method answers from, the
// action path, and every pattern method but the Text pattern's
// (uia_text.cpp).
#include "nodra/internal/platform/windows/uia_patterns.h"

#include <oleauto.h>

#include <mutex>
#include <shared_mutex>

namespace nodra::windows {

namespace {

using K = platform::AccessibilityPatternKind;
namespace uiaAction = platform::uiaAction;

// A portable answer as an HRESULT.
HRESULT result(int32_t r) { return static_cast<HRESULT>(r); }

}  // namespace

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
  std::call_once(once, [] { initializeTextRangeTable(); });
}

// ---- Output writers ----

HRESULT writeBool(BOOL* out, bool value) {
  if (!out) return E_POINTER;
  *out = value ? TRUE : FALSE;
  return S_OK;
}

HRESULT writeInt(int* out, int32_t value) {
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
  if (!stringVariant(text, &v)) return E_OUTOFMEMORY;
  *out = v.bstrVal;
  return S_OK;
}

// ---- The provider's side ----

uiaProvider::~uiaProvider() { delete Patterns.load(); }

bool uiaProvider::supports(K kind) const {
  if (Root) return false;
  auto [node, present] = snapshot();
  return present && offers(kind, node);
}

bool uiaProvider::offers(K kind, const platform::AccessibilityNode& node) const {
  bool actionable = false;
  if (Tree) {
    std::shared_lock lock(Tree->mu);
    actionable = Tree->actionable;
  }
  return platform::offers(kind, node, actionable);
}

IUnknown* uiaProvider::patternPointer(K kind) {
  uiaPatterns* p = Patterns.load(std::memory_order_acquire);
  if (!p) {
    auto made = std::make_unique<uiaPatterns>(this);
    if (Patterns.compare_exchange_strong(p, made.get(), std::memory_order_acq_rel)) {
      p = made.release();
    }
    // Otherwise another thread published first: p holds its array.
  }
  return p->at(kind);
}

HRESULT uiaProvider::act(uint8_t action, std::string text, int32_t start, int32_t end,
                         double number, const platform::AccessibilityNode& node) {
  if (const int32_t r = platform::actCheck(node); r != platform::uiaResult::kOK) return result(r);
  if (!Tree) return kUiaElementNotAvailable;
  return Tree->enqueue(node.ID, static_cast<platform::AccessibilityAction>(action), std::move(text),
                       start, end, number);
}

HRESULT uiaProvider::press(const platform::AccessibilityNode& node) {
  return act(uiaAction::kPress, {}, 0, 0, 0, node);
}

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

patternTarget patternNode(const patternBinding* header) {
  patternTarget t;
  uiaProvider* p = header ? header->Provider : nullptr;
  if (!p || !p->Tree) return t;
  auto [node, present] = p->snapshot();
  if (!present) return t;
  t.provider = p;
  t.node = std::move(node);
  t.hr = S_OK;
  return t;
}

// ---- Invoke ----

HRESULT uiaInvokePattern::Invoke() {
  return callbackFor([&]() -> HRESULT {
    patternTarget t = patternNode(this);
    if (FAILED(t.hr)) return t.hr;
    return t.provider->press(t.node);
  });
}

// ---- Toggle ----

HRESULT uiaTogglePattern::Toggle() {
  return callbackFor([&]() -> HRESULT {
    patternTarget t = patternNode(this);
    if (FAILED(t.hr)) return t.hr;
    return t.provider->press(t.node);
  });
}

HRESULT uiaTogglePattern::get_ToggleState(ToggleState* out) {
  return callbackFor([&]() -> HRESULT {
    patternTarget t = patternNode(this);
    if (FAILED(t.hr)) return t.hr;
    return writeInt(reinterpret_cast<int*>(out), platform::toggleState(t.node));
  });
}

// ---- Value ----

HRESULT uiaValuePattern::SetValue(LPCWSTR value) {
  return callbackFor([&]() -> HRESULT {
    patternTarget t = patternNode(this);
    if (FAILED(t.hr)) return t.hr;
    if (const int32_t r = platform::valueSetCheck(t.node); r != platform::uiaResult::kOK) {
      return result(r);
    }
    return t.provider->act(uiaAction::kSetText, utf16Pointer(value), 0, 0, 0, t.node);
  });
}

HRESULT uiaValuePattern::get_Value(BSTR* out) {
  return callbackFor([&]() -> HRESULT {
    patternTarget t = patternNode(this);
    if (FAILED(t.hr)) return t.hr;
    return writeString(out, t.node.Value);
  });
}

HRESULT uiaValuePattern::get_IsReadOnly(BOOL* out) {
  return callbackFor([&]() -> HRESULT {
    patternTarget t = patternNode(this);
    if (FAILED(t.hr)) return t.hr;
    return writeBool(out, platform::valueReadOnly(t.node));
  });
}

// ---- RangeValue ----

HRESULT uiaRangeValuePattern::SetValue(double value) {
  return callbackFor([&]() -> HRESULT {
    patternTarget t = patternNode(this);
    if (FAILED(t.hr)) return t.hr;
    if (const int32_t r = platform::rangeSetCheck(t.node, value); r != platform::uiaResult::kOK) {
      return result(r);
    }
    return t.provider->act(uiaAction::kSetNumber, {}, 0, 0, value, t.node);
  });
}

namespace {

// A getter of one double from the node.
template <class F>
HRESULT rangeGetter(const patternBinding* header, double* out, F read) {
  return callbackFor([&]() -> HRESULT {
    patternTarget t = patternNode(header);
    if (FAILED(t.hr)) return t.hr;
    return writeDouble(out, read(t.node));
  });
}

}  // namespace

HRESULT uiaRangeValuePattern::get_Value(double* out) {
  return rangeGetter(this, out, [](const auto& n) { return n.Range.Now; });
}

HRESULT uiaRangeValuePattern::get_IsReadOnly(BOOL* out) {
  return callbackFor([&]() -> HRESULT {
    patternTarget t = patternNode(this);
    if (FAILED(t.hr)) return t.hr;
    return writeBool(out, platform::rangeReadOnly(t.node));
  });
}

HRESULT uiaRangeValuePattern::get_Maximum(double* out) {
  return rangeGetter(this, out, [](const auto& n) { return n.Range.Max; });
}

HRESULT uiaRangeValuePattern::get_Minimum(double* out) {
  return rangeGetter(this, out, [](const auto& n) { return n.Range.Min; });
}

HRESULT uiaRangeValuePattern::get_LargeChange(double* out) {
  return rangeGetter(this, out, [](const auto& n) { return platform::rangeLargeChange(n.Range); });
}

HRESULT uiaRangeValuePattern::get_SmallChange(double* out) {
  return rangeGetter(this, out, [](const auto& n) { return platform::rangeSmallChange(n.Range); });
}

// ---- SelectionItem ----

namespace {

// Select and AddToSelection: a chosen item stays as it is.
HRESULT selectItem(const patternBinding* header) {
  return callbackFor([&]() -> HRESULT {
    patternTarget t = patternNode(header);
    if (FAILED(t.hr)) return t.hr;
    if (t.node.IsChosen()) return S_OK;
    return t.provider->press(t.node);
  });
}

}  // namespace

HRESULT uiaSelectionItemPattern::Select() { return selectItem(this); }

HRESULT uiaSelectionItemPattern::AddToSelection() { return selectItem(this); }

HRESULT uiaSelectionItemPattern::RemoveFromSelection() {
  return callbackFor([&]() -> HRESULT {
    patternTarget t = patternNode(this);
    if (FAILED(t.hr)) return t.hr;
    return result(platform::selectionRemoveResult(t.node));
  });
}

HRESULT uiaSelectionItemPattern::get_IsSelected(BOOL* out) {
  return callbackFor([&]() -> HRESULT {
    patternTarget t = patternNode(this);
    if (FAILED(t.hr)) return t.hr;
    return writeBool(out, t.node.IsChosen());
  });
}

HRESULT uiaSelectionItemPattern::get_SelectionContainer(IRawElementProviderSimple** out) {
  return callbackFor([&]() -> HRESULT {
    if (!out) return E_POINTER;
    *out = nullptr;
    patternTarget t = patternNode(this);
    if (FAILED(t.hr)) return t.hr;
    uiaTree& tree = *t.provider->Tree;
    std::vector<platform::AccessibilityNode> nodes;
    std::shared_lock lock(tree.mu);
    if (tree.closed || tree.childLocked(t.provider->slot.Index) != t.provider) {
      return kUiaElementNotAvailable;
    }
    tree.nodesLocked(nodes);
    const int64_t at = platform::AccessibilityContainer(nodes, t.provider->slot.Index);
    if (uiaProvider* container = tree.childLocked(at)) {
      container->addReference();
      *out = container->simplePointer();
    }
    return S_OK;
  });
}

// ---- Selection ----

HRESULT uiaSelectionPattern::GetSelection(SAFEARRAY** out) {
  return callbackFor([&]() -> HRESULT {
    if (!out) return E_POINTER;
    *out = nullptr;
    patternTarget t = patternNode(this);
    if (FAILED(t.hr)) return t.hr;
    uiaTree& tree = *t.provider->Tree;
    std::vector<IUnknown*> chosen;
    {
      std::vector<platform::AccessibilityNode> nodes;
      std::shared_lock lock(tree.mu);
      if (tree.closed || tree.childLocked(t.provider->slot.Index) != t.provider) {
        return kUiaElementNotAvailable;
      }
      tree.nodesLocked(nodes);
      const int64_t self = t.provider->slot.Index;
      for (int64_t i = 0; i < static_cast<int64_t>(nodes.size()); ++i) {
        if (!nodes[static_cast<size_t>(i)].IsChosen()) continue;
        if (platform::AccessibilityContainer(nodes, i) != self) continue;
        uiaProvider* item = tree.childLocked(i);
        if (!item) continue;
        item->addReference();
        chosen.push_back(item->simplePointer());
      }
    }
    if (!unknownArrayData(chosen, out)) {
      for (IUnknown* p : chosen) p->Release();
      return E_OUTOFMEMORY;
    }
    return S_OK;
  });
}

HRESULT uiaSelectionPattern::get_CanSelectMultiple(BOOL* out) {
  return callbackFor([&]() -> HRESULT {
    patternTarget t = patternNode(this);
    if (FAILED(t.hr)) return t.hr;
    return writeBool(out, t.node.MultiSelectable);
  });
}

HRESULT uiaSelectionPattern::get_IsSelectionRequired(BOOL* out) {
  return callbackFor([&]() -> HRESULT { return writeBool(out, false); });
}

// ---- ExpandCollapse ----

HRESULT uiaExpandCollapsePattern::Expand() {
  return callbackFor([&]() -> HRESULT {
    patternTarget t = patternNode(this);
    if (FAILED(t.hr)) return t.hr;
    if (t.node.Expanded) return S_OK;
    return t.provider->press(t.node);
  });
}

HRESULT uiaExpandCollapsePattern::Collapse() {
  return callbackFor([&]() -> HRESULT {
    patternTarget t = patternNode(this);
    if (FAILED(t.hr)) return t.hr;
    if (!t.node.Expanded) return S_OK;
    return t.provider->press(t.node);
  });
}

HRESULT uiaExpandCollapsePattern::get_ExpandCollapseState(ExpandCollapseState* out) {
  return callbackFor([&]() -> HRESULT {
    patternTarget t = patternNode(this);
    if (FAILED(t.hr)) return t.hr;
    return writeInt(reinterpret_cast<int*>(out), platform::expandState(t.node));
  });
}

}  // namespace nodra::windows
