// The input runner and its script format: parsing, the inputs a window could not deliver, and traces of runs.
#include <gtest/gtest.h>

#include "game/input_script.h"
#include "game/sweep_keys.h"
#include "support/game_fakes.h"

namespace vormika {
namespace {

// The comparison is with the exact text, so these lines must already be in the order the formatter
// writes: level, ice, go, sweep, retry.
TEST(InputScript, FormatsAndParsesBackTheSameScript) {
  const char* lines[] = {
      "level=1 go=0",
      "level=4 ice=10,20,30,40,50,60,70,60,50,40 go=9 sweep=0p3,0r3,5p4,5r4 retry=40",
      "level=2 go=12 sweep=3p9",
      "level=3 go=1 sweep=0k4,0k4,2u4,2r4",
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    auto script = ParseInputScript(line);
    ASSERT_TRUE(script);
    EXPECT_EQ(FormatInputScript(*script), line);
  }
  // Parsing is looser than formatting: fields may come in any order, with tabs or several blanks
  // between them. Here 2r7 reads as tick 2, a release, point 7, and an ice field left out stays
  // empty.
  auto s = ParseInputScript("  sweep=2r7  go=3\tlevel=3 ");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->level, 3);
  EXPECT_EQ(s->go, 3);
  EXPECT_EQ(s->sweeps, (std::vector<SweepEvent>{{2, false, 7, false}}));
  EXPECT_FALSE(s->ice);
}

TEST(InputScript, RefusesMalformedOrOutOfRangeFields) {
  // Among the limits pinned here: levels 1 to 4, exactly ten ice values of at most 100, points 0
  // to 9, no field given twice, and sweep ticks that never go back (5 then 4 is refused, while
  // equal ticks pass in the round trip above).
  const char* lines[] = {
      "level=0", "level=5", "level=1x", "levels=1", "go", "go=-1", "go=1 go=2",
      "ice=1,2,3", "ice=1,2,3,4,5,6,7,8,9,101", "ice=1,2,3,4,5,6,7,8,9,10,11",
      "sweep=3x1", "sweep=3p10", "sweep=3p-1", "sweep=5p1,4p1", "sweep=1p1,", "retry=", "retry=a",
  };
  for (const char* line : lines) EXPECT_FALSE(ParseInputScript(line)) << line;
}

TEST(InputRunner, IgnoresInputsTheWindowCouldNotDeliver) {
  InputRunner r;
  r.Start();
  EXPECT_FALSE(r.Apply({InputKind::ClickRetry}));         // hidden in Ready
  EXPECT_FALSE(r.Apply({InputKind::SelectLevel, 2}));     // locked
  EXPECT_FALSE(r.Apply({InputKind::SelectLevel, 5}));
  EXPECT_FALSE(r.Apply({InputKind::Press, 10}));
  EXPECT_TRUE(r.Apply({InputKind::ClickGo}));
  EXPECT_FALSE(r.Apply({InputKind::ClickGo}));            // bGO hidden while running
  EXPECT_TRUE(r.Apply({InputKind::ClickRetry}));
  EXPECT_FALSE(r.Apply({InputKind::Tick}));               // no timer runs in Stopped
  EXPECT_EQ(r.state().form.bGOCaption, "SET!");
}

TEST(InputRunner, ReportsSoundsMessagesAndScoresInTheOrderTheCoreAskedForThem) {
  InputRunner r;
  r.Start({{{900, 800, 0}, {}, {}, {}}});
  EXPECT_FALSE(r.state().form.levelItems[1].enabled);
  r.SetIce({100, 100, 100, 100, 100, 100, 100, 100, 100, 100});
  r.Apply({InputKind::ClickGo});
  // Taking the effects also empties the list, so the later take holds only what the end of the run
  // added.
  std::vector<Effect> started = r.TakeEffects();
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[0], (Effect{Effect::Sound, 3, 0, 0, {}}));
  EXPECT_EQ(started[1], (Effect{Effect::Music, 1, 0, 0, {}}));
  // Power 50 on ice at 100 never slows: the stone runs into the back line.
  while (r.Apply({InputKind::Tick})) {
  }
  // The loop above ends because a tick is refused once the run is over; the foul is what ended it.
  EXPECT_TRUE(r.foul());
  std::vector<Effect> ended = r.TakeEffects();
  ASSERT_EQ(ended.size(), 2u);
  EXPECT_EQ(ended[0], (Effect{Effect::Sound, 2, 0, 0, {}}));
  EXPECT_EQ(ended[1].message.lines, (std::vector<std::string>{"ラインオーバー！", "ファウルです"}));
  EXPECT_TRUE(r.TakeEffects().empty());
}

