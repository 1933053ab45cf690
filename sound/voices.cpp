// Mixing the voices: each adds its samples where it stands, clipped to 16 bits.
#include "sound/voices.h"

#include <algorithm>
#include <utility>

namespace vormika {

void Voices::PlayEffect(Samples samples, int owner) {
  std::lock_guard<std::mutex> lock(mutex_);
  effect_ = {std::move(samples), 0, owner};
}

void Voices::StopEffectOf(int owner) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (effect_.owner == owner) effect_ = {};
}

bool Voices::EffectSounding(int owner) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return effect_.owner == owner && effect_.Sounding();
}

void Voices::PlayBeep(Samples samples) {
  std::lock_guard<std::mutex> lock(mutex_);
  beep_ = {std::move(samples), 0, 0};
}

void Voices::Silence() {
  std::lock_guard<std::mutex> lock(mutex_);
  effect_ = {};
  beep_ = {};
}

bool Voices::Sounding() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return effect_.Sounding() || beep_.Sounding();
}

void Voices::MixInto(int16_t* out, size_t n) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (Voice* voice : {&effect_, &beep_}) {
    if (!voice->Sounding()) continue;
    const std::vector<int16_t>& s = *voice->samples;
    const size_t k = std::min(n, s.size() - voice->at);
    for (size_t i = 0; i < k; ++i) out[i] = static_cast<int16_t>(std::clamp(out[i] + s[voice->at + i], -32768, 32767));
    voice->at += k;
  }
}

}  // namespace vormika
