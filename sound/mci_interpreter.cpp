// Carries out open/close/play on the wave device and the sequencer with SDL2_mixer, and sounds the beep.
// Effects are decoded once and kept; the device is closed after a silence and opened again by the next sound.
#include "sound/mci_interpreter.h"

#include "sound/mixer_api.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numbers>
#include <sstream>
#include <system_error>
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

bool IsReadableFile(const std::string& path) { return StampOfRegularFile(path).has_value(); }

constexpr uint64_t kMaxWaveBytes = 64u << 20;
constexpr uint64_t kMaxMidiBytes = 4u << 20;
// While something sounds, how often to look again whether it has ended.
constexpr int kRecheckWhileSoundingMs = 1000;
// The decoding thread starts this long after the first sound, and is looked at this often until it is done.
constexpr int kDecodeAfterMs = 50;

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

// A wave file's samples converted to the device's format (16-bit stereo at frequency), as the mixer does when it
// loads a chunk. Reads no mixer or device state, so it runs on any thread. Nothing if SDL cannot read the file.
std::shared_ptr<std::vector<uint8_t>> ConvertWave(const MixerApi& api, const std::vector<uint8_t>& file,
                                                  int frequency) {
  SDL_AudioSpec format{};
  Uint8* wave = nullptr;
  Uint32 length = 0;
  if (!api.LoadWAV_RW_Sdl(api.RWFromConstMem(file.data(), static_cast<int>(file.size())), 1, &format, &wave,
                          &length)) {
    return nullptr;
  }
  std::shared_ptr<std::vector<uint8_t>> samples;
  SDL_AudioCVT cvt{};
  const int built = api.BuildAudioCVT(&cvt, format.format, format.channels, format.freq, AUDIO_S16SYS, 2, frequency);
  if (built >= 0) {
    auto out = std::make_shared<std::vector<uint8_t>>(size_t(length) * std::max(1, cvt.len_mult));
    std::memcpy(out->data(), wave, length);
    cvt.buf = out->data();
    cvt.len = static_cast<int>(length);
    if (built == 0 || api.ConvertAudio(&cvt) == 0) {
      out->resize(built == 0 ? length : static_cast<size_t>(cvt.len_cvt));
      out->shrink_to_fit();
      samples = std::move(out);
    }
  }
  api.FreeWAV(wave);
  return samples;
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

MciInterpreter::MciInterpreter(MciAudioOptions options) : options_(std::move(options)) {
  if (options_.sdlLibrary.empty()) options_.sdlLibrary = DefaultSdlLibrary();
  if (options_.mixerLibrary.empty()) options_.mixerLibrary = DefaultMixerLibrary();
}

MciInterpreter::~MciInterpreter() {
  StopBehind();
  if (!api_) return;
  if (audio_ == Audio::kOpen) {
    api_->HaltChannel(-1);
    api_->HaltMusic();
  }
  for (auto& [alias, device] : devices_) Release(device);
  devices_.clear();
  decoded_.clear();
  beep_.reset();
  if (audio_ == Audio::kOpen) {
    api_->CloseAudio();
    api_->QuitSubSystem(SDL_INIT_AUDIO);
  }
  if (audio_ != Audio::kUntried) api_->Quit();
}

bool MciInterpreter::EnsureAudio() {
  if (audio_ == Audio::kOpen) return true;
  if (audio_ == Audio::kFailed) return false;
  if (!api_) api_ = LoadMixerApi(options_.sdlLibrary, options_.mixerLibrary);
  // A machine without the libraries or a device is not asked again on every sound.
  audio_ = Audio::kFailed;
  if (!api_) return false;
  // The window toolkit owns the process's signals. Set once: the decoding thread may read hints later.
  if (!hintsSet_) {
    api_->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    api_->SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Vormika");
    hintsSet_ = true;
  }
  if (api_->InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
  // No format changes allowed: SDL converts for the hardware, so the decoded effects fit every reopened device.
  if (api_->OpenAudioDevice(options_.frequency, AUDIO_S16SYS, 2, options_.bufferFrames, nullptr, 0) != 0) {
    // Shut again, or the subsystem's hot-plug thread would poll for the rest of the run.
    api_->QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  api_->AllocateChannels(kChannels);
  audio_ = Audio::kOpen;
  return true;
}

void MciInterpreter::Sounded() {
  lastSound_ = std::chrono::steady_clock::now();
  if (wakeUp_) wakeUp_(behind_ ? kDecodeAfterMs : options_.quietAfterMs);
}

void MciInterpreter::WakeUp() {
  if (!behind_ && !pendingDecodes_.empty() && audio_ == Audio::kOpen) StartBehind();
  if (behind_) {
    TakeBehind();
    if (!behind_->done) {
      if (wakeUp_) wakeUp_(kDecodeAfterMs);
      return;
    }
    behind_->thread.join();  // it has finished: this does not wait
    behind_.reset();
  }
  GoQuietIfSilent();
}

// The decoding thread reads, decodes and converts; chunks are made on this thread, where the mixer lives.
void MciInterpreter::StartBehind() {
  auto behind = std::make_unique<Behind>();
  for (const std::string& path : pendingDecodes_) {
    if (!decoded_.count(path) && !ready_.count(path)) behind->paths.push_back(path);
  }
  pendingDecodes_.clear();
  if (behind->paths.empty()) return;
  // SDL picks its converters and builds its resampling table once, on first use; made here, so the decoding
  // thread only reads them (the first effect has nearly always done it already).
  SDL_AudioCVT probe{};
  api_->BuildAudioCVT(&probe, AUDIO_S16SYS, 1, 22050, AUDIO_S16SYS, 2, options_.frequency);
  behind_ = std::move(behind);
  Behind* b = behind_.get();
  const MixerApi* api = api_;
  const int frequency = options_.frequency;
  const auto report = options_.decodedBehind;
  auto work = [b, api, frequency, report] {
    for (const std::string& path : b->paths) {
      // Asked to stop between files, so the end of the program waits for one file at most.
      if (b->stop) break;
      Samples samples{path, {}, nullptr};
      try {
        if (std::optional<SoundFile> file = ReadSoundFile(path, kMaxWaveBytes)) {
          samples.stamp = file->stamp;
          samples.bytes = ConvertWave(*api, file->bytes, frequency);
        }
      } catch (const std::bad_alloc&) {
        samples.bytes.reset();  // too big for memory now: left to the caller, who fails quietly as before
      }
      const bool decoded = samples.bytes != nullptr;
      {
        std::lock_guard<std::mutex> lock(b->mutex);
        b->results.push_back(std::move(samples));
      }
      if (decoded && report) report(path);
    }
    b->done = true;
  };
  try {
    b->thread = std::thread(work);
  } catch (const std::system_error&) {
    behind_.reset();  // no thread to be had: each effect is decoded when first asked for, as without the list
  }
}

// Takes what the decoding thread has finished; the lock is held only to move a list.
void MciInterpreter::TakeBehind() {
  if (!behind_) return;
  std::vector<Samples> results;
  {
    std::lock_guard<std::mutex> lock(behind_->mutex);
    results.swap(behind_->results);
  }
  for (Samples& samples : results) {
    if (samples.bytes && !decoded_.count(samples.path)) ready_[samples.path] = std::move(samples);
  }
}

// Asks the decoding thread to stop after its current file and joins it; the files it did not reach are decoded
// after the next sound.
void MciInterpreter::StopBehind() {
  if (!behind_) return;
  behind_->stop = true;
  behind_->thread.join();
  std::vector<std::string> reached;
  {
    std::lock_guard<std::mutex> lock(behind_->mutex);
    for (const Samples& samples : behind_->results) reached.push_back(samples.path);
  }
  TakeBehind();
  for (const std::string& path : behind_->paths) {
    if (std::find(reached.begin(), reached.end(), path) == reached.end()) pendingDecodes_.push_back(path);
  }
  behind_.reset();
}

void MciInterpreter::GoQuietIfSilent() {
  if (audio_ != Audio::kOpen) return;
  const auto now = std::chrono::steady_clock::now();
  if (api_->Playing(-1) > 0 || api_->PlayingMusic()) {
    lastSound_ = now;
    if (wakeUp_) wakeUp_(std::min(kRecheckWhileSoundingMs, options_.quietAfterMs));
    return;
  }
  const auto silent = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastSound_).count();
  if (silent < options_.quietAfterMs) {
    if (wakeUp_) wakeUp_(static_cast<int>(options_.quietAfterMs - silent));
    return;
  }
  Quiet();
}

void MciInterpreter::Quiet() {
  StopBehind();
  api_->HaltChannel(-1);
  api_->HaltMusic();
  // Music belongs to the open device; it is made again from the file's bytes when next played.
  for (auto& [alias, device] : devices_) {
    if (device.music) api_->FreeMusic(device.music);
    device.music = nullptr;
  }
  api_->CloseAudio();
  api_->QuitSubSystem(SDL_INIT_AUDIO);
  audio_ = Audio::kQuiet;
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

// The mixer's converted buffer is several times the samples it holds; the kept copy is just the samples.
MciInterpreter::Chunk MciInterpreter::Tight(Mix_Chunk* loaded) const {
  if (!loaded) return nullptr;
  auto samples = std::make_shared<std::vector<uint8_t>>(loaded->abuf, loaded->abuf + loaded->alen);
  api_->FreeChunk(loaded);
  return FromSamples(std::move(samples));
}

MciInterpreter::Chunk MciInterpreter::FromSamples(std::shared_ptr<std::vector<uint8_t>> samples) const {
  Mix_Chunk* chunk = api_->QuickLoad_RAW(samples->data(), static_cast<Uint32>(samples->size()));
  if (!chunk) return nullptr;
  const MixerApi* api = api_;
  // Freeing the chunk halts any channel still playing it; the samples go after it.
  return Chunk(chunk, [api, samples](Mix_Chunk* c) { api->FreeChunk(c); });
}

MciInterpreter::Chunk MciInterpreter::DecodeWave(const std::string& path) {
  auto found = decoded_.find(path);
  if (found != decoded_.end()) {
    if (StampOfRegularFile(path) == found->second.stamp) return found->second.chunk;
    decoded_.erase(found);  // changed on disk, or gone
  }
  TakeBehind();
  if (auto ready = ready_.find(path); ready != ready_.end()) {
    Samples samples = std::move(ready->second);
    ready_.erase(ready);
    if (StampOfRegularFile(path) == samples.stamp) {
      if (Chunk chunk = FromSamples(std::move(samples.bytes))) {
        decoded_[path] = Decoded{samples.stamp, chunk};
        return chunk;
      }
    }
  }
  std::optional<SoundFile> file = ReadSoundFile(path, kMaxWaveBytes);
  if (!file) return nullptr;
  Chunk shared = Tight(api_->LoadWAV_RW(api_->RWFromConstMem(file->bytes.data(), static_cast<int>(file->bytes.size())), 1));
  if (!shared) return nullptr;
  ++decodedHere_;
  decoded_[path] = Decoded{file->stamp, shared};
  return shared;
}

// After the first sound has started, so it is not held up by the others.
void MciInterpreter::AfterFirstSound() {
  if (pendingDecodes_.empty() || behind_) return;
  if (wakeUp_) {
    wakeUp_(kDecodeAfterMs);
  } else {
    StartBehind();
  }
}

int MciInterpreter::FreeWaveChannel() const {
  for (int channel = 0; channel < kWaveChannels; ++channel) {
    bool used = std::any_of(devices_.begin(), devices_.end(),
                            [channel](const auto& entry) { return entry.second.channel == channel; });
    if (!used) return channel;
  }
  return -1;
}

Mix_Music* MciInterpreter::MakeMusic(Device& device) {
  if (!midiReady_ && options_.soundFont.empty()) options_.soundFont = FindSoundFont();
  // Named before the MIDI decoder starts, and again each time: the mixer need not keep it across a close.
  if (!options_.soundFont.empty()) api_->SetSoundFonts(options_.soundFont.c_str());
  if (!midiReady_) {
    midiReady_ = true;
    api_->Init(MIX_INIT_MID);
  }
  // The bytes stay with the device for as long as the music reads them.
  return api_->LoadMUS_RW(api_->RWFromConstMem(device.midi.data(), static_cast<int>(device.midi.size())), 1);
}

uint32_t MciInterpreter::Open(const MciCommand& command) {
  std::string key = Lower(command.alias);
  if (devices_.count(key)) return kMciErrDeviceOpen;
  if (!EnsureAudio()) return kMciErrHardware;

  Device device;
  device.type = command.type;
  if (command.type == MciDeviceType::kWaveAudio) {
    device.channel = FreeWaveChannel();
    if (device.channel < 0) return kMciErrDeviceOpen;
    device.chunk = DecodeWave(command.path);
    if (!device.chunk) return kMciErrFileNotFound;
  } else {
    // The mixer plays one piece of music at a time.
    for (const auto& [alias, other] : devices_) {
      if (other.type == MciDeviceType::kSequencer) return kMciErrDeviceOpen;
    }
    std::optional<SoundFile> file = ReadSoundFile(command.path, kMaxMidiBytes);
    if (!file) return kMciErrFileNotFound;
    device.midi = std::move(file->bytes);
    device.music = MakeMusic(device);
    if (!device.music) return kMciErrFileNotFound;
  }
  devices_.emplace(key, std::move(device));
  return kMciOk;
}

void MciInterpreter::Release(Device& device) {
  if (device.chunk) {
    if (audio_ == Audio::kOpen) api_->HaltChannel(device.channel);
    device.chunk.reset();  // the decoded wave stays in the cache
  }
  if (device.music) {
    api_->HaltMusic();
    api_->FreeMusic(device.music);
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
  if (!EnsureAudio()) return kMciErrHardware;  // after a silence the device opens again here
  uint32_t result = kMciOk;
  if (device.chunk) {
    // On its own channel a new play cuts the running one off and starts again.
    result = api_->PlayChannelTimed(device.channel, device.chunk.get(), 0, -1) < 0 ? kMciErrHardware : kMciOk;
  } else {
    if (!device.music) device.music = MakeMusic(device);
    // Once through; the completion notice is not acted on, so none is sent.
    result = !device.music || api_->PlayMusic(device.music, 1) != 0 ? kMciErrHardware : kMciOk;
  }
  Sounded();
  AfterFirstSound();
  return result;
}

bool MciInterpreter::IsPlaying(const std::string& alias) const {
  auto found = devices_.find(Lower(alias));
  if (audio_ != Audio::kOpen || found == devices_.end()) return false;
  if (found->second.chunk) return api_->Playing(found->second.channel) != 0;
  return api_->PlayingMusic() != 0;
}

void MciInterpreter::Beep() {
  if (!EnsureAudio()) return;
  if (!beep_) {
    std::vector<uint8_t> wave = BeepWave();
    beep_ = Tight(api_->LoadWAV_RW(api_->RWFromConstMem(wave.data(), static_cast<int>(wave.size())), 1));
    if (!beep_) return;
  }
  api_->PlayChannelTimed(kBeepChannel, beep_.get(), 0, -1);
  Sounded();
  AfterFirstSound();
}

}  // namespace vormika
