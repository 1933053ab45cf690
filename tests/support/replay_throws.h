// Throws that score, found by playing simple sweeping plans through the core, and their replays.
#pragma once

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "game/game.h"
#include "game/throw_script.h"
#include "replay/replay_check.h"

namespace vormika::testing {

// A plan: GO! at full power, then `strokes` presses and releases per tick on points `from`..9 in turn, up to
// tick `until`.
inline ThrowScript SweepPlan(int level, const std::array<int, kPointCount>& ice, int strokes, int from, int until,
                             std::uint32_t goTick = 9) {
  ThrowScript s;
  s.level = level;
  s.ice = ice;
  s.goTick = goTick;
  for (int t = 0; t < until; ++t)
    for (int i = 0; i < strokes; ++i) {
      const int point = from + t % (kPointCount - from);
      s.sweeps.push_back({static_cast<std::uint32_t>(t), point, false});
      s.sweeps.push_back({static_cast<std::uint32_t>(t), point, true});
    }
  return s;
}

// A player who chases the stone: GO! after goTick steps, then before each tick up to `until`, `strokes` presses
// and releases on the first point wholly ahead of the stone, as the eye follows it.
inline ThrowScript ChasePlan(int level, const std::array<int, kPointCount>& ice, int strokes, int until,
                             std::uint32_t goTick = 9) {
  struct Silent : SoundPort, MessagePort, ScorePort, UniformSource {
    void PlaySound(int) override {}
    void PlayMusic(int) override {}
    void ShowMessage(const Message&) override {}
    int InsertHighScore(int, int) override { return 0; }
    void ShowHighScoreTable(int) override {}
    bool IsLevelCleared(int) const override { return false; }
    double Next() override { return 0; }
  } silent;
  Game game(silent, silent, silent, silent);
  game.InitGame();
  game.SelectLevel(level);
  for (int i = 0; i < kPointCount; ++i) game.state.BaseTemperature[i] = game.state.form.G1[i] = ice[i];
  for (std::uint32_t i = 0; i < goTick % 10; ++i) game.StepPowerGauge();
  game.ClickGo();
  ThrowScript s;
  s.level = level;
  s.ice = ice;
  s.goTick = goTick;
  for (int t = 0; t < until && game.state.form.Timer1.running; ++t) {
    const int front = game.state.form.stoneLeft + game.state.form.stoneWidth;
    int point = 0;
    while (point < kPointCount && front + 10 > layout::ClickPoint(point).left) ++point;
    for (int i = 0; i < strokes && point < kPointCount; ++i) {
      s.sweeps.push_back({static_cast<std::uint32_t>(t), point, false});
      game.SweepPress(point);
      s.sweeps.push_back({static_cast<std::uint32_t>(t), point, true});
      game.SweepRelease(point);
    }
    game.RunTick();
  }
  return s;
}

// `count` replays of scoring throws at the level and sheet, the best score first and no two alike.
inline std::vector<replay::Replay> ScoringReplays(int level, const std::array<int, kPointCount>& ice, int count) {
  std::vector<replay::Replay> found;
  for (int strokes = 1; strokes <= 5 && static_cast<int>(found.size()) < count; ++strokes)
    for (int until = 1; until < 60 && static_cast<int>(found.size()) < count; ++until) {
      replay::Replay r = replay::Record(ChasePlan(level, ice, strokes, until));
        if (r.score <= 0) continue;
        bool again = false;
        for (const auto& f : found) again = again || (f.score == r.score && f.stopLeft == r.stopLeft);
      if (!again) found.push_back(std::move(r));
    }
  if (static_cast<int>(found.size()) < count) throw std::runtime_error("no scoring plans at this level");
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.score > b.score; });
  return found;
}

}  // namespace vormika::testing