TEST(InputRunner, ThirdScoreOfALevelInsertsThenShowsTheTableThenUnlocks) {
  InputRunner r;
  r.Start({{{900, 800, 0}, {}, {}, {}}});
  // A stone set by hand to stop 60 short of the target's centre: 940.
  r.Apply({InputKind::ClickGo});
  // Drops the effects of the start, so that the indices below count from the first effect of the
  // final tick.
  r.TakeEffects();
  // The score falls by one for each unit short of the centre: 1000 - 60 = 940.
  r.state().form.stoneLeft = 6960 - 60;
  r.state().StoneSpeed = 5;
  r.Apply({InputKind::Tick});
  std::vector<Effect> e = r.TakeEffects();
  std::vector<Effect::Kind> kinds;
  for (const Effect& x : e) kinds.push_back(x.kind);
  EXPECT_EQ(kinds, (std::vector<Effect::Kind>{Effect::Sound, Effect::HighScoreInserted, Effect::Sound,
                                              Effect::MessageBox, Effect::HighScoreTable, Effect::Sound,
                                              Effect::MessageBox}));
  // Level 1, rank 1, score 940: it beats 900, so 900 and 800 move down and the empty third place
  // drops out. The level now has three results, which unlocks level 2.
  EXPECT_EQ(e[1], (Effect{Effect::HighScoreInserted, 1, 1, 940, {}}));
  EXPECT_EQ(e[5].value, 7);
  EXPECT_EQ(e[6].message.title, "LEVEL 1:Easy Clear!");
  EXPECT_TRUE(r.state().form.levelItems[1].enabled);
  EXPECT_TRUE(r.Apply({InputKind::SelectLevel, 2}));
  EXPECT_EQ(r.state().CurrentLevel, 2);
}

// A script is the same throw as the operations called by hand in the same order.
TEST(InputRunner, ScriptTraceEqualsTheCoreDrivenByHand) {
  auto script = ParseInputScript("level=1 go=5 sweep=0p2,0r2,1p2,1r2,3p4,3r4,4p4,6p6,6r6,7p7,7r7,9p8,9r8");
  ASSERT_TRUE(script);
  const std::vector<TraceFrame> trace = RunInputScript(*script);

  testing::GameFixture f;
  for (int i = 0; i < 5; ++i) f.game.StepPowerGauge();
  f.game.ClickGo();
  EXPECT_EQ(trace[0].G0, 300);
  EXPECT_EQ(trace[0].speed, 300);
  // Runs on across ticks without going back, which works only because the parser keeps sweeps in
  // tick order.
  size_t next = 0;
  // Frame 0 is the state right after the go, so the state after tick t is compared with frame t +
  // 1, and the bound keeps that index inside the trace.
  for (size_t t = 0; t + 1 < trace.size(); ++t) {
    for (; next < script->sweeps.size() && script->sweeps[next].tick == static_cast<int>(t); ++next) {
      const SweepEvent& e = script->sweeps[next];
      // The runner refuses a sweep of a hidden point, so the game driven by hand has to skip it as
      // well.
      if (!f.s().form.clickPoints[e.point].visible) continue;
      e.press ? f.game.SweepPress(e.point) : f.game.SweepRelease(e.point);
    }
    // Sweeps of a tick go in before the tick runs; the other way round they would act one tick
    // late.
    f.game.RunTick();
    SCOPED_TRACE(t + 1);
    EXPECT_EQ(trace[t + 1].stoneLeft, f.s().form.stoneLeft);
    EXPECT_EQ(trace[t + 1].speed, f.s().StoneSpeed);
    EXPECT_EQ(trace[t + 1].G1, f.s().form.G1);
  }
  EXPECT_TRUE(trace.back().stopped);
  // Both games must end after the same number of ticks, not merely agree along the way.
  EXPECT_FALSE(f.s().form.Timer1.running);
  EXPECT_EQ(trace.back().score, f.s().ThrowScore);
}

