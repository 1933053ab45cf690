// The high-score tables' rules: the three best results of each level, a new score ahead of an equal one, a level
// cleared once its third place holds a score, and the table as its box shows it. Every program keeps its tables
// (file, browser storage, an upload) its own way and ranks, clears and shows them here.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "game/ports.h"

namespace vormika {

constexpr int kLevelCount = 4;
constexpr int kRankCount = 3;

struct HighScoreEntry {
  int score = 0;                     // 0..1000; 0 is an empty slot
  std::string date = "0000-00-00";   // yyyy-mm-dd, local
  std::string time = "00:00:00";     // hh:mm:ss, 24-hour, local
  bool operator==(const HighScoreEntry&) const = default;
};

// Levels 1..4 (Easy, ColdDay, Hard, Wild) by ranks 1..3, both indexed from 1.
struct HighScoreTable {
  std::array<std::array<HighScoreEntry, kRankCount>, kLevelCount> entries{};
  HighScoreEntry& At(int level, int rank) { return entries.at(level - 1).at(rank - 1); }
  const HighScoreEntry& At(int level, int rank) const { return entries.at(level - 1).at(rank - 1); }
  bool operator==(const HighScoreTable&) const = default;
};

// One level's scores, rank 1 first.
using LevelScores = std::array<int, kRankCount>;

LevelScores ScoresOf(const HighScoreTable& table, int level);

// The rank (1..3) a new score takes: ahead of the first score it equals or beats, so among equal scores the newest
// comes first. 0 when it stays out of the table.
int RankTaken(const LevelScores& scores, int score);

// Puts `entry` at `rank` (1..3); the ranks below move down and the last one drops out.
template <typename Entry>
void PlaceAtRank(std::array<Entry, kRankCount>& ranks, int rank, Entry entry) {
  for (int r = kRankCount; r > rank; --r) ranks[r - 1] = std::move(ranks[r - 2]);
  ranks[rank - 1] = std::move(entry);
}

// Enters a score by that rule; returns the rank taken, or 0 when nothing changes.
int EnterScore(LevelScores& scores, int score);
int EnterHighScore(HighScoreTable& table, int level, HighScoreEntry entry);

// True when the level's third result is above 0, which opens the level above it.
bool IsLevelCleared(const LevelScores& scores);
bool IsLevelCleared(const HighScoreTable& table, int level);  // false for a level out of 1..4

// A stored date or time as boxes and pages show it: as stored up to kShownStampLength characters, beyond that cut
// there and ended with "…", so a hand-edited megabyte cannot make a box or a page of that size.
inline constexpr std::size_t kShownStampLength = 20;
std::string ShownStamp(std::string_view stored);

// The box "HIGH SCORE TABLE": the level heading, then "1st : 850 (2001-05-06 14:03:09)" and the same for 2nd, 3rd.
Message HighScoreTableMessage(const HighScoreTable& table, int level);

}  // namespace vormika
