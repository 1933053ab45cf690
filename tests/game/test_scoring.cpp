// Scoring a stopped stone: distance, score, messages, sounds, the table and the unlocking of levels.
#include <gtest/gtest.h>

#include "support/game_fakes.h"

namespace vormika {
namespace {

using testing::GameFixture;
using Lines = std::vector<std::string>;
using Events = std::vector<std::string>;

// Stops a stone with its left edge at `left` and lets the run end.
void StopAt(GameFixture& f, int left) {
  // A speed of 5 is under the limit for moving, so the one tick of StopAt scores the stone exactly
  // where it was put.
  f.Running(left, 5);
  f.game.RunTick();
}

// Each case gives the table as it stands before the throw, then everything the throw must cause.
// `events` is the whole log in order, so an extra sound or a swapped step fails as surely as a
// missing one.
struct ScoreCase {
  const char* name;
  int left;
  int rank1, rank2, rank3;  // the level's table before the throw
  int score;
  Events events;
  Lines lines;
};

class Scoring : public ::testing::TestWithParam<ScoreCase> {};

// The fixture starts at level 1, so the ranks go into row 0. The log also pins the order: a
// scoring throw is entered in the table before its message appears, and the table is shown last.
TEST_P(Scoring, MessageSoundsAndTableFollowTheRank) {
  const ScoreCase& c = GetParam();
  GameFixture f;
  f.scores.table[0][0] = c.rank1;
  f.scores.table[0][1] = c.rank2;
  f.scores.table[0][2] = c.rank3;
  f.s().form.levelItems[1].enabled = true;  // no announcement in the way
  StopAt(f, c.left);
  EXPECT_EQ(f.s().ThrowScore, c.score);
  EXPECT_EQ(f.log.events, c.events);
  // An ASSERT, because the next lines index shown[0] and must not run on an empty list.
  ASSERT_FALSE(f.messages.shown.empty());
  EXPECT_EQ(f.messages.shown[0].lines, c.lines);
  EXPECT_EQ(f.messages.shown[0].title, "");
  EXPECT_EQ(f.s().form.bGOCaption, "SET!");
}

const std::string kPrefix = "御見事！今回のスコアは ";

// The score is 1000 less the distance of the left edge from 6960, on either side: 6660 and 7260
// are both 300 away and give 700. 5970 is 990 away and gives 10, while 5955 is 1005 away and gives
// 0. A zero is neither inserted nor followed by the table. In BelowTheTable, 700 misses a third
// place of 701 by one and loses the rank's line and its sound.
INSTANTIATE_TEST_SUITE_P(
    MessageTable, Scoring,
    ::testing::Values(
        ScoreCase{"OnTheCentre", 6960, 0, 0, 0, 1000,
                  {"sound 1", "insert 1 1000", "sound 7", "message VORMIKA", "table 1"},
                  {kPrefix + "1000 です", "このレベルの史上最高スコアです。", "なにせ1000点満点です！"}},
        ScoreCase{"TopBelowFull", 6660, 500, 0, 0, 700,
                  {"sound 1", "insert 1 700", "sound 5", "message VORMIKA", "table 1"},
                  {kPrefix + "700 です", "このレベルの最高スコアです。"}},
        ScoreCase{"PastTheCentreScoresTheSame", 7260, 900, 0, 0, 700,
                  {"sound 1", "insert 1 700", "sound 5", "message VORMIKA", "table 1"},
                  {kPrefix + "700 です", "このレベルの第２位のスコアです。"}},
        ScoreCase{"Third", 6660, 900, 800, 0, 700,
                  {"sound 1", "insert 1 700", "sound 5", "message VORMIKA", "table 1"},
                  {kPrefix + "700 です", "このレベルの第３位のスコアです。"}},
        ScoreCase{"BelowTheTable", 6660, 900, 800, 701, 700,
                  {"sound 1", "insert 1 700", "message VORMIKA", "table 1"},
                  {kPrefix + "700 です"}},
        ScoreCase{"LargestScoringDistance", 5970, 900, 800, 701, 10,
                  {"sound 1", "insert 1 10", "message VORMIKA", "table 1"},
                  {kPrefix + "10 です"}},
        ScoreCase{"OnePixelFurtherScoresNothing", 5955, 0, 0, 0, 0,
                  {"sound 4", "message VORMIKA"},
                  {"残念！今回のスコアは 0 です"}},
        ScoreCase{"TooFarPast", 8415, 0, 0, 0, 0,
                  {"sound 4", "message VORMIKA"},
                  {"残念！今回のスコアは 0 です"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A level counts as cleared once its third place is filled. The throws score 700, 640 and 540, so
// two of them still leave ColdDay locked.
TEST(Scoring, ThirdScoringThrowAtEasyOpensColdDayAfterTheTableOnce) {
  GameFixture f;
  StopAt(f, 6660);
  f.game.ClickGo();
  StopAt(f, 6600);
  f.game.ClickGo();
  EXPECT_FALSE(f.s().form.levelItems[1].enabled);
  StopAt(f, 6500);
  EXPECT_TRUE(f.s().form.levelItems[1].enabled);
  // The list holds the third throw alone and puts the announcement after the table.
  EXPECT_EQ(f.log.events, (Events{"sound 1", "insert 1 540", "sound 5", "message VORMIKA", "table 1", "sound 7",
                                  "message LEVEL 1:Easy Clear!"}));
  const Message& a = f.messages.shown.back();
  EXPECT_EQ(a.Text(),
            "レベル２「ColdDay」に挑戦できます。\rメニューバーから[Game - Level]を選んでみてください。\r"
            "レベル２では気温が下がります。\rスタート時の温度ゲージに応じて多めにブルームするのがコツです。");
  f.game.ClickGo();
  // 440 is below all three places, but the last event shows that a cleared level is not announced
  // again.
  StopAt(f, 6400);
  EXPECT_EQ(f.log.events.back(), "table 1");  // no second announcement
}

// 700 fills the empty third place of level 3, which clears it, yet level 4 is already enabled and
// the table stays the last event.
TEST(Scoring, ClearingALevelWhoseNextIsOpenAnnouncesNothing) {
  GameFixture f;
  for (auto& item : f.s().form.levelItems) item.enabled = true;
  f.game.SelectLevel(3);
  f.scores.table[2][0] = 900;
  f.scores.table[2][1] = 800;
  StopAt(f, 6660);
  EXPECT_EQ(f.log.events.back(), "table 3");
}

// 700 replaces the 5 in third place. The check then goes on from the newly opened ColdDay to Hard,
// and stops there because the third place of level 3 is empty.
TEST(Scoring, UnlockingGoesOneLevelAtATimeInOrder) {
  GameFixture f;
  f.scores.table[0][0] = 900;  // Easy already cleared in the table, ColdDay still locked
  f.scores.table[0][1] = 800;
  f.scores.table[0][2] = 5;
  f.scores.table[1][2] = 5;  // ColdDay too: both Hard and ColdDay are announced, in order
  StopAt(f, 6660);
  std::vector<std::string> titles;
  for (const auto& m : f.messages.shown) titles.push_back(m.title);
  EXPECT_EQ(titles, (std::vector<std::string>{"", "LEVEL 1:Easy Clear!", "LEVEL 2:ColdDay Clear!"}));
  EXPECT_FALSE(f.s().form.levelItems[3].enabled);
}

// The front is at 8000 + 960 = 8960, and 500 more passes the back line at 9375. A foul brings
// neither the sound of a zero score nor the table.
TEST(Scoring, FoulShowsNoScoreAndNoTable) {
  GameFixture f;
  f.Running(8000, 500);
  f.game.RunTick();
  EXPECT_EQ(f.log.events, (Events{"sound 2", "message VORMIKA"}));
}

}  // namespace
}  // namespace vormika
