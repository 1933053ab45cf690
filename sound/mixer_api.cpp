// Opens SDL2 at the first sound, SDL2_mixer at the first music, and resolves the functions by name.
#include "sound/mixer_api.h"

#include "sound/dynamic_library.h"

namespace vormika {
namespace {

// Fills tables of SDL2 and SDL2_mixer function pointers at run time, so callers reach both
// libraries through a table instead of linking to them. The two Resolve overloads look up each
// entry by its exported name; their && chains stop at the first name not found, so a table counts
// as usable only when complete. LoadSdlApi and LoadMixerApi hand LoadOnce a library name and the
// matching overload.
bool Resolve(const DynamicLibrary& s, SdlApi& a) {
  return FindFunction(s, "SDL_SetHint", a.SetHint) && FindFunction(s, "SDL_InitSubSystem", a.InitSubSystem) &&
         FindFunction(s, "SDL_QuitSubSystem", a.QuitSubSystem) &&
         FindFunction(s, "SDL_RWFromConstMem", a.RWFromConstMem) &&
         FindFunction(s, "SDL_OpenAudioDevice", a.OpenAudioDevice) &&
         FindFunction(s, "SDL_PauseAudioDevice", a.PauseAudioDevice) &&
         FindFunction(s, "SDL_CloseAudioDevice", a.CloseAudioDevice);
}

bool Resolve(const DynamicLibrary& m, MixerApi& a) {
  return FindFunction(m, "Mix_Init", a.Init) && FindFunction(m, "Mix_Quit", a.Quit) &&
         FindFunction(m, "Mix_OpenAudioDevice", a.OpenAudioDevice) && FindFunction(m, "Mix_CloseAudio", a.CloseAudio) &&
         FindFunction(m, "Mix_SetPostMix", a.SetPostMix) &&
         FindFunction(m, "Mix_HookMusicFinished", a.HookMusicFinished) &&
         FindFunction(m, "Mix_SetSoundFonts", a.SetSoundFonts) && FindFunction(m, "Mix_LoadMUS_RW", a.LoadMUS_RW) &&
         FindFunction(m, "Mix_FreeMusic", a.FreeMusic) && FindFunction(m, "Mix_PlayMusic", a.PlayMusic) &&
         FindFunction(m, "Mix_HaltMusic", a.HaltMusic);
}

}  // namespace

std::string DefaultSdlLibrary() {
#if defined(_WIN32)
  return "SDL2.dll";
#elif defined(__APPLE__)
  return "libSDL2-2.0.0.dylib";
#else
  // The name carries the ABI version because the plain .so link usually comes only with
  // development packages.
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

// The template argument fixes the table type, and with it which Resolve overload is passed.
const SdlApi* LoadSdlApi(const std::string& sdlLibrary) { return LoadOnce<SdlApi>(sdlLibrary, Resolve); }
const MixerApi* LoadMixerApi(const std::string& mixerLibrary) { return LoadOnce<MixerApi>(mixerLibrary, Resolve); }

}  // namespace vormika
