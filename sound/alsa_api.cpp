// Opens libasound at the first effect and resolves its functions by name.
#include "sound/alsa_api.h"

#include "sound/dynamic_library.h"

namespace vormika {
namespace {

// Provides the table of ALSA functions. LoadAlsaApi passes Resolve to LoadOnce, which opens the
// library and runs it under a lock at the first request for a name; later requests reuse that
// outcome, a failure included. Silent takes the library's error texts and drops them.
void Silent(const char*, int, const char*, int, const char*, ...) {}

bool Resolve(const DynamicLibrary& s, AlsaApi& a) {
  const bool complete =
      FindFunction(s, "snd_pcm_open", a.PcmOpen) && FindFunction(s, "snd_pcm_set_params", a.PcmSetParams) &&
      FindFunction(s, "snd_pcm_get_params", a.PcmGetParams) && FindFunction(s, "snd_pcm_writei", a.PcmWritei) &&
      FindFunction(s, "snd_pcm_recover", a.PcmRecover) && FindFunction(s, "snd_pcm_drop", a.PcmDrop) &&
      FindFunction(s, "snd_pcm_close", a.PcmClose) &&
      FindFunction(s, "snd_lib_error_set_handler", a.LibErrorSetHandler) &&
      FindFunction(s, "snd_config_update_free_global", a.ConfigUpdateFreeGlobal);
  // Called only when complete: the && chain stops at the first missing function, which leaves the
  // later pointers null.
  if (complete) a.LibErrorSetHandler(Silent);
  return complete;
}

}  // namespace

std::string DefaultAlsaLibrary() {
#if defined(__linux__)
  return "libasound.so.2";
#else
  return {};
#endif
}

const AlsaApi* LoadAlsaApi(const std::string& alsaLibrary) {
  if (alsaLibrary.empty()) return nullptr;
  return LoadOnce<AlsaApi>(alsaLibrary, Resolve);
}

}  // namespace vormika
