// Captures through one pipeline from six threads while another thread trims
// the history and another deletes rows at the trim edge, on one database file:
// every capture that reports success must name a row that holds its text.
// Runs for a couple of seconds (KAVRI_STRESS_SECONDS for a longer soak).
#include <gtest/gtest.h>

#include "internal/clipops/pipeline.h"
#include "internal/clipops/testutil.h"
#include "internal/store/testutil.h"
#include "support/testutil/stress.h"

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
  race.Run().ExpectSound("pipeline stress");
}

}  // namespace
}  // namespace kavri::clipops
