// High-score insertion, saving and display over the table the main window owns.
#include "settings/high_score_book.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string_view>
#include <tuple>

namespace vormika {
namespace {

bool IsLevel(int level) { return level >= 1 && level <= kLevelCount; }

// The position is level - 1, and the trailing space is part of the key: level 2, rank 3 gives
// "HIGH SCORE [COLD] 3". Changing a string here would leave scores already on file under keys that
// are no longer read.
constexpr std::array<std::string_view, kLevelCount> kInfixes = {"", "[COLD] ", "[HARD] ", "[WILD] "};

// Level 1 ranks 1..3, then levels 2, 3 and 4: the order the start-up reads the keys in.
template <typename Visit>
void ForEachSlot(Visit visit) {
  for (int level = 1; level <= kLevelCount; ++level) {
    for (int rank = 1; rank <= kRankCount; ++rank) visit(level, rank);
  }
}

}  // namespace

std::string HighScoreKey(int level, int rank) {
  // kInfixes is indexed unchecked below, so a bad level has to stop here.
  if (!IsLevel(level) || rank < 1 || rank > kRankCount) throw std::out_of_range("high-score level or rank");
  return "HIGH SCORE " + std::string(kInfixes[level - 1]) + std::to_string(rank);
}

std::string HighScoreDateKey(int level, int rank) { return HighScoreKey(level, rank) + " (DATE)"; }

std::string HighScoreTimeKey(int level, int rank) { return HighScoreKey(level, rank) + " (TIME)"; }

int InsertHighScore(HighScoreTable& table, int level, int score, const Clock& clock, IniStore& store,
                    IniSaveResult* saved, SettingsOnFile* onFile) {
  if (!IsLevel(level)) return 0;
  const int rank = RankTaken(ScoresOf(table, level), score);
  // Returns before the clock is read or a save begins, so `saved` keeps whatever the caller put in
  // it.
  if (rank == 0) return 0;
  const LocalDateTime now = clock.Now();
  // The entry must be in the table before the save: the merge recognises it as this run's because
  // `table` holds it and `known` does not.
  PlaceAtRank(table.entries[level - 1], rank, HighScoreEntry{score, now.date, now.time});
  SettingsOnFile nothingKnown;
  SettingsOnFile& known = onFile ? *onFile : nothingKnown;
  HighScoreTable merged = table;
  std::vector<IniEdit> written;
  // The callback gets the file as read under the save's lock, so the merge sees scores another
  // copy of the game saved since start-up.
  const IniSaveResult result = store.Save([&](const IniSnapshot& file, IniEdits& edits) {
    merged = SaveMergedHighScores(table, known, file, false, edits);
    written = edits.List();
  });
  // A save that failed leaves the entry in the table, so the next save writes it.
  if (IsSaved(result)) {
    table = merged;
    // From now on the new entry counts as known, so if it later disappears from the file, a
    // further save does not put it back. After a failed save `known` stays as it was and the entry
    // still counts as new.
    known.table = merged;
    known.Saved(written);
  }
  if (saved) *saved = result;
  return rank;
}

void SaveHighScores(const HighScoreTable& table, int level, int firstRank, IniEdits& edits) {
  if (!IsLevel(level)) return;
  // A firstRank below 1 is raised to 1, because At throws for rank 0; one above 3 adds nothing.
  for (int rank = std::max(firstRank, 1); rank <= kRankCount; ++rank) {
    const HighScoreEntry& entry = table.At(level, rank);
    edits.IniWrite(HighScoreKey(level, rank), entry.score);
    edits.IniWrite(HighScoreDateKey(level, rank), entry.date);
    edits.IniWrite(HighScoreTimeKey(level, rank), entry.time);
  }
}

HighScoreTable MergeHighScores(const HighScoreTable& ours, const HighScoreTable& theirs) {
  HighScoreTable merged = ours;
  for (int level = 1; level <= kLevelCount; ++level) {
    for (int from = 1; from <= kRankCount; ++from) {
      const HighScoreEntry& entry = theirs.At(level, from);
      if (entry.score <= 0) continue;  // an empty slot
      bool known = false;
      // The search is in `merged`, not `ours`, so an entry that `theirs` holds twice is not
      // entered a second time while the first is still there.
      for (int r = 1; r <= kRankCount; ++r) known = known || merged.At(level, r) == entry;
      if (known) continue;
      int rank = 1;
      for (; rank <= kRankCount; ++rank) {
        const HighScoreEntry& here = merged.At(level, rank);
        // Comparing the texts orders them by time because both run from the largest unit to the
        // smallest with leading zeros. Against 500, 300, 100, a newer 300 stops at rank 2 and an
        // older one at rank 3.
        if (entry.score > here.score ||
            (entry.score == here.score && std::tie(entry.date, entry.time) > std::tie(here.date, here.time))) {
          break;
        }
      }
      if (rank > kRankCount) continue;
      PlaceAtRank(merged.entries[level - 1], rank, entry);
    }
  }
  return merged;
}

HighScoreTable MergeWithFile(const HighScoreTable& table, const HighScoreTable& known, const HighScoreTable& file) {
  // Copies are counted, not just looked for, since the same score made twice within one second
  // gives two equal entries.
  auto count = [](const HighScoreTable& t, int level, const HighScoreEntry& entry) {
    int n = 0;
    for (int r = 1; r <= kRankCount; ++r) n += t.At(level, r) == entry;
    return n;
  };
  HighScoreTable kept = file;
  for (int level = 1; level <= kLevelCount; ++level) {
    // Entries are told apart by score, date and time; the run's own are those it holds more often than `known`.
    bool entered = false;
    for (int r = 1; r <= kRankCount; ++r) {
      const HighScoreEntry& entry = table.At(level, r);
      entered = entered || (entry.score > 0 && count(table, level, entry) > count(known, level, entry));
    }
    if (!entered) continue;  // the level stays as the file holds it, in its order
    // The run's table without the entries it did not enter that the file no longer holds, in its own order.
    auto& ranks = kept.entries[level - 1];
    ranks = {};
    int to = 0;
    for (int r = 1; r <= kRankCount; ++r) {
      const HighScoreEntry& entry = table.At(level, r);
      // Copies both known and still in the table, less those on file, were removed from the file
      // by someone else. With 2 in the table, 1 known and 0 on file, gone is 1 and one copy is
      // kept. It is negative when the file holds more, hence the max below.
      const int gone = std::min(count(table, level, entry), count(known, level, entry)) - count(file, level, entry);
      int before = 0;
      for (int k = 0; k < to; ++k) before += ranks[k] == entry;
      if (before < count(table, level, entry) - std::max(gone, 0)) ranks[to++] = entry;
    }
  }
  // Brings in the file's entries that the rebuilt levels lack; levels copied from the file come
  // through unchanged.
  return MergeHighScores(kept, file);
}

HighScoreTable SaveMergedHighScores(const HighScoreTable& table, const SettingsOnFile& known, const IniSnapshot& onFile,
                                    bool fill, IniEdits& edits) {
  HighScoreTable file;
  ReadHighScores(file, onFile);
  const HighScoreTable merged = MergeWithFile(table, known.table, file);
  // A key that was once present and has since been deleted from the file is not filled in again.
  auto neverHeld = [&](const std::string& key) { return fill && !onFile.Has(key) && !known.present.contains(key); };
  ForEachSlot([&](int level, int rank) {
    const std::string key = HighScoreKey(level, rank);
    const std::string dateKey = HighScoreDateKey(level, rank);
    const std::string timeKey = HighScoreTimeKey(level, rank);
    // A slot missing from the file reads as an empty entry, so it does not count as changed
    // against an empty merged slot; only `fill` writes it. A changed slot writes all three keys,
    // keeping score, date and time from one entry.
    const bool changed = merged.At(level, rank) != file.At(level, rank);
    const HighScoreEntry& entry = merged.At(level, rank);
    if (changed || neverHeld(key)) edits.IniWrite(key, entry.score);
    if (changed || neverHeld(dateKey)) edits.IniWrite(dateKey, entry.date);
    if (changed || neverHeld(timeKey)) edits.IniWrite(timeKey, entry.time);
  });
  return merged;
}

void ReadHighScoreScores(HighScoreTable& table, const IniSnapshot& ini) {
  ForEachSlot([&](int level, int rank) {
    // Text that is not a number, or a number beyond 16 bits, also reads as 0 and so as an empty
    // slot.
    table.At(level, rank).score = ini.IniReadInt(HighScoreKey(level, rank), 0);
  });
}

void ReadHighScoreDates(HighScoreTable& table, const IniSnapshot& ini) {
  ForEachSlot([&](int level, int rank) {
    table.At(level, rank).date = ini.IniReadText(HighScoreDateKey(level, rank), "0000-00-00");
  });
}

void ReadHighScoreTimes(HighScoreTable& table, const IniSnapshot& ini) {
  ForEachSlot([&](int level, int rank) {
    table.At(level, rank).time = ini.IniReadText(HighScoreTimeKey(level, rank), "00:00:00");
  });
}

void ReadHighScores(HighScoreTable& table, const IniSnapshot& ini) {
  ReadHighScoreScores(table, ini);
  ReadHighScoreDates(table, ini);
  ReadHighScoreTimes(table, ini);
}

int HighScoreBook::InsertHighScore(int level, int score) {
  // Unchanged is what gets reported when the score takes no rank, as no save sets it then.
  IniSaveResult saved = IniSaveResult::Unchanged;
  const int rank = vormika::InsertHighScore(table_, level, score, clock_, store_, &saved, onFile_);
  problems_.SaveFinished(saved, SaveOccasion::HighScore);
  return rank;
}

void HighScoreBook::ShowHighScoreTable(int level) {
  if (level >= 1 && level <= kLevelCount) messages_.ShowMessage(HighScoreTableMessage(table_, level));
}

bool HighScoreBook::IsLevelCleared(int level) const { return vormika::IsLevelCleared(table_, level); }

}  // namespace vormika
