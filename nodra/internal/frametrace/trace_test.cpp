/*
 * Checks the trace text exactly, line by line, with a writer that stores lines and a clock that
 * moves only when a test moves it. Tracing is switched on while globals are initialized, because
 * the flag is read once and both Retry and NewStderrWindow depend on it. The golden table runs
 * each case on a fresh window, and the last test covers the retry counter that all windows share.
 */
#include "nodra/internal/frametrace/trace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/format.h"

namespace nodra::frametrace {
namespace {

using std::chrono::nanoseconds;

// Tracing must be on before anything reads the flag: retries only count then.
const bool kTraceOn = [] {
#ifdef _WIN32
  _putenv_s("NODRA_TRACE", "1");
#else
  setenv("NODRA_TRACE", "1", 1);
#endif
  return true;
}();

// A window whose lines and clock the test holds.
struct Traced {
  std::vector<std::string> lines;
  // Starts away from zero; only differences between two readings reach a line.
  nanoseconds now{1'000'000'000};
  std::unique_ptr<Window> w;

  Traced() {
    // Both callbacks keep a pointer to this object, so a Traced must stay where it was built for
    // as long as its window is used.
    w = Window::NewWindow([this](std::string_view line) { lines.emplace_back(line); },
                          [this] { return now; });
  }
  // The expected line for `body`, with this window's prefix and line feed.
  std::string Line(std::string_view body) const {
    // The ID is asked of the window because IDs are process-wide and depend on how many windows
    // were made before.
    return fmt::format("nodra trace: w{} {}\n", w->ID(), body);
  }
};

TEST(ReasonTest, Text) {
  struct Case {
    uint32_t bits;
    std::string want;
  } cases[] = {
      {0, "system"},
      {1, "open"},
      {65536, "system"},
      {1 | 32 | 4096, "open,pointer,animation"},
      {0x1FFFF,
       "open,resize,scale,visibility,focus,pointer,key,text,scroll,drop,menu,accessibility,"
       "animation,timer,invalidate,settings,system"},
      {1u << 17, ""},
      {(1u << 31) | 2, "resize"},
  };
  // The table covers both ways to get "system", bit 16 and no bits at all, and shows that unnamed
  // high bits print nothing, alone or next to a named one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bits);
    EXPECT_EQ(String(static_cast<Reason>(c.bits)), c.want);
    // The text already in the buffer must survive, since AppendText adds to a line under
    // construction.
    std::string buf = "x=";
    AppendText(static_cast<Reason>(c.bits), buf);
    EXPECT_EQ(buf, "x=" + c.want);
  }
}

TEST(TraceTest, EnabledBy) {
  struct Case {
    const char* value;
    bool on;
  } cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"00", true},
               {"false", true},  {"1", true}, {" 0", true}};
  // Only null, the empty string and exactly "0" turn tracing off; "00", " 0" and "false" turn it
  // on.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    EXPECT_EQ(enabledBy(c.value), c.on);
  }
  EXPECT_TRUE(enabled());
  EXPECT_NE(Window::NewStderrWindow(), nullptr);
}

