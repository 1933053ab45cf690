// Writing every setting and high score at shutdown.
#include "settings/save_settings.h"

#include "settings/high_score_book.h"

namespace vormika {
namespace {

// True when a save could write nothing whatever the file now holds: no key changed, every key was held, and
// no entry of the tables is this run's.
bool NothingToWrite(const std::vector<IniEdit>& keys, const HighScoreTable& table, const SettingsOnFile& onFile) {
  for (const IniEdit& key : keys) {
    if (!onFile.Knows(key.key, key.value) || !onFile.present.contains(key.key)) return false;
  }
  for (int level = 1; level <= kLevelCount; ++level) {
    for (int rank = 1; rank <= kRankCount; ++rank) {
      if (!onFile.present.contains(HighScoreKey(level, rank)) ||
          !onFile.present.contains(HighScoreDateKey(level, rank)) ||
          !onFile.present.contains(HighScoreTimeKey(level, rank))) {
        return false;
      }
      const HighScoreEntry& entry = table.At(level, rank);
      if (entry.score <= 0) continue;  // an empty slot adds nothing to a merge
      bool known = false;
      for (int r = 1; r <= kRankCount; ++r) known = known || onFile.table.At(level, r) == entry;
      if (!known) return false;
    }
  }
  return true;
}

}  // namespace

IniSaveResult SaveSettings(const GameSettings& settings, const HighScoreTable& table, const UploadSettings& upload,
                           IniStore& store, SettingsOnFile& onFile) {
  const std::vector<IniEdit> keys = SettingsKeyValues(settings, upload);
  if (NothingToWrite(keys, table, onFile)) return IniSaveResult::Unchanged;
  HighScoreTable merged = table;  // the merge replaces it when the save runs (a plain declaration here crashes clang 14)
  std::vector<IniEdit> written;
  const IniSaveResult result = store.Save([&](const IniSnapshot& file, IniEdits& edits) {
    auto write = [&](const IniEdit& key) {
      const bool changed = !onFile.Knows(key.key, key.value);
      const bool neverHeld = !file.Has(key.key) && !onFile.present.contains(key.key);
      if (changed || neverHeld) edits.IniWrite(key.key, key.value);
    };
    for (size_t i = 0; i < kKeysBeforeHighScores; ++i) write(keys[i]);
    merged = SaveMergedHighScores(table, onFile, file, true, edits);
    for (size_t i = kKeysBeforeHighScores; i < keys.size(); ++i) write(keys[i]);
    written = edits.List();
  });
  if (IsSaved(result)) {
    for (const IniEdit& key : keys) onFile.values.insert_or_assign(key.key, key.value);
    onFile.Saved(written);
    onFile.table = merged;
  }
  return result;
}

IniSaveResult SaveSettings(const GameSettings& settings, const HighScoreTable& table, const UploadSettings& upload,
                           IniStore& store) {
  SettingsOnFile nothingKnown;
  return SaveSettings(settings, table, upload, store, nothingKnown);
}

}  // namespace vormika