TEST(InputRunner, AKeyIsAPressAndReleaseOfItsPointCountedOnceWhileHeld) {
  InputRunner r;
  r.Start();
  EXPECT_TRUE(r.Apply({InputKind::ClickGo}));
  EXPECT_TRUE(r.Apply({InputKind::KeyPress, 4}));
  EXPECT_FALSE(r.Apply({InputKind::KeyPress, 4}));  // held down: counts once
  // Still the value of a single press; the release below sweeps too, taking it from 60 to 70.
  EXPECT_EQ(r.state().form.G1[4], 60);
  EXPECT_EQ(r.state().form.clickPoints[4].picture, PointPicture::Broom0);
  EXPECT_TRUE(r.Apply({InputKind::KeyRelease, 4}));
  EXPECT_FALSE(r.Apply({InputKind::KeyRelease, 4}));
  EXPECT_EQ(r.state().form.G1[4], 70);
  EXPECT_FALSE(r.Apply({InputKind::KeyPress, 10}));
  // A point the stone reaches while its key is down takes neither that release nor a new press.
  EXPECT_TRUE(r.Apply({InputKind::KeyPress, 0}));
  // Hidden by hand in place of a stone arriving; the picture then stays as the press left it.
  r.state().form.clickPoints[0].visible = false;
  EXPECT_FALSE(r.Apply({InputKind::KeyRelease, 0}));
  EXPECT_FALSE(r.Apply({InputKind::KeyPress, 0}));
  EXPECT_EQ(r.state().form.clickPoints[0].picture, PointPicture::Broom0);
}

TEST(InputRunner, RetryEndsTheScriptWithTheStoneWhereItWas) {
  auto trace = RunInputScript(*ParseInputScript("go=9 retry=3"));
  // Five frames: the start, three ticks and the retry, which adds a frame without moving the
  // stone.
  ASSERT_EQ(trace.size(), 5u);
  EXPECT_EQ(trace[4].stoneLeft, trace[3].stoneLeft);
  EXPECT_TRUE(trace[4].stopped);
  EXPECT_FALSE(trace[4].foul);
  EXPECT_EQ(trace[4].score, 0);
}

TEST(InputRunner, TraceLineWritesTheSpeedExactly) {
  // In doubles 0.1 + 0.2 is not 0.3, so a rounded speed would show up here. The mask 0x3fe, bits 1
  // to 9 without bit 0, is written in decimal as 1022.
  TraceFrame f{3, 1455, 0.1 + 0.2, 500, {50, 50, 50, 50, 50, 50, 50, 50, 50, 60}, 0x3fe, 0, false, false};
  EXPECT_EQ(FormatTraceFrame(f),
            "3 x=1455 v=0.30000000000000004 G0=500 G1=50,50,50,50,50,50,50,50,50,60 points=1022 score=0 foul=0");
}

TEST(SweepKeys, DigitRowSweepsThePointsLeftToRight) {
  EXPECT_EQ(SweepPointOfKey('1'), 0);
  EXPECT_EQ(SweepPointOfKey('5'), 4);
  EXPECT_EQ(SweepPointOfKey('9'), 8);
  // The 0 key sits right of 9 on the row, so it is the last point, not the first.
  EXPECT_EQ(SweepPointOfKey('0'), 9);
  EXPECT_EQ(SweepPointOfKey('a'), -1);
  EXPECT_EQ(SweepPointOfKey(' '), -1);
}

}  // namespace
}  // namespace vormika
