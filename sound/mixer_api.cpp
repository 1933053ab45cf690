// Opens SDL2 at the first sound, SDL2_mixer at the first music, and resolves the functions by name.
#include "sound/mixer_api.h"

#include <map>
#include <memory>
#include <mutex>

#include "sound/dynamic_library.h"

namespace vormika {
namespace {

template <typename F>
bool Find(const DynamicLibrary& library, const char* name, F& function) {
  function = reinterpret_cast<F>(library.Symbol(name));
  return function != nullptr;
}

template <typename Api>
struct Loaded {
  DynamicLibrary library;
  Api api{};
  bool complete = false;
};

bool Resolve(Loaded<SdlApi>& l) {
  SdlApi& a = l.api;
  const DynamicLibrary& s = l.library;
  return Find(s, "SDL_SetHint", a.SetHint) && Find(s, "SDL_InitSubSystem", a.InitSubSystem) &&
         Find(s, "SDL_QuitSubSystem", a.QuitSubSystem) && Find(s, "SDL_RWFromConstMem", a.RWFromConstMem) &&
         Find(s, "SDL_OpenAudioDevice", a.OpenAudioDevice) && Find(s, "SDL_PauseAudioDevice", a.PauseAudioDevice) &&
         Find(s, "SDL_CloseAudioDevice", a.CloseAudioDevice);
}

bool Resolve(Loaded<MixerApi>& l) {
  MixerApi& a = l.api;
  const DynamicLibrary& m = l.library;
  return Find(m, "Mix_Init", a.Init) && Find(m, "Mix_Quit", a.Quit) &&
         Find(m, "Mix_OpenAudioDevice", a.OpenAudioDevice) && Find(m, "Mix_CloseAudio", a.CloseAudio) &&
         Find(m, "Mix_SetPostMix", a.SetPostMix) && Find(m, "Mix_HookMusicFinished", a.HookMusicFinished) &&
         Find(m, "Mix_SetSoundFonts", a.SetSoundFonts) && Find(m, "Mix_LoadMUS_RW", a.LoadMUS_RW) &&
         Find(m, "Mix_FreeMusic", a.FreeMusic) && Find(m, "Mix_PlayMusic", a.PlayMusic) &&
         Find(m, "Mix_HaltMusic", a.HaltMusic);
}

std::mutex gLoading;

template <typename Api>
const Api* Load(const std::string& name) {
  std::lock_guard<std::mutex> lock(gLoading);
  static std::map<std::string, std::unique_ptr<Loaded<Api>>> loaded;
  auto& entry = loaded[name];
  if (!entry) {
    entry = std::make_unique<Loaded<Api>>();
    if (entry->library.Open(name)) entry->complete = Resolve(*entry);
  }
  return entry->complete ? &entry->api : nullptr;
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

const SdlApi* LoadSdlApi(const std::string& sdlLibrary) { return Load<SdlApi>(sdlLibrary); }
const MixerApi* LoadMixerApi(const std::string& mixerLibrary) { return Load<MixerApi>(mixerLibrary); }

}  // namespace vormika
