#include "support/errors.h"

#include <gtest/gtest.h>

namespace support {
namespace {

const Error kErrMissing = New("store: entry not found");

Result<int> Lookup(bool ok) {
  if (!ok) return Err(kErrMissing);
  return 7;
}

Result<int> Outer(bool ok) {
  ASSIGN_OR_RETURN(int v, Lookup(ok), "store: get");
  return v + 1;
}

Status Twice(bool ok) {
  RETURN_IF_ERROR(Outer(ok), "sync: apply");
  return Ok();
}

TEST(Errors, WrapBuildsMessageAndKeepsIdentity) {
  Result<int> r = Outer(false);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().Message(), "store: get: store: entry not found");
  EXPECT_TRUE(Is(r.error(), kErrMissing));

  Status s = Twice(false);
  ASSERT_FALSE(s.has_value());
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
  Error copy = kErrMissing;
  EXPECT_TRUE(Is(copy, kErrMissing));
}

TEST(Errors, WrapMessageAndEmptyPrefix) {
  Error e = WrapMessage(kErrMissing, Sprintf("webdav: PUT {}: {}", "/a", kErrMissing));
  EXPECT_EQ(e.Message(), "webdav: PUT /a: store: entry not found");
  EXPECT_TRUE(Is(e, kErrMissing));
  EXPECT_TRUE(Wrap(kErrMissing, "").SameAs(kErrMissing));
  EXPECT_EQ(Errorf("xfer: bad size {}", 3).Message(), "xfer: bad size 3");
  EXPECT_EQ(fmt::format("{}", kErrMissing), "store: entry not found");
}

TEST(ErrorsDeathTest, CheckAborts) {
  EXPECT_DEATH(SUPPORT_CHECK(1 == 2, "ui: broken"), "ui: broken");
}

}  // namespace
}  // namespace support
