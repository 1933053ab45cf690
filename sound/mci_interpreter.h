// The multimedia command strings the game sends, carried out over SDL2_mixer.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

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
};

// One interpreter per program. The audio device is opened on the first command that needs it, never before,
// so start-up does not wait for it. Without a device, file or soundfont every command fails quietly.
class MciInterpreter {
 public:
  MciInterpreter();
  explicit MciInterpreter(MciAudioOptions options);
  ~MciInterpreter();
  MciInterpreter(const MciInterpreter&) = delete;
  MciInterpreter& operator=(const MciInterpreter&) = delete;

  uint32_t SendString(const std::string& command);

  // The system beep: a short tone on a channel of its own, so it neither cuts nor is cut by an effect.
  void Beep();

  // Whether the audio device was opened (false before the first sound, and when there is none).
  bool AudioOpen() const { return audioOpen_; }
  // Whether the device under this alias is sounding now.
  bool IsPlaying(const std::string& alias) const;
  const MciAudioOptions& Options() const { return options_; }

 private:
  struct Device {
    MciDeviceType type = MciDeviceType::kNone;
    Mix_Chunk* chunk = nullptr;
    Mix_Music* music = nullptr;
    int channel = -1;
  };

  bool EnsureAudio();
  uint32_t Open(const MciCommand& command);
  uint32_t Close(const MciCommand& command);
  uint32_t Play(const MciCommand& command);
  void Release(Device& device);
  int FreeWaveChannel() const;

  MciAudioOptions options_;
  bool audioTried_ = false;
  bool audioOpen_ = false;
  bool sdlAudioInit_ = false;
  bool midiReady_ = false;
  std::map<std::string, Device> devices_;  // by alias in lower case
  Mix_Chunk* beep_ = nullptr;
};

}  // namespace vormika
