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

constexpr std::array<std::string_view, kLevelCount> kInfixes = {"", "[COLD] ", "[HARD] ", "[WILD] "};
constexpr std::array<std::string_view, kLevelCount> kHeadings = {"*** Easy ***", "*** ColdDay ***", "*** Hard ***",
                                                                 "*** Wild ***"};
constexpr std::array<std::string_view, kRankCount> kRankNames = {"1st : ", "2nd : ", "3rd : "};

// Level 1 ranks 1..3, then levels 2, 3 and 4: the order the start-up reads the keys in.
template <typename Visit>
void ForEachSlot(Visit visit) {
  for (int level = 1; level <= kLevelCount; ++level) {
    for (int rank = 1; rank <= kRankCount; ++rank) visit(level, rank);
  }
}

}  // namespace

std::string HighScoreKey(int level, int rank) {
  if (!IsLevel(level) || rank < 1 || rank > kRankCount) throw std::out_of_range("high-score level or rank");
  return "HIGH SCORE " + std::string(kInfixes[level - 1]) + std::to_string(rank);
}

std::string HighScoreDateKey(int level, int rank) { return HighScoreKey(level, rank) + " (DATE)"; }

std::string HighScoreTimeKey(int level, int rank) { return HighScoreKey(level, rank) + " (TIME)"; }

int InsertHighScore(HighScoreTable& table, int level, int score, const Clock& clock, IniStore& store,
                    IniSaveResult* saved) {
  if (!IsLevel(level)) return 0;
  int rank = 1;
  while (rank <= kRankCount && score < table.At(level, rank).score) ++rank;
  if (rank > kRankCount) return 0;
  const LocalDateTime now = clock.Now();
  for (int r = kRankCount; r > rank; --r) table.At(level, r) = table.At(level, r - 1);
  table.At(level, rank) = HighScoreEntry{score, now.date, now.time};
  HighScoreTable merged = table;
  const IniSaveResult result = store.Save([&](const IniSnapshot& onFile, IniEdits& edits) {
    merged = SaveMergedHighScores(table, level, rank, onFile, edits);
  });
  // A save that failed leaves the entry in the table, so the next save writes it.
  if (IsSaved(result)) table = merged;
  if (saved) *saved = result;
  return rank;
}

void SaveHighScores(const HighScoreTable& table, int level, int firstRank, IniEdits& edits) {
  if (!IsLevel(level)) return;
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
      for (int r = 1; r <= kRankCount; ++r) known = known || merged.At(level, r) == entry;
      if (known) continue;
      int rank = 1;
      for (; rank <= kRankCount; ++rank) {
        const HighScoreEntry& here = merged.At(level, rank);
        if (entry.score > here.score ||
            (entry.score == here.score && std::tie(entry.date, entry.time) > std::tie(here.date, here.time))) {
          break;
        }
      }
      if (rank > kRankCount) continue;
      for (int r = kRankCount; r > rank; --r) merged.At(level, r) = merged.At(level, r - 1);
      merged.At(level, rank) = entry;
    }
  }
  return merged;
}

HighScoreTable SaveMergedHighScores(const HighScoreTable& table, int level, int firstRank, const IniSnapshot& onFile,
                                    IniEdits& edits) {
  HighScoreTable file;
  ReadHighScores(file, onFile);
  const HighScoreTable merged = MergeHighScores(table, file);
  ForEachSlot([&](int l, int rank) {
    const bool asked = level == 0 ? rank >= firstRank : (l == level && rank >= firstRank);
    if (asked || merged.At(l, rank) != file.At(l, rank)) {
      const HighScoreEntry& entry = merged.At(l, rank);
      edits.IniWrite(HighScoreKey(l, rank), entry.score);
      edits.IniWrite(HighScoreDateKey(l, rank), entry.date);
      edits.IniWrite(HighScoreTimeKey(l, rank), entry.time);
    }
  });
  return merged;
}

bool IsLevelCleared(const HighScoreTable& table, int level) {
  return IsLevel(level) && table.At(level, kRankCount).score > 0;
}

Message HighScoreTableMessage(const HighScoreTable& table, int level) {
  if (!IsLevel(level)) throw std::out_of_range("high-score level");
  Message message{"HIGH SCORE TABLE", {std::string(kHeadings[level - 1])}};
  for (int rank = 1; rank <= kRankCount; ++rank) {
    const HighScoreEntry& entry = table.At(level, rank);
    message.lines.push_back(std::string(kRankNames[rank - 1]) + std::to_string(entry.score) + " (" + entry.date +
                            " " + entry.time + ")");
  }
  return message;
}

void ReadHighScoreScores(HighScoreTable& table, const IniSnapshot& ini) {
  ForEachSlot([&](int level, int rank) {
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
  IniSaveResult saved = IniSaveResult::Unchanged;
  const int rank = vormika::InsertHighScore(table_, level, score, clock_, store_, &saved);
  problems_.SaveFinished(saved, SaveOccasion::HighScore);
  return rank;
}

void HighScoreBook::ShowHighScoreTable(int level) {
  if (level >= 1 && level <= kLevelCount) messages_.ShowMessage(HighScoreTableMessage(table_, level));
}

bool HighScoreBook::IsLevelCleared(int level) const { return vormika::IsLevelCleared(table_, level); }

}  // namespace vormika
