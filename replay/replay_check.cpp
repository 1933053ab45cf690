// Replays a throw through the core's input runner and compares its end with the one the replay reports.
#include "replay/replay_check.h"

#include "game/ice_rules.h"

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

std::optional<Mismatch> CheckReplay(const Replay& r) {
  const std::string level = std::to_string(r.level);
  if (!IceRuleCanGive(r.level, r.ice))
    return Mismatch{"開始時の氷の温度がレベル" + level + "の規則で出ない値です",
                    "the starting ice is not one that level " + level + "'s temperature rule can give"};
  const ReplayEnd end = PlayReplay(r, kMaxRunTicks);
  if (!end.ended)
    return Mismatch{"投球が " + std::to_string(kMaxRunTicks) + " ティック以内に終わりません",
                    "the throw does not end within " + std::to_string(kMaxRunTicks) + " ticks"};
  // Sweeps at the ending tick come after the run and change nothing; later ones no window could send.
  if (!r.events.empty() && r.events.back().tick > end.ticks)
    return Mismatch{"投球が終わった後のティックにブルームがあります",
                    "a sweep at tick " + std::to_string(r.events.back().tick) + " comes after the run ended at tick " +
                        std::to_string(end.ticks)};
  if (end.foul != r.foul)
    return Mismatch{end.foul ? "再生するとファウルになります" : "再生するとファウルになりません",
                    end.foul ? "replayed, the throw is a foul" : "replayed, the throw is not a foul"};
  if (end.stopLeft != r.stopLeft)
    return Mismatch{"再生すると石の止まる位置が違います",
                    "replayed, the stone stops at " + std::to_string(end.stopLeft) + ", not at " +
                        std::to_string(r.stopLeft)};
  if (end.score != r.score)
    return Mismatch{"再生するとスコアが違います", "replayed, the throw scores " + std::to_string(end.score) +
                                                    ", not " + std::to_string(r.score)};
  return std::nullopt;
}

}  // namespace vormika::replay
