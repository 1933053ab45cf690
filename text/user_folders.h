// The user's own folders, found even when the environment names none (a service, a cleared environment).
#pragma once

#include <filesystem>

namespace vormika {

// HOME when it is an absolute path, else the home the password database gives; empty when neither is known.
// Unix only; elsewhere empty.
std::filesystem::path HomeFolder();

// Where the user's data files go: $XDG_DATA_HOME when absolute, else ~/.local/share (Unix); the platform's
// usual place elsewhere. Empty when no home is known.
std::filesystem::path UserDataFolder();

}  // namespace vormika
