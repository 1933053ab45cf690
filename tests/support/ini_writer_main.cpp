// Test helper: writes keys "<prefix><n>" = n for n from first to last, and reports each finished write on stdout.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "settings/ini_store.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s FILE PREFIX FIRST LAST\n", argv[0]);
    return 2;
  }
  vormika::IniStore store(argv[1]);
  const std::string prefix = argv[2];
  const long first = std::atol(argv[3]);
  const long last = std::atol(argv[4]);
  for (long n = first; n <= last; ++n) {
    if (!store.IniWrite(prefix + std::to_string(n), static_cast<int>(n))) return 1;
    // One write() per line, so a kill never leaves half a number in the pipe.
    const std::string line = std::to_string(n) + "\n";
    if (::write(STDOUT_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 1;
  }
  return 0;
}
