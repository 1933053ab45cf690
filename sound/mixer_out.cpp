// The mixer's device: music through its MIDI decoder, the effects added in its post-mix hook.
#include "sound/mixer_out.h"

#include "sound/mixer_api.h"

#include <utility>

namespace vormika {
namespace {

// The mixer tells that the music has ended through a plain function; there is one mixer per process.
std::atomic<std::atomic<bool>*> gMusicPlaying{nullptr};
void MusicFinished() {
  if (std::atomic<bool>* playing = gMusicPlaying.load()) playing->store(false);
}

}  // namespace

MixerOut::~MixerOut() { Quit(); }

bool MixerOut::Load() {
  if (!tried_ && sdl_.Loaded()) {
    tried_ = true;
    api_ = LoadMixerApi(library_);
  }
  return api_ != nullptr;
}

void MixerOut::PostMix(void* user, Uint8* stream, int length) {
  static_cast<MixerOut*>(user)->source_->MixInto(reinterpret_cast<int16_t*>(stream),
                                                 static_cast<size_t>(length) / 2);
}

bool MixerOut::Open(const AudioFormat& format, AudioSource& source) {
  if (!api_ || !sdl_.Start()) return false;
  source_ = &source;
  if (api_->OpenAudioDevice(format.frequency, AUDIO_S16SYS, 1, format.bufferFrames, nullptr, 0) != 0) {
    sdl_.Stop();
    return false;
  }
  gMusicPlaying = &musicPlaying_;
  api_->HookMusicFinished(MusicFinished);
  api_->SetPostMix(PostMix, this);
  open_ = true;
  return true;
}

void MixerOut::Close() {
  if (!open_) return;
  api_->HaltMusic();
  for (auto& [id, music] : musics_) {
    if (music.music) api_->FreeMusic(music.music);
    music.music = nullptr;
  }
  api_->SetPostMix(nullptr, nullptr);
  api_->CloseAudio();
  musicPlaying_ = false;
  open_ = false;
}

void MixerOut::Make(Music& music) {
  // Named before the MIDI decoder starts, and again each time: the mixer need not keep it across a close.
  if (!music.soundFont.empty()) api_->SetSoundFonts(music.soundFont.c_str());
  if (!midiReady_) {
    midiReady_ = true;
    api_->Init(MIX_INIT_MID);
  }
  music.music = api_->LoadMUS_RW(
      sdl_.Api().RWFromConstMem(music.bytes->data(), static_cast<int>(music.bytes->size())), 1);
}

void MixerOut::LoadMusic(int id, MidiBytes bytes, std::string soundFont) {
  Music& music = musics_[id];
  music.bytes = std::move(bytes);
  music.soundFont = std::move(soundFont);
  if (open_) Make(music);
}

void MixerOut::PlayMusic(int id) {
  auto found = musics_.find(id);
  if (!open_ || found == musics_.end()) return;
  if (!found->second.music) Make(found->second);
  // Once through; the completion notice is not acted on, so none is sent.
  if (found->second.music && api_->PlayMusic(found->second.music, 1) == 0) musicPlaying_ = true;
}

void MixerOut::ReleaseMusic(int id) {
  auto found = musics_.find(id);
  if (found == musics_.end()) return;
  if (found->second.music) {
    api_->HaltMusic();
    api_->FreeMusic(found->second.music);
    musicPlaying_ = false;
  }
  musics_.erase(found);
}

void MixerOut::Quit() {
  Close();
  for (auto& [id, music] : musics_) {
    if (music.music) api_->FreeMusic(music.music);
  }
  musics_.clear();
  if (midiReady_) api_->Quit();
  midiReady_ = false;
  std::atomic<bool>* ours = &musicPlaying_;
  gMusicPlaying.compare_exchange_strong(ours, nullptr);
}

}  // namespace vormika
