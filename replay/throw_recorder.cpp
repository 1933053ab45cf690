// The recorder follows the throw cycle by the inputs taken: ticks in Ready step the gauge, GO! starts a
// throw, sweeps come between run ticks, and the tick that stops the run timer ends it.
#include "replay/throw_recorder.h"

#include <cmath>

namespace vormika::replay {

void ThrowRecorder::Start() {
  readyTicks_ = 0;
  recording_ = false;
  last_.reset();
}

void ThrowRecorder::Taken(const Input& input, const GameState& after, bool foul) {
  switch (input.kind) {
    case InputKind::Tick:
      if (!recording_) {
        // Past the bound the count goes back by whole periods of the gauge: the same power, a count a replay holds.
        if (StateOf(after) == ThrowState::Ready && ++readyTicks_ > kMaxGoTick)
          readyTicks_ -= kMaxGoTick / kPowerGaugePeriod * kPowerGaugePeriod;
        return;
      }
      ++runTicks_;
      if (after.form.Timer1.running) return;
      recording_ = false;
      current_.score = after.ThrowScore;
      current_.stopLeft = after.form.stoneLeft;
      current_.foul = foul;
      if (!overflow_) last_ = std::move(current_);
      return;
    case InputKind::ClickGo:
      if (StateOf(after) == ThrowState::Ready) {  // SET!: the gauge starts again from 50
        readyTicks_ = 0;
        return;
      }
      current_ = Replay{};
      current_.level = after.CurrentLevel;
      for (int i = 0; i < kPointCount; ++i) current_.ice[i] = static_cast<int>(std::lround(after.BaseTemperature[i]));
      current_.goTick = readyTicks_;
      runTicks_ = 0;
      recording_ = true;
      overflow_ = false;
      last_.reset();
      return;
    case InputKind::ClickRetry:
      recording_ = false;
      return;
    // A key taken is the press or release of its point (a held key counts once; a key lifted over a hidden
    // point warms nothing, as a release there does nothing in a replay).
    case InputKind::Press:
    case InputKind::Release:
    case InputKind::KeyPress:
    case InputKind::KeyRelease:
      if (!recording_) return;
      if (current_.events.size() >= kMaxEvents) {
        overflow_ = true;
        return;
      }
      current_.events.push_back(
          {runTicks_, input.value, input.kind == InputKind::Release || input.kind == InputKind::KeyRelease});
      return;
    case InputKind::SelectLevel:
      return;
  }
}

}  // namespace vormika::replay
