// The audible gauge: the pitch for each power, what the gauge sends as the game goes, and what comes out of the
// device (ALSA's default device made a file device), down to a player who throws and sweeps by ear alone.
#include "sound/audible_gauge.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "game/gauge_tone.h"
#include "sound/mci_interpreter.h"
#include "support/game_fakes.h"

namespace vormika {
namespace {

namespace fs = std::filesystem;
using testing::GameFixture;

TEST(GaugeTone, EachStepOfThePowerIsTheSameIntervalUpAndHeardBack) {
  EXPECT_DOUBLE_EQ(GaugeToneHz(kPowerLeast), kGaugeToneLowestHz);
  EXPECT_DOUBLE_EQ(GaugeToneHz(kPowerMost), kGaugeToneLowestHz * 4);
  const double step = GaugeToneHz(kPowerLeast + kPowerStep) / GaugeToneHz(kPowerLeast);
  for (int value = kPowerLeast; value <= kPowerMost; value += kPowerStep) {
    if (value > kPowerLeast) {
      EXPECT_NEAR(GaugeToneHz(value) / GaugeToneHz(value - kPowerStep), step, 1e-9);
    }
    EXPECT_EQ(GaugeValueOfTone(GaugeToneHz(value)), value);
    // A listener a little off still hears the step: up to a third of a step either way.
    EXPECT_EQ(GaugeValueOfTone(GaugeToneHz(value) * std::pow(step, 0.33)), value);
    EXPECT_EQ(GaugeValueOfTone(GaugeToneHz(value) / std::pow(step, 0.33)), value);
  }
  EXPECT_EQ(GaugeToneHz(0), GaugeToneHz(kPowerLeast));
  EXPECT_EQ(GaugeToneHz(501), GaugeToneHz(kPowerMost));
  EXPECT_EQ(GaugeValueOfTone(0), kPowerLeast);
}

class RecordingGaugeSound : public GaugeSoundPort {
 public:
  void GaugeTone(double hz) override { events.push_back(hz > 0 ? "tone " + std::to_string(GaugeValueOfTone(hz)) : "quiet"); }
  void GaugeTick(int points) override { events.push_back("tick " + std::to_string(points)); }
  std::vector<std::string> events;
};

TEST(AudibleGauge, FollowsTheSwingStopsAtGoAndTicksAsTheStonePassesEachPoint) {
  GameFixture f;
  RecordingGaugeSound sound;
  AudibleGauge gauge;
  gauge.SetPort(&sound);
  gauge.Follow(f.s().form);
  f.game.StepPowerGauge();
  gauge.Follow(f.s().form);
  EXPECT_TRUE(sound.events.empty()) << "it plays before it is turned on";
  gauge.SetOn(true);
  gauge.Follow(f.s().form);
  for (int i = 0; i < 10; ++i) {
    f.game.StepPowerGauge();
    gauge.Follow(f.s().form);
    gauge.Follow(f.s().form);  // an unchanged value sends nothing
  }
  const std::vector<std::string> swing = {"tone 100", "tone 150", "tone 200", "tone 250", "tone 300", "tone 350",
                                          "tone 400", "tone 450", "tone 500", "tone 50", "tone 100"};
  EXPECT_EQ(sound.events, swing);
  sound.events.clear();
  f.game.ClickGo();
  gauge.Follow(f.s().form);
  EXPECT_EQ(sound.events, std::vector<std::string>{"quiet"});
  sound.events.clear();
  std::vector<std::string> ticks;
  while (f.s().form.Timer1.running) {
    const int shownBefore = int(std::count_if(f.s().form.clickPoints.begin(), f.s().form.clickPoints.end(),
                                              [](const ClickPointView& p) { return p.visible; }));
    f.game.RunTick();
    gauge.Follow(f.s().form);
    const int shownAfter = int(std::count_if(f.s().form.clickPoints.begin(), f.s().form.clickPoints.end(),
                                             [](const ClickPointView& p) { return p.visible; }));
    if (shownAfter < shownBefore) ticks.push_back("tick " + std::to_string(shownBefore - shownAfter));
  }
  ASSERT_FALSE(ticks.empty());
  EXPECT_EQ(sound.events, ticks);
  // A stone fast enough to pass two points in one step ticks twice.
  GameFixture fast;
  fast.Running(1040, 980);  // front 2000 to 2980: points 0 (2040) and 1 (2520) in one step
  gauge.Follow(fast.s().form);
  sound.events.clear();
  fast.game.RunTick();
  gauge.Follow(fast.s().form);
  EXPECT_EQ(sound.events, std::vector<std::string>{"tick 2"});
  sound.events.clear();
  f.game.ClickGo();  // SET!: the points come back, which is no pass, and the gauge swings again
  gauge.Follow(f.s().form);
  EXPECT_EQ(sound.events, std::vector<std::string>{"tone 50"});
  gauge.SetOn(false);
  EXPECT_EQ(sound.events.back(), "quiet");
  f.game.StepPowerGauge();
  gauge.Follow(f.s().form);
  EXPECT_EQ(sound.events.size(), 2u);
}

// ---- heard from the device ----

const double kRate = MciAudioOptions{}.frequency;

class HeardGauge : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    dir_ = fs::temp_directory_path() / ("vormika_gauge_" + std::to_string(::getpid()) + "_" + test);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    output_ = dir_ / "heard.raw";
    std::ofstream(dir_ / "alsa.conf") << "pcm.!default { type file slave.pcm { type null } file \""
                                      << output_.string() << "\" format raw }\n";
    setenv("ALSA_CONFIG_PATH", (dir_ / "alsa.conf").c_str(), 1);
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", output_.c_str(), 1);
    mci_ = std::make_unique<MciInterpreter>();
    gauge_.SetPort(mci_.get());
    gauge_.SetOn(true);
    gauge_.Follow(f_.s().form);
    ASSERT_TRUE(mci_->WaitUntilSettled());
    ASSERT_TRUE(mci_->AudioOpen()) << "no audio device";
  }
  void TearDown() override {
    mci_.reset();
    fs::remove_all(dir_);
  }

