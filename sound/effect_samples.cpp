// Effects decoded as the device plays them, and the beep.
#include "sound/effect_samples.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <optional>
#include <utility>

#include "sound/wave_file.h"

namespace vormika {

// Makes the sample buffers that MciInterpreter hands to its voices, and recognises MIDI data
// before music is loaded. The beep and ticks are computed from sines, while a wave is parsed and,
// if needed, converted. The functions share no state, so the interpreter keeps their results for
// reuse.
std::vector<int16_t> BeepSamples(int rate) {
  const int frames = rate * 14 / 100;  // 140 ms
  std::vector<int16_t> samples(frames);
  for (int i = 0; i < frames; ++i) {
    double t = double(i) / rate;
    // Rises over 5 ms and falls over the last 20 ms, avoiding clicks; at 1 ms the gain is 0.2.
    double edge = std::min({1.0, t / 0.005, (double(frames - i) / rate) / 0.02});
    double v = 0.6 * std::sin(2 * std::numbers::pi * 880.0 * t) + 0.25 * std::sin(2 * std::numbers::pi * 1760.0 * t);
    samples[i] = static_cast<int16_t>(std::lround(0.5 * edge * v * 32767));
  }
  return samples;
}

std::vector<int16_t> TickSamples(int rate, int count) {
  const int frames = rate * 12 / 1000, apart = rate * 60 / 1000;
  // Needs count of at least 1. At 22050, three ticks take 2 * 1323 + 264 = 2910 samples; the gaps
  // stay zero.
  std::vector<int16_t> samples(static_cast<size_t>(apart * (count - 1) + frames));
  for (int k = 0; k < count; ++k) {
    for (int i = 0; i < frames; ++i) {
      const double t = double(i) / rate;
      const double v = std::sin(2 * std::numbers::pi * 2400.0 * t) * std::exp(-t / 0.003);
      samples[static_cast<size_t>(k * apart + i)] = static_cast<int16_t>(std::lround(0.45 * v * 32767));
    }
  }
  return samples;
}

bool LooksLikeMidi(const std::vector<uint8_t>& bytes) {
  auto at = [&bytes](size_t offset, const char* tag) {
    // The length test comes first, so short input is never read past its end.
    return bytes.size() >= offset + 4 && std::memcmp(bytes.data() + offset, tag, 4) == 0;
  };
  return at(0, "MThd") || (at(0, "RIFF") && at(8, "RMID"));
}

std::shared_ptr<const std::vector<int16_t>> DecodeEffect(const SoundFile& file, int rate) {
  std::optional<PcmSound> sound = ParseWave(file.bytes.data(), file.bytes.size());
  if (!sound) return nullptr;
  // Already in the device's format, as the game's own effects are: kept as read, with no copy.
  auto samples = sound->channels == 1 && sound->rate == rate
                     ? std::make_shared<std::vector<int16_t>>(std::move(sound->samples))
                     : std::make_shared<std::vector<int16_t>>(ToMono(*sound, rate));
  // Null makes Open answer kMciErrFileNotFound.
  if (samples->empty()) return nullptr;
  return samples;
}

}  // namespace vormika
