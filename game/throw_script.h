// One throw played from a script of inputs (level, resting ice, GO! tick, sweeps by tick) with no window:
// what the station replays to check a score, and what tests and benchmarks drive the core with.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "game/layout.h"

namespace vormika {

struct ScriptSweep {
  std::uint32_t tick = 0;  // run ticks processed before it
  int point = 0;           // 0..9
  bool release = false;
};

struct ThrowScript {
  int level = 1;
  std::array<int, kPointCount> ice{};  // resting temperatures when GO! was pressed
  std::uint32_t goTick = 0;             // power-gauge steps from the ready state to GO!
  std::vector<ScriptSweep> sweeps;     // in order, ticks never going back
};

struct ThrowEnd {
  bool ended = false;      // false when the run was still going at the tick bound
  std::uint32_t ticks = 0;  // run ticks up to and including the one that ended it
  int score = 0;
  int stopLeft = 0;
  bool foul = false;
  // The first sweep that came after the end of the run, or -1 when none did.
  int sweepAfterEnd = -1;
};

// Plays the script through the game's own operations. A sweep on a point the stone has passed does nothing,
// as the window delivers no press or release to a hidden point.
ThrowEnd RunThrowScript(const ThrowScript& script, std::uint32_t maxTicks);

// The power that the gauge shows after goTick steps from the ready state.
int PowerAfter(std::uint32_t goTick);

}  // namespace vormika
