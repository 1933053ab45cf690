// A shared library opened at run time by name, and the functions looked up in it.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace vormika {

class DynamicLibrary {
 public:
  DynamicLibrary() = default;
  // Kept loaded to the end of the process: the audio libraries start threads of their own.
  ~DynamicLibrary() = default;
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  bool Open(const std::string& name);
  bool IsOpen() const { return handle_ != nullptr; }
  void* Symbol(const char* name) const;

 private:
  void* handle_ = nullptr;
};

// Looks a function up by name into a pointer of its own type; false when the library has none.
template <typename F>
bool FindFunction(const DynamicLibrary& library, const char* name, F& function) {
  function = reinterpret_cast<F>(library.Symbol(name));
  return function != nullptr;
}

// A table of functions from one library, loaded once per process and name: resolve fills it in, and nothing is
// given unless the library opened and resolve found every function.
template <typename Api>
const Api* LoadOnce(const std::string& name, bool (*resolve)(const DynamicLibrary& library, Api& api)) {
  struct Loaded {
    DynamicLibrary library;
    Api api{};
    bool complete = false;
  };
  static std::mutex loading;
  static std::map<std::string, std::unique_ptr<Loaded>> loaded;
  std::lock_guard<std::mutex> lock(loading);
  auto& entry = loaded[name];
  if (!entry) {
    entry = std::make_unique<Loaded>();
    if (entry->library.Open(name)) entry->complete = resolve(entry->library, entry->api);
  }
  return entry->complete ? &entry->api : nullptr;
}

}  // namespace vormika
