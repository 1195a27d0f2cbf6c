/*
 * Exercises error identity, message building and the propagation macros through small functions
 * that call one another. Lookup is the source of either a value or the sentinel, and the layers
 * above it pass the failure on, with a prefix or unchanged. The tests then compare the text and
 * the node separately, because equal text does not make equal errors. Tables of error and target
 * pairs cover the search through longer chains and two-cause wraps.
 */
#include "support/errors.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

namespace support {
namespace {

const Error kErrMissing = New("store: entry not found");

// The sentinel converts to a failed Result without a new node, so callers can still recognise it
// by identity.
Result<int> Lookup(bool ok) {
  if (!ok) return Err(kErrMissing);
  return 7;
}

// Adds one to the value, so success gives 8 and shows that the code after the macro ran. Failure
// leaves at the macro with the "store: get" prefix.
Result<int> Outer(bool ok) {
  ASSIGN_OR_RETURN(int v, Lookup(ok), "store: get");
  return v + 1;
}

// Turns a Result<int> into a Status: the macro needs only has_value() and error(), so the two
// types can be mixed and the value is dropped.
Status Twice(bool ok) {
  RETURN_IF_ERROR(Outer(ok), "sync: apply");
  return Ok();
}

Result<int> PlainOuter(bool ok) {
  ASSIGN_OR_RETURN(int v, Lookup(ok));
  return v + 1;
}

Status PlainTwice(bool ok) {
  RETURN_IF_ERROR(PlainOuter(ok));
  return Ok();
}

// The one-argument forms hand the very error on: same node, same text.
TEST(Errors, PlainPropagationKeepsTheError) {
  Result<int> r = PlainOuter(false);
  ASSERT_FALSE(r.has_value());
  EXPECT_TRUE(r.error().SameAs(kErrMissing));
  Status s = PlainTwice(false);
  ASSERT_FALSE(s.has_value());
  EXPECT_TRUE(s.error().SameAs(kErrMissing));
  EXPECT_EQ(s.error().Message(), "store: entry not found");
  EXPECT_EQ(*PlainOuter(true), 8);
  EXPECT_TRUE(PlainTwice(true).has_value());

  // An assignment to an existing variable, and a Status held by name.
  int seen = 0;
  // The return type is written out because the macros return an unexpected while the last line
  // returns a Status, and a lambda cannot deduce one type from both.
  auto assign = [&](bool ok) -> Status {
    ASSIGN_OR_RETURN(seen, Lookup(ok));
    // Being const and named, this binds to the macro's auto&& as a const lvalue, so its error
    // could only be copied, not moved. It is reached only when Lookup succeeded.
    const Status held = PlainTwice(ok);
    RETURN_IF_ERROR(held);
    return Ok();
  };
  EXPECT_TRUE(assign(true).has_value());
  EXPECT_EQ(seen, 7);
  seen = 0;
  EXPECT_TRUE(assign(false).error().SameAs(kErrMissing));
  // The macro returns before its assignment, so a failure leaves the target variable as it was.
  EXPECT_EQ(seen, 0);
}

TEST(Errors, WrapBuildsMessageAndKeepsIdentity) {
  Result<int> r = Outer(false);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "store: get: store: entry not found");
  EXPECT_TRUE(Is(r.error(), kErrMissing));

