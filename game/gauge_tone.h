// The audible gauge, as a player hears it: a pitch for each value of the power gauge, rising with the power, so
// a player who cannot see the gauge can time GO! by ear. The desktop and the browser play the same pitches.
#pragma once

#include "game/game_state.h"

namespace vormika {

// The tone's pitch at the lowest power, and how many octaves the swing spans: each step of the gauge is the same
// musical interval (2/9 of an octave, a little under a minor third), so every step is heard as clearly.
constexpr double kGaugeToneLowestHz = 220.0;
constexpr double kGaugeToneOctaves = 2.0;

// The pitch in hertz for a gauge value; values outside the swing take the pitch of the nearer end.
double GaugeToneHz(int G0);

// The gauge value on the swing whose pitch lies nearest to hz (on a musical scale): what a listener hears.
int GaugeValueOfTone(double hz);

}  // namespace vormika