  size_t Frames() const {
    std::error_code ec;
    const uintmax_t bytes = fs::file_size(output_, ec);
    return ec ? 0 : bytes / 2;
  }
  // The samples the device has written from `from` until `seconds` past it: waits for the frames, not the time.
  std::vector<int16_t> Listen(size_t from, double seconds) const {
    const size_t until = from + size_t(seconds * kRate);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (Frames() < until) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the device stopped writing";
        return {};
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    std::ifstream in(output_, std::ios::binary);
    in.seekg(std::streamoff(from * 2));
    std::vector<int16_t> samples(until - from);
    in.read(reinterpret_cast<char*>(samples.data()), std::streamsize(samples.size() * 2));
    return samples;
  }
  // After a step of the game: all that is heard until the device has had time to play it (its buffer and ours)
  // and a little more.
  std::vector<int16_t> HeardAfterAStep() {
    gauge_.Follow(f_.s().form);
    return Listen(Frames(), kSettle + kWindow);
  }
  // The steady end of it, once the step has surely reached the file.
  static std::vector<int16_t> Settled(const std::vector<int16_t>& heard) {
    const size_t skip = size_t(kSettle * kRate);
    return heard.size() > skip ? std::vector<int16_t>(heard.begin() + long(skip), heard.end()) : std::vector<int16_t>{};
  }

  // The pitch of a steady tone, from the times its wave crosses zero upwards; 0 for silence.
  static double Pitch(const std::vector<int16_t>& s) {
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = 1; i < s.size(); ++i) {
      if (s[i - 1] < 0 && s[i] >= 0) {
        const double at = double(i - 1) + double(-s[i - 1]) / double(s[i] - s[i - 1]);
        if (first < 0) first = at;
        last = at;
        ++crossings;
      }
    }
    return crossings < 3 ? 0 : (crossings - 1) * kRate / (last - first);
  }
  // A tick: a far higher, sharper wave than any pitch of the tone.
  static bool TickIn(const std::vector<int16_t>& s) {
    for (size_t i = 1; i < s.size(); ++i)
      if (std::abs(int(s[i]) - int(s[i - 1])) > 4000) return true;
    return false;
  }

  static constexpr double kSettle = 0.12;  // the device's buffer and one of ours, with room
  static constexpr double kWindow = 0.08;
  fs::path dir_, output_;
  GameFixture f_;
  AudibleGauge gauge_;
  std::unique_ptr<MciInterpreter> mci_;
};

// Over two swings of the gauge, the pitch heard after each step is the gauge's value within one step.
TEST_F(HeardGauge, ThePitchHeardFollowsTheGaugeWithinOneStep) {
  int exact = 0;
  for (int i = 0; i < 20; ++i) {
    f_.game.StepPowerGauge();
    const double hz = Pitch(Settled(HeardAfterAStep()));
    ASSERT_GT(hz, 0) << "no tone at step " << i;
    const int value = GaugeValueOfTone(hz);
    EXPECT_LE(std::abs(value - f_.s().form.G0), kPowerStep) << "step " << i << ": heard " << hz << " Hz";
    if (value == f_.s().form.G0) ++exact;
  }
  EXPECT_GE(exact, 18);  // and almost always on the very step
  f_.game.ClickGo();
  EXPECT_EQ(Pitch(Settled(HeardAfterAStep())), 0) << "the tone goes on after GO!";
}

// A player who cannot see: learns the highest pitch over one swing, presses GO! when it comes again, then sweeps
// the next point once at each tick. The throw scores.
TEST_F(HeardGauge, APlayerWhoOnlyListensTimesGoAndSweepsToAScore) {
  double highest = 0;
  for (int i = 0; i < 10; ++i) {
    f_.game.StepPowerGauge();
    highest = std::max(highest, Pitch(Settled(HeardAfterAStep())));
  }
  ASSERT_GT(highest, 0);
  bool pressed = false;
  for (int i = 0; i < 10 && !pressed; ++i) {
    f_.game.StepPowerGauge();
    if (Pitch(Settled(HeardAfterAStep())) > highest * 0.97) {
      f_.game.ClickGo();
      pressed = true;
    }
  }
  ASSERT_TRUE(pressed) << "the highest pitch never came again";
  EXPECT_EQ(f_.s().StoneSpeed, kPowerMost);
  HeardAfterAStep();
  int ticks = 0;
  for (int i = 0; i < 10000 && f_.s().form.Timer1.running; ++i) {
    f_.game.RunTick();
    if (TickIn(HeardAfterAStep())) {
      ++ticks;
      if (ticks < kPointCount) {
        f_.game.SweepPress(ticks);
        f_.game.SweepRelease(ticks);
      }
    }
  }
  EXPECT_EQ(ticks, kPointCount);
  ASSERT_FALSE(f_.messages.shown.empty());
  EXPECT_GT(f_.s().ThrowScore, 0) << f_.messages.shown.front().lines.front();
}

}  // namespace
}  // namespace vormika
