// Replays: the format's round trip and the decoder's bounds, the sheets each level's rule can give, the script
// runner's window rules, and the check that refuses a replay whose throw does not end as it says.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>

#include "game/game.h"
#include "game/ice_rules.h"
#include "game/random.h"
#include "replay/replay.h"
#include "replay/replay_check.h"
#include "replay/throw_recorder.h"
#include "support/game_fakes.h"
#include "support/replay_throws.h"

namespace vormika::replay {
namespace {

using Sheet = std::array<int, kPointCount>;

Sheet Flat(int t) {
  Sheet s;
  s.fill(t);
  return s;
}

// Easy at full power, one stroke on the point ahead of the stone before each of the first four ticks: 925.
Replay EasyThrow() { return Record(testing::ChasePlan(1, Flat(50), 1, 4)); }

// Bytes of a replay written field by field, so a test can put any value in any field.
struct Bytes {
  std::string out;
  Bytes& Byte(int b) {
    out += static_cast<char>(b);
    return *this;
  }
  Bytes& Number(std::uint32_t v) {
    while (v >= 0x80) {
      out += static_cast<char>((v & 0x7F) | 0x80);
      v >>= 7;
    }
    out += static_cast<char>(v);
    return *this;
  }
  // Version, level, flat ice, GO tick, score, stop, flags: everything before the events.
  static Bytes Head(int level = 1, int ice = 50, int flags = 0) {
    Bytes b;
    b.Byte(kFormatVersion).Byte(level);
    for (int i = 0; i < kPointCount; ++i) b.Byte(ice);
    b.Number(9).Number(500).Number(6000).Byte(flags);
    return b;
  }
};

TEST(ReplayFormat, RoundTripsThroughBytesAndTextAndStaysSmall) {
  const Replay r = EasyThrow();
  ASSERT_EQ(r.score, 925);
  const std::string bytes = Encode(r);
  EXPECT_LT(bytes.size(), 64u);
  EXPECT_EQ(std::get<Replay>(Decode(bytes)), r);
  const std::string text = EncodeText(r);
  EXPECT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  EXPECT_EQ(std::get<Replay>(DecodeText(text)), r);

  // A busy throw: twenty strokes a tick for forty ticks still fits in a few kilobytes.
  Replay busy = r;
  busy.events.clear();
  for (std::uint32_t t = 0; t < 40; ++t)
    for (int i = 0; i < 20; ++i) busy.events.push_back({t, i % kPointCount, i % 2 == 1});
  EXPECT_LT(Encode(busy).size(), 2500u);
  EXPECT_EQ(std::get<Replay>(DecodeText(EncodeText(busy))), busy);
}

TEST(ReplayFormat, TheBoundsThemselvesAreAccepted) {
  Replay r = EasyThrow();
  r.goTick = kMaxGoTick;
  r.events.assign(kMaxEvents, SweepEvent{kMaxRunTicks, 9, true});
  const std::string bytes = Encode(r);
  EXPECT_LE(bytes.size(), kMaxBytes);
  EXPECT_EQ(std::get<Replay>(Decode(bytes)), r);
  EXPECT_LE(EncodeText(r).size(), kMaxTextBytes);
}

// Every prefix of a replay is cut short somewhere: none of them decodes.
TEST(ReplayFormat, EveryTruncationIsRefused) {
  const std::string bytes = Encode(EasyThrow());
  for (std::size_t n = 0; n < bytes.size(); ++n)
    EXPECT_TRUE(std::holds_alternative<DecodeError>(Decode(bytes.substr(0, n)))) << n << " bytes";
}

struct MalformedCase {
  const char* name;
  std::string bytes;
  const char* reason;  // a piece of the refusal's text
};

class MalformedReplay : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedReplay, IsRefusedWithItsReason) {
  const auto decoded = Decode(GetParam().bytes);
  ASSERT_TRUE(std::holds_alternative<DecodeError>(decoded));
  EXPECT_NE(std::get<DecodeError>(decoded).reason.find(GetParam().reason), std::string::npos)
      << std::get<DecodeError>(decoded).reason;
}

std::string WithEvents(std::vector<std::pair<std::uint32_t, int>> events, Bytes head = Bytes::Head()) {
  head.Number(static_cast<std::uint32_t>(events.size()));
  for (auto [tick, kind] : events) head.Number(tick).Byte(kind);
  return head.out;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MalformedReplay,
    ::testing::Values(
        MalformedCase{"Empty", "", "empty"},
        MalformedCase{"UnknownVersion", "\x02\x01", "version"},
        MalformedCase{"LevelZero", Bytes().Byte(1).Byte(0).out, "level"},
        MalformedCase{"LevelFive", Bytes().Byte(1).Byte(5).out, "level"},
        MalformedCase{"IceAbove100", WithEvents({}, Bytes::Head(1, 101)), "ice"},
        MalformedCase{"GoTickPastBound",
                      [] {
                        Bytes b;
                        b.Byte(1).Byte(1);
                        for (int i = 0; i < kPointCount; ++i) b.Byte(50);
                        return b.Number(kMaxGoTick + 1).out;
                      }(),
                      "GO! tick"},
        MalformedCase{"ScoreAbove1000",
                      [] {
                        Bytes b;
                        b.Byte(1).Byte(1);
                        for (int i = 0; i < kPointCount; ++i) b.Byte(50);
                        return b.Number(9).Number(1001).out;
                      }(),
                      "score"},
        MalformedCase{"UnknownFlags", WithEvents({}, Bytes::Head(1, 50, 2)), "flags"},
        MalformedCase{"CountPastBound", Bytes::Head().Number(kMaxEvents + 1).out, "event count"},
        MalformedCase{"CountBeyondTheBytes", Bytes::Head().Number(5).Number(0).Byte(0).out, "cut short"},
        MalformedCase{"TickPastBound", WithEvents({{kMaxRunTicks + 1, 0}}), "tick bound"},
        MalformedCase{"TicksOutOfOrder", WithEvents({{3, 0}, {3, 0x80}, {2, 1}}), "out of order"},
        MalformedCase{"PointTen", WithEvents({{0, 10}}), "sweeping point"},
        MalformedCase{"KindBitsBesidesRelease", WithEvents({{0, 0x41}}), "sweeping point"},
        MalformedCase{"TrailingByte", WithEvents({{0, 0}}, Bytes::Head()).append(1, '\0'), "follow"},
        MalformedCase{"PaddedNumber", Bytes::Head().Byte(0x81).Byte(0x00).out, "event count"},
        MalformedCase{"Oversized", std::string(kMaxBytes + 1, '\x01'), "longer"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReplayText, RefusesWhatIsNotCanonicalBase64Url) {
  const std::string text = EncodeText(EasyThrow());
  std::string bytes;
  EXPECT_TRUE(FromText(text, kMaxBytes, bytes));
  for (const std::string& bad : {text + "=", text.substr(0, 5) + "+" + text.substr(6), text.substr(0, 5) + "/",
                                 std::string("A"), std::string("AB") /* bits left over */ + "C"})
    EXPECT_TRUE(std::holds_alternative<DecodeError>(DecodeText(bad))) << bad;
  // "AB" holds one byte with four spare bits that must be zero; "AQ" is the canonical text of byte 1.
  EXPECT_FALSE(FromText("AB", 8, bytes));
  EXPECT_TRUE(FromText("AQ", 8, bytes));
  EXPECT_EQ(bytes, "\x01");
  EXPECT_TRUE(std::holds_alternative<DecodeError>(DecodeText(std::string(kMaxTextBytes + 4, 'A'))));
  EXPECT_FALSE(FromText("AAAAAAAA", 5, bytes));  // six bytes past a bound of five
}

struct SheetCase {
  const char* name;
  int level;
  Sheet ice;
  bool allowed;
};

class IceRule : public ::testing::TestWithParam<SheetCase> {};

TEST_P(IceRule, AllowsExactlyTheSheetsTheLevelDraws) {
  EXPECT_EQ(IceRuleCanGive(GetParam().level, GetParam().ice), GetParam().allowed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IceRule,
    ::testing::Values(SheetCase{"EasyAllFifty", 1, Flat(50), true}, SheetCase{"EasyAll49", 1, Flat(49), false},
                      SheetCase{"EasyOneWarmSegment", 1, {50, 50, 50, 50, 50, 50, 50, 50, 50, 51}, false},
                      SheetCase{"ColdDay25", 2, Flat(25), true}, SheetCase{"ColdDay45", 2, Flat(45), true},
                      SheetCase{"ColdDay24", 2, Flat(24), false}, SheetCase{"ColdDay46", 2, Flat(46), false},
                      SheetCase{"ColdDayFifty", 2, Flat(50), false},
                      SheetCase{"ColdDayUneven", 2, {30, 30, 30, 30, 30, 31, 30, 30, 30, 30}, false},
                      SheetCase{"Hard35", 3, Flat(35), true},
                      SheetCase{"WildUpFrom30", 4, {40, 50, 60, 70, 60, 50, 40, 30, 20, 10}, true},
                      SheetCase{"WildDownFrom30", 4, {20, 10, 20, 30, 40, 50, 60, 70, 60, 50}, true},
                      SheetCase{"WildFlat", 4, Flat(40), false},
                      SheetCase{"WildStepOf20", 4, {20, 40, 50, 60, 70, 60, 50, 40, 30, 20}, false},
                      // A zigzag, but from a start of 50, which the draw of 25 to 45 never gives.
                      SheetCase{"WildFromFifty", 4, {60, 70, 60, 50, 40, 30, 20, 10, 20, 30}, false},
                      // Turning back before a bound is not the rule's zigzag.
                      SheetCase{"WildEarlyTurn", 4, {40, 50, 40, 30, 20, 10, 20, 30, 40, 50}, false},
                      SheetCase{"LevelFive", 5, Flat(50), false}),
    [](const auto& info) { return std::string(info.param.name); });

// The rule as a set must hold every sheet the game's own drawing gives.
TEST(IceRule, HoldsEverySheetTheGameDraws) {
  testing::EventLog log;
  testing::RecordingSound sound(log);
  testing::RecordingMessages messages(log);
  testing::FakeScores scores(log);
  Mt19937Source random;
  Game game(sound, messages, scores, random);
  game.InitGame();
  for (int level = 1; level <= 4; ++level) {
    game.state.CurrentLevel = level;
    std::set<Sheet> seen;
    for (int i = 0; i < 3000; ++i) {
      game.SetUpIceTemperatures();
      Sheet sheet;
      for (int k = 0; k < kPointCount; ++k) sheet[k] = static_cast<int>(game.state.BaseTemperature[k]);
      ASSERT_TRUE(IceRuleCanGive(level, sheet)) << "level " << level << " draw " << i;
      seen.insert(sheet);
    }
    // 1 sheet at Easy, 21 at ColdDay and Hard, 21 starts by 2 first steps at Wild: all of them come up.
    EXPECT_EQ(seen.size(), level == 1 ? 1u : level == 4 ? 42u : 21u) << "level " << level;
  }
}

// The window gives a passed (hidden) point no press or release. Warming segment 0 after the stone passed it
// would take the slowing out of every tick that reaches no new point.
TEST(PlayReplay, SweepOnAPassedPointDoesNothing) {
  const Replay plain = EasyThrow();
  Replay warmed = plain;
  for (std::uint32_t t = 5; t < 20; ++t)
    for (int i = 0; i < 4; ++i) warmed.events.push_back({t, 0, i % 2 == 1});
  const ReplayEnd a = PlayReplay(plain, kMaxRunTicks), b = PlayReplay(warmed, kMaxRunTicks);
  ASSERT_TRUE(a.ended && b.ended);
  EXPECT_EQ(a.stopLeft, b.stopLeft);
  EXPECT_EQ(a.score, b.score);
  EXPECT_EQ(CheckReplay(warmed), std::nullopt);
}

// A sweep is taken between two run ticks, so none can come once the tick that ended the run was taken.
TEST(PlayReplay, SweepsAtOrAfterTheEndingTickAreRefused) {
  Replay r = EasyThrow();
  const ReplayEnd end = PlayReplay(r, kMaxRunTicks);
  ASSERT_TRUE(end.ended);
  EXPECT_EQ(CheckReplay(r), std::nullopt);
  r.events.push_back({end.ticks - 1, 9, false});
  EXPECT_EQ(CheckReplay(r), std::nullopt);
  r.events.push_back({end.ticks, 9, true});
  ASSERT_TRUE(CheckReplay(r).has_value());
  EXPECT_NE(CheckReplay(r)->english.find("after the run ended at tick " + std::to_string(end.ticks)), std::string::npos);
  // A bound shorter than the run: not ended.
  EXPECT_FALSE(PlayReplay(r, end.ticks - 1).ended);
}

// How long a throw takes is the level's intervals: its power steps before GO! and its run ticks.
TEST(CheckThrow, TakesThePowerStepsAndRunTicksAtTheLevelsIntervals) {
  const Replay easy = EasyThrow();
  const ThrowCheck checked = CheckThrow(easy);
  ASSERT_EQ(checked.mismatch, std::nullopt);
  EXPECT_EQ(checked.runTicks, PlayReplay(easy, kMaxRunTicks).ticks);
  EXPECT_EQ(checked.milliseconds, 9 * 100 + 300 * static_cast<std::int64_t>(checked.runTicks));
  Replay wild = easy;
  wild.level = 4;
  EXPECT_EQ(ThrowMilliseconds(wild, 10), 9 * 50 + 10 * 150);
  // A GO! ten steps later is the same power, so the same throw: its least time is the same.
  wild.goTick += 10 * 1000;
  EXPECT_EQ(ThrowMilliseconds(wild, 10), 9 * 50 + 10 * 150);
}

// A change to a human throw that no hand makes, and the reason it is refused with.
struct InhumanCase {
  const char* name;
  std::function<void(Replay&, std::uint32_t endTicks)> change;
  const char* reason;
};

class InhumanInputs : public ::testing::TestWithParam<InhumanCase> {};

TEST_P(InhumanInputs, AreRefusedWithTheReason) {
  Replay r = EasyThrow();
  const std::uint32_t end = PlayReplay(r, kMaxRunTicks).ticks;
  GetParam().change(r, end);
  std::stable_sort(r.events.begin(), r.events.end(), [](const auto& a, const auto& b) { return a.tick < b.tick; });
  const auto mismatch = CheckHumanInputs(r).has_value() ? CheckHumanInputs(r) : CheckReplay(r);
  ASSERT_TRUE(mismatch.has_value());
  EXPECT_NE(mismatch->english.find(GetParam().reason), std::string::npos) << mismatch->english;
  EXPECT_EQ(CheckReplay(r).has_value(), true);
}

// Presses on point 9, which the stone of this throw never reaches, so that only the hand's bound is at stake.
void Presses(Replay& r, std::uint32_t tick, int count, int point = 9) {
  for (int i = 0; i < count; ++i) {
    r.events.push_back({tick, point, false});
    r.events.push_back({tick, point, true});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, InhumanInputs,
    ::testing::Values(
        // 33 a second on one 300 ms tick; spread over ten points so that no one point's taps bind first.
        InhumanCase{"TenPressesInOneTick",
                    [](Replay& r, std::uint32_t) {
                      for (int p = 0; p < 10; ++p) r.events.push_back({1, p, false});
                    },
                    "presses within run tick 1 (300 ms)"},
        InhumanCase{"TwoThousandEventsOnTheLastTick",
                    [](Replay& r, std::uint32_t end) {
                      r.events.resize(std::min<std::size_t>(r.events.size(), 4));
                      while (r.events.size() < kMaxEvents) r.events.push_back({end - 1, 8, r.events.size() % 2 == 1});
                    },
                    "faster than a hand"},
        InhumanCase{"PressesAfterTheStop", [](Replay& r, std::uint32_t end) { Presses(r, end + 2, 1); },
                    "after the run ended"},
        // Six a tick is within one tick's share (8) but not three ticks of it, 21 in 900 ms with the throw's own.
        InhumanCase{"BurstOverTheSecondsBound",
                    [](Replay& r, std::uint32_t) {
                      for (std::uint32_t t = 1; t <= 3; ++t)
                        for (int p = 4; p < 10; ++p) r.events.push_back({t, p, false});
                    },
                    "21 presses in 900 ms from run tick 1"},
        InhumanCase{"OnePointTappedFasterThanAFinger",
                    [](Replay& r, std::uint32_t) { Presses(r, 2, 6); },
                    "point 9 is pressed and released more often within run tick 2"}),
    [](const auto& info) { return std::string(info.param.name); });

// The throws people play: the recorded replays of the test data and the browser tests' plans (one press and
// release per tick) stay within the bounds at every level.
TEST(HumanInputs, RecordedThrowsAreWithinTheBounds) {
  for (const char* file : {"coldday.replay", "easy_925.replay", "foul.replay", "wild.replay"}) {
    std::ifstream in(std::string(VORMIKA_TEST_DATA_DIR) + "/replay/" + file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto decoded = Decode(bytes);
    ASSERT_TRUE(std::holds_alternative<Replay>(decoded)) << file;
    EXPECT_EQ(CheckHumanInputs(std::get<Replay>(decoded)), std::nullopt) << file;
  }
  for (int level = 1; level <= 4; ++level)
    for (int until = 1; until < 40; ++until)
      EXPECT_EQ(CheckHumanInputs(Record(testing::ChasePlan(level, level == 4 ? Sheet{20, 10, 20, 30, 40, 50, 60, 70, 60, 50}
                                                                              : Flat(level == 1 ? 50 : 35),
                                                           1, until))),
                std::nullopt)
          << "level " << level << " until " << until;
}

TEST(PlayReplay, AFoulIsReportedAgainstTheBackLine) {
  // Full power on a sheet swept warm before every tick: the stone does not slow enough and runs over.
  const Replay r = Record(testing::ChasePlan(1, Flat(50), 5, 60));
  EXPECT_TRUE(r.foul);
  EXPECT_EQ(r.score, 0);
  EXPECT_EQ(r.stopLeft, BackLine() - layout::Stone.width);
  EXPECT_EQ(CheckReplay(r), std::nullopt);
}

// The power gauge repeats every ten steps, so a GO! ten steps later is the same throw.
TEST(PlayReplay, GoTicksTenApartThrowAlike) {
  Replay r = EasyThrow();
  r.goTick += 10 * 12345;
  EXPECT_EQ(CheckReplay(r), std::nullopt);
  r.goTick = kMaxGoTick - 1;  // 999999, nine steps on as 9 is
  EXPECT_EQ(CheckReplay(r), std::nullopt);
}

TEST(CheckReplay, AcceptsARecordedThrowAtEveryLevel) {
  EXPECT_EQ(CheckReplay(EasyThrow()), std::nullopt);
  for (const Replay& r : testing::ScoringReplays(2, Flat(35), 3)) EXPECT_EQ(CheckReplay(r), std::nullopt);
  for (const Replay& r : testing::ScoringReplays(3, Flat(25), 3)) EXPECT_EQ(CheckReplay(r), std::nullopt);
  for (const Replay& r : testing::ScoringReplays(4, {20, 10, 20, 30, 40, 50, 60, 70, 60, 50}, 3))
    EXPECT_EQ(CheckReplay(r), std::nullopt);
}

// The page's side: a recorder fed the inputs the runner takes makes the replay a script of the same inputs has.
class Recorder : public ::testing::Test {
 protected:
  void SetUp() override {
    runner.Start();
    recorder.Start();
  }
  bool Apply(Input input) {
    const bool taken = runner.Apply(input);
    if (taken) recorder.Taken(input, runner.state(), runner.foul());
    return taken;
  }
  // GO! after `ready` gauge steps, then the script's sweeps between run ticks until the run ends.
  void Play(const InputScript& script, int ready) {
    for (int i = 0; i < ready; ++i) Apply({InputKind::Tick});
    Apply({InputKind::ClickGo});
    std::size_t next = 0;
    for (int tick = 0; runner.state().form.Timer1.running; ++tick) {
      for (; next < script.sweeps.size() && script.sweeps[next].tick == tick; ++next)
        Apply({script.sweeps[next].press ? InputKind::Press : InputKind::Release, script.sweeps[next].point});
      Apply({InputKind::Tick});
    }
  }
  InputRunner runner;
  ThrowRecorder recorder;
};

TEST_F(Recorder, RecordsWhatTheScriptOfTheSameInputsReplays) {
  const InputScript script = testing::ChasePlan(1, Flat(50), 1, 4, 19);
  Play(script, 19);
  ASSERT_TRUE(recorder.Last().has_value());
  EXPECT_EQ(*recorder.Last(), Record(script));
  EXPECT_EQ(recorder.Last()->score, 925);
  EXPECT_EQ(CheckReplay(*recorder.Last()), std::nullopt);
  // Presses after the end of the run are not the throw's.
  Apply({InputKind::Press, 9});
  EXPECT_EQ(recorder.Last()->events.size(), script.sweeps.size());
}

// Keys sweep as presses and releases: a replay of a throw swept by keys, held ones among them, ends as it did.
TEST_F(Recorder, KeySweepsReplayAsThePressesAndReleasesTheyMake) {
  Apply({InputKind::ClickGo});
  for (int tick = 0; runner.state().form.Timer1.running; ++tick) {
    const int front = runner.state().form.stoneLeft + runner.state().form.stoneWidth;
    int point = 0;
    while (point < kPointCount && front + 10 > layout::ClickPoint(point).left) ++point;
    if (tick < 6 && point < kPointCount) {
      Apply({InputKind::KeyPress, point});
      Apply({InputKind::KeyPress, point});  // held: counts once
      if (tick % 2 == 0) Apply({InputKind::KeyRelease, point});
    }
    // A key held over a tick that hides its point is lifted after it: no release reaches the point.
    if (tick % 2 == 1) Apply({InputKind::KeyRelease, point});
    Apply({InputKind::Tick});
  }
  ASSERT_TRUE(recorder.Last().has_value());
  const Replay& r = *recorder.Last();
  EXPECT_EQ(PlayReplay(r, kMaxRunTicks).stopLeft, runner.state().form.stoneLeft);
  EXPECT_EQ(PlayReplay(r, kMaxRunTicks).score, runner.state().ThrowScore);
  EXPECT_EQ(CheckReplay(r), std::nullopt);
}

TEST_F(Recorder, CountsTheGaugeFromSetAndKeepsTheLevelAndIceOfGo) {
  Play(testing::ChasePlan(1, Flat(50), 1, 1), 3);
  EXPECT_EQ(recorder.Last()->goTick, 3u);
  Apply({InputKind::ClickGo});  // SET!: the gauge starts again from 50
  runner.state().form.levelItems[3].enabled = true;
  Apply({InputKind::Tick});
  Apply({InputKind::SelectLevel, 4});
  Apply({InputKind::Tick});
  const Sheet ice = [&] {
    Sheet s;
    for (int i = 0; i < kPointCount; ++i) s[i] = static_cast<int>(runner.state().BaseTemperature[i]);
    return s;
  }();
  Play({}, 0);
  ASSERT_TRUE(recorder.Last().has_value());
  EXPECT_EQ(recorder.Last()->goTick, 2u);
  EXPECT_EQ(recorder.Last()->level, 4);
  EXPECT_EQ(recorder.Last()->ice, ice);
  EXPECT_TRUE(IceRuleCanGive(4, recorder.Last()->ice));
  EXPECT_EQ(CheckReplay(*recorder.Last()), std::nullopt);
}

TEST_F(Recorder, RetryLeavesNoReplayAndGoForgetsTheLastOne) {
  Play(testing::ChasePlan(1, Flat(50), 1, 4), 9);
  ASSERT_TRUE(recorder.Last().has_value());
  Apply({InputKind::ClickGo});  // SET!
  Apply({InputKind::ClickGo});  // GO!
  EXPECT_FALSE(recorder.Last().has_value());
  Apply({InputKind::Tick});
  Apply({InputKind::ClickRetry});
  for (int i = 0; i < 50; ++i) Apply({InputKind::Tick});
  EXPECT_FALSE(recorder.Last().has_value());
}

// A throw with more sweeps than a replay holds gives none, rather than one the station would refuse.
TEST_F(Recorder, TooManySweepsGiveNoReplay) {
  Apply({InputKind::ClickGo});
  for (std::size_t i = 0; i <= kMaxEvents; ++i) Apply({i % 2 ? InputKind::Release : InputKind::Press, 9});
  while (runner.state().form.Timer1.running) Apply({InputKind::Tick});
  EXPECT_FALSE(recorder.Last().has_value());
}

struct Tampering {
  const char* name;
  void (*change)(Replay&);
  const char* reason;
};

class TamperedReplay : public ::testing::TestWithParam<Tampering> {};

TEST_P(TamperedReplay, IsRefusedWithItsReason) {
  Replay r = EasyThrow();
  GetParam().change(r);
  const auto mismatch = CheckReplay(r);
  ASSERT_TRUE(mismatch.has_value());
  EXPECT_NE(mismatch->english.find(GetParam().reason), std::string::npos) << mismatch->english;
  EXPECT_FALSE(mismatch->japanese.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TamperedReplay,
    ::testing::Values(
        Tampering{"ScoreRaised", [](Replay& r) { r.score += 15; }, "scores 925, not 940"},
        Tampering{"StopMoved", [](Replay& r) { r.stopLeft += 15; }, "stops at"},
        Tampering{"FoulClaimed", [](Replay& r) { r.foul = true; }, "not a foul"},
        // The first release moved one tick on, when the stone has passed its point: it warms nothing.
        Tampering{"OneSweepTickLater", [](Replay& r) { r.events.at(1).tick += 1; }, "stops at"},
        Tampering{"GoTickOneEarlier", [](Replay& r) { r.goTick -= 1; }, "stops at"},
        Tampering{"StartingIceWarmer", [](Replay& r) { r.ice.fill(60); }, "temperature rule"},
        Tampering{"StartingIceOneSegment", [](Replay& r) { r.ice[3] = 55; }, "temperature rule"},
        Tampering{"OtherLevelsSheet", [](Replay& r) { r.level = 2; }, "temperature rule"},
        Tampering{"SweepAfterTheEnd", [](Replay& r) { r.events.push_back({500, 9, false}); }, "after the run"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vormika::replay
