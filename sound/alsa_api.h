// The few ALSA PCM calls the effects need, looked up in libasound at run time. Declared here from the library's
// documented signatures, so the program builds without its headers and runs without it.
#pragma once

#include <string>

namespace vormika {

struct AlsaPcm;  // the library's PCM handle, never looked into

// Values of the library's enumerations, as its documentation fixes them.
constexpr int kAlsaStreamPlayback = 0;
constexpr int kAlsaFormatS16Le = 2;
constexpr int kAlsaFormatS16Be = 3;
constexpr int kAlsaAccessRwInterleaved = 3;

using AlsaErrorHandler = void (*)(const char* file, int line, const char* function, int err, const char* fmt, ...);

struct AlsaApi {
  int (*PcmOpen)(AlsaPcm** pcm, const char* name, int stream, int mode);
  int (*PcmSetParams)(AlsaPcm* pcm, int format, int access, unsigned channels, unsigned rate, int softResample,
                      unsigned latencyUs);
  int (*PcmGetParams)(AlsaPcm* pcm, unsigned long* bufferFrames, unsigned long* periodFrames);
  long (*PcmWritei)(AlsaPcm* pcm, const void* buffer, unsigned long frames);
  int (*PcmRecover)(AlsaPcm* pcm, int err, int silent);
  int (*PcmDrop)(AlsaPcm* pcm);
  int (*PcmClose)(AlsaPcm* pcm);
  int (*LibErrorSetHandler)(AlsaErrorHandler handler);
  int (*ConfigUpdateFreeGlobal)();
};

// The platform's file name of the library; empty where there is none to try.
std::string DefaultAlsaLibrary();

// Loaded once per process and name, with every function found; nothing if the library or one of them is missing.
// The library's own messages on standard error are silenced: a failing device is reported by its return codes.
const AlsaApi* LoadAlsaApi(const std::string& alsaLibrary);

}  // namespace vormika
