// The keyboard's sweeping keys: the digit row 1..9, 0 stands for the sweeping points 0..9, left to right.
#pragma once

#include "game/layout.h"

namespace vormika {

// The point a digit key sweeps, or -1 for any other key.
constexpr int SweepPointOfKey(char key) {
  if (key >= '1' && key <= '9') return key - '1';
  if (key == '0') return kPointCount - 1;
  return -1;
}

}  // namespace vormika
