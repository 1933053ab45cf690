// A shared library opened at run time by name, and the functions looked up in it.
#pragma once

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

}  // namespace vormika
