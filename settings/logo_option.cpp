// The "logo=" option of the command line.
#include "settings/logo_option.h"

namespace vormika {

std::string ParseLogoOption(std::string_view commandLine) {
  constexpr std::string_view kOption = "logo=";
  if (commandLine.empty()) return "N/A";
  // Only ASCII letters are lowered, byte by byte, so UTF-8 text stays valid whatever follows the option.
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  std::string working(1, lower(commandLine.front()));
  for (char c : commandLine.substr(1)) {
    if (c != ' ') working += lower(c);
  }
  if (working.size() > kOption.size() && working.starts_with(kOption)) return working.substr(kOption.size());
  return "N/A";
}

}  // namespace vormika
