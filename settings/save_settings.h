// Writing every setting and high score at shutdown.
#pragma once

#include "game/high_scores.h"
#include "settings/game_settings.h"
#include "settings/ini_store.h"
#include "settings/settings_on_file.h"
#include "settings/upload_settings.h"

namespace vormika {

// The 49 keys, in the order "TOP", "LEFT", the high scores of levels 1..4, "SOUND", "MUSIC", the four font keys,
// "Logo", "BrouserLocation", "UploadName", "UploadMail", "UploadURL", in one save. Only what this run changed since
// `onFile` is written (and keys the file never held): a key the run left alone keeps what the file holds now. The
// high scores are merged with those the file holds, so another copy's results are kept. When nothing is to be
// written the file is not opened at all. A save updates `onFile`.
IniSaveResult SaveSettings(const GameSettings& settings, const HighScoreTable& table, const UploadSettings& upload,
                           IniStore& store, SettingsOnFile& onFile);
// As above with nothing known of the file: every key is written.
IniSaveResult SaveSettings(const GameSettings& settings, const HighScoreTable& table, const UploadSettings& upload,
                           IniStore& store);

}  // namespace vormika
