// The SDL2 and SDL2_mixer functions the interpreter uses, looked up at run time so the program does not link them.
#pragma once

#include <SDL.h>
#include <SDL_mixer.h>

#include <string>

namespace vormika {

struct MixerApi {
  decltype(&::SDL_SetHint) SetHint;
  decltype(&::SDL_InitSubSystem) InitSubSystem;
  decltype(&::SDL_QuitSubSystem) QuitSubSystem;
  decltype(&::SDL_RWFromConstMem) RWFromConstMem;
  // Pure decoding and conversion, safe on any thread: they touch neither the device nor the mixer.
  decltype(&::SDL_LoadWAV_RW) LoadWAV_RW_Sdl;
  decltype(&::SDL_FreeWAV) FreeWAV;
  decltype(&::SDL_BuildAudioCVT) BuildAudioCVT;
  decltype(&::SDL_ConvertAudio) ConvertAudio;
  decltype(&::Mix_Init) Init;
  decltype(&::Mix_Quit) Quit;
  decltype(&::Mix_OpenAudioDevice) OpenAudioDevice;
  decltype(&::Mix_CloseAudio) CloseAudio;
  decltype(&::Mix_AllocateChannels) AllocateChannels;
  decltype(&::Mix_LoadWAV_RW) LoadWAV_RW;
  decltype(&::Mix_QuickLoad_RAW) QuickLoad_RAW;
  decltype(&::Mix_FreeChunk) FreeChunk;
  decltype(&::Mix_PlayChannelTimed) PlayChannelTimed;
  decltype(&::Mix_HaltChannel) HaltChannel;
  decltype(&::Mix_Playing) Playing;
  decltype(&::Mix_SetSoundFonts) SetSoundFonts;
  decltype(&::Mix_LoadMUS_RW) LoadMUS_RW;
  decltype(&::Mix_FreeMusic) FreeMusic;
  decltype(&::Mix_PlayMusic) PlayMusic;
  decltype(&::Mix_HaltMusic) HaltMusic;
  decltype(&::Mix_PlayingMusic) PlayingMusic;
};

// The platform's file names of the two libraries.
std::string DefaultSdlLibrary();
std::string DefaultMixerLibrary();

// Loads the libraries (once per process and pair of names) and finds every function; nothing if any is missing.
const MixerApi* LoadMixerApi(const std::string& sdlLibrary, const std::string& mixerLibrary);

}  // namespace vormika
