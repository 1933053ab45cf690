// Replay playback, step by step, on the same runner a front end plays with.
#include "replay/replay_player.h"

namespace vormika::replay {

ReplayPlayer::ReplayPlayer(InputRunner& runner, Replay replay) : runner_(runner), replay_(std::move(replay)) {
  runner_.Start();
  runner_.PlayAtLevel(replay_.level);
  runner_.SetIce(replay_.ice);
}

bool ReplayPlayer::Step() {
  if (finished_) return false;
  if (!started_) {
    // The gauge shows the same power every period: GO! at the replay's power without the whole wait.
    if (readyTicks_ == replay_.goTick % kPowerGaugePeriod) {
      started_ = true;
      runner_.Apply({InputKind::ClickGo});
      SweepsDue();
    } else {
      ++readyTicks_;
      runner_.Apply({InputKind::Tick});
    }
    return true;
  }
  runner_.Apply({InputKind::Tick});
  ++runTicks_;
  SweepsDue();
  if (StateOf(runner_.state()) != ThrowState::Running) finished_ = true;
  return !finished_;
}

void ReplayPlayer::SweepsDue() {
  const auto& events = replay_.events;
  for (; next_ < events.size() && events[next_].tick <= runTicks_; ++next_) {
    const SweepEvent& e = events[next_];
    runner_.Apply({e.release ? InputKind::Release : InputKind::Press, e.point});
  }
}

ThrowEnd ReplayPlayer::Result() const {
  return {runner_.state().ThrowScore, runner_.state().form.stoneLeft, runner_.foul()};
}

}  // namespace vormika::replay
