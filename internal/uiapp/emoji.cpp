#include "internal/uiapp/emoji.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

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

// One emoji of the catalogue, prepared once: its tooltip in each language
// and its lower-cased names (null when it has none).
struct entryView {
  std::string_view text;
  std::array<std::string_view, 3> names;
  const std::array<std::string, 3>* lower = nullptr;
};
struct groupView {
  std::string_view name;
  std::string_view key;  // the heading's translation key; empty: the name is shown
  std::vector<entryView> entries;
};

// A substring index over the entries' search texts: per byte, and per pair
// of adjacent bytes, the set of entries whose text holds it, as bits in
// entry order. A query of one or two bytes is then its set; a longer one is
// the intersection of its pairs' sets, each entry left checked with a find.
// Since a single-line query holds no kPartBreak, no pair across two parts of
// a text is ever asked for.
class searchIndex {
 public:
  void build(std::span<const std::string_view> texts) {
    words_ = (texts.size() + 63) / 64;
    bytes_.assign(256 * words_, 0);
    std::vector<std::pair<uint16_t, uint32_t>> seen;  // pair, entry
    for (size_t k = 0; k < texts.size(); ++k) {
      const std::string_view t = texts[k];
      for (size_t i = 0; i < t.size(); ++i) {
        set(bytes_, static_cast<unsigned char>(t[i]), k);
        if (i + 1 < t.size()) seen.emplace_back(pairOf(t[i], t[i + 1]), static_cast<uint32_t>(k));
      }
    }
    std::ranges::sort(seen);
    for (const auto& [pair, k] : seen) {
      if (pairs_.empty() || pairs_.back() != pair) {
        pairs_.push_back(pair);
        pairSets_.resize(pairSets_.size() + words_, 0);
      }
      set(pairSets_, pairs_.size() - 1, k);
    }
  }
  // The words of a set: one bit per entry.
  size_t words() const { return words_; }
  // Sets out (words() of them) to the entries whose text holds the
  // non-empty query; texts are those the index was built from.
  void find(std::string_view q, std::span<const std::string_view> texts,
            std::span<uint64_t> out) const {
    if (q.size() == 1) {
      const auto b = static_cast<unsigned char>(q[0]);
      std::copy_n(bytes_.begin() + static_cast<ptrdiff_t>(b * words_), words_, out.begin());
      return;
    }
    std::ranges::fill(out, 0);
    for (size_t i = 0; i + 1 < q.size(); ++i) {
      const uint64_t* s = pairSet(pairOf(q[i], q[i + 1]));
      if (s == nullptr) {
        std::ranges::fill(out, 0);
        return;
      }
      uint64_t any = 0;
      for (size_t w = 0; w < words_; ++w) any |= out[w] = i == 0 ? s[w] : out[w] & s[w];
      if (any == 0) return;
    }
    if (q.size() == 2) return;
    for (size_t w = 0; w < words_; ++w) {
      for (uint64_t bits = out[w]; bits != 0; bits &= bits - 1) {
        const size_t k = w * 64 + static_cast<size_t>(std::countr_zero(bits));
        if (texts[k].find(q) == std::string_view::npos) out[w] &= ~(uint64_t{1} << (k % 64));
      }
    }
  }

 private:
  static uint16_t pairOf(char a, char b) {
    return static_cast<uint16_t>(static_cast<unsigned char>(a) << 8 |
                                 static_cast<unsigned char>(b));
  }
  void set(std::vector<uint64_t>& sets, size_t set, size_t k) const {
    sets[set * words_ + k / 64] |= uint64_t{1} << (k % 64);
  }
  const uint64_t* pairSet(uint16_t pair) const {
    const auto it = std::ranges::lower_bound(pairs_, pair);
    if (it == pairs_.end() || *it != pair) return nullptr;
    return pairSets_.data() + static_cast<size_t>(it - pairs_.begin()) * words_;
  }

  size_t words_ = 0;
  std::vector<uint64_t> bytes_;     // 256 sets, by byte
  std::vector<uint16_t> pairs_;     // the pairs present, sorted
  std::vector<uint64_t> pairSets_;  // their sets, in the same order
};

// The catalogue's groups, the search texts of all its entries in order (an
// entry's is the emoji and its lower-cased names joined by kPartBreak) and
// their index.
struct catalogueData {
  std::vector<groupView> groups;
  std::string haystacks;                // the search texts end to end
  std::vector<std::string_view> texts;  // per entry, in order: its search text
  std::vector<uint32_t> firsts;         // per group, and the entry count last: its first entry
  searchIndex index;
};

