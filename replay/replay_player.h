// Plays a replay back through an input runner at a front end's pace: one timer tick a step, the replay's GO! and
// sweeps given at the ticks they were made. The core decides everything; the end shown is the core's, and the
// replay's own report of it is only a claim to compare with.
#pragma once

#include "game/input_script.h"
#include "replay/replay.h"

namespace vormika::replay {

// How a throw ended: the core's result, or what a replay claims.
struct ThrowEnd {
  int score = 0;
  int stopLeft = 0;
  bool foul = false;
  bool operator==(const ThrowEnd&) const = default;
};

class ReplayPlayer {
 public:
  // Starts the runner afresh at the replay's level and starting ice, the gauge swinging from its start.
  ReplayPlayer(InputRunner& runner, Replay replay);

  // One tick of whichever timer runs, with GO! and the sweeps that fall due; false once the run has ended.
  bool Step();
  bool Finished() const { return finished_; }
  // The core's end of the throw (meaningful once finished).
  ThrowEnd Result() const;
  ThrowEnd Claim() const { return {replay_.score, replay_.stopLeft, replay_.foul}; }
  const Replay& replay() const { return replay_; }

 private:
  void SweepsDue();

  InputRunner& runner_;
  Replay replay_;
  std::uint32_t readyTicks_ = 0;
  std::uint32_t runTicks_ = 0;
  std::size_t next_ = 0;
  bool started_ = false;
  bool finished_ = false;
};

}  // namespace vormika::replay
