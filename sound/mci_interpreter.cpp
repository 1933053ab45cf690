// Carries out open/close/play on the wave device and the sequencer, and sounds the beep: the devices by alias,
// the decoded effects kept by path, and the watch for silence that closes the audio device. What loads a library
// or waits on the device is the audio thread's; this side only hands it jobs and swaps the voices' samples.
#include "sound/mci_interpreter.h"

#include "sound/alsa_api.h"
#include "sound/audio_thread.h"
#include "sound/effect_samples.h"
#include "sound/mixer_api.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <utility>

namespace vormika {
namespace {

bool IsReadableFile(const std::string& path) { return StampOfRegularFile(path).has_value(); }

// While something sounds, or the device is still being opened, how often to look again.
constexpr int kRecheckWhileSoundingMs = 1000;
constexpr int kRecheckWhileOpeningMs = 100;

}  // namespace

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

MciInterpreter::MciInterpreter(MciAudioOptions options)
    : options_(std::move(options)), voices_(options_.frequency) {
  if (options_.alsaLibrary.empty()) options_.alsaLibrary = DefaultAlsaLibrary();
  if (options_.sdlLibrary.empty()) options_.sdlLibrary = DefaultSdlLibrary();
  if (options_.mixerLibrary.empty()) options_.mixerLibrary = DefaultMixerLibrary();
  AudioThreadOptions audio;
  audio.alsaLibrary = options_.alsaLibrary;
  audio.sdlLibrary = options_.sdlLibrary;
  audio.mixerLibrary = options_.mixerLibrary;
  audio.format = {options_.frequency, options_.bufferFrames};
  audio.decodedBehind = options_.decodedBehind;
  audio_ = std::make_unique<AudioThread>(std::move(audio), voices_);
}

MciInterpreter::~MciInterpreter() {
  audio_->StopDecoding();
  if (options_.endingAsked) options_.endingAsked();
  voices_.Silence();
  audio_->End();
}

bool MciInterpreter::WaitUntilSettled(std::chrono::milliseconds bound) const { return audio_->WaitUntilSettled(bound); }

bool MciInterpreter::AlsaLoaded() const { return audio_->AlsaLoaded(); }
bool MciInterpreter::SdlLoaded() const { return audio_->SdlLoaded(); }
bool MciInterpreter::PlayingThroughAlsa() const { return audio_->PlayingThroughAlsa(); }
bool MciInterpreter::MixerLoaded() const { return audio_->MixerLoaded(); }
bool MciInterpreter::AudioOpen() const { return wantOpen_ && audio_->DeviceOpen(); }
bool MciInterpreter::DecodingBehind() const { return audio_->Decoding(); }

// Asks for the device, and for the mixer's once music is wanted; false once it is known there is none.
bool MciInterpreter::WantAudio(bool mixer) {
  if (audio_->Failed()) return false;
  if (mixer) wantMixer_ = true;
  if (!wantOpen_ || (wantMixer_ && !askedMixer_)) {
    wantOpen_ = true;
    askedMixer_ = wantMixer_;
    audio_->OpenDevice(wantMixer_);
  }
  return true;
}

void MciInterpreter::Sounded() {
  lastSound_ = std::chrono::steady_clock::now();
  if (wakeUp_) wakeUp_(options_.quietAfterMs);
}

void MciInterpreter::WakeUp() {
  TakeBehind();
  GoQuietIfSilent();
}

// Takes what the audio thread has decoded, and what it was stopped before; the lock is held only to move lists.
void MciInterpreter::TakeBehind() {
  std::vector<AudioThread::DecodedFile> files;
  std::vector<std::string> unreached;
  audio_->TakeDecoded(files, unreached);
  for (AudioThread::DecodedFile& file : files) {
    if (file.samples && !decoded_.count(file.path)) ready_[file.path] = Decoded{file.stamp, std::move(file.samples)};
  }
  for (std::string& path : unreached) {
    if (std::find(pendingDecodes_.begin(), pendingDecodes_.end(), path) == pendingDecodes_.end())
      pendingDecodes_.push_back(std::move(path));
  }
}

// After a sound has been handed over, so the audio thread opens the device before it reads the others.
void MciInterpreter::PostDecodes() {
  TakeBehind();
  if (pendingDecodes_.empty() || audio_->Decoding() || audio_->Failed()) return;
  std::vector<std::string> paths;
  for (const std::string& path : pendingDecodes_) {
    if (!decoded_.count(path) && !ready_.count(path)) paths.push_back(path);
  }
  pendingDecodes_.clear();
  if (!paths.empty()) audio_->DecodeBehind(std::move(paths));
}

void MciInterpreter::GoQuietIfSilent() {
  if (!wantOpen_) return;
  if (audio_->Failed()) {
    wantOpen_ = false;
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  const bool sounding = audio_->MusicPlaying() || voices_.Sounding();
  if (sounding || audio_->DeviceJobsPending()) {
    if (sounding) lastSound_ = now;
    const int again = sounding ? kRecheckWhileSoundingMs : kRecheckWhileOpeningMs;
    if (wakeUp_) wakeUp_(std::min(again, std::max(options_.quietAfterMs, 1)));
    return;
  }
  const auto silent = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastSound_).count();
  if (silent < options_.quietAfterMs) {
    if (wakeUp_) wakeUp_(static_cast<int>(options_.quietAfterMs - silent));
    return;
  }
  wantOpen_ = false;
  askedMixer_ = false;
  audio_->StopDecoding();  // the rest of the list is read after the next sound
  audio_->GoQuiet();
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

void MciInterpreter::DecodeAtFirstSound(std::vector<std::string> paths) { pendingDecodes_ = std::move(paths); }

MciInterpreter::Samples MciInterpreter::DecodeWave(const std::string& path) {
  auto found = decoded_.find(path);
  if (found != decoded_.end()) {
    if (StampOfRegularFile(path) == found->second.stamp) return found->second.samples;
    decoded_.erase(found);  // changed on disk, or gone
  }
  TakeBehind();
  if (auto ready = ready_.find(path); ready != ready_.end()) {
    Decoded decoded = std::move(ready->second);
    ready_.erase(ready);
    if (StampOfRegularFile(path) == decoded.stamp) {
      decoded_[path] = decoded;
      return decoded.samples;
    }
  }
  std::optional<SoundFile> file = ReadSoundFile(path, kMaxWaveBytes);
  if (!file) return nullptr;
  Samples samples = DecodeEffect(*file, options_.frequency);
  if (!samples) return nullptr;
  ++decodedHere_;
  decoded_[path] = Decoded{file->stamp, samples};
  return samples;
}

uint32_t MciInterpreter::Open(const MciCommand& command) {
  std::string key = MciAliasKey(command.alias);
  if (devices_.count(key)) return kMciErrDeviceOpen;

  Device device;
  device.type = command.type;
  device.id = nextId_++;
  if (command.type == MciDeviceType::kWaveAudio) {
    // Asked for first, so the device opens while the file is read.
    if (!WantAudio(false)) return kMciErrHardware;
    device.effect = DecodeWave(command.path);
    if (!device.effect) return kMciErrFileNotFound;
  } else {
    if (audio_->Failed()) return kMciErrHardware;
    // The mixer plays one piece of music at a time.
    for (const auto& [alias, other] : devices_) {
      if (other.type == MciDeviceType::kSequencer) return kMciErrDeviceOpen;
    }
    std::optional<SoundFile> file = ReadSoundFile(command.path, kMaxMidiBytes);
    if (!file || !LooksLikeMidi(file->bytes)) return kMciErrFileNotFound;
    if (options_.soundFont.empty()) options_.soundFont = FindSoundFont();
    if (!IsReadableFile(options_.soundFont)) return kMciErrFileNotFound;
    if (!WantAudio(true)) return kMciErrHardware;
    audio_->LoadMusic(device.id, std::make_shared<const std::vector<uint8_t>>(std::move(file->bytes)),
                      options_.soundFont);
  }
  devices_.emplace(key, std::move(device));
  return kMciOk;
}

uint32_t MciInterpreter::Close(const MciCommand& command) {
  auto found = devices_.find(MciAliasKey(command.alias));
  if (found == devices_.end()) return kMciErrInvalidDeviceName;
  if (found->second.type == MciDeviceType::kWaveAudio) {
    voices_.StopEffectOf(found->second.id);
  } else {
    audio_->ReleaseMusic(found->second.id);
  }
  devices_.erase(found);  // the decoded wave stays in the cache
  return kMciOk;
}

uint32_t MciInterpreter::Play(const MciCommand& command) {
  auto found = devices_.find(MciAliasKey(command.alias));
  if (found == devices_.end()) return kMciErrInvalidDeviceName;
  Device& device = found->second;
  // Playing always starts from the beginning; the game never asks for another position.
  if (command.from.value_or(0) != 0) return kMciErrOutOfRange;
  if (audio_->Failed()) return kMciErrHardware;
  if (device.type == MciDeviceType::kSequencer) {
    WantAudio(true);  // after a silence the device opens again here
    audio_->PlayMusic(device.id);
  } else {
    // One voice for every effect: a new play cuts the running one off and starts again. Handed over before the
    // device is asked to open, so its first buffer carries the effect.
    voices_.PlayEffect(device.effect, device.id);
    WantAudio(false);
  }
  Sounded();
  PostDecodes();
  return kMciOk;
}

bool MciInterpreter::IsPlaying(const std::string& alias) const {
  auto found = devices_.find(MciAliasKey(alias));
  if (!wantOpen_ || audio_->Failed() || found == devices_.end()) return false;
  if (found->second.type == MciDeviceType::kSequencer) return audio_->MusicPlaying();
  return voices_.EffectSounding(found->second.id);
}

void MciInterpreter::Beep() {
  if (audio_->Failed()) return;
  if (!beep_) beep_ = std::make_shared<const std::vector<int16_t>>(BeepSamples(options_.frequency));
  voices_.PlayBeep(beep_);
  WantAudio(false);
  Sounded();
  PostDecodes();
}

void MciInterpreter::GaugeTone(double hz) {
  if (audio_->Failed()) return;
  voices_.SetTone(hz);
  if (hz <= 0) return;
  WantAudio(false);
  Sounded();
  PostDecodes();
}

void MciInterpreter::GaugeTick(int points) {
  if (audio_->Failed() || points < 1) return;
  const size_t n = static_cast<size_t>(std::min(points, 10));
  if (ticks_.size() < n) ticks_.resize(n);
  if (!ticks_[n - 1]) ticks_[n - 1] = std::make_shared<const std::vector<int16_t>>(TickSamples(options_.frequency, int(n)));
  voices_.PlayTick(ticks_[n - 1]);
  WantAudio(false);
  Sounded();
  PostDecodes();
}

}  // namespace vormika
