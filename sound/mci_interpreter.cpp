// Carries out open/close/play on the wave device and the sequencer, and sounds the beep. The effects are mixed
// here, on one voice (a new effect cuts the old one off) and the beep's. A thread of ours writes them to ALSA
// where ALSA's default device opens; elsewhere SDL2 plays them. SDL2_mixer takes over once music is
// wanted, with the effects mixed over its output. Everything that loads a library or waits on the device happens
// on the audio thread; the caller's thread only hands it jobs and swaps the voices' samples.
#include "sound/mci_interpreter.h"

#include "sound/alsa_api.h"
#include "sound/mixer_api.h"
#include "sound/wave_file.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <numbers>
#include <system_error>
#include <utility>

#ifdef __linux__
#include <pthread.h>
#endif

namespace vormika {
namespace {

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

// Split at blanks by hand: a string stream would bring the C++ locale machinery into the process for it.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    size_t end = at;
    while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
    if (end > at) words.push_back(text.substr(at, end - at));
    at = end;
  }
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
// While something sounds, or the device is still being opened, how often to look again.
constexpr int kRecheckWhileSoundingMs = 1000;
constexpr int kRecheckWhileOpeningMs = 100;

// A short, soft-edged two-tone beep, mono 16-bit at the device's rate.
std::vector<int16_t> BeepSamples(int rate) {
  const int frames = rate * 14 / 100;  // 140 ms
  std::vector<int16_t> samples(frames);
  for (int i = 0; i < frames; ++i) {
    double t = double(i) / rate;
    double edge = std::min({1.0, t / 0.005, (double(frames - i) / rate) / 0.02});
    double v = 0.6 * std::sin(2 * std::numbers::pi * 880.0 * t) + 0.25 * std::sin(2 * std::numbers::pi * 1760.0 * t);
    samples[i] = static_cast<int16_t>(std::lround(0.5 * edge * v * 32767));
  }
  return samples;
}

// A standard MIDI file, bare or in a RIFF "RMID" wrapper.
bool LooksLikeMidi(const std::vector<uint8_t>& bytes) {
  auto at = [&bytes](size_t offset, const char* tag) {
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
  if (samples->empty()) return nullptr;
  return samples;
}

// The mixer tells that the music has ended through a plain function; there is one mixer per process.
std::atomic<std::atomic<bool>*> gMusicPlaying{nullptr};
void MusicFinished() {
  if (std::atomic<bool>* playing = gMusicPlaying.load()) playing->store(false);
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

struct MciInterpreter::Shared {
  using Samples = std::shared_ptr<const std::vector<int16_t>>;

  // Set before the audio thread starts, read-only after.
  std::string alsaLibrary, sdlLibrary, mixerLibrary;
  int frequency = 22050, bufferFrames = 512;
  std::function<void(const std::string&)> decodedBehind;

  // The two voices: the device's callback mixes them, the caller's thread sets them. The lock is held to swap a
  // pointer or to mix one buffer.
  struct Voice {
    Samples samples;
    size_t at = 0;
    int owner = 0;  // the wave device that plays it
    bool Sounding() const { return samples && at < samples->size(); }
  };
  std::mutex voicesMutex;
  Voice effect, beep;

  void Mix(int16_t* out, size_t n) {
    std::lock_guard<std::mutex> lock(voicesMutex);
    for (Voice* voice : {&effect, &beep}) {
      if (!voice->Sounding()) continue;
      const std::vector<int16_t>& s = *voice->samples;
      const size_t k = std::min(n, s.size() - voice->at);
      for (size_t i = 0; i < k; ++i) out[i] = static_cast<int16_t>(std::clamp(out[i] + s[voice->at + i], -32768, 32767));
      voice->at += k;
    }
  }
  static void PlainCallback(void* user, Uint8* stream, int length) {
    std::memset(stream, 0, static_cast<size_t>(length));
    static_cast<Shared*>(user)->Mix(reinterpret_cast<int16_t*>(stream), static_cast<size_t>(length) / 2);
  }
  static void PostMix(void* user, Uint8* stream, int length) {
    static_cast<Shared*>(user)->Mix(reinterpret_cast<int16_t*>(stream), static_cast<size_t>(length) / 2);
  }

  // The audio thread's jobs, carried out in the order given.
  enum class Kind { kOpen, kQuiet, kMusicLoad, kMusicPlay, kMusicRelease, kDecode, kAlsaFailed, kEnd };
  struct Job {
    Kind kind = Kind::kOpen;
    bool mixer = false;
    int id = 0;
    std::shared_ptr<const std::vector<uint8_t>> midi;
    std::string soundFont;
    std::vector<std::string> paths;
  };
  static Job JobOf(Kind kind, bool mixer = false, int id = 0) {
    Job job;
    job.kind = kind;
    job.mixer = mixer;
    job.id = id;
    return job;
  }
  mutable std::mutex jobsMutex;
  mutable std::condition_variable jobsReady, settled;
  std::deque<Job> jobs;
  uint64_t posted = 0, finished = 0;
  bool inline_ = false;  // no thread could be had: jobs run on the caller's thread
  std::thread thread;

  void Post(Job job) {
    std::unique_lock<std::mutex> lock(jobsMutex);
    ++posted;
    if (!inline_ && !thread.joinable()) {
      try {
        thread = std::thread([this] { Run(); });
      } catch (const std::system_error&) {
        inline_ = true;
      }
    }
    if (inline_) {
      lock.unlock();
      Carry(job);
      lock.lock();
      ++finished;
      settled.notify_all();
      return;
    }
    jobs.push_back(std::move(job));
    jobsReady.notify_one();
  }

  void Run() {
#ifdef __linux__
    pthread_setname_np(pthread_self(), "VormikaAudio");
#endif
    for (;;) {
      Job job;
      {
        std::unique_lock<std::mutex> lock(jobsMutex);
        jobsReady.wait(lock, [this] { return !jobs.empty(); });
        job = std::move(jobs.front());
        jobs.pop_front();
      }
      const bool end = job.kind == Kind::kEnd;
      Carry(job);
      {
        std::lock_guard<std::mutex> lock(jobsMutex);
        ++finished;
      }
      settled.notify_all();
      if (end) return;
    }
  }

  void Carry(Job& job) {
    switch (job.kind) {
      case Kind::kOpen: OpenDevice(job.mixer); break;
      case Kind::kQuiet: GoQuiet(); break;
      case Kind::kMusicLoad: LoadMusic(job); break;
      case Kind::kMusicPlay: PlayMusic(job.id); break;
      case Kind::kMusicRelease: ReleaseMusic(job.id); break;
      case Kind::kDecode: Decode(job.paths); break;
      case Kind::kAlsaFailed: AlsaFailed(job.id); break;
      case Kind::kEnd: End(); break;
    }
    if (job.kind == Kind::kOpen || job.kind == Kind::kMusicLoad || job.kind == Kind::kMusicPlay) --deviceJobs;
  }

  // What the audio thread tells the caller's.
  std::atomic<bool> alsaLoaded{false}, sdlLoaded{false}, mixerLoaded{false}, open{false}, failed{false};
  std::atomic<bool> musicPlaying{false}, alsaPlaying{false};
  std::atomic<bool> decoding{false}, stopDecoding{false};
  std::atomic<int> deviceJobs{0};  // opening the device or starting music: not yet silent
  struct DecodedFile {
    std::string path;
    FileStamp stamp;
    Samples samples;
  };
  std::mutex decodedMutex;
  std::vector<DecodedFile> decodedFiles;
  std::vector<std::string> unreached;

  // The audio thread's own.
  const AlsaApi* alsa = nullptr;
  const SdlApi* sdl = nullptr;
  const MixerApi* mixer = nullptr;
  bool alsaGivenUp = false, mixerTried = false, subsystem = false, hintsSet = false, midiReady = false;
  enum class Mode { kNone, kAlsa, kPlain, kMixer } mode = Mode::kNone;
  SDL_AudioDeviceID device = 0;
  struct Music {
    std::shared_ptr<const std::vector<uint8_t>> bytes;  // read by the music for as long as it lives
    std::string soundFont;
    Mix_Music* music = nullptr;  // freed while quiet, made again from the bytes on the next play
  };
  std::map<int, Music> musics;

  // ALSA: the device, one buffer being mixed, and the pace kept when the device takes samples faster than it
  // plays them (a file or null device never makes a write wait). While the device is open a thread of its own
  // feeds it, so the audio thread's jobs (decoding the effects behind the first) never hold the sound up.
  using Clock = std::chrono::steady_clock;
  AlsaPcm* pcm = nullptr;
  int pcmGeneration = 0;      // tells a late failure report from an old device apart
  std::vector<int16_t> chunk;
  long ringFrames = 0;        // what the device holds
  long writtenFrames = 0;     // since paceStart
  Clock::time_point paceStart{};
  std::thread feeder;
  std::mutex feederMutex;
  std::condition_variable feederWake;
  bool feederStop = false;

  // The device's buffer plus one of ours: how far ahead of the clock the writes may run.
  long AheadLimit() const { return ringFrames + static_cast<long>(chunk.size()); }
  long FramesSince(Clock::time_point start, Clock::time_point now) const {
    return static_cast<long>(std::chrono::duration<double>(now - start).count() * frequency);
  }

  // How long to wait before the next buffer may be written; zero when it may go at once.
  std::chrono::microseconds AlsaPause() const {
    const long ahead = writtenFrames - FramesSince(paceStart, Clock::now());
    if (ahead <= AheadLimit()) return std::chrono::microseconds(0);
    return std::chrono::microseconds((ahead - AheadLimit()) * 1000000L / frequency + 1);
  }

  // Writes all of one buffer; false if the device failed and could not be brought back.
  bool WriteAlsa(const int16_t* samples, long frames) {
    int recoveries = 0;
    while (frames > 0) {
      const long n = alsa->PcmWritei(pcm, samples, static_cast<unsigned long>(frames));
      if (n == -EAGAIN || n == -EINTR) continue;
      if (n < 0) {
        // An underrun (after a stall), or a suspend: prepared again, and the buffer written once more.
        if (++recoveries > 3 || alsa->PcmRecover(pcm, static_cast<int>(n), 1) < 0) return false;
        continue;
      }
      samples += n;
      frames -= n;
    }
    return true;
  }

  // Mixes one buffer and writes it; false if the device failed. A real device waits inside the write, so only
  // a device that did not is paced by the clock.
  bool FeedAlsa() {
    std::fill(chunk.begin(), chunk.end(), int16_t{0});
    Mix(chunk.data(), chunk.size());
    const auto before = Clock::now();
    if (!WriteAlsa(chunk.data(), static_cast<long>(chunk.size()))) return false;
    const auto now = Clock::now();
    writtenFrames += static_cast<long>(chunk.size());
    const long elapsed = FramesSince(paceStart, now);
    const bool waited = FramesSince(before, now) * 4 >= static_cast<long>(chunk.size());
    // Kept by the device, or fallen behind (the thread was held up): the pace starts again from here.
    if (waited || writtenFrames - elapsed < -ringFrames) {
      paceStart = now;
      writtenFrames = ringFrames;
    }
    return true;
  }

  void Feed() {
#ifdef __linux__
    pthread_setname_np(pthread_self(), "VormikaOutput");
#endif
    std::unique_lock<std::mutex> lock(feederMutex);
    while (!feederStop) {
      if (const auto pause = AlsaPause(); pause.count() > 0) {
        feederWake.wait_for(lock, pause, [this] { return feederStop; });
        continue;
      }
      lock.unlock();
      const bool fed = FeedAlsa();
      lock.lock();
      if (!fed) {
        // The audio thread closes it and turns to SDL2; this thread only reports.
        Job job = JobOf(Kind::kAlsaFailed, false, pcmGeneration);
        lock.unlock();
        Post(std::move(job));
        return;
      }
    }
  }

  void StopFeeding() {
    if (!feeder.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(feederMutex);
      feederStop = true;
    }
    feederWake.notify_all();
    feeder.join();
  }

  void CloseAlsa() {
    StopFeeding();
    if (pcm) {
      alsa->PcmDrop(pcm);
      alsa->PcmClose(pcm);
    }
    pcm = nullptr;
    // The library's parsed configuration is let go too; the next open reads it again.
    alsa->ConfigUpdateFreeGlobal();
    chunk = {};
  }

  // ALSA's default device at the effects' own format, fed by a thread of its own; false (with nothing left open)
  // where it does not open, takes no samples, or no thread can be had.
  bool OpenAlsa() {
    if (alsaGivenUp) return false;
    if (!alsa) {
      alsa = LoadAlsaApi(alsaLibrary);
      if (!alsa) {
        alsaGivenUp = true;
        return false;
      }
      alsaLoaded = true;
    }
    const int format = std::endian::native == std::endian::little ? kAlsaFormatS16Le : kAlsaFormatS16Be;
    // Two of our buffers in the device: a new sound is heard within about that.
    const unsigned latencyUs = static_cast<unsigned>(2LL * bufferFrames * 1000000LL / frequency);
    bool ok = alsa->PcmOpen(&pcm, "default", kAlsaStreamPlayback, 0) == 0;
    unsigned long ring = 0, period = 0;
    // The library converts for hardware that wants another format or rate.
    ok = ok && alsa->PcmSetParams(pcm, format, kAlsaAccessRwInterleaved, 1, static_cast<unsigned>(frequency), 1,
                                  latencyUs) == 0;
    ok = ok && alsa->PcmGetParams(pcm, &ring, &period) == 0;
    if (ok) {
      ringFrames = static_cast<long>(ring);
      chunk.assign(static_cast<size_t>(bufferFrames), 0);
      paceStart = Clock::now();
      writtenFrames = 0;
      // The device's buffer is filled here (the device starts once it is full), so one that refuses the first
      // samples is found out before anyone is told it is open; one that fails later is found by the feeding
      // thread. The first buffer carries what was asked for before the open.
      for (long fed = 0; ok && fed < ringFrames; fed += bufferFrames) ok = FeedAlsa();
    }
    if (ok) {
      feederStop = false;
      ++pcmGeneration;
      try {
        feeder = std::thread([this] { Feed(); });
      } catch (const std::system_error&) {
        ok = false;
      }
    }
    if (!ok) {
      CloseAlsa();
      alsaGivenUp = true;
      return false;
    }
    mode = Mode::kAlsa;
    alsaPlaying = true;
    return true;
  }

  // The feeding thread found the device failed: closed, and SDL2 asked for in its place if it is still wanted.
  void AlsaFailed(int generation) {
    alsaGivenUp = true;
    if (mode != Mode::kAlsa || generation != pcmGeneration) return;
    CloseDevice();
    OpenDevice(false);
  }

  bool LoadSdl() {
    if (!sdl) {
      sdl = LoadSdlApi(sdlLibrary);
      if (!sdl) return false;
      sdlLoaded = true;
    }
    if (!hintsSet) {
      // The window toolkit owns the process's signals.
      sdl->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
      sdl->SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Vormika");
      hintsSet = true;
    }
    return true;
  }

  void OpenDevice(bool withMixer) {
    if (failed) return;
    bool useMixer = false;
    if (withMixer && LoadSdl()) {
      if (!mixerTried) {
        mixerTried = true;
        mixer = LoadMixerApi(mixerLibrary);
        mixerLoaded = mixer != nullptr;
      }
      useMixer = mixer != nullptr;
    }
    if (useMixer) {
      // The mixer's device takes over, effects and all.
      if (mode == Mode::kPlain || mode == Mode::kAlsa) CloseDevice();
    } else if (mode == Mode::kNone && !inline_ && OpenAlsa()) {
      // Effects alone need no SDL2. Without a thread of our own there is none to feed ALSA either: SDL2 then.
      open = true;
      return;
    }
    if (mode != Mode::kNone) return;
    // A machine without the library or a device is not asked again on every sound.
    if (!LoadSdl()) {
      failed = true;
      return;
    }
    if (!subsystem) {
      if (sdl->InitSubSystem(SDL_INIT_AUDIO) != 0) {
        failed = true;
        return;
      }
      subsystem = true;
    }
    // No format changes allowed: SDL converts for the hardware, so the effects play as decoded on any device.
    bool ok = false;
    if (useMixer) {
      ok = mixer->OpenAudioDevice(frequency, AUDIO_S16SYS, 1, bufferFrames, nullptr, 0) == 0;
      if (ok) {
        gMusicPlaying = &musicPlaying;
        mixer->HookMusicFinished(MusicFinished);
        mixer->SetPostMix(PostMix, this);
        mode = Mode::kMixer;
      }
    } else {
      SDL_AudioSpec want{}, have{};
      want.freq = frequency;
      want.format = AUDIO_S16SYS;
      want.channels = 1;
      want.samples = static_cast<Uint16>(bufferFrames);
      want.callback = PlainCallback;
      want.userdata = this;
      device = sdl->OpenAudioDevice(nullptr, 0, &want, &have, 0);
      ok = device != 0;
      if (ok) {
        sdl->PauseAudioDevice(device, 0);
        mode = Mode::kPlain;
      }
    }
    if (!ok) {
      // Shut again, or the subsystem's hot-plug thread would poll for the rest of the run.
      sdl->QuitSubSystem(SDL_INIT_AUDIO);
      subsystem = false;
      failed = true;
      return;
    }
    open = true;
  }

  void CloseDevice() {
    if (mode == Mode::kMixer) {
      mixer->HaltMusic();
      // Music belongs to the open device; it is made again from the file's bytes when next played.
      for (auto& [id, music] : musics) {
        if (music.music) mixer->FreeMusic(music.music);
        music.music = nullptr;
      }
      mixer->SetPostMix(nullptr, nullptr);
      mixer->CloseAudio();
      musicPlaying = false;
    } else if (mode == Mode::kPlain) {
      sdl->CloseAudioDevice(device);
      device = 0;
    } else if (mode == Mode::kAlsa) {
      CloseAlsa();
      alsaPlaying = false;
    }
    mode = Mode::kNone;
    open = false;
  }

  void GoQuiet() {
    CloseDevice();
    if (subsystem && sdl) sdl->QuitSubSystem(SDL_INIT_AUDIO);
    subsystem = false;
  }

  void MakeMusic(Music& music) {
    // Named before the MIDI decoder starts, and again each time: the mixer need not keep it across a close.
    if (!music.soundFont.empty()) mixer->SetSoundFonts(music.soundFont.c_str());
    if (!midiReady) {
      midiReady = true;
      mixer->Init(MIX_INIT_MID);
    }
    music.music = mixer->LoadMUS_RW(
        sdl->RWFromConstMem(music.bytes->data(), static_cast<int>(music.bytes->size())), 1);
  }

  void LoadMusic(Job& job) {
    Music& music = musics[job.id];
    music.bytes = std::move(job.midi);
    music.soundFont = std::move(job.soundFont);
    OpenDevice(true);
    if (mode == Mode::kMixer) MakeMusic(music);
  }

  void PlayMusic(int id) {
    OpenDevice(true);
    auto found = musics.find(id);
    if (mode != Mode::kMixer || found == musics.end()) return;
    if (!found->second.music) MakeMusic(found->second);
    // Once through; the completion notice is not acted on, so none is sent. Playing again restarts it.
    if (found->second.music && mixer->PlayMusic(found->second.music, 1) == 0) musicPlaying = true;
  }

  void ReleaseMusic(int id) {
    auto found = musics.find(id);
    if (found == musics.end()) return;
    if (found->second.music) {
      mixer->HaltMusic();
      mixer->FreeMusic(found->second.music);
      musicPlaying = false;
    }
    musics.erase(found);
  }

  // Asked to stop between files, so going quiet or the end of the program waits for one file at most.
  void Decode(const std::vector<std::string>& paths) {
    for (size_t i = 0; i < paths.size(); ++i) {
      if (stopDecoding) {
        std::lock_guard<std::mutex> lock(decodedMutex);
        unreached.insert(unreached.end(), paths.begin() + static_cast<long>(i), paths.end());
        break;
      }
      DecodedFile decoded{paths[i], {}, nullptr};
      try {
        if (std::optional<SoundFile> file = ReadSoundFile(paths[i], kMaxWaveBytes)) {
          decoded.stamp = file->stamp;
          decoded.samples = DecodeEffect(*file, frequency);
        }
      } catch (const std::bad_alloc&) {
        decoded.samples.reset();  // too big for memory now: left to the caller, who fails quietly as before
      }
      const bool done = decoded.samples != nullptr;
      {
        std::lock_guard<std::mutex> lock(decodedMutex);
        decodedFiles.push_back(std::move(decoded));
      }
      if (done && decodedBehind) decodedBehind(paths[i]);
    }
    decoding = false;
  }

  void End() {
    GoQuiet();
    for (auto& [id, music] : musics) {
      if (music.music) mixer->FreeMusic(music.music);
    }
    musics.clear();
    if (midiReady) mixer->Quit();
    std::atomic<bool>* ours = &musicPlaying;
    gMusicPlaying.compare_exchange_strong(ours, nullptr);
  }
};

MciInterpreter::MciInterpreter() : MciInterpreter(MciAudioOptions{}) {}

MciInterpreter::MciInterpreter(MciAudioOptions options)
    : options_(std::move(options)), shared_(std::make_unique<Shared>()) {
  if (options_.alsaLibrary.empty()) options_.alsaLibrary = DefaultAlsaLibrary();
  if (options_.sdlLibrary.empty()) options_.sdlLibrary = DefaultSdlLibrary();
  if (options_.mixerLibrary.empty()) options_.mixerLibrary = DefaultMixerLibrary();
  shared_->alsaLibrary = options_.alsaLibrary;
  shared_->sdlLibrary = options_.sdlLibrary;
  shared_->mixerLibrary = options_.mixerLibrary;
  shared_->frequency = options_.frequency;
  shared_->bufferFrames = options_.bufferFrames;
  shared_->decodedBehind = options_.decodedBehind;
}

MciInterpreter::~MciInterpreter() {
  shared_->stopDecoding = true;
  if (options_.endingAsked) options_.endingAsked();
  {
    std::lock_guard<std::mutex> lock(shared_->voicesMutex);
    shared_->effect = {};
    shared_->beep = {};
  }
  if (shared_->thread.joinable()) {
    shared_->Post(Shared::JobOf(Shared::Kind::kEnd));
    shared_->thread.join();
  } else if (shared_->posted > 0) {
    shared_->Post(Shared::JobOf(Shared::Kind::kEnd));  // the jobs ran here: so does the end
  }
}

bool MciInterpreter::WaitUntilSettled(std::chrono::milliseconds bound) const {
  std::unique_lock<std::mutex> lock(shared_->jobsMutex);
  return shared_->settled.wait_for(lock, bound, [this] { return shared_->finished == shared_->posted; });
}

bool MciInterpreter::AlsaLoaded() const { return shared_->alsaLoaded; }
bool MciInterpreter::SdlLoaded() const { return shared_->sdlLoaded; }
bool MciInterpreter::PlayingThroughAlsa() const { return shared_->alsaPlaying; }
bool MciInterpreter::MixerLoaded() const { return shared_->mixerLoaded; }
bool MciInterpreter::AudioOpen() const { return wantOpen_ && shared_->open; }
bool MciInterpreter::DecodingBehind() const { return shared_->decoding; }

// Asks for the device, and for the mixer's once music is wanted; false once it is known there is none.
bool MciInterpreter::WantAudio(bool mixer) {
  if (shared_->failed) return false;
  if (mixer) wantMixer_ = true;
  if (!wantOpen_ || (wantMixer_ && !askedMixer_)) {
    wantOpen_ = true;
    askedMixer_ = wantMixer_;
    ++shared_->deviceJobs;
    shared_->Post(Shared::JobOf(Shared::Kind::kOpen, wantMixer_));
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
  std::vector<Shared::DecodedFile> files;
  std::vector<std::string> unreached;
  {
    std::lock_guard<std::mutex> lock(shared_->decodedMutex);
    files.swap(shared_->decodedFiles);
    unreached.swap(shared_->unreached);
  }
  for (Shared::DecodedFile& file : files) {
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
  if (pendingDecodes_.empty() || shared_->decoding || shared_->failed) return;
  Shared::Job job = Shared::JobOf(Shared::Kind::kDecode);
  for (const std::string& path : pendingDecodes_) {
    if (!decoded_.count(path) && !ready_.count(path)) job.paths.push_back(path);
  }
  pendingDecodes_.clear();
  if (job.paths.empty()) return;
  shared_->stopDecoding = false;
  shared_->decoding = true;
  shared_->Post(std::move(job));
}

void MciInterpreter::GoQuietIfSilent() {
  if (!wantOpen_) return;
  if (shared_->failed) {
    wantOpen_ = false;
    return;
  }
  const auto now = std::chrono::steady_clock::now();
  bool sounding = shared_->musicPlaying;
  {
    std::lock_guard<std::mutex> lock(shared_->voicesMutex);
    sounding = sounding || shared_->effect.Sounding() || shared_->beep.Sounding();
  }
  if (sounding || shared_->deviceJobs > 0) {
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
  shared_->stopDecoding = true;  // the rest of the list is read after the next sound
  shared_->Post(Shared::JobOf(Shared::Kind::kQuiet));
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
  std::string key = Lower(command.alias);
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
    if (shared_->failed) return kMciErrHardware;
    // The mixer plays one piece of music at a time.
    for (const auto& [alias, other] : devices_) {
      if (other.type == MciDeviceType::kSequencer) return kMciErrDeviceOpen;
    }
    std::optional<SoundFile> file = ReadSoundFile(command.path, kMaxMidiBytes);
    if (!file || !LooksLikeMidi(file->bytes)) return kMciErrFileNotFound;
    if (options_.soundFont.empty()) options_.soundFont = FindSoundFont();
    if (!IsReadableFile(options_.soundFont)) return kMciErrFileNotFound;
    if (!WantAudio(true)) return kMciErrHardware;
    Shared::Job job = Shared::JobOf(Shared::Kind::kMusicLoad);
    job.id = device.id;
    job.midi = std::make_shared<const std::vector<uint8_t>>(std::move(file->bytes));
    job.soundFont = options_.soundFont;
    ++shared_->deviceJobs;
    shared_->Post(std::move(job));
  }
  devices_.emplace(key, std::move(device));
  return kMciOk;
}

uint32_t MciInterpreter::Close(const MciCommand& command) {
  auto found = devices_.find(Lower(command.alias));
  if (found == devices_.end()) return kMciErrInvalidDeviceName;
  if (found->second.type == MciDeviceType::kWaveAudio) {
    std::lock_guard<std::mutex> lock(shared_->voicesMutex);
    if (shared_->effect.owner == found->second.id) shared_->effect = {};
  } else {
    Shared::Job job = Shared::JobOf(Shared::Kind::kMusicRelease);
    job.id = found->second.id;
    shared_->Post(std::move(job));
  }
  devices_.erase(found);  // the decoded wave stays in the cache
  return kMciOk;
}

uint32_t MciInterpreter::Play(const MciCommand& command) {
  auto found = devices_.find(Lower(command.alias));
  if (found == devices_.end()) return kMciErrInvalidDeviceName;
  Device& device = found->second;
  // Playing always starts from the beginning; the game never asks for another position.
  if (command.from.value_or(0) != 0) return kMciErrOutOfRange;
  if (shared_->failed) return kMciErrHardware;
  if (device.type == MciDeviceType::kSequencer) {
    WantAudio(true);  // after a silence the device opens again here
    Shared::Job job = Shared::JobOf(Shared::Kind::kMusicPlay);
    job.id = device.id;
    ++shared_->deviceJobs;
    shared_->Post(std::move(job));
  } else {
    // One voice for every effect: a new play cuts the running one off and starts again. Handed over before the
    // device is asked to open, so its first buffer carries the effect.
    {
      std::lock_guard<std::mutex> lock(shared_->voicesMutex);
      shared_->effect = {device.effect, 0, device.id};
    }
    WantAudio(false);
  }
  Sounded();
  PostDecodes();
  return kMciOk;
}

bool MciInterpreter::IsPlaying(const std::string& alias) const {
  auto found = devices_.find(Lower(alias));
  if (!wantOpen_ || shared_->failed || found == devices_.end()) return false;
  if (found->second.type == MciDeviceType::kSequencer) return shared_->musicPlaying;
  std::lock_guard<std::mutex> lock(shared_->voicesMutex);
  return shared_->effect.owner == found->second.id && shared_->effect.Sounding();
}

void MciInterpreter::Beep() {
  if (shared_->failed) return;
  if (!beep_) beep_ = std::make_shared<const std::vector<int16_t>>(BeepSamples(options_.frequency));
  {
    std::lock_guard<std::mutex> lock(shared_->voicesMutex);
    shared_->beep = {beep_, 0, 0};
  }
  WantAudio(false);
  Sounded();
  PostDecodes();
}

}  // namespace vormika
