// The three best results of each level, with the date and time each was made.
#pragma once

#include <array>
#include <string>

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

}  // namespace vormika
