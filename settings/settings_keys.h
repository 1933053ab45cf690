// The keys of the settings file besides the high scores: each key's name, the field it fills and its default, in
// one table that both the start-up's reading and the shutdown's save go through.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "settings/game_settings.h"
#include "settings/ini_store.h"
#include "settings/upload_settings.h"

namespace vormika {

// Where a key's value lives: a number, the font size (read by its integer part), a flag ("-1"/"0") or a text.
using SettingsField = std::variant<int*, double*, bool*, std::string*>;

struct SettingsKey {
  const char* name;
  SettingsField (*field)(GameSettings& settings, UploadSettings& upload);
  // What a missing key reads as. Nullptr: the value the records hold before the read, which is their declared
  // one (GameSettings, UploadSettings), or for the font the buttons' font as the window made it.
  const char* readDefault = nullptr;
};

// In the order of the save: "TOP" and "LEFT" (kKeysBeforeHighScores), the high scores, then "SOUND" ... "UploadURL".
std::span<const SettingsKey> SettingsKeys();
inline constexpr size_t kKeysBeforeHighScores = 2;

// The keys with the text a save writes for the records' values.
std::vector<IniEdit> SettingsKeyValues(const GameSettings& settings, const UploadSettings& upload);

// Start-up: every key of the table from one copy of the file, a missing key keeping what the records hold. The
// logo mode is taken from the file only while it is "N/A" (the command line gave none). Returns the file's
// "Logo" as read, whichever mode is used.
std::string ReadSettings(const IniSnapshot& ini, GameSettings& settings, UploadSettings& upload);

}  // namespace vormika
