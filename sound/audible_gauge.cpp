// Turns the window's state into the tone and the ticks; only what changed goes to the sound path.
#include "sound/audible_gauge.h"

#include "game/gauge_tone.h"

namespace vormika {

void AudibleGauge::Tone(double hz) {
  if (hz == toneHz_) return;
  toneHz_ = hz;
  if (port_) port_->GaugeTone(hz);
}

void AudibleGauge::SetOn(bool on) {
  on_ = on;
  if (!on) Tone(0);
}

void AudibleGauge::Follow(const Form1View& view) {
  // Off, nothing is kept: every Ready tick comes here. Turned on, the first view is only looked at.
  if (!on_) {
    seen_ = false;
    return;
  }
  int passed = 0;
  for (int i = 0; i < kPointCount; ++i) {
    const bool shown = view.clickPoints[i].visible;
    // Only the stone hides a point; a new throw shows them all again.
    if (seen_ && pointShown_[i] && !shown) ++passed;
    pointShown_[i] = shown;
  }
  seen_ = true;
  Tone(view.Timer0.running ? GaugeToneHz(view.G0) : 0);
  if (passed > 0 && port_) port_->GaugeTick(passed);
}

}  // namespace vormika
