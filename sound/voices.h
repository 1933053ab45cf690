// What the device mixes: the effect on one voice (a new effect cuts the old one off), the beep on its own, and
// the audible gauge's tone and tick.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "sound/audio_out.h"

namespace vormika {

// The caller's thread sets the voices, the device's thread mixes them; the lock is held to swap a voice or to mix
// one buffer, never longer.
class Voices : public AudioSource {
 public:
  using Samples = std::shared_ptr<const std::vector<int16_t>>;

  explicit Voices(int rate = 22050) : rate_(rate) {}

  // Starts samples from their beginning on the effect voice, for the wave device owner.
  void PlayEffect(Samples samples, int owner);
  // Stops the effect if owner's is the one sounding.
  void StopEffectOf(int owner);
  bool EffectSounding(int owner) const;
  void PlayBeep(Samples samples);
  // The gauge's tone: a soft sine at hz, 0 for none. A new pitch takes over at the next buffer with no break in
  // the wave; it starts and stops with a short fade, so neither clicks.
  void SetTone(double hz);
  double ToneHz() const;
  void PlayTick(Samples samples);
  // Stops every voice.
  void Silence();
  bool Sounding() const;

  void MixInto(int16_t* out, size_t n) override;

 private:
  struct Voice {
    Samples samples;
    size_t at = 0;
    int owner = 0;
    bool Sounding() const { return samples && at < samples->size(); }
  };
  void MixTone(int16_t* out, size_t n);

  const int rate_;
  mutable std::mutex mutex_;
  Voice effect_, beep_, tick_;
  double toneHz_ = 0;        // asked for
  double toneSoundingHz_ = 0;  // being played (the last asked while it fades out)
  double tonePhase_ = 0;     // radians
  double toneLevel_ = 0;     // 0..1 of kToneLevel
};

}  // namespace vormika
