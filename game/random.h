// The game's random source: a Mersenne Twister that starts from the same state at every start.
#pragma once

#include <random>

#include "game/ports.h"

namespace vormika {

class Mt19937Source : public UniformSource {
 public:
  // Each 32-bit draw divided by 2^32: exact in a double, so every platform draws the same reals.
  double Next() override { return static_cast<double>(engine_()) / 4294967296.0; }

 private:
  std::mt19937 engine_;  // default seed, never reseeded
};

}  // namespace vormika
