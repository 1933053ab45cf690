// Whether a replay's throw, played again by the game core, ends exactly as the replay says.
#pragma once

#include <optional>
#include <string>

#include "game/throw_script.h"
#include "replay/replay.h"

namespace vormika::replay {

struct Mismatch {
  std::string japanese;
  std::string english;
};

ThrowScript ScriptOf(const Replay& replay);

// The replay of a script's throw as the core plays it, with the end the core reports: what a recorder makes.
Replay Record(const ThrowScript& script);

// Nothing when the starting ice is one the level's rule can give and the throw, played within the tick bound,
// stops where the replay says with its score and foul; otherwise what differs.
std::optional<Mismatch> CheckReplay(const Replay& replay);

}  // namespace vormika::replay
