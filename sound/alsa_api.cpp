// Opens libasound at the first effect and resolves its functions by name.
#include "sound/alsa_api.h"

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

struct LoadedAlsa {
  DynamicLibrary library;
  AlsaApi api{};
  bool complete = false;
};

bool Resolve(LoadedAlsa& l) {
  AlsaApi& a = l.api;
  const DynamicLibrary& s = l.library;
  return Find(s, "snd_pcm_open", a.PcmOpen) && Find(s, "snd_pcm_set_params", a.PcmSetParams) &&
         Find(s, "snd_pcm_get_params", a.PcmGetParams) && Find(s, "snd_pcm_writei", a.PcmWritei) &&
         Find(s, "snd_pcm_recover", a.PcmRecover) && Find(s, "snd_pcm_drop", a.PcmDrop) &&
         Find(s, "snd_pcm_close", a.PcmClose) && Find(s, "snd_lib_error_set_handler", a.LibErrorSetHandler) &&
         Find(s, "snd_config_update_free_global", a.ConfigUpdateFreeGlobal);
}

void Silent(const char*, int, const char*, int, const char*, ...) {}

std::mutex gLoading;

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
  std::lock_guard<std::mutex> lock(gLoading);
  static std::map<std::string, std::unique_ptr<LoadedAlsa>> loaded;
  auto& entry = loaded[alsaLibrary];
  if (!entry) {
    entry = std::make_unique<LoadedAlsa>();
    if (entry->library.Open(alsaLibrary)) entry->complete = Resolve(*entry);
    if (entry->complete) entry->api.LibErrorSetHandler(Silent);
  }
  return entry->complete ? &entry->api : nullptr;
}

}  // namespace vormika
