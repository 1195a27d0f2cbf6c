/*
 * Tests that TempDir objects alive together get distinct empty folders, that destruction removes
 * nested contents, and that the UTF-8 text and native path forms agree.
 */
#include "support/testutil/tempdir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/utf.h"
#include "support/utf_path.h"

namespace {

namespace fs = std::filesystem;
using support::PathFromUtf8;
using support::PathToUtf8;
using support::testutil::TempDir;

TEST(TempDir, FreshEmptyFolders) {
  TempDir a;
  TempDir b;
  EXPECT_NE(a.path(), b.path());
  for (const TempDir* d : {&a, &b}) {
    EXPECT_TRUE(fs::is_directory(d->path()));
    EXPECT_TRUE(fs::is_empty(d->path()));
  }
}

TEST(TempDir, RemovedWithItsContents) {
  fs::path kept;
  {
    TempDir d;
    // A copy, because the reference from path() dies with d at the end of the block.
    kept = d.path();
    fs::create_directories(d.path() / "sub" / "deeper");
    // The temporary stream closes at the semicolon, so no open handle can hinder the removal.
    std::ofstream(PathFromUtf8(d.File("sub/caf\xc3\xa9.txt"))) << "x";
    ASSERT_TRUE(fs::exists(d.path() / "sub" / PathFromUtf8("caf\xc3\xa9.txt")));
  }
  EXPECT_FALSE(fs::exists(kept));
}

TEST(TempDir, Utf8Accessors) {
  TempDir d;
  EXPECT_EQ(d.str(), PathToUtf8(d.path()));
  // Three-byte and four-byte characters around a space; the latter needs a surrogate pair where
  // paths are UTF-16.
  const std::string name = "\xe4\xb8\xad \xf0\x9f\x98\x80.db";
  const std::string file = d.File(name);
  EXPECT_EQ(PathFromUtf8(file), d.path() / PathFromUtf8(name));
  EXPECT_EQ(PathToUtf8(PathFromUtf8(file).filename()), name);
  { std::ofstream(PathFromUtf8(file)) << "data"; }
  std::string got;
  std::ifstream(PathFromUtf8(file)) >> got;
  EXPECT_EQ(got, "data");
}

}  // namespace
