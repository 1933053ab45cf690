// SDL2_mixer's device, loaded once music is wanted: it plays the music, with the effects mixed over its output.
#pragma once

#include <SDL_mixer.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sound/audio_out.h"
#include "sound/sdl_out.h"

namespace vormika {

struct MixerApi;

class MixerOut : public AudioOut {
 public:
  using MidiBytes = std::shared_ptr<const std::vector<uint8_t>>;

  MixerOut(SdlAudio& sdl, std::string library) : sdl_(sdl), library_(std::move(library)) {}
  ~MixerOut() override;
  MixerOut(const MixerOut&) = delete;
  MixerOut& operator=(const MixerOut&) = delete;

  // Loads SDL2_mixer at the first call (SDL must be loaded); false where it is missing.
  bool Load();
  bool Loaded() const { return api_ != nullptr; }
  bool Open(const AudioFormat& format, AudioSource& source) override;
  // The music is let go with the device and made again from its bytes when next played.
  void Close() override;

  // A piece under an id, played while the device is open (made at once if it is).
  void LoadMusic(int id, MidiBytes bytes, std::string soundFont);
  // Once through from the start; playing again restarts it. Nothing while the device is closed.
  void PlayMusic(int id);
  void ReleaseMusic(int id);
  // Safe from any thread.
  bool MusicPlaying() const { return musicPlaying_; }
  // Lets every piece go and the MIDI decoder with them; the end of the interpreter.
  void Quit();

 private:
  struct Music {
    MidiBytes bytes;  // read by the music for as long as it lives
    std::string soundFont;
    Mix_Music* music = nullptr;
  };
  static void PostMix(void* user, Uint8* stream, int length);
  void Make(Music& music);

  SdlAudio& sdl_;
  std::string library_;
  const MixerApi* api_ = nullptr;
  bool tried_ = false;
  bool open_ = false;
  bool midiReady_ = false;
  AudioSource* source_ = nullptr;
  std::map<int, Music> musics_;
  std::atomic<bool> musicPlaying_{false};
};

}  // namespace vormika
