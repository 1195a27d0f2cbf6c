#include "nodra/gfx/hit.h"

#include <gtest/gtest.h>

#include "nodra/gfx/canvas.h"

namespace nodra::gfx {
namespace {

const ID kID{Scope{2}, Name{4}};

TEST(RoleTest, Names) {
  EXPECT_EQ(String(Role::kRegion), "region");
  EXPECT_EQ(String(Role::kButton), "button");
  EXPECT_EQ(String(Role::kTextField), "textfield");
  EXPECT_EQ(String(Role::kColumnHeader), "columnheader");
  EXPECT_EQ(String(Role{24}), "region");
  EXPECT_EQ(String(Role{255}), "region");
}

TEST(HitOptionsTest, IsZero) {
  EXPECT_TRUE(HitOptions{}.IsZero());
  EXPECT_FALSE((HitOptions{.Range = {.Step = 1}}.IsZero()));
  EXPECT_FALSE((HitOptions{.TextColor = {0, 0, 0, 0.5f}}.IsZero()));
  EXPECT_FALSE((HitOptions{.label = true}.IsZero()));
  EXPECT_FALSE((HitOptions{.CursorImageAt = [](Point) { return nullptr; }}.IsZero()));
}

TEST(HitTest, OptionsToRecord) {
  auto selection = std::make_shared<const TextSelection>(TextSelection{.Text = "secret"});
  struct Want {
    Role role = Role::kButton;
    bool focusable = true;
    bool focusableDisabled = false;
    bool secondaryWhenDisabled = false;
    bool skipTab = false;
    bool autofocus = false;
    bool passPrimary = false;
    bool passSecondary = false;
    bool expandable = false;
    bool hasValue = true;
    bool hasSelection = true;
  };
  struct Case {
    const char* name;
    HitOptions options;
    Want want;
  };
  const Case cases[] = {
      {"role 0 is a button", {}, {}},
      {"role kept", {.Role = Role::kLink}, {.role = Role::kLink}},
      {"focusable keeps skip and autofocus",
       {.SkipTab = true, .Autofocus = true},
       {.skipTab = true, .autofocus = true}},
      {"disabled drops skip and autofocus",
       {.Disabled = true, .SecondaryWhenDisabled = true, .SkipTab = true, .Autofocus = true},
       {.focusable = false, .secondaryWhenDisabled = true}},
      {"focusable when disabled",
       {.Disabled = true, .FocusableWhenDisabled = true, .SkipTab = true},
       {.focusableDisabled = true, .skipTab = true}},
      {"focusable when disabled, not disabled", {.FocusableWhenDisabled = true}, {}},
      {"secondary only when disabled", {.SecondaryWhenDisabled = true}, {}},
      {"skip focus", {.SkipFocus = true, .Autofocus = true}, {.focusable = false}},
      {"presentational", {.Presentational = true}, {.focusable = false}},
      {"secure blanks", {.Secure = true}, {.hasValue = false, .hasSelection = false}},
      {"pass without backdrop", {.PassSecondary = true, .PassPrimary = true}, {}},
      {"pass with backdrop",
       {.Backdrop = true, .PassSecondary = true, .PassPrimary = true},
       {.passPrimary = true, .passSecondary = true}},
      {"expanded is expandable", {.Expanded = true}, {.expandable = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HitOptions o = c.options;
    o.Value = "v";
    o.TextSelection = selection;
    o.MultiSelectable = true;
    Canvas canvas;
    canvas.Reset();
    canvas.HitWithOptions(kID, {1, 2, 3, 4}, "label", o);
    ASSERT_EQ(canvas.Hits().size(), 1u);
    const Hit& h = canvas.Hits()[0];
    EXPECT_EQ(h.ID, kID);
    EXPECT_EQ(h.Bounds, (Rect{1, 2, 3, 4}));
    EXPECT_EQ(h.Label, "label");
    EXPECT_EQ(h.Role, c.want.role);
    EXPECT_EQ(h.Focusable, c.want.focusable);
    EXPECT_EQ(h.FocusableDisabled, c.want.focusableDisabled);
    EXPECT_EQ(h.SecondaryWhenDisabled, c.want.secondaryWhenDisabled);
    EXPECT_EQ(h.SkipTab, c.want.skipTab);
    EXPECT_EQ(h.Autofocus, c.want.autofocus);
    EXPECT_EQ(h.PassPrimary, c.want.passPrimary);
    EXPECT_EQ(h.PassSecondary, c.want.passSecondary);
    EXPECT_EQ(h.Expandable, c.want.expandable);
    EXPECT_EQ(h.Value, c.want.hasValue ? "v" : "");
    EXPECT_EQ(h.TextSelection != nullptr, c.want.hasSelection);
    EXPECT_FALSE(h.MultiSelectable) << "only containers carry it";
    EXPECT_EQ(h.Text, 0);
    EXPECT_EQ(h.CursorImageAt, 0);
  }
}

TEST(HitTest, ReusedSlotsCarryNothingOver) {
  Canvas canvas;
  canvas.Reset();
  canvas.HitWithOptions(kID, {0, 0, 5, 5}, "first",
                        {.Value = "value",
                         .Hint = "hint",
                         .Disabled = true,
                         .Secure = true,
                         .Description = "description",
                         .Backdrop = true});
  canvas.Reset();
  canvas.Block({0, 0, 5, 5});
  const Hit& h = canvas.Hits()[0];
  EXPECT_TRUE(h.Block);
  EXPECT_TRUE(h.ID.IsZero());
  EXPECT_EQ(h.Label, "");
  EXPECT_EQ(h.Value, "");
  EXPECT_EQ(h.Hint, "");
  EXPECT_EQ(h.Description, "");
  EXPECT_FALSE(h.Disabled);
  EXPECT_FALSE(h.Secure);
  EXPECT_FALSE(h.Backdrop);
  EXPECT_EQ(h.Role, Role::kRegion);
}

TEST(HitTest, LabelsKeepTheirStorageFromFrameToFrame) {
  Canvas canvas;
  canvas.Reset();
  canvas.HitWithOptions(kID, {0, 0, 5, 5}, "a label of well over fifteen bytes", {});
  const char* storage = canvas.Hits()[0].Label.data();
  canvas.Reset();
  canvas.HitWithOptions(kID, {0, 0, 5, 5}, "another label, also long enough", {});
  EXPECT_EQ(canvas.Hits()[0].Label, "another label, also long enough");
  EXPECT_EQ(canvas.Hits()[0].Label.data(), storage);
}

// A window keeps its published hits by swapping lists with the canvas: the
// canvas then records into the slots it was handed (their strings reused),
// and refuses while it keeps its previous frame, whose hits it still needs.
TEST(HitTest, SwapHitsHandsTheListOver) {
  Canvas canvas;
  canvas.Reset();
  canvas.HitWithOptions(kID, {0, 0, 5, 5}, "a label of well over fifteen bytes", {});
  FrameList<Hit> kept;
  int64_t mark = 0;
  ASSERT_TRUE(canvas.SwapHits(kept, mark));
  EXPECT_TRUE(canvas.Hits().empty());
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].Label, "a label of well over fifteen bytes");

  // The next frame records into the other list; swapping back hands the
  // first frame's slot to the canvas again, storage and all.
  canvas.Reset();
  canvas.HitWithOptions(kID, {0, 0, 5, 5}, "short", {});
  const char* storage = kept[0].Label.data();
  ASSERT_TRUE(canvas.SwapHits(kept, mark));
  EXPECT_EQ(kept[0].Label, "short");
  canvas.Reset();
  canvas.HitWithOptions(kID, {0, 0, 5, 5}, "another label, also long enough", {});
  EXPECT_EQ(canvas.Hits()[0].Label.data(), storage);

  canvas.KeepPrevious();
  ASSERT_FALSE(canvas.SwapHits(kept, mark));
  EXPECT_EQ(kept[0].Label, "short");
  EXPECT_EQ(canvas.Hits()[0].Label, "another label, also long enough");
}

TEST(HitTest, ClipsAndRegions) {
  enum class Kind { kHit, kContainer, kBlock, kSurface, kMove };
  struct Case {
    const char* name;
    Kind kind;
    bool clipped;
    Rect bounds;
    bool recorded;
    Rect want;
  };
  const Rect clip{0, 0, 10, 10};
  const Case cases[] = {
      {"hit cut to the clip", Kind::kHit, true, {5, 5, 10, 10}, true, {5, 5, 5, 5}},
      {"hit outside the clip", Kind::kHit, true, {20, 20, 5, 5}, false, {}},
      {"zero-width hit under a clip", Kind::kHit, true, {5, 5, 0, 5}, false, {}},
      {"zero-width hit without a clip", Kind::kHit, false, {5, 5, 0, 5}, true, {5, 5, 0, 5}},
      {"container cut", Kind::kContainer, true, {-5, 0, 10, 10}, true, {0, 0, 5, 10}},
      {"zero container without a clip", Kind::kContainer, false, {5, 5, 0, 5}, false, {}},
      {"block", Kind::kBlock, false, {1, 1, 2, 2}, true, {1, 1, 2, 2}},
      {"block outside the clip", Kind::kBlock, true, {20, 20, 5, 5}, false, {}},
      {"surface", Kind::kSurface, true, {8, 8, 5, 5}, true, {8, 8, 2, 2}},
      {"move region", Kind::kMove, false, {0, 0, 100, 30}, true, {0, 0, 100, 30}},
      {"empty move region", Kind::kMove, false, {0, 0, 100, 0}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Canvas canvas;
    canvas.Reset();
    canvas.PushLayer(5);
    if (c.clipped) canvas.Clip(clip);
    switch (c.kind) {
      case Kind::kHit:
        canvas.HitWithOptions(kID, c.bounds, "", {});
        break;
      case Kind::kContainer:
        canvas.ContainerWithOptions(Role::kListbox, "list", c.bounds,
                                    {.Value = "dropped", .MultiSelectable = true, .Level = 2});
        break;
      case Kind::kBlock:
        canvas.Block(c.bounds);
        break;
      case Kind::kSurface:
        canvas.BlockSurface(c.bounds);
        break;
      case Kind::kMove:
        canvas.MoveRegion(c.bounds);
        break;
    }
    ASSERT_EQ(canvas.Hits().size(), c.recorded ? 1u : 0u);
    if (!c.recorded) continue;
    const Hit& h = canvas.Hits()[0];
    EXPECT_EQ(h.Bounds, c.want);
    EXPECT_EQ(h.Layer, 5);
    EXPECT_EQ(h.Container, c.kind == Kind::kContainer);
    EXPECT_EQ(h.Block, c.kind == Kind::kBlock || c.kind == Kind::kSurface);
    EXPECT_EQ(h.BlockSurface, c.kind == Kind::kSurface);
    EXPECT_EQ(h.MovesWindow, c.kind == Kind::kMove);
    if (c.kind == Kind::kContainer) {
      EXPECT_TRUE(h.ID.IsZero());
      EXPECT_EQ(h.Role, Role::kListbox);
      EXPECT_EQ(h.Label, "list");
      EXPECT_TRUE(h.MultiSelectable);
      EXPECT_EQ(h.Level, 2);
      EXPECT_EQ(h.Value, "") << "containers take only their few options";
      EXPECT_FALSE(h.Focusable);
    }
  }
  Canvas canvas;
  canvas.Reset();
  canvas.Container(Role::kRegion, "none", {0, 0, 10, 10});
  canvas.HitLabel(ID{}, {0, 0, 10, 10}, "none", false);
  EXPECT_TRUE(canvas.Hits().empty()) << "no role, no identity: nothing";
}

TEST(HitTest, LabelsAreUnfocusableCaptions) {
  Canvas canvas;
  canvas.Reset();
  canvas.HitLabel(kID, {0, 0, 10, 10}, "Name", true);
  ASSERT_EQ(canvas.Hits().size(), 1u);
  const Hit& h = canvas.Hits()[0];
  EXPECT_TRUE(h.IsLabel);
  EXPECT_EQ(h.Role, Role::kButton);
  EXPECT_FALSE(h.Focusable);
  EXPECT_TRUE(h.Disabled);
}

class FixedPlacement : public TextPlacement {
 public:
  std::pair<Rect, bool> CaretBounds() const override { return {{1, 2, 1, 10}, true}; }
  std::pair<int64_t, bool> OffsetAt(Point) const override { return {3, true}; }
};

TEST(HitTest, SideLists) {
  Canvas canvas;
  auto image = NewCursorImage(1, 1, 0, 0, std::make_shared<const std::vector<uint8_t>>(4), 1);
  ASSERT_TRUE(image.has_value());
  auto placement = std::make_shared<const FixedPlacement>();
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    canvas.Reset();
    EXPECT_FALSE(canvas.HasCursorImageAt());
    canvas.HitWithOptions(kID, {0, 0, 1, 1}, "",
                          {.Role = Role::kTextField, .Placement = placement});
    canvas.HitWithOptions(
        kID, {0, 0, 1, 1}, "",
        {.Cursor = PointerCursor::kCustomImage, .CursorImageAt = [&](Point) { return *image; }});
    canvas.HitWithOptions(
        kID, {0, 0, 1, 1}, "",
        {.CursorImageAt = [](Point) { return nullptr; }, .TextAlignment = Alignment::kCenter});
    auto hits = canvas.Hits();
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_EQ(hits[0].Text, 1);
    EXPECT_EQ(hits[1].Text, 0);
    EXPECT_EQ(hits[2].Text, 2);
    EXPECT_EQ(hits[1].CursorImageAt, 1);
    EXPECT_EQ(hits[2].CursorImageAt, 2);
    EXPECT_TRUE(canvas.HasCursorImageAt());

    auto [text, ok] = canvas.HitText(1);
    ASSERT_TRUE(ok);
    EXPECT_EQ(text.Placement, placement);
    EXPECT_EQ(text.Placement->OffsetAt({}).first, 3);
    EXPECT_EQ(canvas.HitText(2).first.Alignment, Alignment::kCenter);
    for (int32_t bad : {0, -1, 3}) {
      SCOPED_TRACE(bad);
      EXPECT_FALSE(canvas.HitText(bad).second);
      EXPECT_FALSE(canvas.CursorImageAt(bad));
    }
    ASSERT_TRUE(canvas.CursorImageAt(1));
    EXPECT_EQ(canvas.CursorImageAt(1)({0, 0}), *image);
    EXPECT_EQ(canvas.CursorImageAt(2)({0, 0}), nullptr);
  }
}

}  // namespace
}  // namespace nodra::gfx
