// A throw from its inputs, through Game with silent ports.
#include "game/throw_script.h"

#include "game/game.h"
#include "game/levels.h"

namespace vormika {
namespace {

// Plays a scripted throw on a real Game whose ports do nothing or return fixed values. It selects
// the level, sets the ice, steps the gauge and clicks GO!, then alternates due sweeps with run
// ticks until Timer1 stops or the tick bound is reached.
struct Silent : SoundPort, MessagePort, ScorePort, UniformSource {
  void PlaySound(int) override {}
  void PlayMusic(int) override {}
  void ShowMessage(const Message&) override {}
  int InsertHighScore(int, int) override { return 0; }
  void ShowHighScoreTable(int) override {}
  bool IsLevelCleared(int) const override { return false; }
  double Next() override { return 0; }
};

}  // namespace

// 0 gives 50, 9 gives 500 and 10 gives 50 again, the same cycle as StepPowerGauge.
int PowerAfter(std::uint32_t goTick) { return 50 * static_cast<int>(goTick % 10 + 1); }

ThrowEnd RunThrowScript(const ThrowScript& script, std::uint32_t maxTicks) {
  Silent silent;
  Game game(silent, silent, silent, silent);
  game.InitGame();
  GameState& s = game.state;
  if (script.level >= 1 && script.level <= static_cast<int>(kLevels.size())) game.SelectLevel(script.level);
  // Must follow SelectLevel, which sets up ice temperatures of its own.
  for (int i = 0; i < kPointCount; ++i) {
    s.BaseTemperature[i] = script.ice[i];
    s.form.G1[i] = script.ice[i];
  }
  // The gauge's cycle is ten steps long.
  for (std::uint32_t i = 0; i < script.goTick % 10; ++i) game.StepPowerGauge();
  game.ClickGo();

  ThrowEnd end;
  std::size_t next = 0;
  const auto sweepUpTo = [&](std::uint32_t tick) {
    for (; next < script.sweeps.size() && script.sweeps[next].tick <= tick; ++next) {
      const ScriptSweep& e = script.sweeps[next];
      // The range test comes first because it guards the index into clickPoints.
      if (e.point < 0 || e.point >= kPointCount || !s.form.clickPoints[e.point].visible) continue;
      if (e.release)
        game.SweepRelease(e.point);
      else
        game.SweepPress(e.point);
    }
  };
  for (std::uint32_t tick = 0; tick < maxTicks; ++tick) {
    // A sweep at tick 0 is applied before the first RunTick.
    sweepUpTo(tick);
    game.RunTick();
    if (!s.form.Timer1.running) {
      end.ended = true;
      end.ticks = tick + 1;
      break;
    }
  }
  if (!end.ended) return end;
  // Sweeps stamped with the ending tick are consumed here, so next is left at the first one that
  // is truly later.
  sweepUpTo(end.ticks);
  if (next < script.sweeps.size()) end.sweepAfterEnd = static_cast<int>(next);
  end.score = s.ThrowScore;
  end.stopLeft = s.form.stoneLeft;
  // The run ended at speed above 10 only when the stone would have crossed the back line.
  end.foul = s.StoneSpeed > 10;
  return end;
}

}  // namespace vormika
