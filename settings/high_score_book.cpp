// High-score insertion, saving and display over the table the main window owns.
#include "settings/high_score_book.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string_view>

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

int InsertHighScore(HighScoreTable& table, int level, int score, const Clock& clock, IniStore& store) {
  if (!IsLevel(level)) return 0;
  int rank = 1;
  while (rank <= kRankCount && score < table.At(level, rank).score) ++rank;
  if (rank > kRankCount) return 0;
  const LocalDateTime now = clock.Now();
  for (int r = kRankCount; r > rank; --r) table.At(level, r) = table.At(level, r - 1);
  table.At(level, rank) = HighScoreEntry{score, now.date, now.time};
  SaveHighScores(table, level, rank, store);
  return rank;
}

void SaveHighScores(const HighScoreTable& table, int level, int firstRank, IniStore& store) {
  if (!IsLevel(level)) return;
  for (int rank = std::max(firstRank, 1); rank <= kRankCount; ++rank) {
    const HighScoreEntry& entry = table.At(level, rank);
    store.IniWrite(HighScoreKey(level, rank), entry.score);
    store.IniWrite(HighScoreDateKey(level, rank), entry.date);
    store.IniWrite(HighScoreTimeKey(level, rank), entry.time);
  }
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

void ReadHighScoreScores(HighScoreTable& table, const IniStore& store) {
  ForEachSlot([&](int level, int rank) {
    table.At(level, rank).score = store.IniReadInt(HighScoreKey(level, rank), 0);
  });
}

void ReadHighScoreDates(HighScoreTable& table, const IniStore& store) {
  ForEachSlot([&](int level, int rank) {
    table.At(level, rank).date = store.IniReadText(HighScoreDateKey(level, rank), "0000-00-00");
  });
}

void ReadHighScoreTimes(HighScoreTable& table, const IniStore& store) {
  ForEachSlot([&](int level, int rank) {
    table.At(level, rank).time = store.IniReadText(HighScoreTimeKey(level, rank), "00:00:00");
  });
}

int HighScoreBook::InsertHighScore(int level, int score) {
  return vormika::InsertHighScore(table_, level, score, clock_, store_);
}

void HighScoreBook::ShowHighScoreTable(int level) {
  if (level >= 1 && level <= kLevelCount) messages_.ShowMessage(HighScoreTableMessage(table_, level));
}

bool HighScoreBook::IsLevelCleared(int level) const { return vormika::IsLevelCleared(table_, level); }

}  // namespace vormika
