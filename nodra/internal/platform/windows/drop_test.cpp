// File drops on real windows under Wine: the shell's WM_DROPFILES with a
// real drop block, the OLE target called directly (effects, text, errors
// and failures inside it, a late call after revocation), and real OLE drags
// from a helper program driven by the pointer.
#include "nodra/internal/platform/windows/drop.h"

#include <gtest/gtest.h>

#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "nodra/internal/platform/faults.h"
#include "nodra/internal/platform/windows/drop_testutil.h"
#include "nodra/internal/platform/windows/pointer_testutil.h"
#include "support/utf.h"

namespace nodra::windows {
namespace {

using namespace std::chrono_literals;
using pointertest::driver;

// The reports of a window's OnFileDrop (any thread), and how it answers.
struct dropLog {
  // Guards events, which the callback fills on the window's thread while the test's driver reads
  // them through size and since.
  std::mutex mu;
  std::vector<platform::FileDropEvent> events;
  std::atomic<bool> accept{true};
  std::atomic<int> failOver{0};  // 1: an error in phase 0, 2: an exception

  // The callback keeps a bare pointer to this log, so the log has to outlive the window; the tests
  // declare it before drivenRun.
  void wire(platform::Config& c) {
    c.OnFileDrop =
        [this](const platform::FileDropEvent& e) -> support::Result<platform::FileDropResult> {
      {
        // The event is recorded before a failure is played, so a call that ends in an error or an
        // exception still counts as a report, and the lock is gone by the time it throws.
        std::scoped_lock lock(mu);
        events.push_back(e);
      }
      if (e.Phase == gfx::FileDropPhase::kOver && failOver == 1) {
        return support::Err("the page failed");
      }
      if (e.Phase == gfx::FileDropPhase::kOver && failOver == 2) {
        throw std::runtime_error("the page threw");
      }
      platform::FileDropResult r;
      r.Accepted = accept.load();
      return r;
    };
  }
  size_t size() {
    std::scoped_lock lock(mu);
    return events.size();
  }
  std::vector<platform::FileDropEvent> since(size_t from) {
    std::scoped_lock lock(mu);
    // Clamped to the end, so a mark past the last event gives an empty list instead of an invalid
    // range. The result is a copy that can be walked without the lock.
    return {events.begin() + std::min(from, events.size()), events.end()};
  }
};

std::string phases(const std::vector<platform::FileDropEvent>& events) {
  std::string out;
  // One digit per report, in order: an enter and an over, both kOver, followed by a drop read as
  // "002".
  for (const auto& e : events) out += std::to_string(int(e.Phase));
  return out;
}

std::vector<std::string> utf8Paths(const std::vector<std::wstring>& paths) {
  std::vector<std::string> out;
  for (const std::wstring& p : paths) {
    // wchar_t has 16 bits on Windows, so the cast changes the type of the units and not their
    // values.
    out.push_back(support::Utf16ToUtf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(p.data()), p.size())));
  }
  return out;
}

// Opens a window with a drop log; `ole` makes acceptFiles take the OLE
// target although Wine's token reads as elevated.
support::Result<std::shared_ptr<windowState>> openDropWindow(windowsApplication& app,
                                                             const std::string& title, dropLog* log,
                                                             bool ole,
                                                             gfx::Point origin = {40, 40}) {
  platform::Config c;
  c.Title = title;
  c.Width = 200;
  c.Height = 150;
  c.HasOrigin = true;
  c.Origin = origin;
  if (log) log->wire(c);
  // processElevated is shared by the whole process. It is swapped just around OpenWindow and put
  // back before the result is looked at, so a failed open cannot leave the replacement behind for
  // the next window.
  bool (*was)() = processElevated;
  if (ole) processElevated = [] { return false; };
  auto w = app.OpenWindow(c);
  processElevated = was;
  if (!w) return support::Err(w.error());
  // The shared record outlives the window itself: after a close the tests still read it and find
  // window null.
  return static_cast<nativeWindow&>(**w).state();
}

// ---- The shell's drop message ----

