// Whether a replay's throw, played again by the game core, ends exactly as the replay says.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "game/input_script.h"
#include "replay/replay.h"

namespace vormika::replay {

struct Mismatch {
  std::string japanese;
  std::string english;
};

// The replay's inputs as a script for the core's input runner.
InputScript ScriptOf(const Replay& replay);

// How the core ends a replayed throw.
struct ReplayEnd {
  bool ended = false;       // false when the run was still going at the tick bound
  std::uint32_t ticks = 0;  // run ticks up to and including the one that ended it
  int score = 0;
  int stopLeft = 0;
  bool foul = false;
};
ReplayEnd PlayReplay(const Replay& replay, std::uint32_t maxTicks);

// The replay of a script's throw with the end the core gives it: what a recorder makes.
Replay Record(const InputScript& script);

// The bounds of a person's hand, from measured play (docs/verified.md has the figures): at most
// kMaxPressesPerSecond presses in any second of a run; between two run ticks at most kMaxBurstPerSecond's share
// of the tick (a roll of fingers is quicker than the pace a hand keeps); and on one point, a press held at least
// kMinHoldMs before its release and a release at least kMinLiftMs before the next press.
inline constexpr int kMaxPressesPerSecond = 16;
inline constexpr int kMaxBurstPerSecond = 25;
inline constexpr int kMinHoldMs = 30;
inline constexpr int kMinLiftMs = 30;

// Nothing when the replay's sweeps are ones a hand can make at its level's run tick, otherwise the first that is
// not. Ticks are all a replay knows of time: sweeps between two run ticks came within one tick's interval.
std::optional<Mismatch> CheckHumanInputs(const Replay& replay);

// How long the throw takes at least at its level's intervals: the power steps before GO! that its power needs
// (the gauge repeats every ten, so a replay's longer wait is the same throw) and its run ticks.
std::int64_t ThrowMilliseconds(const Replay& replay, std::uint32_t runTicks);

// What the core makes of a replay: a mismatch (as CheckReplay), or the run ticks it played and how long it took.
struct ThrowCheck {
  std::optional<Mismatch> mismatch;
  std::uint32_t runTicks = 0;
  std::int64_t milliseconds = 0;
};
ThrowCheck CheckThrow(const Replay& replay);

// Nothing when the starting ice is one the level's rule can give and the throw, played within the tick bound,
// stops where the replay says with its score and foul, no sweep coming at or after the tick that ended it and
// every sweep within a hand's bounds; otherwise what differs.
std::optional<Mismatch> CheckReplay(const Replay& replay);

}  // namespace vormika::replay
