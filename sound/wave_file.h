// Plain PCM wave files, read without the audio libraries and brought to the format the effects play in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace vormika {

// Interleaved 16-bit samples as the file holds them.
struct PcmSound {
  int rate = 0;
  int channels = 0;
  std::vector<int16_t> samples;
};

// The samples of a RIFF/WAVE file with integer PCM of 8, 16, 24 or 32 bits. Nothing for anything else, or for a
// file whose chunks do not fit in it. A data chunk cut short keeps the whole frames it has.
std::optional<PcmSound> ParseWave(const uint8_t* data, size_t size);

// One channel at the given rate: channels averaged, resampled linearly when the rates differ.
std::vector<int16_t> ToMono(const PcmSound& sound, int rate);

}  // namespace vormika
