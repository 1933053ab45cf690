// The throw cycle through its three states, the power gauge, level choice and unlocking.
#include <gtest/gtest.h>

#include "game/levels.h"
#include "support/game_fakes.h"

namespace vormika {
namespace {

using testing::GameFixture;
using Events = std::vector<std::string>;

// The state every other test in the cycle starts from: the gauge timer runs while the run timer
// waits, and only Easy can be chosen.
TEST(ThrowCycle, StartsReadyAtEasyWithArrowsAndBlueStone) {
  GameFixture f;
  const auto& v = f.s().form;
  EXPECT_EQ(StateOf(f.s()), ThrowState::Ready);
  EXPECT_EQ(v.caption, "VORMIKA Level:1 Easy");
  EXPECT_EQ(v.bGOCaption, "GO!");
  EXPECT_TRUE(v.bGOVisible);
  EXPECT_FALSE(v.bRETRYVisible);
  EXPECT_EQ(v.Timer0, (TimerView{true, 100}));
  EXPECT_EQ(v.Timer1, (TimerView{false, 300}));
  EXPECT_EQ(v.stonePicture, 0);
  EXPECT_EQ(v.stoneLeft, 960);
  for (const auto& p : v.clickPoints) EXPECT_EQ(p, (ClickPointView{true, PointPicture::Arrow}));
  for (int g : v.G1) EXPECT_EQ(g, 50);
  EXPECT_TRUE(v.levelItems[0].checked && v.levelItems[0].enabled);
  for (int i = 1; i < 4; ++i) EXPECT_FALSE(v.levelItems[i].enabled || v.levelItems[i].checked);
}

// The gauge starts at 50, so the first step already shows 100. The step after 500 goes back to 50
// instead of turning round, which makes the period ten steps: nine steps give full power, and so
// do nineteen.
TEST(ThrowCycle, PowerGaugeSweepsFrom50To500InTenTicks) {
  GameFixture f;
  std::vector<int> seen;
  for (int i = 0; i < 20; ++i) {
    f.game.StepPowerGauge();
    seen.push_back(f.s().form.G0);
  }
  const std::vector<int> sweep{100, 150, 200, 250, 300, 350, 400, 450, 500, 50};
  EXPECT_EQ(std::vector<int>(seen.begin(), seen.begin() + 10), sweep);
  EXPECT_EQ(std::vector<int>(seen.begin() + 10, seen.end()), sweep);
}

class GoAtPower : public ::testing::TestWithParam<int> {};

// GO! hands over from one timer to the other, so the gauge cannot change the power once the stone
// is off. It also resets the sweeping: -1 means that no point has been swept in this throw.
TEST_P(GoAtPower, GaugeValueBecomesTheStartingSpeed) {
  GameFixture f;
  f.s().form.G0 = GetParam();
  f.game.ClickGo();
  const auto& v = f.s().form;
  EXPECT_EQ(StateOf(f.s()), ThrowState::Running);
  EXPECT_EQ(f.s().StoneSpeed, GetParam());
  EXPECT_EQ(v.bGOCaption, "");
  EXPECT_FALSE(v.bGOVisible);
  EXPECT_TRUE(v.bRETRYVisible);
  EXPECT_EQ(v.focusRequest, FocusRequest::bRETRY);
  EXPECT_FALSE(v.Timer0.running);
  EXPECT_TRUE(v.Timer1.running);
  EXPECT_TRUE(f.s().ThrowActive);
  EXPECT_EQ(f.s().LastSweptPoint, -1);
  EXPECT_EQ(f.s().StoneStartLeft, 960);
  EXPECT_EQ(f.log.events, (Events{"sound 3", "music 1"}));
}
// The two ends of the gauge's range.
INSTANTIATE_TEST_SUITE_P(Limits, GoAtPower, ::testing::Values(50, 500));

TEST(ThrowCycle, RetryLeavesTheStoneWhereItIsWithoutSoundMessageOrScore) {
  GameFixture f;
  f.s().form.G0 = 300;
  f.game.ClickGo();
  // At Easy, five ticks bring 300 down to about 177, well above the stopping limit, so the throw
  // is abandoned while the stone is still moving.
  for (int i = 0; i < 5; ++i) f.game.RunTick();
  const int left = f.s().form.stoneLeft;
  // Drops the sound and music of GO!, so that the empty log at the end speaks for the retry alone.
  f.log.events.clear();
  f.game.AbandonThrow();
  const auto& v = f.s().form;
  EXPECT_EQ(StateOf(f.s()), ThrowState::Stopped);
  EXPECT_EQ(v.stoneLeft, left);
  EXPECT_EQ(v.bGOCaption, "SET!");
  EXPECT_TRUE(v.bGOVisible);
  EXPECT_FALSE(v.bRETRYVisible);
  EXPECT_EQ(v.focusRequest, FocusRequest::bGO);
  EXPECT_FALSE(v.Timer0.running || v.Timer1.running);
  EXPECT_EQ(f.s().StoneSpeed, 0);
  EXPECT_TRUE(f.s().ThrowActive);  // sweeping still answers until SET!
  EXPECT_TRUE(f.log.events.empty());
}

// The same button does both jobs, and the state decides which: in Stopped a click prepares the
// sheet and does not throw. A new throw therefore takes two clicks after a stone has stopped.
TEST(ThrowCycle, SetPutsTheSheetBackAndSwingsTheGaugeAgain) {
  GameFixture f;
  f.ThrowAndRun(500);
  ASSERT_EQ(StateOf(f.s()), ThrowState::Stopped);
  // Clears what the throw itself logged, leaving only the click to be compared.
  f.log.events.clear();
  f.game.ClickGo();
  const auto& v = f.s().form;
  EXPECT_EQ(StateOf(f.s()), ThrowState::Ready);
  EXPECT_EQ(v.stoneLeft, 960);
  EXPECT_EQ(v.G0, 50);
  EXPECT_TRUE(v.Timer0.running);
  EXPECT_FALSE(v.Timer1.running);
  EXPECT_FALSE(f.s().ThrowActive);
  for (const auto& p : v.clickPoints) EXPECT_EQ(p, (ClickPointView{true, PointPicture::Arrow}));
  EXPECT_EQ(f.log.events, (Events{"sound 3"}));  // SET! plays the click but no music
}

// Opens the levels without scoring, so a test can choose one that a fresh game keeps locked.
void EnableAllLevels(GameState& s) {
  for (auto& item : s.form.levelItems) item.enabled = true;
}

// A change taken in mid-run would speed up the ticks, 300 to 150 at level 4, and swap the stone
// under way. The request is dropped, not kept for later.
TEST(ThrowCycle, LevelChoiceWhileTheStoneRunsChangesNothing) {
  GameFixture f;
  EnableAllLevels(f.s());
  f.game.ClickGo();
  const GameState before = f.s();
  f.game.SelectLevel(4);
  EXPECT_EQ(f.s().CurrentLevel, 1);
  EXPECT_EQ(f.s().form.caption, before.form.caption);
  EXPECT_EQ(f.s().form.levelItems, before.form.levelItems);
  EXPECT_EQ(f.s().form.Timer0, before.form.Timer0);
  EXPECT_EQ(f.s().form.Timer1, before.form.Timer1);
  EXPECT_EQ(f.s().form.stonePicture, 0);
}

TEST(ThrowCycle, ColdDayInStoppedRecoloursTheRestingStoneButMovesItOnlyOnSet) {
  GameFixture f;
  EnableAllLevels(f.s());
  f.ThrowAndRun(300);
  const int restingLeft = f.s().form.stoneLeft;
  // Assigning the script again sets the value the next draw returns; one draw serves all ten
  // segments at this level.
  f.random.values = {0.5};  // 25 + 20 * 0.5 = 35
  f.game.SelectLevel(2);
  EXPECT_EQ(f.s().form.stonePicture, 1);
  EXPECT_EQ(f.s().form.stoneLeft, restingLeft);
  for (int g : f.s().form.G1) EXPECT_EQ(g, 35);
  EXPECT_EQ(f.s().form.bGOCaption, "SET!");
  // A value other than the one before, so that 25 instead of 35 proves SET! made a drawing of its
  // own.
  f.random.values = {0.0};
  f.game.ClickGo();
  EXPECT_EQ(f.s().form.stoneLeft, 960);
  for (int g : f.s().form.G1) EXPECT_EQ(g, 25);  // SET! draws again
}

class LevelChoice : public ::testing::TestWithParam<int> {};

// Level 1 is among the cases although it is already selected, so choosing the current level must
// give the same result as a change. The picture and the expected arrays are indexed from 0, hence
// level - 1.
TEST_P(LevelChoice, SetsTitleMarkStoneAndTimers) {
  GameFixture f;
  EnableAllLevels(f.s());
  const int level = GetParam();
  f.game.SelectLevel(level);
  const auto& v = f.s().form;
  EXPECT_EQ(f.s().CurrentLevel, level);
  EXPECT_EQ(v.caption, std::string("VORMIKA Level:") + std::to_string(level) + " " + std::string(Level(level).name));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(v.levelItems[i].checked, i == level - 1);
  EXPECT_EQ(v.stonePicture, level - 1);
  // Hard and Wild shorten the time between run ticks, while only Wild also makes the gauge step
  // faster.
  const int runTick[] = {300, 300, 200, 150}, powerStep[] = {100, 100, 100, 50};
  EXPECT_EQ(v.Timer1.interval, runTick[level - 1]);
  EXPECT_EQ(v.Timer0.interval, powerStep[level - 1]);
  EXPECT_TRUE(v.Timer0.running);
}
INSTANTIATE_TEST_SUITE_P(AllLevels, LevelChoice, ::testing::Values(1, 2, 3, 4));

TEST(ThrowCycle, ChoosingTheCurrentLevelAgainDrawsNewTemperatures) {
  GameFixture f;
  EnableAllLevels(f.s());
  f.random.values = {0.0};
  f.game.SelectLevel(3);
  // The largest kind of value a draw can give, just under 1. 25 + 20 * 0.999999999 falls a little
  // short of 45, so the result is 45 only if it is rounded and not cut off. The first choice drew
  // 25, so the test also sees that the old sheet was replaced.
  f.random.values = {1.0 - 1e-9};
  f.game.SelectLevel(3);
  EXPECT_EQ(f.s().form.G1[0], 45);
}

// At start-up each level is judged by its own third place, with no chain from one to the next:
// Wild opens through Hard although Hard itself stays locked. During play, unlocking instead goes
// on level by level and announces each.
TEST(ThrowCycle, StartUpOpensEachClearedLevelOnItsOwnAndSilently) {
  // The parts are put together by hand so that the table is filled before InitGame runs. The log
  // comes first because the fakes all write to it.
  testing::EventLog log;
  testing::RecordingSound sound{log};
  testing::RecordingMessages messages{log};
  testing::FakeScores scores{log};
  testing::ScriptedRandom random;
  scores.table[0][2] = 10;  // Easy cleared
  scores.table[2][2] = 10;  // Hard cleared, ColdDay not
  Game game{sound, messages, scores, random};
  game.InitGame();
  game.ApplyUnlockedLevels();
  const auto& items = game.state.form.levelItems;
  EXPECT_TRUE(items[1].enabled);
  EXPECT_FALSE(items[2].enabled);
  EXPECT_TRUE(items[3].enabled);
  EXPECT_EQ(game.state.CurrentLevel, 1);
  EXPECT_TRUE(log.events.empty());
}

}  // namespace
}  // namespace vormika
