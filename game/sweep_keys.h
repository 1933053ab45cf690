// The keys that sweep from the keyboard: the digit row, left to right, one key per sweeping point. Plain data, so
// every front end (desktop window, browser page) uses the same keys.
#pragma once

#include <array>

#include "game/layout.h"

namespace vormika {

// kSweepKeys[i] sweeps point i: "1" the leftmost point, "0" the tenth.
inline constexpr std::array<char, kPointCount> kSweepKeys{'1', '2', '3', '4', '5', '6', '7', '8', '9', '0'};

// The point a key sweeps, or -1 for a key that sweeps none.
constexpr int SweepPointOfKey(char key) {
  for (int i = 0; i < kPointCount; ++i)
    if (kSweepKeys[i] == key) return i;
  return -1;
}

}  // namespace vormika
