// SDL2's audio device with a callback that mixes the effects into silence.
#include "sound/sdl_out.h"

#include "sound/mixer_api.h"

#include <cstring>
#include <utility>

namespace vormika {

bool SdlAudio::Load() {
  if (!tried_) {
    tried_ = true;
    api_ = LoadSdlApi(library_);
    if (api_) {
      // The window toolkit owns the process's signals.
      api_->SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
      api_->SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Vormika");
    }
  }
  return api_ != nullptr;
}

bool SdlAudio::Start() {
  if (!api_) return false;
  if (!started_) started_ = api_->InitSubSystem(SDL_INIT_AUDIO) == 0;
  return started_;
}

void SdlAudio::Stop() {
  if (started_) api_->QuitSubSystem(SDL_INIT_AUDIO);
  started_ = false;
}

void SdlOut::Callback(void* user, Uint8* stream, int length) {
  std::memset(stream, 0, static_cast<size_t>(length));
  static_cast<SdlOut*>(user)->source_->MixInto(reinterpret_cast<int16_t*>(stream), static_cast<size_t>(length) / 2);
}

bool SdlOut::Open(const AudioFormat& format, AudioSource& source) {
  if (!sdl_.Start()) return false;
  source_ = &source;
  // No format changes allowed: SDL converts for the hardware, so the effects play as decoded on any device.
  SDL_AudioSpec want{}, have{};
  want.freq = format.frequency;
  want.format = AUDIO_S16SYS;
  want.channels = 1;
  want.samples = static_cast<Uint16>(format.bufferFrames);
  want.callback = Callback;
  want.userdata = this;
  device_ = sdl_.Api().OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device_ == 0) {
    sdl_.Stop();
    return false;
  }
  sdl_.Api().PauseAudioDevice(device_, 0);
  return true;
}

void SdlOut::Close() {
  if (device_ != 0) sdl_.Api().CloseAudioDevice(device_);
  device_ = 0;
}

}  // namespace vormika
