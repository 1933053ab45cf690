// Throws that score, found by a simple player through the core, and their replays.
#pragma once

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "game/input_script.h"
#include "replay/replay_check.h"

namespace vormika::testing {

// A player who chases the stone: GO! after goTick steps, then before each run tick up to `until`, `strokes`
// presses and releases on the first point wholly ahead of the stone, as the eye follows it.
inline InputScript ChasePlan(int level, const std::array<int, kPointCount>& ice, int strokes, int until,
                             int goTick = 9) {
  InputRunner runner;
  runner.Start();
  if (level != 1) runner.PlayAtLevel(level);
  runner.SetIce(ice);
  for (int i = 0; i < goTick; ++i) runner.Apply({InputKind::Tick});
  runner.Apply({InputKind::ClickGo});
  InputScript s;
  s.level = level;
  s.ice = ice;
  s.go = goTick;
  for (int t = 0; t < until && runner.state().form.Timer1.running; ++t) {
    const int front = runner.state().form.stoneLeft + runner.state().form.stoneWidth;
    int point = 0;
    while (point < kPointCount && front + 10 > layout::ClickPoint(point).left) ++point;
    for (int i = 0; i < strokes && point < kPointCount; ++i) {
      s.sweeps.push_back({t, true, point});
      runner.Apply({InputKind::Press, point});
      s.sweeps.push_back({t, false, point});
      runner.Apply({InputKind::Release, point});
    }
    runner.Apply({InputKind::Tick});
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
