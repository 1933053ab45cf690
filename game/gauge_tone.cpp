// Power to pitch and back: equal musical steps from the lowest power to the highest.
#include "game/gauge_tone.h"

#include <algorithm>
#include <cmath>

namespace vormika {

double GaugeToneHz(int G0) {
  const int value = std::clamp(G0, kPowerLeast, kPowerMost);
  const double share = double(value - kPowerLeast) / (kPowerMost - kPowerLeast);
  return kGaugeToneLowestHz * std::exp2(kGaugeToneOctaves * share);
}

int GaugeValueOfTone(double hz) {
  if (!(hz > 0)) return kPowerLeast;
  const double share = std::log2(hz / kGaugeToneLowestHz) / kGaugeToneOctaves;
  const double steps = share * (kPowerMost - kPowerLeast) / kPowerStep;
  const int value = kPowerLeast + int(std::lround(steps)) * kPowerStep;
  return std::clamp(value, kPowerLeast, kPowerMost);
}

}  // namespace vormika
