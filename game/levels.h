// The four levels: their names, titles, timer speeds and temperature rules.
#pragma once

#include <array>
#include <string_view>

namespace vormika {

enum class TemperatureRule { AllFifty, OneRandom, Zigzag };

struct LevelParameters {
  int level;
  std::string_view name;
  std::string_view title;
  int runTick;    // interval of Timer1, ms
  int powerStep;  // interval of Timer0, ms
  TemperatureRule temperatures;
};

constexpr std::array<LevelParameters, 4> kLevels{{
    {1, "Easy", "VORMIKA Level:1 Easy", 300, 100, TemperatureRule::AllFifty},
    {2, "ColdDay", "VORMIKA Level:2 ColdDay", 300, 100, TemperatureRule::OneRandom},
    {3, "Hard", "VORMIKA Level:3 Hard", 200, 100, TemperatureRule::OneRandom},
    {4, "Wild", "VORMIKA Level:4 Wild", 150, 50, TemperatureRule::Zigzag},
}};

constexpr const LevelParameters& Level(int level) { return kLevels.at(level - 1); }

}  // namespace vormika
