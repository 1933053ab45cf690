// Ranking, clearing and the table's text, shared by the desktop, the browser, the station and the tests.
#include "game/high_scores.h"

#include "game/levels.h"

namespace vormika {
namespace {

// Finds the rank a score takes, enters it, and turns a level's table into the lines of its box.
// Bare scores and full entries both get their rank from RankTaken and are shifted by PlaceAtRank,
// so they follow one rule. That rule needs a level's scores in falling order, and entering a score
// keeps them so.
constexpr std::array<std::string_view, kRankCount> kRankNames = {"1st : ", "2nd : ", "3rd : "};

bool IsLevel(int level) { return level >= 1 && level <= kLevelCount; }

}  // namespace

LevelScores ScoresOf(const HighScoreTable& table, int level) {
  LevelScores scores{};
  for (int rank = 1; rank <= kRankCount; ++rank) scores[rank - 1] = table.At(level, rank).score;
  return scores;
}

// With 850, 600, 400 in the table, a new 600 takes rank 2 and the old 600 moves to third, while
// 399 returns 0.
int RankTaken(const LevelScores& scores, int score) {
  for (int rank = 1; rank <= kRankCount; ++rank) {
    if (score >= scores[rank - 1]) return rank;
  }
  return 0;
}

int EnterScore(LevelScores& scores, int score) {
  const int rank = RankTaken(scores, score);
  if (rank > 0) PlaceAtRank(scores, rank, score);
  return rank;
}

int EnterHighScore(HighScoreTable& table, int level, HighScoreEntry entry) {
  const int rank = RankTaken(ScoresOf(table, level), entry.score);
  if (rank > 0) PlaceAtRank(table.entries.at(level - 1), rank, std::move(entry));
  return rank;
}

bool IsLevelCleared(const LevelScores& scores) { return scores[kRankCount - 1] > 0; }

bool IsLevelCleared(const HighScoreTable& table, int level) {
  // The range test comes first because ScoresOf reads through At, which throws for a level out of
  // 1..4.
  return IsLevel(level) && IsLevelCleared(ScoresOf(table, level));
}

std::string ShownStamp(std::string_view stored) {
  std::size_t end = 0;
  for (std::size_t characters = 0; end < stored.size(); ++characters) {
    // `end` is at a character boundary here, so the cut splits no UTF-8 sequence. A stamp of
    // exactly 20 characters ends the loop first and comes back whole.
    if (characters == kShownStampLength) return std::string(stored.substr(0, end)) + "…";
    ++end;
    while (end < stored.size() && (static_cast<unsigned char>(stored[end]) & 0xC0) == 0x80) ++end;  // same character
  }
  return std::string(stored);
}

Message HighScoreTableMessage(const HighScoreTable& table, int level) {
  // Level() refuses a level out of 1..4 before anything is read.
  Message message{"HIGH SCORE TABLE", {"*** " + std::string(Level(level).name) + " ***"}};
  for (int rank = 1; rank <= kRankCount; ++rank) {
    const HighScoreEntry& entry = table.At(level, rank);
    message.lines.push_back(std::string(kRankNames[rank - 1]) + std::to_string(entry.score) + " (" +
                            ShownStamp(entry.date) + " " + ShownStamp(entry.time) + ")");
  }
  return message;
}

}  // namespace vormika
