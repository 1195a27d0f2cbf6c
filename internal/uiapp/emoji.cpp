#include "internal/uiapp/emoji.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <unordered_map>

#include "internal/emojidata/emojidata.h"
#include "internal/i18n/i18n.h"
#include "nodra/ui/ui.h"
#include "support/unicode/unicode.h"

namespace kavri::uiapp {

namespace ui = nodra::ui;
using nodra::base::Align;
using nodra::base::Ctx;

namespace {

// The translation keys of the groups' headings, by group name.
const std::unordered_map<std::string_view, std::string_view>& headingKeys() {
  static const std::unordered_map<std::string_view, std::string_view> keys = {
      {"常用", "emoji_group_frequent"}, {"表情", "emoji_group_smileys"},
      {"人物", "emoji_group_people"},   {"手势", "emoji_group_gestures"},
      {"动物", "emoji_group_animals"},  {"美食", "emoji_group_food"},
      {"活动", "emoji_group_activities"}, {"旅行", "emoji_group_travel"},
      {"物品", "emoji_group_objects"},  {"符号", "emoji_group_symbols"},
  };
  return keys;
}

const std::string kTabs[] = {"emoji", "favorites"};

// The emoji grids' least column width and their gap.
constexpr float kColumn = 44, kGap = 4;
// How far a declared extent may miss the viewport's edge (float noise).
constexpr float kSlack = 0.5f;

// The columns of a grid that wide, as its layout counts them.
uint32_t gridColumns(float width) {
  const double v = (static_cast<double>(width) + kGap) / (static_cast<double>(kColumn) + kGap);
  if (!std::isfinite(v) || v < 1) return 1;
  return static_cast<uint32_t>(std::min(v, 65535.0));
}

// What separates the parts of an entry's search text: a single-line query
// holds none, so a match never runs across two parts.
constexpr char kPartBreak = '\n';

// One emoji of the catalogue, prepared once: its tooltip in each language,
// its lower-cased names (null when it has none), and its search text: the
// emoji and the lower-cased names joined by kPartBreak, so that a query is
// one find per emoji instead of four.
struct entryView {
  std::string_view text;
  std::array<std::string_view, 3> names;
  const std::array<std::string, 3>* lower = nullptr;
  std::string_view haystack;
};
struct groupView {
  std::string_view name;
  std::string_view key;  // the heading's translation key; empty: the name is shown
  std::vector<entryView> entries;
};

// The catalogue's groups and the search texts of all its entries end to
// end, each after a kPartBreak: a single-line query is then one scan of the
// whole catalogue, each hit telling its entry by where it lies.
struct catalogueData {
  std::vector<groupView> groups;
  std::string haystacks;
  std::vector<uint32_t> starts;  // per entry, in order: where its search text begins
  std::vector<uint32_t> firsts;  // per group, and the entry count last: its first entry
};

const catalogueData& data() {
  static const catalogueData d = [] {
    catalogueData out;
    const auto& keys = headingKeys();
    for (const emojidata::Group& g : emojidata::Groups()) {
      groupView& v = out.groups.emplace_back();
      v.name = g.Name;
      if (const auto key = keys.find(g.Name); key != keys.end()) v.key = key->second;
      out.firsts.push_back(static_cast<uint32_t>(out.starts.size()));
      for (const std::string& e : g.Emojis) {
        const std::array<std::string, 3>* lower = emojidata::LowerNames(e);
        v.entries.push_back(
            {e, {emojidata::Name(e, 0), emojidata::Name(e, 1), emojidata::Name(e, 2)}, lower});
        out.haystacks += kPartBreak;
        out.starts.push_back(static_cast<uint32_t>(out.haystacks.size()));
        out.haystacks += e;
        for (size_t n = 0; lower != nullptr && n < lower->size(); ++n) {
          out.haystacks += kPartBreak;
          out.haystacks += (*lower)[n];
        }
      }
    }
    out.firsts.push_back(static_cast<uint32_t>(out.starts.size()));
    // The views, once the text has stopped growing.
    const std::string_view all(out.haystacks);
    size_t k = 0;
    for (groupView& v : out.groups) {
      for (entryView& e : v.entries) {
        const size_t end = k + 1 < out.starts.size() ? out.starts[k + 1] - 1 : all.size();
        e.haystack = all.substr(out.starts[k], end - out.starts[k]);
        ++k;
      }
    }
    return out;
  }();
  return d;
}

const std::vector<groupView>& catalogue() { return data().groups; }

bool matchesNames(std::string_view emoji, const std::array<std::string, 3>* names,
                  std::string_view query) {
  if (emoji.find(query) != std::string_view::npos) return true;
  if (names == nullptr) return false;
  for (const std::string& n : *names) {
    if (std::string_view(n).find(query) != std::string_view::npos) return true;
  }
  return false;
}

// Whether the entry matches the lower-cased, non-empty query: one find in
// its search text, or, for a query that holds a part break, one per part.
bool matchesEntry(const entryView& e, std::string_view query, bool joined) {
  if (joined) return e.haystack.find(query) != std::string_view::npos;
  return matchesNames(e.text, e.lower, query);
}

// s lower-cased into out; an ASCII text reuses out's storage.
void lowerInto(std::string& out, std::string_view s) {
  if (std::ranges::all_of(s, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    out.assign(s);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return;
  }
  out = support::unicode::ToLower(s);
}

std::string_view tabLabel(const std::string& tab) {
  return i18n::T(tab == "favorites" ? "emoji_favorites" : "emoji_tab");
}

}  // namespace

void EmojiPanelModel::Page(Ctx& ctx) {
  ui::Column(ctx).Fill().Pad(16).Gap(10).Children([&] {
    ui::Row(ctx).FillWidth().Gap(8).Items(Align::kCenter).Children([&] {
      ui::Choice(ctx, &Tab, std::span<const std::string>(kTabs), tabLabel);
      ui::TextField(ctx, &Query, "", i18n::T("search")).Grow(1);
    });
    if (Tab == "favorites") {
      favoritesPage(ctx);
    } else {
      emojiPage(ctx);
    }
  });
}

void EmojiPanelModel::emojiPage(Ctx& ctx) {
  const int language = emojidata::LocaleIndex(i18n::Current());
  match(support::unicode::TrimSpace(Query));
  const Box area = ui::Scroll(ctx).FillWidth().Grow(1);
  area.Draw([this, page = ctx.page](nodra::base::DrawContext* dc) {
    if (dc != nullptr && dc->Frame != nullptr) learn(*dc->Frame, page);
  });
  area.Children([&] { declareGroups(ctx, area, language); });
}

void EmojiPanelModel::match(std::string_view trimmed) {
  if (matched_ && trimmed == typed_) return;
  const std::vector<groupView>& groups = catalogue();
  // A query that holds the previous one can only match what that matched:
  // typing on narrows the matches instead of searching everything again.
  const bool narrows = matched_ && !query_.empty();
  previous_.assign(query_);
  typed_.assign(trimmed);
  lowerInto(query_, trimmed);
  const bool joined = query_.find(kPartBreak) == std::string::npos;
  if (narrows && query_.find(previous_) != std::string::npos) {
    uint32_t from = 0, to = 0;
    for (size_t g = 0; g < groups.size(); ++g) {
      for (const uint32_t end = keptEnd_[g]; from < end; ++from) {
        const entryView& e = groups[g].entries[kept_[from]];
        if (matchesEntry(e, query_, joined)) kept_[to++] = kept_[from];
      }
      keptEnd_[g] = to;
    }
    kept_.resize(to);
    return;
  }
  matched_ = true;
  kept_.clear();
  keptEnd_.clear();
  if (!query_.empty() && joined) {
    // One scan of the whole catalogue; after a hit it goes on at the next
    // entry, which a break precedes.
    const catalogueData& d = data();
    const std::string_view all(d.haystacks);
    size_t g = 0;
    for (size_t at = all.find(query_); at != std::string_view::npos; at = all.find(query_, at)) {
      const auto k = static_cast<uint32_t>(std::upper_bound(d.starts.begin(), d.starts.end(), at) -
                                           d.starts.begin() - 1);
      for (; k >= d.firsts[g + 1]; ++g) keptEnd_.push_back(static_cast<uint32_t>(kept_.size()));
      kept_.push_back(static_cast<uint16_t>(k - d.firsts[g]));
      if (k + 1 >= d.starts.size()) break;
      at = d.starts[k + 1];
    }
    while (keptEnd_.size() < groups.size()) keptEnd_.push_back(static_cast<uint32_t>(kept_.size()));
    return;
  }
  for (const groupView& g : groups) {
    for (size_t i = 0; i < g.entries.size(); ++i) {
      if (query_.empty() || matchesEntry(g.entries[i], query_, joined)) {
        kept_.push_back(static_cast<uint16_t>(i));
      }
    }
    keptEnd_.push_back(static_cast<uint32_t>(kept_.size()));
  }
}

void EmojiPanelModel::declareGroups(Ctx& ctx, Box area, int language) {
  nodra::base::Frame& f = *ctx.f;
  const nodra::base::ScrollState* scroll = f.ExtraOf(f.At(area.GetI())).scrollState;
  const std::vector<groupView>& groups = catalogue();
  pass_ = {};
  pass_.used = metrics_;
  const tabMetrics& m = metrics_;
  // Without metrics every group is one row of all its matches, declared
  // whole.
  const bool whole = m.width <= 0 || m.heading <= 0 || m.row <= 0;
  const uint32_t columns = whole ? std::numeric_limits<uint16_t>::max() : gridColumns(m.width);
  const auto rowsOf = [&](uint32_t count) { return (count + columns - 1) / columns; };
  const float offset = scroll != nullptr ? std::max(scroll->Offset, 0.0f) : 0.0f;
  const float viewport =
      scroll != nullptr && scroll->Viewport > 0 ? scroll->Viewport : ctx.Bounds().Height;
  pass_.scroll = scroll;

  // The items are the headings and the rows of the groups with matches, in
  // order. The declared ones are those that meet the viewport: an item past
  // its edge would be laid out and painted for nothing (learn asks for
  // another pass when the layout shows more than these).
  int32_t first = 0, last = -1, items = 0;
  float total = 0;
  {
    int32_t seenFirst = -1, seenLast = -1;
    uint32_t begin = 0;
    for (size_t g = 0; g < groups.size(); begin = keptEnd_[g], ++g) {
      const uint32_t count = keptEnd_[g] - begin;
      if (count == 0) continue;
      if (whole) {
        items += 1 + static_cast<int32_t>(rowsOf(count));
        continue;
      }
      const auto meets = [&](float top, float height) {
        if (top + height > offset && top < offset + viewport) {
          if (seenFirst < 0) seenFirst = items;
          seenLast = items;
        }
        ++items;
      };
      meets(total, m.heading);
      total += m.heading;
      const uint32_t rows = rowsOf(count);
      for (uint32_t r = 0; r < rows; ++r)
        meets(total + static_cast<float>(r) * (m.row + kGap), m.row);
      total += static_cast<float>(rows) * (m.row + kGap) - kGap;
    }
    if (whole) {
      last = items - 1;
    } else if (seenFirst >= 0) {
      first = seenFirst;
      last = seenLast;
    } else {
      first = items;  // the viewport lies past the content: nothing meets it
    }
  }
  pass_.toStart = first == 0;
  pass_.toEnd = last == items - 1;

  // The declaration: a spacer for the items above, the declared ones (each
  // group's rows in one grid), a spacer for the items below.
  float y = 0;
  int32_t item = 0;
  bool opened = false;
  const auto openAt = [&](float top) {
    if (opened) return;
    opened = true;
    pass_.top = top;
    if (!whole && top > 0) f.Slot().Height(top);
  };
  uint32_t begin = 0;
  for (size_t g = 0, ordinal = 0; g < groups.size() && item <= last; begin = keptEnd_[g], ++g) {
    const uint32_t count = keptEnd_[g] - begin;
    if (count == 0) continue;
    const uint32_t rows = rowsOf(count);
    const int32_t heading = item;
    item += 1 + static_cast<int32_t>(rows);
    const float headingTop = y, rowsTop = y + m.heading;
    y = rowsTop + static_cast<float>(rows) * (m.row + kGap) - kGap;
    const int64_t j = static_cast<int64_t>(ordinal++);
    if (item <= first) continue;
    if (heading >= first) {
      openAt(headingTop);
      const groupView& gv = groups[g];
      const Box h = ui::Text(ctx, gv.key.empty() ? gv.name : i18n::T(gv.key)).Muted().FontSize(12);
      if (pass_.heading < 0) pass_.heading = h.GetI();
      pass_.bottom = rowsTop;
    }
    const auto r0 = static_cast<uint32_t>(std::max(first - heading - 1, 0));
    const auto r1 =
        static_cast<uint32_t>(std::min(last - heading - 1, static_cast<int32_t>(rows) - 1) + 1);
    if (last <= heading || r0 >= r1) continue;
    openAt(rowsTop + static_cast<float>(r0) * (m.row + kGap));
    ctx.KeyInt(j);
    const Box grid = ui::Grid(ctx, kColumn).FillWidth().Gap(kGap);
    grid.Children([&] {
      const uint32_t until = std::min(r1 * columns, count);
      for (uint32_t p = r0 * columns; p < until; ++p) {
        const entryView& e = groups[g].entries[kept_[begin + p]];
        ctx.KeyInt(p);
        button(ctx, e.text, e.names[static_cast<size_t>(language)]);
      }
    });
    if (pass_.grid < 0) pass_.grid = grid.GetI();
    pass_.bottom = rowsTop + static_cast<float>(r1) * (m.row + kGap) - kGap;
  }
  pass_.total = total;
  if (whole) return;
  if (!opened) {
    // The viewport lies past the content: one spacer keeps its height.
    if (total > 0) f.Slot().Height(total);
    pass_.top = pass_.bottom = total;
  } else if (total > pass_.bottom) {
    f.Slot().Height(total - pass_.bottom);
  }
}

void EmojiPanelModel::learn(nodra::base::Frame& f, nodra::base::Page* page) {
  tabMetrics seen = metrics_;
  if (pass_.grid >= 0) {
    const nodra::base::Node& grid = f.At(pass_.grid);
    seen.width = grid.Rect.Width;
    if (grid.First >= 0) seen.row = f.At(grid.First).Rect.Height;
  }
  if (pass_.heading >= 0) seen.heading = f.At(pass_.heading).Rect.Height;
  metrics_ = seen;
  const tabMetrics& used = pass_.used;
  if (used.width <= 0 || used.heading <= 0 || used.row <= 0) return;  // declared whole
  bool covered = seen == used;
  if (covered && pass_.scroll != nullptr) {
    // The part of the content the laid-out viewport shows, at the offset the
    // layout left (it brings one past the end back to the end). An edge in
    // the gap between two rows shows nothing of the row beyond it.
    const float offset = pass_.scroll->Offset;
    const float lo = std::clamp(offset, 0.0f, pass_.total);
    const float hi = std::clamp(offset + pass_.scroll->Viewport, 0.0f, pass_.total);
    constexpr float kEdge = kGap + kSlack;
    covered =
        (pass_.toStart || lo >= pass_.top - kEdge) && (pass_.toEnd || hi <= pass_.bottom + kEdge);
  }
  if (!covered && page != nullptr) page->RequestRetry();
}

void EmojiPanelModel::emojiButton(Ctx& ctx, std::string_view emoji, int language) {
  button(ctx, emoji, emojidata::Name(emoji, language));
}

void EmojiPanelModel::button(Ctx& ctx, std::string_view emoji, std::string_view tooltip) {
  if (ui::Button(ctx, emoji).Ghost().Tooltip(tooltip).Clicked()) insert(emoji);
}

bool EmojiPanelModel::emojiMatches(std::string_view emoji, std::string_view query, int) {
  return matchesNames(emoji, emojidata::LowerNames(emoji), query);
}

void EmojiPanelModel::insert(std::string_view emoji) {
  if (Paste) (void)Paste(emoji);
  if (OnChange) OnChange();
}

}  // namespace kavri::uiapp
