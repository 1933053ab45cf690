// Opens SDL2 and SDL2_mixer on the first sound and resolves the functions by name.
#include "sound/mixer_api.h"

#include <map>
#include <memory>
#include <utility>

#include "sound/dynamic_library.h"

namespace vormika {
namespace {

struct Loaded {
  DynamicLibrary sdl, mixer;
  MixerApi api{};
  bool complete = false;
};

template <typename F>
bool Find(const DynamicLibrary& library, const char* name, F& function) {
  function = reinterpret_cast<F>(library.Symbol(name));
  return function != nullptr;
}

void Resolve(Loaded& l) {
  MixerApi& a = l.api;
  l.complete = Find(l.sdl, "SDL_SetHint", a.SetHint) && Find(l.sdl, "SDL_InitSubSystem", a.InitSubSystem) &&
               Find(l.sdl, "SDL_QuitSubSystem", a.QuitSubSystem) &&
               Find(l.sdl, "SDL_RWFromConstMem", a.RWFromConstMem) && Find(l.sdl, "SDL_LoadWAV_RW", a.LoadWAV_RW_Sdl) &&
               Find(l.sdl, "SDL_FreeWAV", a.FreeWAV) && Find(l.sdl, "SDL_BuildAudioCVT", a.BuildAudioCVT) &&
               Find(l.sdl, "SDL_ConvertAudio", a.ConvertAudio) && Find(l.mixer, "Mix_Init", a.Init) &&
               Find(l.mixer, "Mix_Quit", a.Quit) && Find(l.mixer, "Mix_OpenAudioDevice", a.OpenAudioDevice) &&
               Find(l.mixer, "Mix_CloseAudio", a.CloseAudio) &&
               Find(l.mixer, "Mix_AllocateChannels", a.AllocateChannels) &&
               Find(l.mixer, "Mix_LoadWAV_RW", a.LoadWAV_RW) && Find(l.mixer, "Mix_FreeChunk", a.FreeChunk) &&
               Find(l.mixer, "Mix_QuickLoad_RAW", a.QuickLoad_RAW) &&
               Find(l.mixer, "Mix_PlayChannelTimed", a.PlayChannelTimed) &&
               Find(l.mixer, "Mix_HaltChannel", a.HaltChannel) && Find(l.mixer, "Mix_Playing", a.Playing) &&
               Find(l.mixer, "Mix_SetSoundFonts", a.SetSoundFonts) && Find(l.mixer, "Mix_LoadMUS_RW", a.LoadMUS_RW) &&
               Find(l.mixer, "Mix_FreeMusic", a.FreeMusic) && Find(l.mixer, "Mix_PlayMusic", a.PlayMusic) &&
               Find(l.mixer, "Mix_HaltMusic", a.HaltMusic) && Find(l.mixer, "Mix_PlayingMusic", a.PlayingMusic);
}

}  // namespace

std::string DefaultSdlLibrary() {
#if defined(_WIN32)
  return "SDL2.dll";
#elif defined(__APPLE__)
  return "libSDL2-2.0.0.dylib";
#else
  return "libSDL2-2.0.so.0";
#endif
}

std::string DefaultMixerLibrary() {
#if defined(_WIN32)
  return "SDL2_mixer.dll";
#elif defined(__APPLE__)
  return "libSDL2_mixer-2.0.0.dylib";
#else
  return "libSDL2_mixer-2.0.so.0";
#endif
}

const MixerApi* LoadMixerApi(const std::string& sdlLibrary, const std::string& mixerLibrary) {
  // Only the user-interface thread plays sounds, so this table needs no lock.
  static std::map<std::pair<std::string, std::string>, std::unique_ptr<Loaded>> loaded;
  auto& entry = loaded[{sdlLibrary, mixerLibrary}];
  if (!entry) {
    entry = std::make_unique<Loaded>();
    if (entry->sdl.Open(sdlLibrary) && entry->mixer.Open(mixerLibrary)) Resolve(*entry);
  }
  return entry->complete ? &entry->api : nullptr;
}

}  // namespace vormika
