// The "logo=" option of the command line.
#pragma once

#include <string>
#include <string_view>

namespace vormika {

// The logo mode the command line asks for, or "N/A" when it names none. The line is lower-cased (ASCII letters)
// and every blank after its first character dropped, so "LOGO = NO" gives "no" and "logo=no sound" "nosound".
std::string ParseLogoOption(std::string_view commandLine);

}  // namespace vormika
