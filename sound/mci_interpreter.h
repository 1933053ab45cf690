// The multimedia command strings the game sends, carried out with the device's work on a thread of the
// interpreter's own (audio_thread.h): effects written to ALSA loaded at the first sound (SDL2 where ALSA or its
// device does not open), music through SDL2_mixer loaded at the first music.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sound/audible_gauge.h"
#include "sound/mci_command.h"
#include "sound/sound_file.h"
#include "sound/voices.h"

namespace vormika {

class AudioThread;

// The General MIDI soundfont: $VORMIKA_SOUNDFONT if it names a readable file, else Debian's. Empty if none.
std::string FindSoundFont();

struct MciAudioOptions {
  // The device plays 16-bit mono at the effects' own rate, so they are kept as the files hold them; the audio
  // library converts for hardware that wants another format. Effects at other rates are resampled once, when read.
  int frequency = 22050;
  int bufferFrames = 512;    // one buffer mixed at a time (23 ms); a sound starts with the next one
  std::string soundFont;     // empty: FindSoundFont() when the first sequencer opens
  int quietAfterMs = 4000;   // with nothing sounding this long, the device is closed until the next sound
  std::string alsaLibrary;   // empty: the platform's name of libasound (none where there is no ALSA)
  std::string sdlLibrary;    // empty: the platform's name of SDL2
  std::string mixerLibrary;  // empty: the platform's name of SDL2_mixer
  // Called on the audio thread after it has decoded each of the other effects (for tests and benchmarks).
  std::function<void(const std::string& path)> decodedBehind;
  // Called on the ending thread once the end has asked the audio thread to stop between files (for tests).
  std::function<void()> endingAsked;
};

// One interpreter per program. The caller's thread only parses, reads effect files and hands samples over: the
// audio libraries are loaded, the device opened, fed and closed, the music made and started by the interpreter's
// audio thread, so a command never waits for them. An effect asked for while the device is still opening
// sounds as soon as it is open. Without the libraries, a device, a file or a soundfont every command fails
// quietly (the first ones succeed while that is not yet known).
class MciInterpreter : public GaugeSoundPort {
 public:
  // Asks the owner to call WakeUp() once, delayMs from now, replacing any earlier request.
  using WakeUpRequest = std::function<void(int delayMs)>;

  MciInterpreter();
  explicit MciInterpreter(MciAudioOptions options);
  ~MciInterpreter() override;
  MciInterpreter(const MciInterpreter&) = delete;
  MciInterpreter& operator=(const MciInterpreter&) = delete;

  uint32_t SendString(const std::string& command);

  // The system beep: a short tone on a voice of its own, so it neither cuts nor is cut by an effect.
  void Beep();

  // The audible gauge's tone (0 ends it, with a short fade) and tick, on voices of their own beside the effects:
  // handed to the device as an effect is, so they are heard with the next buffer mixed.
  void GaugeTone(double hz) override;
  void GaugeTick(int points = 1) override;

  // Wave files the audio thread decodes after it has opened the device for the first sound, so changing the
  // effect later reads no file. An effect asked for before that thread has it is read by the caller.
  void DecodeAtFirstSound(std::vector<std::string> paths);

  // Without a wake-up the device stays open until the interpreter ends.
  void SetWakeUp(WakeUpRequest wakeUp) { wakeUp_ = std::move(wakeUp); }
  // The owner's call: takes what the audio thread has decoded, then goes on as GoQuietIfSilent().
  void WakeUp();
  // Once nothing has sounded for quietAfterMs, asks the audio thread to close the device (and the audio
  // subsystem with its threads); otherwise asks to be woken again. The next sound opens it again.
  void GoQuietIfSilent();

  // Waits (up to bound) until the audio thread has carried out everything asked of it so far; false if it had
  // not by then. For tests, benchmarks and the end of the program: the game itself never waits.
  bool WaitUntilSettled(std::chrono::milliseconds bound = std::chrono::seconds(30)) const;

  // Whether libasound was loaded (false before the first sound, and when it is missing).
  bool AlsaLoaded() const;
  // Whether the effects are being written to ALSA's device now.
  bool PlayingThroughAlsa() const;
  // Whether SDL2 was loaded: for music, or for effects where ALSA did not open (false when it is missing).
  bool SdlLoaded() const;
  // Whether SDL2_mixer was loaded (only music needs it).
  bool MixerLoaded() const;
  // Whether the audio device is open and not asked to close.
  bool AudioOpen() const;
  // Whether the device under this alias is sounding now, or about to as soon as the device is open.
  bool IsPlaying(const std::string& alias) const;
  const MciAudioOptions& Options() const { return options_; }
  // How many wave files the caller's thread has read and decoded (the audio thread's are not counted here).
  int DecodedHere() const { return decodedHere_; }
  // Whether the audio thread has a list of effects to decode that it has not finished.
  bool DecodingBehind() const;

 private:
  using Samples = std::shared_ptr<const std::vector<int16_t>>;
  struct Device {
    MciDeviceType type = MciDeviceType::kNone;
    int id = 0;       // names the device to the voices and the audio thread
    Samples effect;  // a wave, shared with the cache
  };
  struct Decoded {
    FileStamp stamp;
    Samples samples;
  };

  bool WantAudio(bool mixer);
  void Sounded();
  void TakeBehind();
  void PostDecodes();
  Samples DecodeWave(const std::string& path);
  uint32_t Open(const MciCommand& command);
  uint32_t Close(const MciCommand& command);
  uint32_t Play(const MciCommand& command);

  MciAudioOptions options_;
  Voices voices_;                       // mixed on the device's thread
  std::unique_ptr<AudioThread> audio_;  // ends before the voices go
  bool wantOpen_ = false;   // the device is asked to be open
  bool wantMixer_ = false;  // music was asked for: the device is the mixer's from then on
  bool askedMixer_ = false;
  int nextId_ = 1;
  std::map<std::string, Device> devices_;   // by alias in lower case
  std::map<std::string, Decoded> decoded_;  // by path
  std::map<std::string, Decoded> ready_;    // by path: decoded by the audio thread, not yet asked for
  std::vector<std::string> pendingDecodes_;
  int decodedHere_ = 0;
  Samples beep_;
  std::vector<Samples> ticks_;  // by the number of ticks in a row, less one
  WakeUpRequest wakeUp_;
  std::chrono::steady_clock::time_point lastSound_{};
};

}  // namespace vormika
