// Power to pitch and back: equal musical steps from the lowest power to the highest.
#include "game/gauge_tone.h"

#include <algorithm>
#include <cmath>

namespace vormika {

double GaugeToneHz(int G0) {
  const int value = std::clamp(G0, kPowerGaugeLow, kPowerGaugeHigh);
  const double share = double(value - kPowerGaugeLow) / (kPowerGaugeHigh - kPowerGaugeLow);
  return kGaugeToneLowestHz * std::exp2(kGaugeToneOctaves * share);
}

int GaugeValueOfTone(double hz) {
  if (!(hz > 0)) return kPowerGaugeLow;
  const double share = std::log2(hz / kGaugeToneLowestHz) / kGaugeToneOctaves;
  const double steps = share * (kPowerGaugeHigh - kPowerGaugeLow) / kPowerGaugeStep;
  const int value = kPowerGaugeLow + int(std::lround(steps)) * kPowerGaugeStep;
  return std::clamp(value, kPowerGaugeLow, kPowerGaugeHigh);
}

}  // namespace vormika