TEST(DropTest, ShellDropsReportPhaseTwoAndAlwaysFreeTheHandle) {
  dropLog log;
  std::shared_ptr<windowState> target, plain;
  pointertest::drivenRun(
      [&](windowsApplication& app) -> support::Status {
        ASSIGN_OR_RETURN(target, openDropWindow(app, "shell drop", &log, false));
        ASSIGN_OR_RETURN(plain, openDropWindow(app, "no drop handler", nullptr, false));
        return support::Ok();
      },
      [&](driver& d) {
        // Wine's token reads as elevated: the shell's messages, no target.
        d.expect(d.onUi([&] { return target->drop == nullptr; }),
                 "an elevated window has a target");

        struct Case {
          const char* name;
          std::shared_ptr<windowState> window;
          size_t files;
          size_t reported;  // paths in the one report; 0: no report
        };
        // 5000 files pass the limit of 4096 paths, so the report carries the first 4096. The
        // window without OnFileDrop has to free the block all the same, with nothing reported.
        const Case cases[] = {{"two files", target, 2, 2},
                              {"5000 files", target, 5000, 4096},
                              {"without OnFileDrop", plain, 2, 0}};
        for (const Case& c : cases) {
          std::vector<std::wstring> paths;
          for (size_t i = 0; i < c.files; ++i)
            paths.push_back(L"C:\\drop\\file " + std::to_wstring(i) + L".txt");
          HGLOBAL block = droptest::makeDropFiles(paths, POINT{30, 20});
          if (!d.expect(block != nullptr, "no drop block")) return;
          size_t before = log.size();
          // From here the block belongs to the window's handler. The test keeps the handle just to
          // ask whether the block is gone and must not free it.
          PostMessageW(c.window->window.load(), WM_DROPFILES, WPARAM(block), 0);
          // The window's message and a callback posted to the UI thread may
          // run in either order: wait (bounded) for the block to go.
          bool freed = waitFor(
              [&] { return d.onUi([block] { return GlobalFlags(block) == GMEM_INVALID_HANDLE; }); },
              std::chrono::seconds(10));
          d.expect(freed, std::string(c.name) + ": the drop block was not freed");
          std::vector<platform::FileDropEvent> got = log.since(before);
          if (c.reported == 0) {
            d.expect(got.empty(), std::string(c.name) + ": a report");
            continue;
          }
          if (!d.expect(got.size() == 1, std::string(c.name) + ": reports " + phases(got)))
            continue;
          const platform::FileDropEvent& e = got[0];
          d.expect(e.Phase == gfx::FileDropPhase::kDrop && e.X == 30 && e.Y == 20,
                   fmt::format("{}: phase {} at {},{}", c.name, int(e.Phase), e.X, e.Y));
          // Cuts the expected list to what may be reported: 5000 paths become the first 4096, in
          // their order, while two stay two.
          paths.resize(c.reported);
          d.expect(e.Paths == utf8Paths(paths), std::string(c.name) + ": other paths");
        }
      });
}

// ---- The OLE target, called directly ----

