// The resting temperatures each level's rule can give, apart from the random draw that picks one of them.
#pragma once

#include <array>

#include "game/layout.h"
#include "game/ports.h"

namespace vormika {

// The uneven sheet from a start t and a first step d (+10 or -10): a zigzag between 10 and 70, segment 0
// already one step on.
std::array<double, kPointCount> ZigzagTemperatures(double t, double d);

// A sheet the level's rule draws from the random source: what SetUpIceTemperatures gives a throw.
std::array<double, kPointCount> DrawIceTemperatures(int level, UniformSource& random);

// True when the level's rule can draw these resting temperatures (levels 2 to 4 draw whole numbers).
bool IceRuleCanGive(int level, const std::array<int, kPointCount>& ice);

}  // namespace vormika
