// What the device mixes: the effect on one voice (a new effect cuts the old one off) and the beep on its own.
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

  // Starts samples from their beginning on the effect voice, for the wave device owner.
  void PlayEffect(Samples samples, int owner);
  // Stops the effect if owner's is the one sounding.
  void StopEffectOf(int owner);
  bool EffectSounding(int owner) const;
  void PlayBeep(Samples samples);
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
  mutable std::mutex mutex_;
  Voice effect_, beep_;
};

}  // namespace vormika
