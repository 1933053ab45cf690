// The audible gauge: while the power gauge swings, a tone whose pitch is its value (GaugeToneHz); a tick each time
// the running stone passes a sweeping point. So a player who cannot see the sheet can time GO! and sweep by ear.
#pragma once

#include <array>

#include "game/game_state.h"

namespace vormika {

// What the audible gauge asks of the sound path: the same device and voices as the effects.
class GaugeSoundPort {
 public:
  virtual ~GaugeSoundPort() = default;
  virtual void GaugeTone(double hz) = 0;  // 0: no tone
  // One tick for each point passed at once (a fast stone can pass two in one step).
  virtual void GaugeTick(int points) = 0;
};

// Off unless turned on; it plays beside whatever the sound mode is, and only once it is on.
class AudibleGauge {
 public:
  void SetPort(GaugeSoundPort* port) { port_ = port; }
  // Turning it off stops the tone at once.
  void SetOn(bool on);
  bool On() const { return on_; }
  // After every handler, with the state the window shows: the tone follows G0 while Timer0 runs, a sweeping
  // point the stone has just hidden ticks.
  void Follow(const Form1View& view);

 private:
  void Tone(double hz);
  GaugeSoundPort* port_ = nullptr;
  bool on_ = false;
  double toneHz_ = 0;
  bool seen_ = false;
  std::array<bool, kPointCount> pointShown_{};
};

}  // namespace vormika
