// The source folder of the clone a build was made from, for tests and
// benchmarks that run the tree's scripts and peer tools. Link
// support_testutil_source_dir to get it. Where a test reads KAVRI_SOURCE_DIR
// (which ctest sets), that comes first; this is what a program run by hand
// falls back to.
#pragma once

namespace support::testutil {

const char* SourceDir();

}  // namespace support::testutil