TEST(TraceTest, GoldenLines) {
  struct Case {
    const char* name;
    std::function<void(Window&, nanoseconds&)> run;
    std::vector<std::string> bodies;  // each one line; "" marks no line at all
  };
  // Shared by the cases that capture by reference; c.run is called while it is still in scope.
  Frame plain;
  plain.PublishTime = nanoseconds{388'000};
  plain.InstanceCount = 214;
  plain.ChangedCount = 3;
  const Case cases[] = {
      {"open with a quoted title",
       [](Window& w, nanoseconds&) { w.Opened("Kavri \"main\"\n\x01", 800, -1); },
       {"open \"Kavri \\\"main\\\"\\n\\x01\" 800x-1"}},
      {"close", [](Window& w, nanoseconds&) { w.Closed(); }, {"close"}},
      {"event with reason 0 and no detail",
       [](Window& w, nanoseconds&) { w.Event(Reason{}, ""); },
       {"event system"}},
      {"event with detail",
       [](Window& w, nanoseconds&) { w.Event(Reason::Pointer, "down"); },
       {"event pointer down"}},
      {"resize with and without scale",
       [](Window& w, nanoseconds&) {
         w.Resized(800, 600, 1.25f);
         w.Resized(800, 600, 2);
         // A scale of 0 or below leaves out the "@" part.
         w.Resized(1, 2, 0);
         w.Resized(1, 2, -1);
         w.Resized(3, 4, 0.1f);
         // In scientific form this would be shorter, so it shows that the fixed format is kept:
         // 0.0000001.
         w.Resized(3, 4, 1e-7f);
       },
       {"event resize 800x600@1.25", "event resize 800x600@2", "event resize 1x2",
        "event resize 1x2", "event resize 3x4@0.1", "event resize 3x4@0.0000001"}},
      {"skip takes and clears the pending reasons",
       [&](Window& w, nanoseconds&) {
         w.Note(Reason::Key);
         // The names come out in bit order, key (6) before text (7), whichever was given first.
         w.Skipped(Reason::Text);
         // Prints "system" because Skipped has already cleared the noted key reason.
         w.Frame(plain);
       },
       {"skip hidden reason=key,text",
        "frame 1 reason=system passes=0 retries=0 paint=0.000ms publish=0.388ms instances=214 "
        "changed=3"}},
      {"frame with passes and reasons, which the next frame no longer carries",
       [&](Window& w, nanoseconds&) {
         w.Note(Reason::Pointer);
         w.Note(Reason::Animation);
         w.Painted(nanoseconds{2'000'000});
         // The passes add up: 2,000,000 + 104,000 ns print as 2.104ms with passes=2.
         w.Painted(nanoseconds{104'000});
         w.Frame(plain);
         // 16.6667 ms rounds to 16.667ms, and passes=1 shows that the first frame reset the count.
         w.Painted(nanoseconds{16'666'700});
         w.Frame(plain);
       },
       {"frame 1 reason=pointer,animation passes=2 retries=0 paint=2.104ms publish=0.388ms "
        "instances=214 changed=3",
        "frame 2 reason=system passes=1 retries=0 paint=16.667ms publish=0.388ms instances=214 "
        "changed=3"}},
      {"rebuilt prints all, and every optional part in order",
       [](Window& w, nanoseconds&) {
         Frame f;
         f.InstanceCount = 5;
         // Must not appear in the line, as Rebuilt prints "all" in place of the number.
         f.ChangedCount = 2;
         f.Rebuilt = true;
         f.Shrunk = true;
         f.LabelCount = 4;
         f.AccessibilityChanged = true;
         f.TextInputChanged = true;
         f.NativeViewsChanged = true;
         w.Frame(f);
       },
       {"frame 1 reason=system passes=0 retries=0 paint=0.000ms publish=0.000ms instances=5 "
        "changed=all shrink labels=4 accessibility text-input native-views"}},
      {"empty versus labels=0",
       [](Window& w, nanoseconds&) {
         Frame f;
         w.Frame(f);
         // Sending zero labels differs from sending none (-1), so this second frame prints
         // labels=0 and is no longer marked empty.
         f.LabelCount = 0;
         w.Frame(f);
       },
       {"frame 1 reason=system passes=0 retries=0 paint=0.000ms publish=0.000ms instances=0 "
        "changed=0 empty",
        "frame 2 reason=system passes=0 retries=0 paint=0.000ms publish=0.000ms instances=0 "
        "changed=0 labels=0"}},
      {"a held frame completed by Presented",
       [&](Window& w, nanoseconds& now) {
         w.AwaitPresent();
         w.Frame(plain);
         // The clock stood still during Frame, so the whole 9,912,000 ns show up as
         // present=9.912ms.
         now += nanoseconds{9'912'000};
         w.Presented();
         w.Presented();  // nothing held any more
       },
       {"frame 1 reason=system passes=0 retries=0 paint=0.000ms publish=0.388ms instances=214 "
        "changed=3 present=9.912ms"}},
      {"two held frames without Presented, then a close",
       [&](Window& w, nanoseconds&) {
         w.AwaitPresent();
         w.Frame(plain);
         // Starting this line pushes out the held first frame, and Closed does the same for this
         // one; neither gets a present part.
         w.Frame(plain);
         w.Closed();
       },
       {"frame 1 reason=system passes=0 retries=0 paint=0.000ms publish=0.388ms instances=214 "
        "changed=3",
        "frame 2 reason=system passes=0 retries=0 paint=0.000ms publish=0.388ms instances=214 "
        "changed=3",
        "close"}},
      {"Presented with no held line writes nothing",
       [](Window& w, nanoseconds&) { w.Presented(); },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new window per case makes frame numbers start at 1 and pending state start empty.
    Traced t;
    c.run(*t.w, t.now);
    std::vector<std::string> want;
    for (const std::string& b : c.bodies) want.push_back(t.Line(b));
    EXPECT_EQ(t.lines, want);
  }
}

TEST(TraceTest, RetriesFromAnyWindowCount) {
  Traced a;
  Traced b;
  // The windows are created one directly after the other, so their IDs are consecutive.
  EXPECT_EQ(b.w->ID(), a.w->ID() + 1);
  Frame f;
  f.LabelCount = 0;
  Retry();  // a page of window b
  Retry();
  a.w->Frame(f);
  // The first frame moved this window's base up to the current count, so the difference is now 0.
  a.w->Frame(f);
  // Window b has its own base, still from before the two retries, so it reports the same 2 again.
  b.w->Frame(f);
  // Stops the test here on a wrong count, since the checks below index into the vector.
  ASSERT_EQ(a.lines.size(), 2u);
  EXPECT_NE(a.lines[0].find(" retries=2 "), std::string::npos) << a.lines[0];
  EXPECT_NE(a.lines[1].find(" retries=0 "), std::string::npos) << a.lines[1];
  ASSERT_EQ(b.lines.size(), 1u);
  EXPECT_NE(b.lines[0].find(" retries=2 "), std::string::npos) << b.lines[0];
}

}  // namespace
}  // namespace nodra::frametrace
