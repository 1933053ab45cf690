// What the settings file held as this run last read or saved it: a save writes only what the run changed since,
// so a change made to the file meanwhile (by a text editor, by another copy) is kept.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "game/high_scores.h"
#include "settings/game_settings.h"
#include "settings/ini_store.h"
#include "settings/settings_keys.h"
#include "settings/upload_settings.h"

namespace vormika {

struct SettingsOnFile {
  // The keys other than the high scores, in the text a save writes for the value the run read or saved. A key not
  // in here counts as changed.
  std::map<std::string, std::string, std::less<>> values;
  // Keys the file held (the high-score keys too); a key that neither held nor the run changed is still written,
  // so the first Exit fills the file.
  std::set<std::string, std::less<>> present;
  // The high scores as read or saved: an entry in here is not one this run entered.
  HighScoreTable table;

  bool Knows(std::string_view key, std::string_view value) const {
    const auto it = values.find(key);
    return it != values.end() && it->second == value;
  }
  // After a save: the file holds these keys with these values.
  void Saved(const std::vector<IniEdit>& written);
};

// What start-up read, as the values it turned them into; `fileLogo` is the file's "Logo" as read (the command
// line may have set another mode, which then counts as this run's change).
SettingsOnFile SettingsAsRead(const IniSnapshot& ini, GameSettings settings, const std::string& fileLogo,
                              const HighScoreTable& table, const UploadSettings& upload);

}  // namespace vormika
