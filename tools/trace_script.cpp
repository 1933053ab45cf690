// vormika_trace: plays input scripts (one a line on standard input) through the game core and writes each run's
// trace: the script line, one line per frame, then an empty line. A malformed script gives "error" for its trace.
#include <iostream>
#include <string>

#include "game/input_script.h"

int main() {
  std::ios::sync_with_stdio(false);
  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.empty()) continue;
    std::cout << line << '\n';
    if (auto script = vormika::ParseInputScript(line)) {
      for (const vormika::TraceFrame& frame : vormika::RunInputScript(*script))
        std::cout << vormika::FormatTraceFrame(frame) << '\n';
    } else {
      std::cout << "error\n";
    }
    std::cout << '\n';
  }
  return std::cout ? 0 : 1;
}
