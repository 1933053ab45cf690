// The settings as the file held them when this run last read or saved it.
#include "settings/settings_on_file.h"

#include "settings/high_score_book.h"

namespace vormika {

// SettingsAsRead builds the record that a later save is compared with, and Saved brings it up to
// date with the edits that were written. High-score keys enter only the set of present keys, so
// Saved changes a text only where one is already held.
void SettingsOnFile::Saved(const std::vector<IniEdit>& written) {
  for (const IniEdit& edit : written) {
    present.insert(edit.key);
    if (auto it = values.find(edit.key); it != values.end()) it->second = edit.value;
  }
}

SettingsOnFile SettingsAsRead(const IniSnapshot& ini, GameSettings settings, const std::string& fileLogo,
                              const HighScoreTable& table, const UploadSettings& upload) {
  // With "no" from the command line and "yes" in the file, values holds "yes", so Knows reports
  // "no" as changed.
  settings.LogoMode = fileLogo;
  SettingsOnFile onFile;
  for (IniEdit& edit : SettingsKeyValues(settings, upload)) {
    if (ini.Has(edit.key)) onFile.present.insert(edit.key);
    onFile.values.emplace(std::move(edit.key), std::move(edit.value));
  }
  for (int level = 1; level <= kLevelCount; ++level) {
    for (int rank = 1; rank <= kRankCount; ++rank) {
      for (const std::string& key :
           {HighScoreKey(level, rank), HighScoreDateKey(level, rank), HighScoreTimeKey(level, rank)}) {
        if (ini.Has(key)) onFile.present.insert(key);
      }
    }
  }
  onFile.table = table;
  return onFile;
}

}  // namespace vormika
