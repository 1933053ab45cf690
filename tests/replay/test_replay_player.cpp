// Playing a replay back step by step, as the browser does: the throw ends where the core's own replay of the
// script ends it, whatever the replay claims; a claim that differs from the core's end is told apart.
#include <gtest/gtest.h>

#include <string>

#include "replay/replay_check.h"
#include "replay/replay_player.h"

namespace vormika::replay {
namespace {

struct PlayedBack {
  ThrowEnd result;
  bool finished = false;
  std::uint32_t readySteps = 0;  // steps begun in Ready, GO! the last of them
  std::uint32_t runSteps = 0;    // steps begun in Running
};

PlayedBack PlayBack(const Replay& replay) {
  InputRunner runner;
  ReplayPlayer player(runner, replay);
  PlayedBack out;
  for (int i = 0; i < 5000 && !player.Finished(); ++i) {
    (StateOf(runner.state()) == ThrowState::Ready ? out.readySteps : out.runSteps) += 1;
    player.Step();
  }
  out.result = player.Result();
  out.finished = player.Finished();
  EXPECT_FALSE(player.Step()) << "an ended playback takes no more steps";
  return out;
}

// Each script's throw played back ends as the core's replay check ends it, GO! after the power's own count
// within one period of the gauge.
TEST(ReplayPlayer, EndsWhereTheCoreEndsTheThrow) {
  // Every point swept on each of the first ticks: over the back line.
  std::string everyPoint;
  for (int t = 0; t < 7; ++t)
    for (int k = 0; k < kPointCount; ++k) {
      const std::string at = std::to_string(t);
      everyPoint += (everyPoint.empty() ? "" : ",") + at + "p" + std::to_string(k) + "," + at + "r" + std::to_string(k);
    }
  const std::string kEven = "ice=50,50,50,50,50,50,50,50,50,50";
  const std::string kScripts[] = {
      "level=1 " + kEven + " go=9 sweep=0p3,0r3,0p3,0r3,0p5,0r5",   // a score
      "level=1 " + kEven + " go=27 sweep=0p0,0r0,2p4,2r4,3p5,3r5",  // GO! after more than a period of the gauge
      "level=4 ice=10,90,10,90,10,90,10,90,10,90 go=3 sweep=1p2,1r2,1p3,1r3,4p6,4r6",
      "level=1 " + kEven + " go=9 sweep=" + everyPoint,  // over the back line
      "level=3 " + kEven + " go=0",                       // the least power, no sweep
  };
  bool foul = false;
  for (const std::string& line : kScripts) {
    SCOPED_TRACE(line);
    const auto script = ParseInputScript(line);
    ASSERT_TRUE(script);
    const Replay replay = Record(*script);
    const ReplayEnd end = PlayReplay(replay, kMaxRunTicks);
    const PlayedBack played = PlayBack(replay);
    EXPECT_TRUE(played.finished);
    EXPECT_EQ(played.result, (ThrowEnd{end.score, end.stopLeft, end.foul}));
    EXPECT_EQ(played.readySteps, replay.goTick % kPowerGaugePeriod + 1);
    EXPECT_EQ(played.runSteps, end.ticks);
    foul = foul || end.foul;
  }
  EXPECT_TRUE(foul) << "a foul is among the cases";
}

// A forged claim changes nothing of the throw: the player reports the core's end and the claim beside it.
TEST(ReplayPlayer, AClaimThatDiffersIsOnlyAClaim) {
  const Replay honest = Record(*ParseInputScript("level=1 ice=50,50,50,50,50,50,50,50,50,50 go=9 sweep=0p3,0r3,0p3,0r3,0p5,0r5"));
  ASSERT_GT(honest.score, 0);
  ASSERT_LT(honest.score, 1000);
  Replay forged = honest;
  forged.score = 1000;
  forged.stopLeft = 6960;
  InputRunner runner;
  ReplayPlayer player(runner, forged);
  while (player.Step()) {
  }
  EXPECT_EQ(player.Result(), (ThrowEnd{honest.score, honest.stopLeft, honest.foul}));
  EXPECT_EQ(player.Claim(), (ThrowEnd{1000, 6960, false}));
  EXPECT_NE(player.Result(), player.Claim());
}

}  // namespace
}  // namespace vormika::replay
