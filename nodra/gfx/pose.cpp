// Poses and glides on the canvas.
#include "nodra/gfx/pose.h"

#include <algorithm>

#include "nodra/gfx/canvas.h"

namespace nodra::gfx {

namespace {

// With both ends equal there is nothing to travel, so a new pose appears at its target instead of
// moving in.
MotionSlot restingAt(float target, int64_t now) {
  MotionSlot s;
  s.from = s.to = target;
  s.start = now;
  return s;
}

}  // namespace

PoseChannels poseEntry::step(MotionState& state, const Motion& motion,
                             const PoseChannels& targets) {
  const int64_t now = state.frameTime();
  PoseChannels values{};
  for (size_t c = 0; c < channels.size(); c++) {
    MotionSlot& s = channels[c];
    if (state.reduce || motion.Duration <= 0) {
      // Replacing the whole slot also drops any motion under way, including a glide's kick.
      s = restingAt(targets[c], now);
      values[c] = targets[c];
      continue;
    }
    // Retargeting on every frame would keep restarting the motion, so it happens only when the
    // target changes.
    if (!(targets[c] == s.to)) s.retarget(now, motion, targets[c]);
    // Raised but never cleared here, since a resting channel must not hide that another still
    // moves.
    if (!s.settled(now)) state.animating = true;
    values[c] = s.value(now);
  }
  return values;
}

int Canvas::poseFor(ID id, uint8_t slot, int64_t now, const PoseChannels& targets) {
  const auto matches = [&](const poseEntry& e) { return e.id == id && e.slot == slot; };
  int index = -1;
  // The cursor sits one past the last match, so keys that arrive in stored order are found without
  // a search.
  if (poseAt_ >= 0 && poseAt_ < int(poses_.size()) && matches(poses_[poseAt_])) {
    index = poseAt_;
  } else {
    const auto found = std::find_if(poses_.begin(), poses_.end(), matches);
    if (found != poses_.end()) {
      index = int(found - poses_.begin());
    } else {
      // Inserting at the cursor keeps paint order: with A, C stored and A, B, C painted, B goes in
      // at 1 and C is then found at 2. The clamp covers a list that has shrunk since.
      index = std::min(poseAt_, int(poses_.size()));
      poseEntry e;
      e.id = id;
      e.slot = slot;
      for (size_t c = 0; c < e.channels.size(); c++) e.channels[c] = restingAt(targets[c], now);
      poses_.insert(poses_.begin() + index, e);
    }
  }
  poseAt_ = index + 1;
  // Without this stamp sweepPoses would drop the entry.
  poses_[index].seen = motion_.frame;
  return index;
}

// Must run after the frame's poses have begun and before the frame number changes, or live entries
// would go too.
void Canvas::sweepPoses() {
  std::erase_if(poses_, [&](const poseEntry& e) { return e.seen != motion_.frame; });
  // Capacity 1024 with 200 entries is cut to 400; a capacity of 256 or less is left alone.
  if (poses_.capacity() > 256 && poses_.size() < poses_.capacity() / 4) {
    std::vector<poseEntry> fresh;
    fresh.reserve(2 * poses_.size());
    fresh.assign(poses_.begin(), poses_.end());
    poses_.swap(fresh);
  }
}

void Canvas::BeginPose(ID id, uint8_t slot, const gfx::Pose& pose, const gfx::Motion& motion,
                       Point pivot) {
  taint();
  presenceOpen marker = openMarker();
  marker.pose.pose = pose;
  marker.pose.pivot = pivot;
  if (motion_.active && !id.IsZero()) {
    const int64_t now = motion_.frameTime();
    // Stored one higher, so that 0 can mean no entry and the pose is drawn unanimated at its
    // target.
    marker.pose.entry = poseFor(id, slot, now, pose.channels()) + 1;
    marker.pose.motion = motion;
  }
  // Pushed in either case, because EndPose pops one marker per call.
  pushMarker(marker);
}

void Canvas::EndPose() {
  if (open_.empty()) return;
  const presenceOpen marker = popMarker();
  const int entry = marker.pose.entry;
  const PoseChannels pose =
      entry >= 1 && entry <= int(poses_.size())
          ? poses_[entry - 1].step(motion_, marker.pose.motion, marker.pose.pose.channels())
          : marker.pose.pose.channels();
  presenceTransform t;
  t.pivot = marker.pose.pivot;
  t.offset = {pose[0], pose[1]};
  t.scale = pose[2];
  // A spring can carry the fade outside 0 to 1, hence the clamp.
  t.opacity = 1 - std::clamp(pose[3], 0.0f, 1.0f);
  t.scaleText = true;
  t.turn(pose[4]);
  const bool faded = pose[3] > 0;
  // A pose at identity leaves the recording untouched.
  if (!faded && t.scale == 1 && t.offset == Point{} && !t.turned()) return;
  t.apply(*this, faded, faded, marker);
  // Hit regions recorded since the marker move too, so the pointer meets the widget where it is
  // drawn.
  for (size_t i = marker.hits; i < frame_.hits.size(); i++) {
    frame_.hits[i].Bounds = t.rect(frame_.hits[i].Bounds);
    markHit(i);
  }
  recordHitMotions(t.hitMotion(), marker);
}

void Canvas::BeginGlide(ID id, uint8_t slot, Point origin, const gfx::Motion& motion) {
  taint();
  BeginPose(id, slot, gfx::Pose{}, motion, Point{});
  const int entry = open_.back().pose.entry;
  if (entry == 0) return;
  poseEntry& e = poses_[entry - 1];
  // The first placement only stores the origin, otherwise the widget would slide in from (0, 0).
  // Moving from x = 100 to 160 adds -60, so it is first drawn at 100.
  if (e.placed && (e.origin.X != origin.X || e.origin.Y != origin.Y) && !motion_.reduce &&
      motion.Duration > 0) {
    const int64_t now = motion_.frameTime();
    // The jump is added to the drawn offset, so an interrupted glide goes on
    // from where the widget is drawn.
    e.channels[0].rebase(now, motion.Duration, motion.Easing, motion.Spring, e.origin.X - origin.X,
                         0, motion.Bounce);
    e.channels[1].rebase(now, motion.Duration, motion.Easing, motion.Spring, e.origin.Y - origin.Y,
                         0, motion.Bounce);
  }
  // Stored even when nothing is animated, so the next jump is measured from here.
  e.origin = origin;
  e.placed = true;
}

// Looks only at slot 0 and uses the origin from the last BeginGlide: origin 160 with offset -60
// gives 100.
std::pair<Point, bool> Canvas::GlideShown(ID id) {
  taint();
  if (!motion_.active || motion_.reduce || id.IsZero()) return {{}, false};
  const auto found = std::find_if(poses_.begin(), poses_.end(),
                                  [&](const poseEntry& e) { return e.id == id && e.slot == 0; });
  if (found == poses_.end() || !found->placed) return {{}, false};
  const int64_t now = motion_.frameTime();
  return {{found->origin.X + found->channels[0].value(now),
           found->origin.Y + found->channels[1].value(now)},
          true};
}

}  // namespace nodra::gfx
