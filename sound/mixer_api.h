// The SDL2 and SDL2_mixer functions the interpreter uses, looked up at run time so the program links neither.
// SDL2 alone plays the effects; SDL2_mixer (and the MIDI synthesiser it brings) is opened only for music.
#pragma once

#include <SDL.h>
#include <SDL_mixer.h>

#include <string>

namespace vormika {

struct SdlApi {
  decltype(&::SDL_SetHint) SetHint;
  decltype(&::SDL_InitSubSystem) InitSubSystem;
  decltype(&::SDL_QuitSubSystem) QuitSubSystem;
  decltype(&::SDL_RWFromConstMem) RWFromConstMem;
  decltype(&::SDL_OpenAudioDevice) OpenAudioDevice;
  decltype(&::SDL_PauseAudioDevice) PauseAudioDevice;
  decltype(&::SDL_CloseAudioDevice) CloseAudioDevice;
};

struct MixerApi {
  decltype(&::Mix_Init) Init;
  decltype(&::Mix_Quit) Quit;
  decltype(&::Mix_OpenAudioDevice) OpenAudioDevice;
  decltype(&::Mix_CloseAudio) CloseAudio;
  decltype(&::Mix_SetPostMix) SetPostMix;
  decltype(&::Mix_HookMusicFinished) HookMusicFinished;
  decltype(&::Mix_SetSoundFonts) SetSoundFonts;
  decltype(&::Mix_LoadMUS_RW) LoadMUS_RW;
  decltype(&::Mix_FreeMusic) FreeMusic;
  decltype(&::Mix_PlayMusic) PlayMusic;
  decltype(&::Mix_HaltMusic) HaltMusic;
};

// The platform's file names of the two libraries.
std::string DefaultSdlLibrary();
std::string DefaultMixerLibrary();

// Each library is loaded once per process and name, and every function found; nothing if any is missing.
// Safe from any thread.
const SdlApi* LoadSdlApi(const std::string& sdlLibrary);
const MixerApi* LoadMixerApi(const std::string& mixerLibrary);

}  // namespace vormika
