// A runtime folder (XDG_RUNTIME_DIR) of this test process's own: tests run in parallel, and the programs they
// start, must not share one. Made with mode 0700, as Qt demands of it; removed with what is in it at the end.
#pragma once

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <string>

namespace vormika::testing {

class OwnRuntimeDir {
 public:
  OwnRuntimeDir(int argc, char** argv) {
    // A death test's child is this same program started again: it keeps its parent's folder.
    for (int i = 1; i < argc; ++i)
      if (std::strncmp(argv[i], "--gtest_internal_run_death_test", 31) == 0) return;
    std::string pattern = (std::filesystem::temp_directory_path() / "vormika-runtime-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return;  // Qt then falls back to a folder of its own choosing
    path_ = pattern;
    setenv("XDG_RUNTIME_DIR", path_.c_str(), 1);
  }
  ~OwnRuntimeDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  OwnRuntimeDir(const OwnRuntimeDir&) = delete;
  OwnRuntimeDir& operator=(const OwnRuntimeDir&) = delete;

 private:
  std::string path_;
};

// ALSA's default device for the test process and the programs it starts: one that takes every sample and plays
// none, so no test sounds on the machine's card while the game takes the path it takes on Linux. A test that
// wants another device sets its own.
inline void UseSilentAlsa() { setenv("ALSA_CONFIG_PATH", VORMIKA_ALSA_TEST_CONFIG, 0); }

}  // namespace vormika::testing
