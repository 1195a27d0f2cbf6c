// Captures through one pipeline from six threads while another thread trims
// the history and another deletes rows at the trim edge, on one database file:
// every capture that reports success must name a row that holds its text.
// Runs for a couple of seconds (KAVRI_STRESS_SECONDS for a longer soak).
#include "support/testutil/stress.h"

#include <gtest/gtest.h>

#include <iostream>

#include "internal/clipops/pipeline.h"
#include "internal/clipops/testutil.h"
#include "internal/store/testutil.h"

namespace kavri::clipops {
namespace {

using store::testing::CaptureRace;

class PipelineStress : public testing::StoreFixture {};

TEST_F(PipelineStress, CapturesAgainstTrimAndDeletes) {
  constexpr int64_t kLimit = 500;
  // The trim runs on its own thread (as another capture's would), outside
  // this pipeline's lock.
  Pipeline pipeline(store_, dir_.str());
  CaptureRace race(
      *store_,
      [&](const std::string& text, int64_t at) -> support::Result<CaptureRace::Outcome> {
        CaptureInput in;
        in.Kind = ClipKind::kText;
        in.Text = text;
        in.CapturedAt = at;
        auto r = pipeline.Capture(std::move(in));
        if (!r) return support::Err(r.error());
        return CaptureRace::Outcome{r->Entry.ID, r->Duplicate};
      },
      {.capturers = 6, .limit = kLimit, .duration = support::testutil::StressDuration()});
  const CaptureRace::Report r = race.Run();
  std::cout << "pipeline stress: " << r.Summary() << "\n";
  for (const auto& what : r.examples) ADD_FAILURE() << what;
  EXPECT_EQ(r.faults, 0);
  EXPECT_EQ(r.failed_captures, 0);
  EXPECT_GT(r.captures, 0);
  EXPECT_GT(r.duplicates, 0);
  EXPECT_GT(r.trimmed, 0);
  EXPECT_GT(r.deleted, 0);
}

}  // namespace
}  // namespace kavri::clipops
