// For tests and benchmarks only: a text area laid out as the multi-line
// painter lays it out, at size 14 with rows 20 pixels high.
#pragma once

#include "nodra/base/field.h"
#include "nodra/base/frame.h"

namespace nodra::base {

// Conceals, fits, records the content rectangle and line height, follows
// the caret and marks the layout painted; returns the node's snapshot.
inline const TextareaSnapshot& LayOutTextarea(Frame& f, Node& n, gfx::Rect r) {
  const TextareaSnapshot& s = WidgetsOf(f).textareas[static_cast<size_t>(f.TextOf(n).Aux)];
  TextareaLayout& l = *s.Layout;
  l.Conceal(s.Secure);
  if (text::Editor* e = s.LayoutEditor()) {
    l.Fit(*f.Canvas(), *e, true, 14, r.Width);
  } else {
    l.Fit(*f.Canvas(), s.LayoutText(), true, 14, r.Width, s.LayoutRevision(), s.LayoutDelta());
  }
  l.Content = r;
  l.LineHeight = 20;
  l.Show(s.Caret);
  l.Painted = true;
  return s;
}

}  // namespace nodra::base