TEST(DropTest, TheTargetAnswersEffectsAndReportsOnlyFileDrags) {
  dropLog log;
  std::shared_ptr<windowState> s;
  std::vector<std::string> faults;
  std::mutex faults_mu;
  platform::SetFaultHandler([&](const platform::Fault& f) {
    std::scoped_lock lock(faults_mu);
    faults.push_back(f.Where);
  });
  pointertest::drivenRun(
      [&](windowsApplication& app) -> support::Status {
        ASSIGN_OR_RETURN(s, openDropWindow(app, "ole target", &log, true));
        return support::Ok();
      },
      [&](driver& d) {
        if (!d.expect(d.onUi([&] { return s->drop != nullptr; }), "no drop target")) return;
        HWND h = s->window.load();
        POINT origin = d.onUi([h] { return pointertest::screenPoint(h, 0, 0); });
        // OLE hands over screen coordinates. The client origin plus 12,8 has to come back as the
        // position 12,8 in the reports.
        POINTL at{origin.x + 12, origin.y + 8};
        const DWORD all = DROPEFFECT_COPY | DROPEFFECT_MOVE | DROPEFFECT_LINK;

        struct Case {
          const char* name;
          droptest::offer offer;
          DWORD allowed;
          bool accept;
          DWORD want_effect;   // at enter, over and drop
          const char* phases;  // the reports of enter, over, drop
        };
        // With copy, move and link allowed the target answers copy; with link and move it answers
        // link; move is taken when nothing else is offered. A refusal changes the effects but not
        // the reports, while text gives no reports. The unreadable list ends in phase 1 instead of
        // 2, because its drop yields no paths.
        const Case cases[] = {
            {"files", droptest::offer::files, all, true, DROPEFFECT_COPY, "002"},
            {"link or move", droptest::offer::files, DROPEFFECT_LINK | DROPEFFECT_MOVE, true,
             DROPEFFECT_LINK, "002"},
            {"move only", droptest::offer::files, DROPEFFECT_MOVE, true, DROPEFFECT_MOVE, "002"},
            {"refused", droptest::offer::files, all, false, DROPEFFECT_NONE, "002"},
            {"text", droptest::offer::text, all, true, DROPEFFECT_NONE, ""},
            {"unreadable files", droptest::offer::unreadable, all, true, DROPEFFECT_NONE, "001"},
        };
        for (const Case& c : cases) {
          SCOPED_TRACE(c.name);
          log.accept = c.accept;
          size_t before = log.size();
          // The three calls run in one turn on the window's thread, the one a drop target has to
          // be called on.
          d.onUi([&] {
            dropTarget* t = s->drop;
            auto* data = new droptest::dataObject(c.offer, droptest::helperPaths());
            DWORD effect = c.allowed;
            EXPECT_EQ(t->table->DragEnter(t, data, MK_LBUTTON, at, &effect), S_OK);
            // The unreadable list looks like files until its paths are read.
            DWORD want_moving = c.offer == droptest::offer::unreadable && c.accept ? DROPEFFECT_COPY
                                                                                   : c.want_effect;
            EXPECT_EQ(effect, want_moving) << "enter";
            // effect goes in as what the source allows and comes out as the single choice, so it
            // has to be filled again. Left alone after "link or move" it would hold link, and the
            // next call would no longer test the choice.
            effect = c.allowed;
            EXPECT_EQ(t->table->DragOver(t, MK_LBUTTON, at, &effect), S_OK);
            EXPECT_EQ(effect, want_moving) << "over";
            effect = c.allowed;
            EXPECT_EQ(t->table->Drop(t, data, 0, at, &effect), S_OK);
            EXPECT_EQ(effect, c.want_effect) << "drop";
            // Balances the count of 1 from new; the object frees itself at 0, so it must not be
            // deleted here.
            data->Release();
          });
          std::vector<platform::FileDropEvent> got = log.since(before);
          EXPECT_EQ(phases(got), c.phases);
          for (const platform::FileDropEvent& e : got) {
            if (e.Phase == gfx::FileDropPhase::kLeave) {
              // A leave has no position of its own and reports 0,0, also when it takes the place
              // of a drop whose files could not be read.
              EXPECT_EQ(e.X, 0);
              EXPECT_EQ(e.Y, 0);
              EXPECT_TRUE(e.Paths.empty());
              continue;
            }
            EXPECT_EQ(e.X, 12);
            EXPECT_EQ(e.Y, 8);
            // Paths come with the drop alone; while the drag moves, the page is told the position
            // and no names.
            EXPECT_EQ(e.Paths, e.Phase == gfx::FileDropPhase::kDrop
                                   ? utf8Paths(droptest::helperPaths())
                                   : std::vector<std::string>{});
          }
        }

        // A drag that leaves: phase 1 at the origin; a text drag's leave
        // says nothing.
        size_t before = log.size();
        d.onUi([&] {
          dropTarget* t = s->drop;
          for (auto offer : {droptest::offer::files, droptest::offer::text}) {
            auto* data = new droptest::dataObject(offer, droptest::helperPaths());
            DWORD effect = all;
            EXPECT_EQ(t->table->DragEnter(t, data, MK_LBUTTON, at, &effect), S_OK);
            EXPECT_EQ(t->table->DragLeave(t), S_OK);
            data->Release();
          }
        });
        // The file drag gives 0 at its enter and 1 at its leave; the text drag that follows adds
        // nothing.
        EXPECT_EQ(phases(log.since(before)), "01");

        // The COM object's own methods.
        d.onUi([&] {
          dropTarget* t = s->drop;
          void* out = &out;
          EXPECT_EQ(t->table->QueryInterface(t, IID_IDropTarget, &out), S_OK);
          EXPECT_EQ(out, t);
          // Gives back the reference QueryInterface added. The window's own is still held, so refs
          // can be read afterwards.
          ULONG left = t->table->Release(t);
          EXPECT_EQ(left, t->refs.load());
          EXPECT_EQ(t->table->QueryInterface(t, IID_IDataObject, &out), E_NOINTERFACE);
          // out still held t from the call before, so null here shows that a refused interface
          // clears it.
          EXPECT_EQ(out, nullptr);
          EXPECT_EQ(t->table->QueryInterface(t, IID_IUnknown, nullptr), E_POINTER);
          EXPECT_EQ(t->table->AddRef(nullptr), 0u);
          EXPECT_EQ(t->table->DragOver(nullptr, 0, at, nullptr), E_FAIL);
        });

        // An exception in the page's DragOver: E_FAIL and one report; an
        // error: S_OK, and the window closes.
        log.failOver = 2;
        HRESULT threw = d.onUi([&] {
          dropTarget* t = s->drop;
          auto* data = new droptest::dataObject(droptest::offer::files, droptest::helperPaths());
          // DragEnter reports kOver as well, so the failure is switched off for it. Otherwise
          // enter would throw first, and the fault list below, which expects the one entry for
          // DragOver, would not match.
          log.failOver = 0;
          DWORD effect = all;
          t->table->DragEnter(t, data, MK_LBUTTON, at, &effect);
          log.failOver = 2;
          HRESULT hr = t->table->DragOver(t, MK_LBUTTON, at, &effect);
          data->Release();
          return hr;
        });
        EXPECT_EQ(threw, E_FAIL);
        {
          std::scoped_lock lock(faults_mu);
          EXPECT_EQ(faults, std::vector<std::string>{"drag and drop: DragOver"});
        }
        // A reference held past the window's end answers E_FAIL there.
        dropTarget* held = d.onUi([&] {
          dropTarget* t = s->drop;
          // The extra reference keeps the object alive once the window has revoked the target and
          // given up its own.
          t->table->AddRef(t);
          return t;
        });
        log.failOver = 1;
        HRESULT failed = d.onUi([&] {
          DWORD effect = all;
          // No new enter is needed: the last drag was neither left nor dropped, so the target
          // still takes it for a file drag and calls the page.
          return held->table->DragOver(held, MK_LBUTTON, at, &effect);
        });
        EXPECT_EQ(failed, S_OK);
        // The close need not be done when DragOver returns, so it is waited for; the calls below
        // need the target revoked.
        d.eventually([&] { return d.onUi([&] { return s->window.load() == nullptr; }); },
                     "the failed window never closed");
        d.onUi([&] {
          DWORD effect = all;
          EXPECT_EQ(held->table->DragOver(held, MK_LBUTTON, at, &effect), E_FAIL);
          EXPECT_EQ(held->table->Release(held), 0u);  // the last reference frees it
        });
      },
      "the page failed");
  // Uninstalled before faults and its mutex go out of scope, since the handler holds references to
  // both.
  platform::SetFaultHandler(nullptr);
}

