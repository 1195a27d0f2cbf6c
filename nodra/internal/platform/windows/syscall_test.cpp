// The calling layer under Wine: HRESULT and system-call errors, the fixed
// UTF-16 copy, guarded callbacks and replaceable procedures.
#include "nodra/internal/platform/windows/syscall.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "nodra/internal/platform/faults.h"
#include "nodra/internal/platform/platform.h"

namespace nodra::windows {
namespace {

// Only the sign decides: S_FALSE is 1 and passes, while 0x80070005 has its top bit set and is
// negative as an HRESULT.
TEST(SyscallTest, HresultErrors) {
  EXPECT_TRUE(hresult(S_OK));
  EXPECT_TRUE(hresult(S_FALSE));
  // A result word with only upper bits set is success: its low 32 bits are 0.
  EXPECT_TRUE(hresult(HRESULT(uint32_t(uint64_t(0xFFFFFFFF00000000ull)))));
  support::Status s = hresult(HRESULT(0x80070005));
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().Message(), "windows: system call failed with HRESULT 0x80070005");
}

TEST(SyscallTest, WindowsCallErrorWrapsOnlyARealCause) {
  EXPECT_EQ(windowsCallError("open clipboard", 0).Message(), "windows: open clipboard failed");
  support::Error e = windowsCallError("open clipboard", ERROR_ACCESS_DENIED);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(e.Message().rfind("windows: open clipboard: ", 0), 0u) << e.Message();
  EXPECT_TRUE(e.HasCause());
  // The expected text is built with systemMessage because the system's wording can differ with its
  // language.
  EXPECT_EQ(e.Message(), "windows: open clipboard: " + systemMessage(ERROR_ACCESS_DENIED));
}

// Each case runs on a field filled with '#', so the comparison also shows which units the copy
// left alone. For "abcdef" in 3 units, two letters are copied and the NUL takes the last place.
TEST(SyscallTest, CopyUTF16) {
  struct Case {
    const char* name;
    size_t capacity;
    std::string text;
    std::vector<wchar_t> want;  // the whole field afterwards; '#' is untouched
  };
  const Case cases[] = {
      {"capacity 0 is left alone", 0, "abc", {}},
      {"capacity 1 writes only the NUL", 1, "abc", {L'\0'}},
      {"capacity - 1 units fit whole", 4, "abc", {L'a', L'b', L'c', L'\0'}},
      {"a cut text keeps the units after the NUL", 6, "ab", {L'a', L'b', L'\0', L'#', L'#', L'#'}},
      {"cut text", 3, "abcdef", {L'a', L'b', L'\0'}},
      // U+1F600 is two units; a cut between them drops the whole character.
      {"no half pair", 3, "a\xF0\x9F\x98\x80", {L'a', L'\0', L'#'}},
      {"a whole pair fits",
       4,
       "a\xF0\x9F\x98\x80",
       {L'a', wchar_t(0xD83D), wchar_t(0xDE00), L'\0'}},
      {"a NUL ends the text", 5, std::string("ab\0cd", 5), {L'a', L'b', L'\0', L'#', L'#'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<wchar_t> field(c.capacity, L'#');
    copyUTF16(std::span<wchar_t>(field), c.text);
    EXPECT_EQ(field, c.want);
  }
}

// Takes one guarded pointer through both paths: 7 comes back unchanged with no report, and 0
// throws, which gives E_FAIL and a single fault.
TEST(SyscallTest, AGuardedCallbackReportsItsFaultOnceAndAnswersEFail) {
  std::vector<platform::Fault> faults;
  platform::SetFaultHandler([&](const platform::Fault& f) { faults.push_back(f); });
  // The inner lambda must capture nothing, because the thunk makes a fresh F{} on each call
  // instead of keeping this object.
  auto fn = guarded<HRESULT(UINT_PTR)>("drag and drop: DragOver", [](UINT_PTR v) -> HRESULT {
    if (v == 0) throw std::runtime_error("no data object");
    return HRESULT(v);
  });
  EXPECT_EQ(fn(7), 7);
  EXPECT_TRUE(faults.empty());
  EXPECT_EQ(uint32_t(fn(0)), 0x80004005u);
  // Removed before the assertions, since a failing ASSERT returns at once and the handler refers
  // to the local vector.
  platform::SetFaultHandler(nullptr);
  ASSERT_EQ(faults.size(), 1u);
  EXPECT_EQ(faults[0].Where, "drag and drop: DragOver");
  EXPECT_EQ(faults[0].Message, "no data object");
}

// Needs WINAPI and the exact signature, as its address is stored as a TimePeriodFunc and called
// through that type.
UINT WINAPI fakePeriod(UINT) { return 42; }

// The replacements are made on local entries, so the shared ones in procs stay untouched for other
// tests.
TEST(SyscallTest, ProceduresResolveProbeAndAreReplaced) {
  EXPECT_TRUE(procs::timeBeginPeriod.Has()) << "winmm from the system directory";
  // Here the library loads but lacks the export; in the no_library case below the load itself
  // fails. Both end as a null Find.
  Procedure<procs::TimePeriodFunc> missing{L"winmm.dll", "NoSuchProcedureHere"};
  EXPECT_FALSE(missing.Has());
  Procedure<procs::TimePeriodFunc> no_library{L"no-such-library.dll", "timeBeginPeriod"};
  EXPECT_FALSE(no_library.Has());
  // The result is the earlier replacement, not the system's procedure, so the first exchange gives
  // null.
  EXPECT_EQ(ReplaceProcedure(missing, &fakePeriod), nullptr);
  // Get would stop the program here without the replacement, because the export does not exist.
  EXPECT_EQ(missing.Get()(1), 42u);
  // The type is spelled out because G cannot be deduced from nullptr.
  EXPECT_EQ(ReplaceProcedure<procs::TimePeriodFunc>(missing, nullptr), &fakePeriod);
  // With the replacement gone, Find goes back to the system lookup, which still has nothing to
  // offer.
  EXPECT_FALSE(missing.Has());
}

// Checks both halves of the wrap: the platform error is still found as the cause, and its text
// appears once, followed by the reason.
TEST(SyscallTest, ModeFourErrorWrapsThePlatformError) {
  const support::Error& e = errNoCompositor();
  EXPECT_TRUE(support::Is(e, platform::kErrTransparentDragPreviewUnsupported));
  EXPECT_EQ(
      e.Message(),
      "platform: a transparent drag preview is unsupported: windows has no compositor for it");
}

TEST(SyscallTest, HiddenCursorIsMadeOnce) {
  support::Result<HCURSOR> a = hiddenCursor();
  // Must hold before the results are dereferenced below; the equal handles then show that the
  // second call made no new cursor.
  ASSERT_TRUE(a) << a.error().Message();
  EXPECT_EQ(*hiddenCursor(), *a);
  // The start was stamped during static initialization, so on a steady clock it cannot lie after
  // the present.
  EXPECT_LE(startInstant(), std::chrono::steady_clock::now());
}

}  // namespace
}  // namespace nodra::windows