  Status s = Twice(false);
  ASSERT_FALSE(s.has_value());
  // Each layer puts its prefix in front, so the outermost step reads first and the original cause
  // last.
  EXPECT_EQ(s.error().Message(), "sync: apply: store: get: store: entry not found");
  EXPECT_TRUE(Is(s.error(), kErrMissing));
  EXPECT_TRUE(Twice(true).has_value());
  EXPECT_EQ(*Outer(true), 8);
}

TEST(Errors, SameTextIsNotSameError) {
  Error other = New("store: entry not found");
  EXPECT_EQ(other.Message(), kErrMissing.Message());
  EXPECT_FALSE(Is(other, kErrMissing));
  EXPECT_FALSE(Is(Error(), kErrMissing));
  // Copying an Error copies the node pointer, which is why the copy matches while the fresh error
  // above does not.
  Error copy = kErrMissing;
  EXPECT_TRUE(Is(copy, kErrMissing));
}

TEST(Errors, WrapMessageAndEmptyPrefix) {
  // WrapMessage takes the whole text and appends nothing, so the caller has to include the cause's
  // message itself.
  Error e = WrapMessage(kErrMissing, Sprintf("webdav: PUT {}: {}", "/a", kErrMissing));
  EXPECT_EQ(e.Message(), "webdav: PUT /a: store: entry not found");
  EXPECT_TRUE(Is(e, kErrMissing));
  EXPECT_TRUE(Wrap(kErrMissing, "").SameAs(kErrMissing));
  EXPECT_EQ(Errorf("xfer: bad size {}", 3).Message(), "xfer: bad size 3");
  EXPECT_EQ(fmt::format("{}", kErrMissing), "store: entry not found");
  // An error formats as its message would, width and precision included,
  // also into a buffer of the caller's.
  EXPECT_EQ(fmt::format("[{:>24}]", kErrMissing), "[  store: entry not found]");
  // Precision 5 keeps the first five characters. In the check above, the 22-character message is
  // padded to width 24 with two spaces.
  EXPECT_EQ(fmt::format("[{:.5}]", kErrMissing), "[store]");
  std::string into;
  fmt::format_to(std::back_inserter(into), "{}!", kErrMissing);
  EXPECT_EQ(into, "store: entry not found!");
}

TEST(Errors, IsThroughSeveralWrapLevels) {
  const Error base = New("webdav: not found");
  const Error same_text = New("webdav: not found");
  const Error l1 = Wrap(base, "webdav: GET head.json");
  // This level places the cause's text in the middle of its own, so the search cannot depend on
  // how messages are laid out.
  const Error l2 = WrapMessage(l1, "sync: run failed (" + l1.Message() + ")");
  const Error l3 = Wrap(l2, "engine");
  const Error l4 = Wrap(l3, "");  // an empty prefix adds no level
  // Wrapping an empty error makes a real node with no cause, so the text is "x: " and the chain
  // ends there.
  const Error from_empty = Wrap(Error(), "x");

  EXPECT_EQ(l3.Message(), "engine: sync: run failed (webdav: GET head.json: webdav: not found)");
  EXPECT_TRUE(l4.SameAs(l3));
  EXPECT_EQ(from_empty.Message(), "x: ");

  // The search runs from the outer error towards its causes only, so l1 does not find l2. The rows
  // with an empty target stay false even when the error is empty too.
  struct Case {
    const char* name;
    Error err, target;
    bool want;
  } cases[] = {
      {"outermost finds base", l3, base, true},
      {"outermost finds first wrap", l3, l1, true},
      {"outermost finds WrapMessage level", l3, l2, true},
      {"error is itself", l3, l3, true},
      {"empty prefix keeps chain", l4, base, true},
      {"inner does not find outer", l1, l2, false},
      {"base does not find wrap", base, l1, false},
      {"same text is another error", l3, same_text, false},
      {"empty target never matches", l3, Error(), false},
      {"empty error matches nothing", Error(), Error(), false},
      {"wrapped empty error", from_empty, Error(), false},
  };
  for (const Case& c : cases) EXPECT_EQ(Is(c.err, c.target), c.want) << c.name;

  EXPECT_TRUE(l3.Cause().SameAs(l2));
  EXPECT_TRUE(l2.Cause().SameAs(l1));
  EXPECT_TRUE(l1.Cause().SameAs(base));
  EXPECT_FALSE(base.HasCause());
  EXPECT_EQ(base.Cause().Message(), "");
  EXPECT_FALSE(Error().HasCause());
}

// "%w: %w": both causes are found, through further wraps on either side and
// around the pair; a cause deep in the first branch does not hide the second.
TEST(Errors, TwoCauseWrapFindsEither) {
  const Error left = New("update: invalid feed");
  const Error right_base = New("os \"plan9\" is not darwin, windows or linux");
  const Error right = Wrap(right_base, "asset 0");
  // Two levels above left, so in deep the first branch is b, a, left. A search for right_base has
  // to reach the end of that branch and then go back for the second cause.
  const Error left_deep = Wrap(Wrap(left, "a"), "b");
  const Error both = WrapBoth(left, right);
  EXPECT_EQ(both.Message(),
            "update: invalid feed: asset 0: os \"plan9\" is not darwin, windows or linux");
  const Error outer = Wrap(both, "shell");
  const Error deep = WrapMessage(left_deep, right, "custom text");
  EXPECT_EQ(deep.Message(), "custom text");
  // Same text as left but its own node, so it must not be found.
  const Error unrelated = New("update: invalid feed");

  struct Case {
    const char* name;
    Error err, target;
    bool want;
  } cases[] = {
      {"left", both, left, true},
      {"right", both, right, true},
      {"right's cause", both, right_base, true},
      {"through an outer wrap", outer, right_base, true},
      {"second after a deep first", deep, right_base, true},
      {"deep first", deep, left, true},
      {"itself", both, both, true},
      {"same text", both, unrelated, false},
      {"empty target", both, Error(), false},
  };
  for (const Case& c : cases) EXPECT_EQ(Is(c.err, c.target), c.want) << c.name;
  EXPECT_TRUE(both.Cause().SameAs(left));
  EXPECT_TRUE(both.SecondCause().SameAs(right));
  // A single-cause wrap has no second cause. Asking for one gives an empty Error, on which further
  // calls are still allowed.
  EXPECT_FALSE(right.SecondCause().HasCause());
  EXPECT_EQ(left.SecondCause().Message(), "");
}

// std::unique_ptr cannot be copied, so this helper makes the macros compile only if they move the
// value out of the Result.
Result<std::unique_ptr<int>> MakeBox(bool ok) {
  if (!ok) return Err("box: refused");
  return std::make_unique<int>(5);
}

Result<int> Unbox(bool ok) {
  std::unique_ptr<int> box;
  ASSIGN_OR_RETURN(box, MakeBox(ok));  // assigns an existing move-only variable
  return *box;
}

TEST(Errors, MacrosWithMoveOnlyValuesAndEmptyPrefix) {
  EXPECT_EQ(*Unbox(true), 5);
  Result<int> r = Unbox(false);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "box: refused");

  // The parameter s is a named Status, so the macro moves the error out of it. Moving hands over
  // the node pointer, and the sentinel is still recognised afterwards.
  auto pass = [](Status s) -> Status {
    RETURN_IF_ERROR(s);
    return Ok();
  };
  Status failed = pass(Err(kErrMissing));
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().SameAs(kErrMissing));
  EXPECT_TRUE(pass(Ok()).has_value());
}

// The check runs in a child process, which must die with the given text on stderr, so the test
// covers both the logging and the abort.
TEST(ErrorsDeathTest, CheckAborts) {
  EXPECT_DEATH(SUPPORT_CHECK(1 == 2, "ui: broken"), "ui: broken");
}

}  // namespace
}  // namespace support