// ---- The outgoing gesture's slot ----

TEST(DropTest, CancellingAGestureWakesItsDragLoopUntilItIsReleased) {
  MSG m;
  // Clears mouse moves left from earlier, so that the one found below comes from cancel. Peeking
  // also gives this thread a message queue, without which nothing could be posted to it.
  while (PeekMessageW(&m, nullptr, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE)) {
  }
  filePromiseGesture g;
  g.thread = GetCurrentThreadId();
  g.cancel();
  EXPECT_TRUE(g.canceled.load());
  // Cancel wakes the loop with a mouse move that belongs to no window. ASSERT ends the test if
  // none came, since m would then hold nothing to compare.
  ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE));
  EXPECT_EQ(m.hwnd, nullptr);
  EXPECT_EQ(m.wParam, 0u);
  EXPECT_EQ(m.lParam, 0);

  filePromiseGesture released;
  released.thread = GetCurrentThreadId();
  // Once released, the drag is past stopping: cancel leaves its flag alone and posts nothing.
  released.released = true;
  released.cancel();
  EXPECT_FALSE(released.canceled.load());
  EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE));
}

// ---- Real drags from another program ----

// The helper's log, read as it grows.
class helperLog {
 public:
  explicit helperLog(std::string path) : path_(std::move(path)) {}
  std::vector<std::string> lines() {
    // Opened afresh for each call, so a read sees what the helper has written by then. A file that
    // is not there yet gives no lines, which the waits take as not ready.
    std::ifstream f(path_);
    std::vector<std::string> out;
    for (std::string line; std::getline(f, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      out.push_back(line);
    }
    return out;
  }
  bool has(const std::string& line) {
    for (const std::string& l : lines()) {
      // Searching backwards from position 0 can match at the start alone, so this is a prefix
      // test.
      if (l.rfind(line, 0) == 0) return true;
    }
    return false;
  }
  std::string find(const std::string& prefix) {
    for (const std::string& l : lines()) {
      if (l.rfind(prefix, 0) == 0) return l;
    }
    return "";
  }

 private:
  std::string path_;
};

std::wstring besideThisProgram(const wchar_t* name) {
  wchar_t self[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring dir(self, n);
  // Keeps the directory with its separator: C:\t\drop_test.exe gives C:\t\drag_helper.exe. With no
  // separator find_last_of returns npos, which plus 1 wraps to 0, and the bare name remains.
  return dir.substr(0, dir.find_last_of(L"\\/") + 1) + name;
}

// Plays one drag per case between two processes. The helper writes its progress to a log file; the
// test presses, moves and releases the real pointer, and between these steps waits on that log and
// on the page's reports, because the two programs share nothing else.
TEST(DropTest, RealDragsFromAnotherProgram) {
  SKIP_WITHOUT_X_RELAY();
  dropLog log;
  std::shared_ptr<windowState> s;
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::wstring log_path =
      std::wstring(temp) + L"nodra-drag-" + std::to_wstring(GetCurrentProcessId()) + L".log";
  // Process ids come round again, and an old log with its "ready" line would end the wait below
  // before the helper is up.
  DeleteFileW(log_path.c_str());
  helperLog helper(support::Utf16ToUtf8(
      std::u16string_view(reinterpret_cast<const char16_t*>(log_path.data()), log_path.size())));
  // Zeroed and kept outside the run, so the cleanup at the end can tell whether a helper was
  // started even when the run stopped early.
  PROCESS_INFORMATION process{};
  pointertest::drivenRun(
      [&](windowsApplication& app) -> support::Status {
        ASSIGN_OR_RETURN(s, openDropWindow(app, "drag target", &log, true, {100, 100}));
        return support::Ok();
      },
      [&](driver& d) {
        if (!d.expect(d.onUi([&] { return s->drop != nullptr; }), "no drop target")) return;
        const POINT helper_at{600, 100};
        // The modes stand in the order of the cases below, one per drag, and 600 100 repeats
        // helper_at. The string must be writable, since CreateProcessW may change the command line
        // it is given.
        std::wstring cmd = L"\"" + besideThisProgram(L"drag_helper.exe") + L"\" \"" + log_path +
                           L"\" 600 100 files move text files";
        STARTUPINFOW si{};
        si.cb = sizeof(si);
        if (!d.expect(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                     nullptr, &si, &process) != 0,
                      "the drag helper did not start")) {
          return;
        }
        if (!d.eventually([&] { return helper.has("ready"); }, "the drag helper never got ready")) {
          return;
        }
        HWND h = s->window.load();
        POINT target = d.onUi([h] { return pointertest::screenPoint(h, 100, 75); });
        const POINT source{helper_at.x + 60, helper_at.y + 60};

        struct Case {
          const char* mode;
          bool leaves;         // goes back to the helper before the release
          const char* phases;  // the reports; phase 0 repeats
          const char* result;  // the helper's DoDragDrop result and effect
        };
        // 0x40100 is DRAGDROP_S_DROP, and the last number is the effect: 1 copy, 2 move, 0 none.
        // In the last case the button goes up over the helper again, so the window reports a leave
        // and takes nothing.
        const Case cases[] = {
            {"files", false, "02", "files 0x40100 1"},
            {"move", false, "02", "move 0x40100 2"},
            // Wine drops with no effect where Windows would cancel.
            {"text", false, "", "text 0x40100 0"},
            {"files", true, "01", "files 0x40100 0"},
        };
        int round = 0;
        for (const Case& c : cases) {
          ++round;
          std::string name = fmt::format("drag {} ({})", round, c.mode);
          size_t before = log.size();
          // The log grows over all drags, so each round counts from here: one line when the drag
          // starts and one with its result.
          size_t lines = helper.lines().size();
          if (!d.moveTo(source) || !d.xdo({"mousedown", "1"})) return;
          if (!d.eventually([&] { return helper.lines().size() > lines; },
                            name + ": the drag never started")) {
            return;
          }
          // Steps over the target; the first that reaches it enters.
          for (int i = 1; i <= 4; ++i) {
            // Multiplying before dividing makes step 4 land exactly on the target. From x 660 to a
            // target at x 200, the steps are 545, 430, 315 and 200.
            POINT p{source.x + (target.x - source.x) * i / 4,
                    source.y + (target.y - source.y) * i / 4};
            if (!d.xdo({"mousemove", std::to_string(p.x), std::to_string(p.y)})) return;
          }
          // The enter has to be seen before the button goes up, or the release could overtake it.
          // A text drag makes no report, so there is nothing to wait for.
          if (std::string(c.mode) != "text") {
            d.eventually([&] { return log.size() > before; }, name + ": no report over the target");
          }
          if (c.leaves) {
            if (!d.xdo({"mousemove", std::to_string(source.x), std::to_string(source.y)})) return;
            // The leave has to arrive before the release, or the drop could still go to this
            // window.
            d.eventually(
                [&] {
                  auto got = log.since(before);
                  return !got.empty() && got.back().Phase == gfx::FileDropPhase::kLeave;
                },
                name + ": no leave report");
          }
          if (!d.xdo({"mouseup", "1"})) return;
          if (!d.eventually([&] { return helper.lines().size() >= lines + 2; },
                            name + ": the drag never ended")) {
            return;
          }
          std::vector<std::string> all = helper.lines();
          d.expect(all[lines + 1] == c.result, name + ": the helper says " + all[lines + 1]);
          std::vector<platform::FileDropEvent> got = log.since(before);
          std::string seen = phases(got);
          // Phase 0 as often as the drag moved; the rest as listed.
          std::string folded;
          for (char p : seen) {
            // Skips a 0 that follows a 0 and keeps the rest: 0002 becomes 02 and 00001 becomes 01,
            // while a doubled drop stays 022 and fails.
            if (folded.empty() || p != '0' || folded.back() != '0') folded += p;
          }
          d.expect(folded == c.phases, name + ": reports " + seen);
          if (!got.empty() && got.back().Phase == gfx::FileDropPhase::kDrop) {
            d.expect(got.back().Paths == utf8Paths(droptest::helperPaths()),
                     name + ": other paths");
          }
        }
      });
  if (process.hProcess) {
    // A helper stuck in its drag loop would keep the display's pointer.
    if (WaitForSingleObject(process.hProcess, 10000) != WAIT_OBJECT_0) {
      ADD_FAILURE() << "the drag helper did not end";
      TerminateProcess(process.hProcess, 1);
      // TerminateProcess can return before the process is gone, and until then the helper may hold
      // the log open, which is deleted below.
      WaitForSingleObject(process.hProcess, 10000);
    }
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  DeleteFileW(log_path.c_str());
}

}  // namespace
}  // namespace nodra::windows
