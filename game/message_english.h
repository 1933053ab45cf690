// The game's messages in English, for a front end that gives them beside the Japanese (the desktop's screen
// reader description): by the message's id, with its value where the message names one.
#pragma once

#include <string>
#include <vector>

#include "game/ports.h"

namespace vormika {

// The English of each line of the message as the game raises it; nothing for a message without an id.
std::vector<std::string> EnglishLines(const Message& message);

}  // namespace vormika
