// Mixing the voices: each adds its samples where it stands, clipped to 16 bits.
#include "sound/voices.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace vormika {
namespace {

constexpr double kToneLevel = 0.16 * 32767;  // soft under the effects, about -16 dBFS
constexpr double kToneFadeSeconds = 0.004;

}  // namespace

void Voices::PlayEffect(Samples samples, int owner) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The voice is replaced whole, so the position returns to 0 and the former effect ends wherever
  // it was.
  effect_ = {std::move(samples), 0, owner};
}

void Voices::StopEffectOf(int owner) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A late stop from an owner whose effect was already replaced must not cut off the newer one.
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

void Voices::SetTone(double hz) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A negative pitch, or NaN, fails the comparison and means no tone.
  toneHz_ = hz > 0 ? hz : 0;
}

double Voices::ToneHz() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return toneHz_;
}

void Voices::PlayTick(Samples samples) {
  std::lock_guard<std::mutex> lock(mutex_);
  tick_ = {std::move(samples), 0, 0};
}

void Voices::Silence() {
  std::lock_guard<std::mutex> lock(mutex_);
  effect_ = {};
  beep_ = {};
  tick_ = {};
  toneHz_ = 0;
  // Clearing the level too cuts the tone at once, without the fade that SetTone(0) leaves.
  toneLevel_ = 0;
}

bool Voices::Sounding() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return effect_.Sounding() || beep_.Sounding() || tick_.Sounding() || toneHz_ > 0 || toneLevel_ > 0;
}

// Expects mutex_ to be held already; MixInto takes it, and locking again here would deadlock.
void Voices::MixTone(int16_t* out, size_t n) {
  if (toneHz_ > 0) toneSoundingHz_ = toneHz_;  // a stop fades out at the last pitch
  if (toneLevel_ <= 0 && toneHz_ <= 0) return;
  const double target = toneHz_ > 0 ? 1.0 : 0.0;
  // The level's step per sample: at 22050 Hz the fade spans 88.2 samples, so a step is about
  // 0.0113.
  const double fade = 1.0 / (kToneFadeSeconds * rate_);
  const double turn = 2 * std::numbers::pi * toneSoundingHz_ / rate_;
  for (size_t i = 0; i < n; ++i) {
    // min and max stop exactly at the target, so a fade-out reaches 0 and the early return above
    // can take effect.
    toneLevel_ = toneLevel_ < target ? std::min(target, toneLevel_ + fade) : std::max(target, toneLevel_ - fade);
    const double v = out[i] + kToneLevel * toneLevel_ * std::sin(tonePhase_);
    out[i] = static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L));
    tonePhase_ += turn;
  }
  // The phase carries over to the next buffer to keep the wave unbroken; wrapping it keeps sin
  // precise on long tones.
  tonePhase_ = std::fmod(tonePhase_, 2 * std::numbers::pi);
}

void Voices::MixInto(int16_t* out, size_t n) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Each addition is clipped at once, so the order can matter: 30000 + 10000 becomes 32767, and
  // adding -5000 then gives 27767.
  MixTone(out, n);
  for (Voice* voice : {&effect_, &beep_, &tick_}) {
    if (!voice->Sounding()) continue;
    const std::vector<int16_t>& s = *voice->samples;
    // Sounding() has ensured at is below the size, so this subtraction cannot wrap.
    const size_t k = std::min(n, s.size() - voice->at);
    for (size_t i = 0; i < k; ++i) out[i] = static_cast<int16_t>(std::clamp(out[i] + s[voice->at + i], -32768, 32767));
    voice->at += k;
  }
}

}  // namespace vormika
