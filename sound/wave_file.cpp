// The RIFF chunk walk is bounded by the bytes at hand at every step: the file is outside input.
#include "sound/wave_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vormika {
namespace {

// Turns the bytes of a wave file into 16-bit samples, then into one channel at a wanted rate.
// ParseWave walks the RIFF chunks, takes the format from "fmt " and the sample bytes from "data",
// and converts each sample through Sample, which reads little-endian bytes with Le. ToMono
// averages the channels of the resulting PcmSound and interpolates between neighbouring samples
// when the rates differ.
uint32_t Le(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;
constexpr size_t kMaxSamples = size_t(1) << 28;

// One sample of `bits` at p as 16 bits: 8-bit PCM is unsigned, wider is signed little-endian.
int16_t Sample(const uint8_t* p, int bits) {
  switch (bits) {
    // Silence is 128 in unsigned 8-bit PCM: 0 becomes -32768, 128 becomes 0 and 255 becomes 32512.
    case 8: return static_cast<int16_t>((int(p[0]) - 128) * 256);
    case 16: return static_cast<int16_t>(Le(p, 2));
    case 24: return static_cast<int16_t>(Le(p + 1, 2));
    default: return static_cast<int16_t>(Le(p + 2, 2));
  }
}

}  // namespace

std::optional<PcmSound> ParseWave(const uint8_t* data, size_t size) {
  if (!data || size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0) {
    return std::nullopt;
  }
  int channels = 0, bits = 0;
  uint32_t rate = 0;
  const uint8_t* samples = nullptr;
  size_t sampleBytes = 0;
  size_t at = 12;
  while (at + 8 <= size && !samples) {
    const uint8_t* id = data + at;
    const size_t length = Le(data + at + 4, 4);
    const size_t body = at + 8;
    const size_t room = size - body;
    if (std::memcmp(id, "fmt ", 4) == 0) {
      if (length < 16 || length > room) return std::nullopt;
      uint16_t tag = static_cast<uint16_t>(Le(data + body, 2));
      // The extensible header keeps the real tag in the first two bytes of its SubFormat field at
      // offset 24, hence the 26 bytes.
      if (tag == kFormatExtensible && length >= 26) tag = static_cast<uint16_t>(Le(data + body + 24, 2));
      if (tag != kFormatPcm) return std::nullopt;
      channels = static_cast<int>(Le(data + body + 2, 2));
      rate = Le(data + body + 4, 4);
      bits = static_cast<int>(Le(data + body + 14, 2));
    } else if (std::memcmp(id, "data", 4) == 0) {
      if (channels == 0) return std::nullopt;  // the format comes first
      samples = data + body;
      sampleBytes = std::min(length, room);
    }
    if (length > room) break;
    // RIFF pads chunks to an even length: after a body of 5 bytes the walk moves on by 6.
    at = body + length + (length & 1);
  }
  if (!samples || channels < 1 || channels > 8 || rate < 1000 || rate > 384000 ||
      (bits != 8 && bits != 16 && bits != 24 && bits != 32)) {
    return std::nullopt;
  }
  const size_t width = size_t(bits) / 8;
  // Division drops an incomplete last frame: 10 bytes of 16-bit stereo give 10 / (2 * 2) = 2
  // frames.
  const size_t frames = sampleBytes / (width * channels);
  if (frames == 0 || frames * channels > kMaxSamples) return std::nullopt;
  PcmSound sound;
  sound.rate = static_cast<int>(rate);
  sound.channels = channels;
  sound.samples.resize(frames * channels);
  for (size_t i = 0; i < sound.samples.size(); ++i) sound.samples[i] = Sample(samples + i * width, bits);
  return sound;
}

std::vector<int16_t> ToMono(const PcmSound& sound, int rate) {
  if (sound.channels < 1 || sound.rate < 1 || rate < 1) return {};
  const size_t frames = sound.samples.size() / sound.channels;
  std::vector<int16_t> mono(frames);
  for (size_t f = 0; f < frames; ++f) {
    int sum = 0;
    for (int c = 0; c < sound.channels; ++c) sum += sound.samples[f * sound.channels + c];
    mono[f] = static_cast<int16_t>(sum / sound.channels);
  }
  // An empty sound must leave here, as frames - 1 below would wrap round.
  if (sound.rate == rate || frames == 0) return mono;
  const double step = double(sound.rate) / rate;
  // The last position read stays within the input: 5 frames from 44100 to 22050 have step 2 and
  // give 3 samples, from frames 0, 2 and 4.
  const size_t out = static_cast<size_t>(std::floor((frames - 1) / step)) + 1;
  std::vector<int16_t> resampled(out);
  for (size_t i = 0; i < out; ++i) {
    const double x = i * step;
    const size_t left = std::min(static_cast<size_t>(x), frames - 1);
    const size_t right = std::min(left + 1, frames - 1);
    const double t = x - double(left);
    resampled[i] = static_cast<int16_t>(std::lround(mono[left] * (1 - t) + mono[right] * t));
  }
  return resampled;
}

}  // namespace vormika
