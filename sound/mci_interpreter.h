// The multimedia command strings the game sends, carried out over SDL2_mixer loaded at the first sound.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "sound/sound_file.h"

struct Mix_Chunk;
typedef struct _Mix_Music Mix_Music;

namespace vormika {

// Error codes in the manner of the multimedia interface: 0 is success. Callers ignore them.
enum MciError : uint32_t {
  kMciOk = 0,
  kMciErrUnrecognizedKeyword = 259,
  kMciErrUnrecognizedCommand = 261,
  kMciErrHardware = 262,          // no audio device
  kMciErrInvalidDeviceName = 263, // no device open under that alias
  kMciErrDeviceOpen = 265,        // the alias is already taken
  kMciErrUnsupportedFunction = 274,
  kMciErrFileNotFound = 275,      // missing or unreadable file
  kMciErrOutOfRange = 282,
};

enum class MciVerb { kOpen, kClose, kPlay };
enum class MciDeviceType { kNone, kWaveAudio, kSequencer };

struct MciCommand {
  MciVerb verb = MciVerb::kPlay;
  std::string alias;                             // as written; aliases compare without letter case
  std::string path;                              // open only
  MciDeviceType type = MciDeviceType::kNone;     // open only
  bool notify = false;                           // play only
  std::optional<long> from;                      // play only
};

// Parses the commands the game uses:
//   "open <path> type waveaudio|sequencer alias <name>"  (the path is unquoted and may hold blanks)
//   "close <name>"
//   "play <name> [notify] [from <n>]"
// Keywords compare without letter case, as the multimedia interface does. The error says why a text was refused.
struct MciParseResult {
  std::optional<MciCommand> command;
  uint32_t error = kMciOk;
};
MciParseResult ParseMciCommand(const std::string& text);

// The General MIDI soundfont: $VORMIKA_SOUNDFONT if it names a readable file, else Debian's. Empty if none.
std::string FindSoundFont();

struct MciAudioOptions {
  int frequency = 44100;
  int bufferFrames = 1024;   // the device's buffer; a sound starts with the next one
  std::string soundFont;     // empty: FindSoundFont() when the first sequencer opens
  int quietAfterMs = 4000;   // with nothing sounding this long, the device is closed until the next sound
  std::string sdlLibrary;    // empty: the platform's name of SDL2
  std::string mixerLibrary;  // empty: the platform's name of SDL2_mixer
  // Called on the decoding thread after it has decoded each of the other effects (for tests and benchmarks).
  std::function<void(const std::string& path)> decodedBehind;
};

struct MixerApi;

// One interpreter per program. The audio libraries are loaded and the device opened on the first command that
// needs them, never before, so start-up neither maps nor waits for them. Without the libraries, a device, a file
// or a soundfont every command fails quietly.
class MciInterpreter {
 public:
  // Asks the owner to call WakeUp() once, delayMs from now, replacing any earlier request.
  using WakeUpRequest = std::function<void(int delayMs)>;

  MciInterpreter();
  explicit MciInterpreter(MciAudioOptions options);
  ~MciInterpreter();
  MciInterpreter(const MciInterpreter&) = delete;
  MciInterpreter& operator=(const MciInterpreter&) = delete;

  uint32_t SendString(const std::string& command);

  // The system beep: a short tone on a channel of its own, so it neither cuts nor is cut by an effect.
  void Beep();

  // Wave files decoded once the first sound has started, by a thread of their own (started at the first
  // wake-up, or at once when there is no wake-up), so changing the effect later reads no file. An effect asked
  // for before that thread has it is decoded by the caller, as it would be without the list.
  void DecodeAtFirstSound(std::vector<std::string> paths);

  // Without a wake-up the device stays open until the interpreter ends.
  void SetWakeUp(WakeUpRequest wakeUp) { wakeUp_ = std::move(wakeUp); }
  // The owner's call: starts the decoding thread or takes what it has finished (asking again while it runs),
  // else goes on as GoQuietIfSilent(). Never waits for the decoding thread.
  void WakeUp();
  // Closes the device (and the audio subsystem with its threads) once nothing has sounded for quietAfterMs;
  // otherwise asks to be woken again. The next sound opens it again.
  void GoQuietIfSilent();

  // Whether the audio libraries were loaded (false before the first sound, and when they are missing).
  bool BackEndLoaded() const { return api_ != nullptr; }
  // Whether the audio device is open now (false before the first sound, while quiet, and when there is none).
  bool AudioOpen() const { return audio_ == Audio::kOpen; }
  // Whether the device under this alias is sounding now.
  bool IsPlaying(const std::string& alias) const;
  const MciAudioOptions& Options() const { return options_; }
  // How many wave files the caller's thread has decoded (the decoding thread's are not counted here).
  int DecodedHere() const { return decodedHere_; }
  // Whether the decoding thread exists (it is joined at a wake-up once done, when quiet, and at the end).
  bool DecodingBehind() const { return behind_ != nullptr; }

 private:
  using Chunk = std::shared_ptr<Mix_Chunk>;
  struct Device {
    MciDeviceType type = MciDeviceType::kNone;
    Chunk chunk;                // decoded wave, shared with the cache
    Mix_Music* music = nullptr;  // freed while quiet, made again from midi on the next play
    std::vector<uint8_t> midi;
    int channel = -1;
  };
  struct Decoded {
    FileStamp stamp;
    Chunk chunk;
  };
  // Samples in the device's format, decoded by the decoding thread; made a chunk when first asked for.
  struct Samples {
    std::string path;
    FileStamp stamp;
    std::shared_ptr<std::vector<uint8_t>> bytes;  // nothing: left to the caller's thread
  };
  // The decoding thread and what it hands back. Only `results` is shared, under `mutex`.
  struct Behind {
    std::vector<std::string> paths;
    std::atomic<bool> stop{false}, done{false};
    std::mutex mutex;
    std::vector<Samples> results;
    std::thread thread;
  };
  enum class Audio { kUntried, kOpen, kQuiet, kFailed };

  bool EnsureAudio();
  void Quiet();
  void Sounded();
  Chunk Tight(Mix_Chunk* loaded) const;
  Chunk FromSamples(std::shared_ptr<std::vector<uint8_t>> samples) const;
  void StartBehind();
  void TakeBehind();
  void StopBehind();
  Chunk DecodeWave(const std::string& path);
  void AfterFirstSound();
  Mix_Music* MakeMusic(Device& device);
  uint32_t Open(const MciCommand& command);
  uint32_t Close(const MciCommand& command);
  uint32_t Play(const MciCommand& command);
  void Release(Device& device);
  int FreeWaveChannel() const;

  MciAudioOptions options_;
  const MixerApi* api_ = nullptr;
  Audio audio_ = Audio::kUntried;
  bool midiReady_ = false;
  std::map<std::string, Device> devices_;   // by alias in lower case
  std::map<std::string, Decoded> decoded_;  // by path
  std::vector<std::string> pendingDecodes_;
  std::unique_ptr<Behind> behind_;
  std::map<std::string, Samples> ready_;  // by path: decoded behind, no chunk made yet
  int decodedHere_ = 0;
  bool hintsSet_ = false;
  Chunk beep_;
  WakeUpRequest wakeUp_;
  std::chrono::steady_clock::time_point lastSound_{};
};

}  // namespace vormika