const catalogueData& data() {
  static const catalogueData d = [] {
    catalogueData out;
    const auto& keys = headingKeys();
    std::vector<size_t> starts;
    for (const emojidata::Group& g : emojidata::Groups()) {
      groupView& v = out.groups.emplace_back();
      v.name = g.Name;
      if (const auto key = keys.find(g.Name); key != keys.end()) v.key = key->second;
      out.firsts.push_back(static_cast<uint32_t>(starts.size()));
      for (const std::string& e : g.Emojis) {
        const std::array<std::string, 3>* lower = emojidata::LowerNames(e);
        v.entries.push_back(
            {e, {emojidata::Name(e, 0), emojidata::Name(e, 1), emojidata::Name(e, 2)}, lower});
        starts.push_back(out.haystacks.size());
        out.haystacks += e;
        for (size_t n = 0; lower != nullptr && n < lower->size(); ++n) {
          out.haystacks += kPartBreak;
          out.haystacks += (*lower)[n];
        }
      }
    }
    out.firsts.push_back(static_cast<uint32_t>(starts.size()));
    // The views, once the text has stopped growing.
    const std::string_view all(out.haystacks);
    for (size_t k = 0; k < starts.size(); ++k) {
      const size_t end = k + 1 < starts.size() ? starts[k + 1] : all.size();
      out.texts.push_back(all.substr(starts[k], end - starts[k]));
    }
    out.index.build(out.texts);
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

void EmojiPanelModel::localise() {
  const i18n::Locale now = i18n::Current();
  if (!headings_.empty() && textsLocale_ == now) return;
  textsLocale_.assign(now);
  for (size_t k = 0; k < tabLabels_.size(); ++k) tabLabels_[k] = tabLabel(kTabs[k]);
  searchHint_ = i18n::T("search");
  headings_.clear();
  for (const groupView& g : catalogue()) {
    headings_.push_back(g.key.empty() ? g.name : i18n::T(g.key));
  }
}

void EmojiPanelModel::Page(Ctx& ctx) {
  localise();
  ui::Column(ctx).Fill().Pad(16).Gap(10).Children([&] {
    ui::Row(ctx).FillWidth().Gap(8).Items(Align::kCenter).Children([&] {
      ui::Choice(ctx, &Tab, std::span<const std::string>(kTabs),
                 [this](const std::string& tab) { return tabLabels_[tab == kTabs[1] ? 1 : 0]; });
      ui::TextField(ctx, &Query, "", searchHint_).Grow(1);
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
  matched_ = true;
  typed_.assign(trimmed);
  lowerInto(query_, trimmed);
  kept_.clear();
  keptEnd_.clear();
  const catalogueData& d = data();
  if (!query_.empty() && query_.find(kPartBreak) == std::string::npos) {
    // The index's set, read out group by group.
    found_.resize(d.index.words());
    d.index.find(query_, d.texts, found_);
    size_t g = 0;
    for (size_t w = 0; w < found_.size(); ++w) {
      for (uint64_t bits = found_[w]; bits != 0; bits &= bits - 1) {
        const auto k = static_cast<uint32_t>(w * 64 + static_cast<size_t>(std::countr_zero(bits)));
        for (; k >= d.firsts[g + 1]; ++g) keptEnd_.push_back(static_cast<uint32_t>(kept_.size()));
        kept_.push_back(static_cast<uint16_t>(k - d.firsts[g]));
      }
    }
    while (keptEnd_.size() < d.groups.size()) {
      keptEnd_.push_back(static_cast<uint32_t>(kept_.size()));
    }
    return;
  }
  for (const groupView& g : d.groups) {
    for (size_t i = 0; i < g.entries.size(); ++i) {
      if (query_.empty() || matchesNames(g.entries[i].text, g.entries[i].lower, query_)) {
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
  // Without metrics the pass only learns them: the first group with matches
  // is declared whole, its grid one row of all its matches, and learn asks
  // for the pass that declares what the viewport shows. (Declaring every
  // group would lay out and paint the whole catalogue for that, and leave
  // the page's tables sized for it.)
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
        if (items > 0) {
          pass_.learning = true;
          break;
        }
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
      const Box h = ui::Text(ctx, headings_[g]).Muted().FontSize(12);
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
  if (used.width <= 0 || used.heading <= 0 || used.row <= 0) {
    // A pass that learnt the metrics from the first group and left others.
    if (pass_.learning && page != nullptr) page->RequestRetry();
    return;
  }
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
