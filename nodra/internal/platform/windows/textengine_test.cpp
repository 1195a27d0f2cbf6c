#include "nodra/internal/platform/windows/textengine.h"

#include <gtest/gtest.h>
#include <cstdio>

namespace nodra::windows {
namespace {

TEST(TextEngineExplore, Print) {
  auto e = theTextEngine();
  ASSERT_TRUE(e) << e.error().Message();
  textEngine& t = **e;
  const char* texts[] = {"Hello, World ", "office", "e\u0301x", "\u526a\u8d34\u677f\u5386\u53f2",
                         "\u526a\u8d34 Kavri \u5386\u53f2", "\u05e9\u05dc\u05d5\u05dd", "\u05e9\u05dc\u05d5\u05dd abc", "a\U0001D400b", "ab "};
  for (const char* s : texts) {
    std::string_view v(s);
    printf("[%s] w=%.4f:", s, t.Width(v, 16, 0));
    for (size_t i = 0; i <= v.size(); ++i) printf(" %.3f", t.Caret(v, 16, 0, int64_t(i)));
    std::vector<gfx::TextSpan> spans;
    t.Selection(spans, v, 16, 0, 0, int64_t(v.size()));
    for (auto sp : spans) printf(" [%.3f+%.3f]", sp.X, sp.Width);
    printf("\n");
  }
  printf("standin=%d\n", hitStandInActive());
  for (auto f : {gfx::MonoFace::kDefault, gfx::MonoFace::kClassic}) {
    auto m = t.MonoCell(16, f);
    printf("mono adv=%.4f asc=%.4f desc=%.4f gap=%.4f rule=%.4f heavy=%.4f\n", m.Advance, m.Ascent, m.Descent, m.LineGap, m.Rule, m.HeavyRule);
  }
  // left of layouts
  auto st = t.drawStyle("\u05e9\u05dc\u05d5\u05dd ", false, 16, 0, [](const shapedLine& l) {
    printf("rtl left=%.4f width=%.4f h=%.3f asc=%.3f\n", l.left, l.width, l.height, l.ascent);
    return support::Ok();
  });
  (void)t.drawStyle("abc ", false, 16, 0, [](const shapedLine& l) {
    printf("ltr left=%.4f width=%.4f\n", l.left, l.width);
    return support::Ok();
  });
}

}  // namespace
}  // namespace nodra::windows
