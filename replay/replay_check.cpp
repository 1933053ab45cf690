// Replays a throw through the core's input runner and compares its end with the one the replay reports.
#include "replay/replay_check.h"

#include <algorithm>
#include <vector>

#include "game/ice_rules.h"
#include "game/levels.h"

namespace vormika::replay {

InputScript ScriptOf(const Replay& r) {
  InputScript script;
  script.level = r.level;
  script.ice = r.ice;
  // The power gauge comes back to where it was every period: the same throw, without a long wait.
  script.go = static_cast<int>(r.goTick % kPowerGaugePeriod);
  script.sweeps.reserve(r.events.size());
  for (const SweepEvent& e : r.events) script.sweeps.push_back({static_cast<int>(e.tick), !e.release, e.point});
  return script;
}

ReplayEnd PlayReplay(const Replay& r, std::uint32_t maxTicks) {
  const std::vector<TraceFrame> trace = RunInputScript(ScriptOf(r), static_cast<int>(maxTicks));
  const TraceFrame& last = trace.back();
  return {last.stopped, static_cast<std::uint32_t>(last.tick), last.score, last.stoneLeft, last.foul};
}

Replay Record(const InputScript& script) {
  Replay r;
  r.level = script.level;
  if (script.ice) r.ice = *script.ice;
  r.goTick = static_cast<std::uint32_t>(script.go);
  for (const auto& e : script.sweeps) r.events.push_back({static_cast<std::uint32_t>(e.tick), e.point, !e.press});
  const ReplayEnd end = PlayReplay(r, kMaxRunTicks);
  r.score = end.score;
  r.stopLeft = end.stopLeft;
  r.foul = end.foul;
  return r;
}

std::optional<Mismatch> CheckHumanInputs(const Replay& r) {
  if (r.events.empty()) return std::nullopt;
  const int tickMs = Level(r.level).runTick;
  const std::uint32_t lastTick = r.events.back().tick;
  // Presses per run tick, then every stretch of ticks that lasts at most a second against its share.
  std::vector<int> presses(lastTick + 1, 0);
  for (const SweepEvent& e : r.events)
    if (!e.release) ++presses[e.tick];
  const int burst = (kMaxBurstPerSecond * tickMs + 999) / 1000;
  for (std::uint32_t tick = 0; tick <= lastTick; ++tick)
    if (presses[tick] > burst)
      return Mismatch{"人の手では押せない速さでブルームしています",
                      std::to_string(presses[tick]) + " presses within run tick " + std::to_string(tick) + " (" +
                          std::to_string(tickMs) + " ms): faster than a hand (" + std::to_string(kMaxBurstPerSecond) +
                          " a second)"};
  // Sweeps of the run ticks that together last at most a second came within one second.
  const std::uint32_t span = std::max(1, 1000 / tickMs);
  int count = 0;  // presses from `first` to the span's end, kept as the window moves
  for (std::uint32_t n = 0; n < span && n <= lastTick; ++n) count += presses[n];
  for (std::uint32_t first = 0; first <= lastTick; count -= presses[first], ++first) {
    if (first > 0 && first - 1 + span <= lastTick) count += presses[first - 1 + span];
    if (count > kMaxPressesPerSecond)
      return Mismatch{"人の手では押せない速さでブルームしています",
                      std::to_string(count) + " presses in " + std::to_string(span * tickMs) + " ms from run tick " +
                          std::to_string(first) + ": more than a hand makes in a second (" +
                          std::to_string(kMaxPressesPerSecond) + ")"};
  }
  // One point's presses and releases between two ticks: each hold and each lift takes its least time. One pass
  // finds each point's first that comes too close; the lowest such point is told.
  std::array<std::int64_t, kPoints> used{};
  std::array<const SweepEvent*, kPoints> last{};
  std::array<const SweepEvent*, kPoints> tooClose{};
  for (const SweepEvent& e : r.events) {
    if (e.point < 0 || e.point >= kPoints || tooClose[e.point]) continue;
    const SweepEvent*& before = last[e.point];
    if (!before || before->tick != e.tick) {
      used[e.point] = 0;
    } else {
      used[e.point] += before->release ? kMinLiftMs : kMinHoldMs;
      if (used[e.point] > tickMs) tooClose[e.point] = &e;
    }
    before = &e;
  }
  for (int point = 0; point < kPoints; ++point)
    if (const SweepEvent* e = tooClose[point])
      return Mismatch{"同じ点の押しと離しが人の手では無理なほど近すぎます",
                      "point " + std::to_string(point) + " is pressed and released more often within run tick " +
                          std::to_string(e->tick) + " than a hand can (" + std::to_string(kMinHoldMs) + " ms held, " +
                          std::to_string(kMinLiftMs) + " ms lifted at least)"};
  return std::nullopt;
}

std::int64_t ThrowMilliseconds(const Replay& r, std::uint32_t runTicks) {
  const LevelParameters& level = Level(r.level);
  // The gauge is back where it was every ten steps: the least wait for the throw's power is the rest of ten.
  return static_cast<std::int64_t>(r.goTick % 10) * level.powerStep + static_cast<std::int64_t>(runTicks) * level.runTick;
}

ThrowCheck CheckThrow(const Replay& r) {
  const std::string level = std::to_string(r.level);
  if (!IceRuleCanGive(r.level, r.ice))
    return {Mismatch{"開始時の氷の温度がレベル" + level + "の規則で出ない値です",
                     "the starting ice is not one that level " + level + "'s temperature rule can give"}};
  const ReplayEnd end = PlayReplay(r, kMaxRunTicks);
  if (!end.ended)
    return {Mismatch{"投球が " + std::to_string(kMaxRunTicks) + " ティック以内に終わりません",
                     "the throw does not end within " + std::to_string(kMaxRunTicks) + " ticks"}};
  // A sweep is taken between two run ticks: none comes once the tick that ended the run was taken.
  if (!r.events.empty() && r.events.back().tick >= end.ticks)
    return {Mismatch{"投球が終わった後のティックにブルームがあります",
                     "a sweep at tick " + std::to_string(r.events.back().tick) + " comes after the run ended at tick " +
                         std::to_string(end.ticks)}};
  if (end.foul != r.foul)
    return {Mismatch{end.foul ? "再生するとファウルになります" : "再生するとファウルになりません",
                     end.foul ? "replayed, the throw is a foul" : "replayed, the throw is not a foul"}};
  if (end.stopLeft != r.stopLeft)
    return {Mismatch{"再生すると石の止まる位置が違います",
                     "replayed, the stone stops at " + std::to_string(end.stopLeft) + ", not at " +
                         std::to_string(r.stopLeft)}};
  if (end.score != r.score)
    return {Mismatch{"再生するとスコアが違います", "replayed, the throw scores " + std::to_string(end.score) +
                                                     ", not " + std::to_string(r.score)}};
  if (auto human = CheckHumanInputs(r)) return {std::move(human)};
  return {std::nullopt, end.ticks, ThrowMilliseconds(r, end.ticks)};
}

std::optional<Mismatch> CheckReplay(const Replay& r) { return CheckThrow(r).mismatch; }

}  // namespace vormika::replay
