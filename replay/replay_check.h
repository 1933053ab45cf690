// Whether a replay's throw, played again by the game core, ends exactly as the replay says.
#pragma once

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

// Nothing when the starting ice is one the level's rule can give and the throw, played within the tick bound,
// stops where the replay says with its score and foul, no sweep coming after its end; otherwise what differs.
std::optional<Mismatch> CheckReplay(const Replay& replay);

}  // namespace vormika::replay
