// Replays a throw with the game core and compares its end with the one the replay reports.
#include "replay/replay_check.h"

#include "game/ice_rules.h"

namespace vormika::replay {

ThrowScript ScriptOf(const Replay& r) {
  ThrowScript script;
  script.level = r.level;
  script.ice = r.ice;
  script.goTick = r.goTick;
  script.sweeps.reserve(r.events.size());
  for (const SweepEvent& e : r.events) script.sweeps.push_back({e.tick, e.point, e.release});
  return script;
}

Replay Record(const ThrowScript& script) {
  Replay r;
  r.level = script.level;
  r.ice = script.ice;
  r.goTick = script.goTick;
  for (const ScriptSweep& e : script.sweeps) r.events.push_back({e.tick, e.point, e.release});
  const ThrowEnd end = RunThrowScript(script, kMaxRunTicks);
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
  const ThrowEnd end = RunThrowScript(ScriptOf(r), kMaxRunTicks);
  if (!end.ended)
    return Mismatch{"投球が " + std::to_string(kMaxRunTicks) + " ティック以内に終わりません",
                    "the throw does not end within " + std::to_string(kMaxRunTicks) + " ticks"};
  if (end.sweepAfterEnd >= 0)
    return Mismatch{"投球が終わった後のティックにブルームがあります",
                    "sweep " + std::to_string(end.sweepAfterEnd) + " comes after the run ended at tick " +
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
