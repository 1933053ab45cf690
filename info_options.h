// "--help" and "--version": answered on the terminal before any window exists; every other command line is the game's.
#pragma once

#include <cstdio>
#include <cstring>
#include <optional>

namespace vormika {

inline constexpr char kUsage[] =
    "Usage: vormika [logo=yes|logo=pause|logo=no]\n"
    "       vormika --help | --version\n"
    "\n"
    "A curling target game: press GO! while the power gauge swings, then sweep the ice\n"
    "ahead of the stone to stop it on the centre of the target.\n"
    "\n"
    "  logo=yes     show the logo at start; it closes after two seconds\n"
    "  logo=pause   show the logo at start until it is clicked\n"
    "  logo=no      start without the logo\n"
    "  --help       print this text and exit\n"
    "  --version    print the version and exit\n"
    "\n"
    "Settings and high scores: $XDG_CONFIG_HOME/zelvar.ini (~/.config/zelvar.ini).\n"
    "See vormika(6) for the files and the environment.\n";

// The exit status when the command line asks only for information, after printing it; nothing otherwise.
inline std::optional<int> AnswerInfoOption(int argc, char** argv) {
  if (argc != 2) return std::nullopt;
  if (std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (std::strcmp(argv[1], "--version") == 0) {
    std::fputs("vormika " VORMIKA_VERSION "\n", stdout);
    return 0;
  }
  return std::nullopt;
}

}  // namespace vormika
