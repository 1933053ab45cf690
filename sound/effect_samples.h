// The samples the voices play: effects decoded from their wave files, and the beep made here.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sound/sound_file.h"

namespace vormika {

constexpr uint64_t kMaxWaveBytes = 64u << 20;
constexpr uint64_t kMaxMidiBytes = 4u << 20;

// One wave file's samples in the device's format (mono 16-bit at rate); nothing if it is no wave or holds none.
std::shared_ptr<const std::vector<int16_t>> DecodeEffect(const SoundFile& file, int rate);

// A short, soft-edged two-tone beep at rate.
std::vector<int16_t> BeepSamples(int rate);

// The audible gauge's tick: 12 ms of a high, quickly fading click, apart from the tone below it; `count` of them
// 60 ms apart, each heard on its own.
std::vector<int16_t> TickSamples(int rate, int count = 1);

// A standard MIDI file, bare or in a RIFF "RMID" wrapper.
bool LooksLikeMidi(const std::vector<uint8_t>& bytes);

}  // namespace vormika
