// The temperature rules of the levels as sets of sheets: what SetUpIceTemperatures can draw.
#include "game/ice_rules.h"

#include <algorithm>
#include <cmath>

#include "game/levels.h"

namespace vormika {

// Builds the sheets of resting temperatures, draws one for a level, and tells whether a given
// sheet could have been drawn. Drawing and checking both go through ZigzagTemperatures, so the two
// agree on the uneven sheets. A change to a draw's range or rounding must be matched in
// IceRuleCanGive.
std::array<double, kPointCount> ZigzagTemperatures(double t, double d) {
  std::array<double, kPointCount> sheet{};
  for (double& entry : sheet) {
    // From t = 45, d = 10 the sheet starts 55, 65; a further step would give 75, so d turns to -10
    // and 55 follows.
    if (t + d > 70 || t + d < 10) d = -d;
    t += d;
    entry = t;
  }
  return sheet;
}

std::array<double, kPointCount> DrawIceTemperatures(int level, UniformSource& random) {
  std::array<double, kPointCount> sheet{};
  switch (Level(level).temperatures) {
    case TemperatureRule::AllFifty:
      sheet.fill(50);
      break;
    case TemperatureRule::OneRandom:
      // Drawn whole, so that the cooling settles on the gauge's own value.
      sheet.fill(std::round(25 + 20 * random.Next()));
      break;
    case TemperatureRule::Zigzag: {
      // The start is drawn before the direction; swapping the two draws would give other sheets
      // from the same random sequence.
      const double t = std::round(25 + 20 * random.Next());
      const double d = random.Next() < 0.5 ? 10 : -10;
      sheet = ZigzagTemperatures(t, d);
      break;
    }
  }
  return sheet;
}

bool IceRuleCanGive(int level, const std::array<int, kPointCount>& ice) {
  if (level < 1 || level > static_cast<int>(kLevels.size())) return false;
  const auto all = [&](int t) { return std::all_of(ice.begin(), ice.end(), [t](int v) { return v == t; }); };
  switch (Level(level).temperatures) {
    case TemperatureRule::AllFifty:
      return all(50);
    case TemperatureRule::OneRandom:
      // 25 + 20 r rounded, r in [0, 1)
      return ice[0] >= 25 && ice[0] <= 45 && all(ice[0]);
    case TemperatureRule::Zigzag:
      // Tries all 42 sheets: 21 whole starts in two directions. Whole starts and steps of 10 keep
      // the doubles whole, so comparing them exactly with integers works.
      for (int t = 25; t <= 45; ++t) {
        for (double d : {10.0, -10.0}) {
          const auto sheet = ZigzagTemperatures(t, d);
          if (std::equal(sheet.begin(), sheet.end(), ice.begin(), [](double a, int b) { return a == b; })) return true;
        }
      }
      return false;
  }
  return false;
}

}  // namespace vormika
