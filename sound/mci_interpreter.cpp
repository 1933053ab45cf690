// Carries out open/close/play on the wave device and the sequencer with SDL2_mixer, and sounds the beep.
#include "sound/mci_interpreter.h"

#include "settings/regular_file.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <sstream>
#include <utility>

namespace vormika {
namespace {

constexpr int kChannels = 8;
constexpr int kWaveChannels = kChannels - 1;  // one per open wave device
constexpr int kBeepChannel = kChannels - 1;

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trim(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && IsBlank(text[b])) ++b;
  while (e > b && IsBlank(text[e - 1])) --e;
  return text.substr(b, e - b);
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// Splits off the last blank-separated word of text; text keeps what stood before it, trimmed.
std::string PopLastWord(std::string& text) {
  text = Trim(text);
  size_t blank = text.find_last_of(" \t");
  std::string word = blank == std::string::npos ? text : text.substr(blank + 1);
  text = blank == std::string::npos ? std::string() : Trim(text.substr(0, blank));
  return word;
}

// Only a regular file: a FIFO or a device in place of a sound file would hang the open (and GO!) for ever.
bool IsReadableFile(const std::string& path) { return IsReadableRegularFile(path); }

void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A short, soft-edged two-tone beep as a mono 16-bit wave file, so the mixer converts it to the device format.
std::vector<uint8_t> BeepWave() {
  constexpr int rate = 22050;
  constexpr int frames = rate * 14 / 100;  // 140 ms
  std::vector<int16_t> samples(frames);
  for (int i = 0; i < frames; ++i) {
    double t = double(i) / rate;
    double edge = std::min({1.0, t / 0.005, (double(frames - i) / rate) / 0.02});
    double v = 0.6 * std::sin(2 * std::numbers::pi * 880.0 * t) + 0.25 * std::sin(2 * std::numbers::pi * 1760.0 * t);
    samples[i] = static_cast<int16_t>(std::lround(0.5 * edge * v * 32767));
  }
  std::vector<uint8_t> out;
  uint32_t dataBytes = frames * 2;
  for (char c : std::string("RIFF")) out.push_back(c);
  PutLe(out, 36 + dataBytes, 4);
  for (char c : std::string("WAVEfmt ")) out.push_back(c);
  PutLe(out, 16, 4);
  PutLe(out, 1, 2);         // PCM
  PutLe(out, 1, 2);         // mono
  PutLe(out, rate, 4);
  PutLe(out, rate * 2, 4);  // bytes per second
  PutLe(out, 2, 2);         // block align
  PutLe(out, 16, 2);        // bits
  for (char c : std::string("data")) out.push_back(c);
  PutLe(out, dataBytes, 4);
  for (int16_t s : samples) PutLe(out, static_cast<uint16_t>(s), 2);
  return out;
}

}  // namespace

MciParseResult ParseMciCommand(const std::string& text) {
  std::string rest = Trim(text);
  size_t blank = rest.find_first_of(" \t");
  std::string verb = Lower(rest.substr(0, blank));
  rest = blank == std::string::npos ? std::string() : Trim(rest.substr(blank + 1));
  MciCommand command;

  if (verb == "open") {
    // The path is unquoted and may hold blanks, so the keywords are read from the end.
    command.verb = MciVerb::kOpen;
    command.alias = PopLastWord(rest);
    if (Lower(PopLastWord(rest)) != "alias") return {std::nullopt, kMciErrUnrecognizedKeyword};
    std::string type = Lower(PopLastWord(rest));
    if (Lower(PopLastWord(rest)) != "type") return {std::nullopt, kMciErrUnrecognizedKeyword};
    if (type == "waveaudio") {
      command.type = MciDeviceType::kWaveAudio;
    } else if (type == "sequencer") {
      command.type = MciDeviceType::kSequencer;
    } else {
      return {std::nullopt, kMciErrUnsupportedFunction};
    }
    command.path = rest;
    if (command.path.empty() || command.alias.empty()) return {std::nullopt, kMciErrUnrecognizedKeyword};
    return {command, kMciOk};
  }

  std::vector<std::string> words = Words(rest);
  if (words.empty()) return {std::nullopt, verb.empty() ? kMciErrUnrecognizedCommand : kMciErrInvalidDeviceName};
  command.alias = words[0];
  if (verb == "close") {
    command.verb = MciVerb::kClose;
    if (words.size() != 1) return {std::nullopt, kMciErrUnrecognizedKeyword};
    return {command, kMciOk};
  }
  if (verb == "play") {
    command.verb = MciVerb::kPlay;
    for (size_t i = 1; i < words.size(); ++i) {
      std::string word = Lower(words[i]);
      if (word == "notify") {
        command.notify = true;
      } else if (word == "from" && i + 1 < words.size()) {
        char* end = nullptr;
        const std::string& number = words[++i];
        long from = std::strtol(number.c_str(), &end, 10);
        if (number.empty() || *end != '\0' || from < 0) return {std::nullopt, kMciErrOutOfRange};
        command.from = from;
      } else {
        return {std::nullopt, kMciErrUnrecognizedKeyword};
      }
    }
    return {command, kMciOk};
  }
  return {std::nullopt, kMciErrUnrecognizedCommand};
}

std::string FindSoundFont() {
  if (const char* chosen = std::getenv("VORMIKA_SOUNDFONT"); chosen && *chosen && IsReadableFile(chosen)) {
    return chosen;
  }
  for (const char* path : {"/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/default-GM.sf2",
                           "/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/soundfonts/default.sf2"}) {
    if (IsReadableFile(path)) return path;
  }
  return {};
}

MciInterpreter::MciInterpreter() : MciInterpreter(MciAudioOptions{}) {}

MciInterpreter::MciInterpreter(MciAudioOptions options) : options_(std::move(options)) {}

MciInterpreter::~MciInterpreter() {
  if (audioOpen_) {
    Mix_HaltChannel(-1);
    Mix_HaltMusic();
    for (auto& [alias, device] : devices_) Release(device);
    if (beep_) Mix_FreeChunk(beep_);
    Mix_CloseAudio();
    Mix_Quit();
  }
  if (sdlAudioInit_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

bool MciInterpreter::EnsureAudio() {
  if (audioTried_) return audioOpen_;
  audioTried_ = true;  // a machine without a device is not asked again on every sound
  // The window toolkit owns the process's signals.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Vormika");
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  sdlAudioInit_ = true;
  if (Mix_OpenAudio(options_.frequency, AUDIO_S16SYS, 2, options_.bufferFrames) != 0) return false;
  Mix_AllocateChannels(kChannels);
  audioOpen_ = true;
  return true;
}

uint32_t MciInterpreter::SendString(const std::string& text) {
  MciParseResult parsed = ParseMciCommand(text);
  if (!parsed.command) return parsed.error;
  switch (parsed.command->verb) {
    case MciVerb::kOpen: return Open(*parsed.command);
    case MciVerb::kClose: return Close(*parsed.command);
    case MciVerb::kPlay: return Play(*parsed.command);
  }
  return kMciErrUnrecognizedCommand;
}

int MciInterpreter::FreeWaveChannel() const {
  for (int channel = 0; channel < kWaveChannels; ++channel) {
    bool used = std::any_of(devices_.begin(), devices_.end(),
                            [channel](const auto& entry) { return entry.second.channel == channel; });
    if (!used) return channel;
  }
  return -1;
}

uint32_t MciInterpreter::Open(const MciCommand& command) {
  std::string key = Lower(command.alias);
  if (devices_.count(key)) return kMciErrDeviceOpen;
  if (!EnsureAudio()) return kMciErrHardware;
  if (!IsReadableFile(command.path)) return kMciErrFileNotFound;

  Device device;
  device.type = command.type;
  if (command.type == MciDeviceType::kWaveAudio) {
    device.channel = FreeWaveChannel();
    if (device.channel < 0) return kMciErrDeviceOpen;
    device.chunk = Mix_LoadWAV(command.path.c_str());
    if (!device.chunk) return kMciErrFileNotFound;
  } else {
    // The mixer plays one piece of music at a time.
    for (const auto& [alias, other] : devices_) {
      if (other.type == MciDeviceType::kSequencer) return kMciErrDeviceOpen;
    }
    if (!midiReady_) {
      midiReady_ = true;
      if (options_.soundFont.empty()) options_.soundFont = FindSoundFont();
      if (!options_.soundFont.empty()) Mix_SetSoundFonts(options_.soundFont.c_str());
      Mix_Init(MIX_INIT_MID);
    }
    device.music = Mix_LoadMUS(command.path.c_str());
    if (!device.music) return kMciErrFileNotFound;
  }
  devices_.emplace(key, device);
  return kMciOk;
}

void MciInterpreter::Release(Device& device) {
  if (device.chunk) {
    Mix_HaltChannel(device.channel);
    Mix_FreeChunk(device.chunk);
    device.chunk = nullptr;
  }
  if (device.music) {
    Mix_HaltMusic();
    Mix_FreeMusic(device.music);
    device.music = nullptr;
  }
}

uint32_t MciInterpreter::Close(const MciCommand& command) {
  auto found = devices_.find(Lower(command.alias));
  if (found == devices_.end()) return kMciErrInvalidDeviceName;
  Release(found->second);
  devices_.erase(found);
  return kMciOk;
}

uint32_t MciInterpreter::Play(const MciCommand& command) {
  auto found = devices_.find(Lower(command.alias));
  if (found == devices_.end()) return kMciErrInvalidDeviceName;
  Device& device = found->second;
  // Playing always starts from the beginning; the game never asks for another position.
  if (command.from.value_or(0) != 0) return kMciErrOutOfRange;
  if (device.chunk) {
    // On its own channel a new play cuts the running one off and starts again.
    return Mix_PlayChannel(device.channel, device.chunk, 0) < 0 ? kMciErrHardware : kMciOk;
  }
  // Once through; the completion notice is not acted on, so none is sent.
  return Mix_PlayMusic(device.music, 1) != 0 ? kMciErrHardware : kMciOk;
}

bool MciInterpreter::IsPlaying(const std::string& alias) const {
  auto found = devices_.find(Lower(alias));
  if (!audioOpen_ || found == devices_.end()) return false;
  if (found->second.chunk) return Mix_Playing(found->second.channel) != 0;
  return Mix_PlayingMusic() != 0;
}

void MciInterpreter::Beep() {
  if (!EnsureAudio()) return;
  if (!beep_) {
    std::vector<uint8_t> wave = BeepWave();
    beep_ = Mix_LoadWAV_RW(SDL_RWFromConstMem(wave.data(), static_cast<int>(wave.size())), 1);
    if (!beep_) return;
  }
  Mix_PlayChannel(kBeepChannel, beep_, 0);
}

}  // namespace vormika
