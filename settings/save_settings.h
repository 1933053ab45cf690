// Writing every setting and high score at shutdown.
#pragma once

#include "settings/game_settings.h"
#include "settings/high_scores.h"
#include "settings/ini_store.h"
#include "upload/upload_settings.h"

namespace vormika {

// The 49 keys, in the order "TOP", "LEFT", the high scores of levels 1..4, "SOUND", "MUSIC", the four font keys,
// "Logo", "BrouserLocation", "UploadName", "UploadMail", "UploadURL", in one save. The high scores are merged
// with those the file holds, so another copy's results are kept; the other keys are written as they stand.
IniSaveResult SaveSettings(const GameSettings& settings, const HighScoreTable& table, const UploadSettings& upload,
                           IniStore& store);

}  // namespace vormika
