// The effects played by SDL2's audio device, where ALSA does not open; and SDL2 itself, loaded at run time and
// shared with the mixer's device.
#pragma once

#include <SDL.h>

#include <string>

#include "sound/audio_out.h"

namespace vormika {

struct SdlApi;

// SDL2 and its audio subsystem, as the plain device and the mixer's both need them.
class SdlAudio {
 public:
  explicit SdlAudio(std::string library) : library_(std::move(library)) {}
  SdlAudio(const SdlAudio&) = delete;
  SdlAudio& operator=(const SdlAudio&) = delete;

  // Loads the library at the first call, with the hints set; false where it is missing.
  bool Load();
  bool Loaded() const { return api_ != nullptr; }
  const SdlApi& Api() const { return *api_; }
  // Starts the audio subsystem if it is not running; false where it does not start.
  bool Start();
  // Shuts the subsystem, or its hot-plug thread would poll for the rest of the run.
  void Stop();

 private:
  std::string library_;
  const SdlApi* api_ = nullptr;
  bool tried_ = false;
  bool started_ = false;
};

class SdlOut : public AudioOut {
 public:
  explicit SdlOut(SdlAudio& sdl) : sdl_(sdl) {}
  ~SdlOut() override { Close(); }

  // Needs SDL loaded; the subsystem is started here, and shut again if the device does not open.
  bool Open(const AudioFormat& format, AudioSource& source) override;
  void Close() override;

 private:
  static void Callback(void* user, Uint8* stream, int length);
  SdlAudio& sdl_;
  SDL_AudioDeviceID device_ = 0;
  AudioSource* source_ = nullptr;
};

}  // namespace vormika
