// The stone's run tick by tick, sweeping and cooling, and the drawing of the ice temperatures.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "game/random.h"
#include "game/sweep_keys.h"
#include "support/game_fakes.h"

namespace vormika {
namespace {

using testing::GameFixture;
using Events = std::vector<std::string>;

// The move counts follow from losing a tenth of the speed per tick on ice at 50, with a move
// needing a speed above 10. From 50, fifteen slowings leave about 10.3, so a 16th move is made;
// from 500, thirty-seven leave about 10.1, so a 38th is.
TEST(StoneRun, UnsweptThrowsAtEasyStopShortAndScoreNothing) {
  struct Case {
    int power, moves;
  };
  for (Case c : {Case{50, 16}, Case{500, 38}}) {
    SCOPED_TRACE(c.power);
    GameFixture f;
    EXPECT_EQ(f.ThrowAndRun(c.power), c.moves);
    // 480 is half the stone's width, so this compares centres. More than 1000 short is outside the
    // scoring distance.
    EXPECT_LT(f.s().form.stoneLeft + 480, TargetCentre() - 1000);
    EXPECT_EQ(f.s().ThrowScore, 0);
    ASSERT_EQ(f.messages.shown.size(), 1u);
    EXPECT_EQ(f.messages.shown[0].lines, (std::vector<std::string>{"残念！今回のスコアは 0 です"}));
    EXPECT_EQ(f.s().form.bGOCaption, "SET!");
  }
}

// The slowed speeds are fractions, so each new position has to be rounded to a multiple of 15. The
// start at 960 and the foul position at 8415 are multiples too, which lets the check hold after
// every tick, the last included.
TEST(StoneRun, StoneStaysOnThePixelGrid) {
  GameFixture f;
  f.s().form.G0 = 350;
  f.game.ClickGo();
  while (f.s().form.Timer1.running) {
    f.game.RunTick();
    EXPECT_EQ(f.s().form.stoneLeft % 15, 0);
  }
}

// The segment that slows the stone is the one whose point this tick reaches. Segments 0 and 1 get
// opposite values, so reading the wrong one would show in the speed. The exact 500 also requires
// the slowing to read 100 before the same tick cools the ice by one.
TEST(StoneRun, FirstTickAt500ReachesPointZeroAndSlowsByItsTemperature) {
  GameFixture f;
  f.s().form.G0 = 500;
  f.game.ClickGo();
  f.s().form.G1[0] = 100;  // no slowing on segment 0
  f.s().form.G1[1] = 0;
  f.game.RunTick();
  EXPECT_EQ(f.s().form.stoneLeft, 1455);  // 960 + 500 = 1460, nearest pixel 1455
  EXPECT_FALSE(f.s().form.clickPoints[0].visible);
  EXPECT_TRUE(f.s().form.clickPoints[1].visible);
  EXPECT_DOUBLE_EQ(f.s().StoneSpeed, 500);
}

TEST(StoneRun, TwoPointsInOneTickUseTheHigherOnesSegment) {
  GameFixture f;
  // Front at 3435 (points 0..2 passed); a move of 540 brings it to 3975: points 3 (3480) and 4 (3960).
  f.Running(2475, 540);
  // Running puts the stone down without any ticks, so the points behind its front are hidden here
  // by hand.
  for (int i = 0; i < 3; ++i) f.s().form.clickPoints[i].visible = false;
  // With 100 on segment 3 and 0 on segment 4, the speed tells which was used: 540 would mean the
  // lower one, 432 means the higher.
  f.s().form.G1[3] = 100;
  f.s().form.G1[4] = 0;
  f.game.RunTick();
  EXPECT_FALSE(f.s().form.clickPoints[3].visible);
  EXPECT_FALSE(f.s().form.clickPoints[4].visible);
  EXPECT_TRUE(f.s().form.clickPoints[5].visible);
  EXPECT_DOUBLE_EQ(f.s().StoneSpeed, 540 * 0.8);
}

// With every point hidden, none can be newly reached. Segment 0 at 0 takes a fifth of the speed,
// 100 to 80; the other segments are still at 50 and would have left 90.
TEST(StoneRun, TickReachingNoNewPointSlowsBySegmentZero) {
  GameFixture f;
  f.Running(6000, 100);
  for (auto& p : f.s().form.clickPoints) p.visible = false;
  f.s().form.G1[0] = 0;
  f.game.RunTick();
  EXPECT_DOUBLE_EQ(f.s().StoneSpeed, 80);
}

// Reaching the line exactly already counts as over. The stone is then set with its front on the
// line, 9375 - 960 = 8415, whatever its speed was.
TEST(StoneRun, FrontPlusSpeedOnTheBackLineIsAFoulAgainstTheLine) {
  GameFixture f;
  f.Running(7995, 420);  // front 8955 + 420 = 9375, the back line
  f.game.RunTick();
  EXPECT_EQ(f.s().form.stoneLeft, 8415);
  EXPECT_EQ(f.log.events, (Events{"sound 2", "message VORMIKA"}));
  EXPECT_EQ(f.messages.shown.back().Text(), "ラインオーバー！\rファウルです");
  EXPECT_EQ(f.s().ThrowScore, 0);
  EXPECT_EQ(f.s().form.bGOCaption, "SET!");
  EXPECT_FALSE(f.s().form.Timer1.running);
}

// The foul test uses the front before rounding: 8955 + 419 = 9374 is short of 9375. Rounding then
// puts the stone at 8415, the same place as a foul, so the position alone cannot tell the two
// apart; the running timer does.
TEST(StoneRun, OneTwipShortOfTheLineStillMoves) {
  GameFixture f;
  f.Running(7995, 419);
  f.game.RunTick();
  EXPECT_TRUE(f.s().form.Timer1.running);
  EXPECT_EQ(f.s().form.stoneLeft, 8415);  // 8414 snaps to the grid
}

// Ten itself is too slow to move, so the limit is strict. The tick that finds this ends the run
// and scores it at once, here with the sound of a zero because 3000 is far outside the scoring
// distance.
TEST(StoneRun, StoneAtSpeedTenNeverMovesAgainAndIsScored) {
  GameFixture f;
  f.Running(3000, 10);
  f.game.RunTick();
  EXPECT_EQ(f.s().form.stoneLeft, 3000);
  EXPECT_FALSE(f.s().form.Timer1.running);
  EXPECT_EQ(f.log.events.front(), "sound 4");
}

// Even the weakest throw must reach the line if nothing slows it.
TEST(StoneRun, FullySweptSheetAlwaysFouls) {
  GameFixture f;
  f.s().form.G0 = 50;
  f.game.ClickGo();
  // The bound of 1000 ticks is well above what a constant speed of 50 needs, and only keeps a
  // failing run from looping for ever.
  for (int ticks = 0; f.s().form.Timer1.running && ticks < 1000; ++ticks) {
    for (int k = 0; k < kPointCount; ++k)
      if (f.s().form.clickPoints[k].visible) f.s().form.G1[k] = 100;
    // Segment 0 is warmed again even after its point is hidden, because each tick that reaches no
    // new point slows by it.
    f.s().form.G1[0] = 100;
    f.game.RunTick();
  }
  EXPECT_EQ(f.s().form.stoneLeft, 8415);
  EXPECT_EQ(f.messages.shown.back().lines[0], "ラインオーバー！");
}

// The 20 comes in two halves, 10 on the press and 10 on the release, each capped separately: 95
// goes to 100 and stays there, 50 goes through 60 to 70. The two pictures tell which half came
// last.
TEST(Sweeping, PressAndReleaseWarmBy20CappedAt100) {
  GameFixture f;
  f.game.ClickGo();
  f.s().form.G1[2] = 95;
  f.game.SweepPress(2);
  EXPECT_EQ(f.s().form.G1[2], 100);
  EXPECT_EQ(f.s().form.clickPoints[2].picture, PointPicture::Broom0);
  f.game.SweepRelease(2);
  EXPECT_EQ(f.s().form.G1[2], 100);
  EXPECT_EQ(f.s().form.clickPoints[2].picture, PointPicture::Broom1);
  f.s().form.G1[3] = 50;
  f.game.SweepPress(3);
  f.game.SweepRelease(3);
  EXPECT_EQ(f.s().form.G1[3], 70);
}

// The rest temperature at Easy is 50. Cooling stops there rather than running on, so 53 needs
// three ticks and then holds. Point 9 is far enough ahead that five ticks do not reach it.
TEST(Sweeping, WarmIceCoolsByOneEachTickBackToItsRest) {
  GameFixture f;
  f.s().form.G0 = 500;
  f.game.ClickGo();
  f.s().form.G1[9] = 53;
  std::vector<int> seen;
  for (int i = 0; i < 5; ++i) {
    f.game.RunTick();
    seen.push_back(f.s().form.G1[9]);
  }
  EXPECT_EQ(seen, (std::vector<int>{52, 51, 50, 50, 50}));
}

// A second press on the same point must not take away its own broom. Only a press on another point
// turns the old one back into an arrow, and LastSweptPoint is how the game knows which one that
// is.
TEST(Sweeping, BroomMovesToThePointNowPressedWhileTheOldOneIsAhead) {
  GameFixture f;
  f.game.ClickGo();
  f.game.SweepPress(5);
  f.game.SweepPress(5);
  EXPECT_EQ(f.s().form.clickPoints[5].picture, PointPicture::Broom0);
  f.game.SweepRelease(5);
  f.game.SweepPress(7);
  EXPECT_EQ(f.s().form.clickPoints[5].picture, PointPicture::Arrow);
  EXPECT_EQ(f.s().form.clickPoints[7].picture, PointPicture::Broom0);
  EXPECT_EQ(f.s().LastSweptPoint, 7);
}

// Whether the old broom is cleared depends on the stone's position, not on the point being
// visible. Moving the stone by hand without a tick separates the two, since only a tick hides
// points.
TEST(Sweeping, BroomStaysOnAPointTheStoneIsAlreadyOver) {
  GameFixture f;
  f.game.ClickGo();
  f.game.SweepPress(5);
  f.s().form.stoneLeft = 3450;  // front 4410 + 10 <= 4440: point 5 is still wholly ahead
  f.game.SweepPress(6);
  EXPECT_EQ(f.s().form.clickPoints[5].picture, PointPicture::Arrow);
  f.game.SweepPress(5);
  f.s().form.stoneLeft = 4050;  // front 5010 + 10 > 4440: point 5 is reached but not yet hidden
  f.game.SweepPress(7);
  EXPECT_EQ(f.s().form.clickPoints[5].picture, PointPicture::Broom0);
}

TEST(Sweeping, PressesBeforeGoAndAfterSetDoNothing) {
  GameFixture f;
  // A copy of the whole state, so that later changes in the game do not reach it.
  const GameState start = f.s();
  f.game.SweepPress(4);
  f.game.SweepRelease(4);
  EXPECT_EQ(f.s().form.G1, start.form.G1);
  EXPECT_EQ(f.s().form.clickPoints, start.form.clickPoints);
  f.game.ClickGo();
  f.game.AbandonThrow();
  f.game.SweepPress(4);  // still answered in Stopped
  EXPECT_EQ(f.s().form.G1[4], 60);
  f.game.ClickGo();  // SET!
  f.game.SweepPress(4);
  EXPECT_EQ(f.s().form.G1[4], 50);
  EXPECT_EQ(f.s().form.clickPoints[4].picture, PointPicture::Arrow);
}

// The first draw sets a start of 25 + 20 * 0.25 = 30, which is not itself stored; the second sets
// the direction, up for 0.25 and down for 0.75. Each segment is then 10 from the last, turning at
// 70 and at 10. Going down from 30 therefore gives 20, 10, 20, and so on.
TEST(IceTemperatures, WildZigzagsAsInTheExamples) {
  struct Case {
    double r1, r2;
    std::array<int, 10> expected;
  };
  const Case cases[] = {
      {0.25, 0.25, {40, 50, 60, 70, 60, 50, 40, 30, 20, 10}},
      {0.25, 0.75, {20, 10, 20, 30, 40, 50, 60, 70, 60, 50}},
  };
  for (const Case& c : cases) {
    GameFixture f;
    for (auto& item : f.s().form.levelItems) item.enabled = true;
    f.random.values = {c.r1, c.r2};
    f.game.SelectLevel(4);
    EXPECT_EQ(f.s().form.G1, c.expected);
  }
}

TEST(IceTemperatures, DrawnLevelsStayInTheirBoundsOverManyDraws) {
  testing::EventLog log;
  testing::RecordingSound sound{log};
  testing::RecordingMessages messages{log};
  testing::FakeScores scores{log};
  Mt19937Source random;
  Game game{sound, messages, scores, random};
  game.InitGame();
  std::set<int> coldDay;
  for (int draw = 0; draw < 2000; ++draw) {
    // The level is set directly because SelectLevel makes a drawing of its own; this way each call
    // is exactly one draw.
    game.state.CurrentLevel = 2;
    game.SetUpIceTemperatures();
    // A reference, so the checks for level 4 below see the new drawing without fetching it again.
    const auto& g = game.state.form.G1;
    for (int v : g) EXPECT_EQ(v, g[0]);
    EXPECT_GE(g[0], 25);
    EXPECT_LE(g[0], 45);
    coldDay.insert(g[0]);
    game.state.CurrentLevel = 4;
    game.SetUpIceTemperatures();
    for (int i = 0; i < kPointCount; ++i) {
      EXPECT_GE(g[i], 10);
      EXPECT_LE(g[i], 70);
      if (i) {
        // Neighbours differ by exactly 10 even at a turn, so no value is ever repeated or cut off
        // at a bound.
        EXPECT_EQ(std::abs(g[i] - g[i - 1]), 10);
      }
    }
  }
  EXPECT_EQ(coldDay.size(), 21u);  // every whole temperature from 25 to 45 turns up
}

TEST(IceTemperatures, EveryStartDrawsTheSameSequence) {
  // The standard fixes the default-seeded engine's 10000th output, so every platform draws the same reals.
  Mt19937Source reference;
  // Discards 9999 outputs so that the next is the 10000th. Dividing by 2^32 puts every draw at or
  // above 0 and below 1.
  for (int i = 1; i < 10000; ++i) reference.Next();
  EXPECT_EQ(reference.Next(), 4123659995.0 / 4294967296.0);

  // Each call builds a new generator and game, so the two lists match only if nothing carries over
  // from one start to the next.
  auto firstTemperatures = [] {
    GameFixture f;  // the scripted source is unused here: draw from a fresh generator
    Mt19937Source random;
    Game game{f.sound, f.messages, f.scores, random};
    game.InitGame();
    game.state.CurrentLevel = 4;
    std::vector<int> drawn;
    for (int i = 0; i < 5; ++i) {
      game.SetUpIceTemperatures();
      drawn.insert(drawn.end(), game.state.form.G1.begin(), game.state.form.G1.end());
    }
    return drawn;
  };
  EXPECT_EQ(firstTemperatures(), firstTemperatures());
}

// ---- Sweeping from the keyboard ----

TEST(SweepKeys, DigitRowLeftToRightNamesTheTenPoints) {
  for (int i = 0; i < kPointCount; ++i) EXPECT_EQ(SweepPointOfKey(kSweepKeys[i]), i);
  EXPECT_EQ(SweepPointOfKey('1'), 0);
  EXPECT_EQ(SweepPointOfKey('0'), 9);
  // -1 is what an unmapped key gives, and SweepKeyPress ignores it, so a caller need not filter
  // keys first.
  for (char other : {'a', ' ', '\r', '-'}) EXPECT_EQ(SweepPointOfKey(other), -1);
}

// A throw swept with keys goes exactly as one swept with the mouse on the same points at the same moments: the
// mouse never reaches a hidden point, and a key on a hidden point does nothing. Compared step by step.
TEST(SweepKeys, KeysSweepAsTheMouseDoesStepByStep) {
  for (int power : {200, 350, 500}) {
    SCOPED_TRACE(power);
    GameFixture mouse, keys;
    mouse.s().form.G0 = keys.s().form.G0 = power;
    mouse.game.ClickGo();
    keys.game.ClickGo();
    // Seeding with the power makes each plan repeatable, so a step number in a failure can be
    // reached again. Every step takes two outputs, the point and then the action, whichever branch
    // follows.
    std::mt19937 plan(power);
    // Stands in for the mouse button, which cannot go down twice without a release. The key side
    // has no such guard here, because the game itself must ignore repeats.
    std::array<bool, kPointCount> mouseDown{};
    for (int step = 0; step < 400 && StateOf(mouse.s()) == ThrowState::Running; ++step) {
      const int k = static_cast<int>(plan() % kPointCount);
      switch (plan() % 3) {
        case 0:  // a press: the mouse only on a shown point, the key whatever the point shows
          if (mouse.s().form.clickPoints[k].visible && !mouseDown[k]) {
            mouseDown[k] = true;
            mouse.game.SweepPress(k);
          }
          keys.game.SweepKeyPress(k);
          break;
        case 1:  // a release goes to the point pressed, while it is still shown
          if (mouseDown[k]) {
            // Cleared even when the point has been hidden meanwhile; otherwise the mouse would
            // seem still down there and later presses would be skipped.
            mouseDown[k] = false;
            if (mouse.s().form.clickPoints[k].visible) mouse.game.SweepRelease(k);
          }
          keys.game.SweepKeyRelease(k);
          break;
        default:
          mouse.game.RunTick();
          keys.game.RunTick();
      }
      // ASSERT rather than EXPECT: once the two games differ, later steps would only repeat the
      // same failure.
      ASSERT_EQ(keys.s().form.G1, mouse.s().form.G1) << "step " << step;
      ASSERT_EQ(keys.s().form.clickPoints, mouse.s().form.clickPoints) << "step " << step;
      ASSERT_EQ(keys.s().LastSweptPoint, mouse.s().LastSweptPoint) << "step " << step;
      ASSERT_EQ(keys.s().form.stoneLeft, mouse.s().form.stoneLeft) << "step " << step;
      ASSERT_EQ(keys.s().StoneSpeed, mouse.s().StoneSpeed) << "step " << step;
    }
  }
}

TEST(SweepKeys, AHiddenPointTakesNoKeyAndAHeldKeyCountsOnce) {
  GameFixture f;
  f.s().form.G0 = 500;
  f.game.ClickGo();
  f.game.RunTick();  // reaches and hides point 0
  ASSERT_FALSE(f.s().form.clickPoints[0].visible);
  // No tick runs after this copy, so no cooling enters the sums below: a press adds 10 and its
  // release 10 more.
  const GameState before = f.s();
  f.game.SweepKeyPress(0);
  f.game.SweepKeyRelease(0);
  EXPECT_EQ(f.s().form.G1, before.form.G1);
  EXPECT_EQ(f.s().LastSweptPoint, -1);

  f.game.SweepKeyPress(4);
  f.game.SweepKeyPress(4);  // the key still down: no second press
  EXPECT_EQ(f.s().form.G1[4], before.form.G1[4] + 10);
  EXPECT_EQ(f.s().form.clickPoints[4].picture, PointPicture::Broom0);
  EXPECT_EQ(f.s().LastSweptPoint, 4);
  f.game.SweepKeyRelease(4);
  f.game.SweepKeyRelease(4);  // no press to go with it
  EXPECT_EQ(f.s().form.G1[4], before.form.G1[4] + 20);
  EXPECT_EQ(f.s().form.clickPoints[4].picture, PointPicture::Broom1);
  f.game.SweepKeyRelease(6);  // never pressed
  EXPECT_EQ(f.s().form.G1[6], before.form.G1[6]);
  // One index on each side of the valid range 0 to 9; neither may touch the array.
  f.game.SweepKeyPress(-1);
  f.game.SweepKeyPress(kPointCount);
  // Compares the whole sheet, so a stray warming of any point other than 4 would show.
  EXPECT_EQ(f.s().form.G1, (std::array<int, kPointCount>{before.form.G1[0], before.form.G1[1], before.form.G1[2],
                                                         before.form.G1[3], before.form.G1[4] + 20, before.form.G1[5],
                                                         before.form.G1[6], before.form.G1[7], before.form.G1[8],
                                                         before.form.G1[9]}));
}

// A point the stone reaches while its key is down is hidden: its release warms nothing, as with the mouse.
TEST(SweepKeys, ReleaseOnAPointPassedMeanwhileDoesNothing) {
  GameFixture f;
  f.s().form.G0 = 500;
  f.game.ClickGo();
  f.game.SweepKeyPress(0);
  // The press brings 50 to 60, and the tick cools it to 59. A release wrongly accepted would leave
  // 69 instead.
  const int pressed = f.s().form.G1[0];
  f.game.RunTick();  // hides point 0 and cools it by one
  ASSERT_FALSE(f.s().form.clickPoints[0].visible);
  f.game.SweepKeyRelease(0);
  EXPECT_EQ(f.s().form.G1[0], pressed - 1);
  f.game.SweepKeyPress(0);  // and the next press finds it hidden
  EXPECT_EQ(f.s().form.G1[0], pressed - 1);
}

// Keys follow the same rule as the mouse: ignored until GO!, answered after the throw is abandoned
// and until SET!. The early press must also not stay recorded as held, or the later one would
// count as a repeat and miss the expected 70.
TEST(SweepKeys, KeysBeforeGoDoNothingAndAfterTheEndStillSweep) {
  GameFixture f;
  const GameState start = f.s();
  f.game.SweepKeyPress(3);
  f.game.SweepKeyRelease(3);
  EXPECT_EQ(f.s().form.G1, start.form.G1);
  EXPECT_EQ(f.s().form.clickPoints, start.form.clickPoints);
  f.game.ClickGo();
  f.game.AbandonThrow();
  f.game.SweepKeyPress(3);
  f.game.SweepKeyRelease(3);
  EXPECT_EQ(f.s().form.G1[3], 70);
}

}  // namespace
}  // namespace vormika
