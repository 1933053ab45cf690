// Records the replay of each throw from the inputs an input runner takes: what a front end keeps for every
// throw that enters a high-score table.
#pragma once

#include <optional>

#include "game/input_script.h"
#include "replay/replay.h"

namespace vormika::replay {

class ThrowRecorder {
 public:
  // A start-up of the game: the gauge swings from its start.
  void Start();
  // After the runner took an input (Apply returned true), with its state after the input.
  void Taken(const Input& input, const GameState& after, bool foul);
  // The replay of the last throw whose run ended (scored or foul), until the next GO!. None after RETRY! or
  // for a throw with more sweeps than a replay holds.
  const std::optional<Replay>& Last() const { return last_; }

 private:
  std::uint32_t readyTicks_ = 0;  // power-gauge steps since the ready state began
  std::uint32_t runTicks_ = 0;
  bool recording_ = false;
  bool overflow_ = false;
  Replay current_;
  std::optional<Replay> last_;
};

}  // namespace vormika::replay
