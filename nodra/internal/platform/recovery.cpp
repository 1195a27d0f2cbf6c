/*
 * Keeps a sliding record of loss times whose length picks the next recovery step, and computes the
 * delay for re-arming the trim timer.
 */
#include "nodra/internal/platform/recovery.h"

namespace nodra::platform {

RecoveryAction DeviceRecovery::Next(int64_t now_millis) {
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    if (now_millis - losses[i] < kWindowMillis) losses[kept++] = losses[i];
  }
  count = kept;
  // With four unexpired losses the new time is not stored, so count stays 4 and the answer stays
  // GiveUp.
  if (count < static_cast<int>(losses.size())) losses[count++] = now_millis;
  if (count < 3) return RecoveryAction::Rebuild;
  if (count == 3) return RecoveryAction::RebuildSoftware;
  return RecoveryAction::GiveUp;
}

int64_t TrimRearmMillis(int64_t elapsed_millis) {
  if (elapsed_millis >= kTrimIdleMillis) return 0;
  return kTrimIdleMillis - elapsed_millis + 1;
}

}  // namespace nodra::platform
