// The high-score rules every program shares: the rank a score takes, clearing a level, the table box.
#include "game/high_scores.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vormika {
namespace {

// Rule: a new score goes ahead of the first stored score it equals or beats; the ones below move down and the
// third drops out; a score below all three changes nothing.
TEST(EnterScore, TiesGoAheadAndTheLastDropsOut) {
  const struct {
    LevelScores before;
    int score;
    int rank;
    LevelScores after;
  } cases[] = {
      {{0, 0, 0}, 500, 1, {500, 0, 0}},        // an empty table: rank 1, the rest stay empty
      {{500, 0, 0}, 0, 2, {500, 0, 0}},        // a score of 0 ties an empty slot and takes it
      {{900, 800, 700}, 900, 1, {900, 900, 800}},  // equal to rank 1: ahead of it, 700 drops out
      {{900, 800, 700}, 850, 2, {900, 850, 800}},
      {{900, 800, 700}, 700, 3, {900, 800, 700}},  // equal to rank 3: replaces it
      {{900, 800, 700}, 699, 0, {900, 800, 700}},  // below rank 3: nothing changes
      {{100, 900, 50}, 500, 1, {500, 100, 900}},   // a hand-edited table is taken as it stands, never re-sorted
  };
  for (const auto& c : cases) {
    LevelScores scores = c.before;
    EXPECT_EQ(RankTaken(c.before, c.score), c.rank) << c.score;
    EXPECT_EQ(EnterScore(scores, c.score), c.rank) << c.score;
    EXPECT_EQ(scores, c.after) << c.score;
  }
}

// Score, date and time move together; the entry that falls off rank 3 is lost.
TEST(EnterHighScore, EntriesMoveWhole) {
  HighScoreTable table;
  table.At(2, 1) = {900, "2001-05-06", "14:03:09"};
  table.At(2, 2) = {800, "2001-05-07", "10:00:00"};
  table.At(2, 3) = {700, "2001-05-08", "11:00:00"};
  EXPECT_EQ(EnterHighScore(table, 2, {800, "2002-01-01", "00:00:01"}), 2);
  EXPECT_EQ(table.At(2, 1), (HighScoreEntry{900, "2001-05-06", "14:03:09"}));
  EXPECT_EQ(table.At(2, 2), (HighScoreEntry{800, "2002-01-01", "00:00:01"}));
  EXPECT_EQ(table.At(2, 3), (HighScoreEntry{800, "2001-05-07", "10:00:00"}));
  const HighScoreTable before = table;
  EXPECT_EQ(EnterHighScore(table, 2, {799, "2002-01-02", "00:00:02"}), 0);
  EXPECT_EQ(table, before);
  EXPECT_EQ(table.At(1, 1), HighScoreEntry{}) << "another level is untouched";
}

TEST(IsLevelCleared, NeedsThreeResults) {
  HighScoreTable table;
  table.At(1, 1).score = 900;
  table.At(1, 2).score = 800;
  EXPECT_FALSE(IsLevelCleared(table, 1)) << "two results";
  table.At(1, 3).score = 10;
  EXPECT_TRUE(IsLevelCleared(table, 1)) << "three results";
  EXPECT_FALSE(IsLevelCleared(table, 2));
  EXPECT_FALSE(IsLevelCleared(table, 0));
  EXPECT_FALSE(IsLevelCleared(table, 5));
}

TEST(HighScoreTableMessage, HeadingAndThreeRanks) {
  HighScoreTable table;
  table.At(1, 1) = {850, "2001-05-06", "14:03:09"};
  const Message easy = HighScoreTableMessage(table, 1);
  EXPECT_EQ(easy.title, "HIGH SCORE TABLE");
  EXPECT_EQ(easy.Text(),
            "*** Easy ***\r1st : 850 (2001-05-06 14:03:09)\r2nd : 0 (0000-00-00 00:00:00)\r"
            "3rd : 0 (0000-00-00 00:00:00)");
  const char* headings[] = {"*** Easy ***", "*** ColdDay ***", "*** Hard ***", "*** Wild ***"};
  for (int level = 2; level <= 4; ++level) {
    EXPECT_EQ(HighScoreTableMessage(table, level).lines,
              (std::vector<std::string>{headings[level - 1], "1st : 0 (0000-00-00 00:00:00)",
                                        "2nd : 0 (0000-00-00 00:00:00)", "3rd : 0 (0000-00-00 00:00:00)"}))
        << "level never played " << level;
  }
}

// Rule: a stored date or time is shown as stored up to a small bound and cut there with "…", whole characters only.
TEST(ShownStamp, BoundedWhereItIsShown) {
  const std::string megabyte(1 << 20, '9');
  const struct {
    std::string stored;
    std::string shown;
  } cases[] = {
      {"2001-05-06", "2001-05-06"},
      {"14:03:09", "14:03:09"},
      {"", ""},
      {std::string(20, 'x'), std::string(20, 'x')},
      {std::string(21, 'x'), std::string(20, 'x') + "…"},
      {megabyte, std::string(20, '9') + "…"},
      {"2001年05月06日の午後二時三分九秒頃のこと", "2001年05月06日の午後二時三分九秒…"},
      {std::string(19, 'x') + "日本", std::string(19, 'x') + "日…"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShownStamp(c.stored), c.shown) << c.stored.substr(0, 40);
}

TEST(HighScoreTableMessage, HugeStoredDateAndTimeAreCut) {
  HighScoreTable table;
  table.At(1, 1) = {850, std::string(1 << 20, '2'), std::string(1 << 20, '1')};
  const Message box = HighScoreTableMessage(table, 1);
  EXPECT_EQ(box.lines[1], "1st : 850 (" + std::string(20, '2') + "… " + std::string(20, '1') + "…)");
}

}  // namespace
}  // namespace vormika
