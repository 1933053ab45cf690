// dlopen on POSIX systems, LoadLibrary on Windows.
#include "sound/dynamic_library.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace vormika {

// Opens a library by name and looks up its functions; handle_ stays null when opening fails.
bool DynamicLibrary::Open(const std::string& name) {
#ifdef _WIN32
  handle_ = reinterpret_cast<void*>(LoadLibraryA(name.c_str()));
#else
  // RTLD_NOW makes unresolved symbols fail here instead of at a later call.
  handle_ = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
  return handle_ != nullptr;
}

void* DynamicLibrary::Symbol(const char* name) const {
  // On glibc, dlsym would take null as RTLD_DEFAULT and search the program itself.
  if (!handle_) return nullptr;
#ifdef _WIN32
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
#else
  return dlsym(handle_, name);
#endif
}

}  // namespace vormika
