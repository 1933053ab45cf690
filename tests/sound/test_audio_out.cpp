// The pieces under the interpreter, each alone: the voices' mixing, and each AudioOut back end playing a source
// of known samples into a file (ALSA's default device made a file device, SDL's disk driver).
#include "sound/alsa_out.h"
#include "sound/audio_out.h"
#include "sound/effect_samples.h"
#include "sound/mixer_out.h"
#include "sound/sdl_out.h"
#include "sound/voices.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "sound/alsa_api.h"
#include "sound/mixer_api.h"

namespace vormika {
namespace {

namespace fs = std::filesystem;

Voices::Samples SamplesOf(std::vector<int16_t> samples) {
  return std::make_shared<const std::vector<int16_t>>(std::move(samples));
}

std::vector<int16_t> Mixed(Voices& voices, size_t n, int16_t under = 0) {
  std::vector<int16_t> out(n, under);
  voices.MixInto(out.data(), out.size());
  return out;
}

TEST(Voices, ANewEffectCutsTheOldOneAndTheBeepSoundsBesideIt) {
  Voices voices;
  voices.PlayEffect(SamplesOf({100, 200, 300, 400}), 1);
  EXPECT_EQ(Mixed(voices, 2), (std::vector<int16_t>{100, 200}));
  voices.PlayEffect(SamplesOf({-5, -6, -7}), 2);  // from its start, the first one gone
  voices.PlayBeep(SamplesOf({1000, 1000}));
  EXPECT_TRUE(voices.EffectSounding(2));
  EXPECT_FALSE(voices.EffectSounding(1));
  // Added to what lies under it (the mixer's music), each voice where it stands, then silence.
  EXPECT_EQ(Mixed(voices, 4, 10), (std::vector<int16_t>{1005, 1004, 3, 10}));
  EXPECT_FALSE(voices.Sounding());
}

TEST(Voices, ClipsAtSixteenBitsAndStopsOnlyItsOwnersEffect) {
  Voices voices;
  voices.PlayEffect(SamplesOf({30000, -30000, 5}), 7);
  voices.PlayBeep(SamplesOf({10000, -10000, 5}));
  EXPECT_EQ(Mixed(voices, 2), (std::vector<int16_t>{32767, -32768}));
  voices.StopEffectOf(8);  // another device's close leaves it
  EXPECT_TRUE(voices.EffectSounding(7));
  voices.StopEffectOf(7);
  EXPECT_FALSE(voices.EffectSounding(7));
  EXPECT_EQ(Mixed(voices, 2), (std::vector<int16_t>{5, 0}));  // the beep goes on
  voices.PlayBeep(SamplesOf({1, 2}));
  voices.Silence();
  EXPECT_FALSE(voices.Sounding());
}

// The gauge's tone: starts and stops with a fade and no click, changes pitch with no break in the wave, and keeps
// the device sounding while it is on.
TEST(Voices, TheToneFadesInAndOutAndChangesPitchWithoutABreak) {
  Voices voices(22050);
  EXPECT_EQ(Mixed(voices, 64), std::vector<int16_t>(64, 0));
  voices.SetTone(440);
  EXPECT_TRUE(voices.Sounding());
  const std::vector<int16_t> start = Mixed(voices, 2205);  // 100 ms
  auto peak = [](const std::vector<int16_t>& s, size_t from, size_t to) {
    int p = 0;
    for (size_t i = from; i < to; ++i) p = std::max(p, std::abs(int(s[i])));
    return p;
  };
  EXPECT_LT(peak(start, 0, 20), peak(start, 1000, 2205) / 4);  // faded in, not switched on
  EXPECT_GT(peak(start, 1000, 2205), 4000);
  voices.SetTone(880);
  const std::vector<int16_t> higher = Mixed(voices, 2205);
  // No jump at the change: the step between two samples stays within what the higher pitch itself makes.
  int steepest = 0;
  for (size_t i = 1; i < higher.size(); ++i) steepest = std::max(steepest, std::abs(higher[i] - higher[i - 1]));
  EXPECT_LE(std::abs(higher[0] - start.back()), steepest);
  auto upwardCrossings = [](const std::vector<int16_t>& s) {
    int n = 0;
    for (size_t i = 1; i < s.size(); ++i) n += s[i - 1] < 0 && s[i] >= 0;
    return n;
  };
  EXPECT_NEAR(upwardCrossings(higher), 88, 1);  // 880 Hz for 100 ms
  voices.SetTone(0);
  const std::vector<int16_t> end = Mixed(voices, 2205);
  EXPECT_GT(peak(end, 0, 20), 0);  // fading out
  EXPECT_EQ(peak(end, 200, 2205), 0);
  EXPECT_FALSE(voices.Sounding());
}

// Two points passed in one step: two ticks, each heard apart, 60 ms from start to start.
TEST(Voices, TwoTicksInARowAreHeardApart) {
  Voices voices(22050);
  voices.PlayTick(SamplesOf(TickSamples(22050, 2)));
  const std::vector<int16_t> heard = Mixed(voices, 2205);
  std::vector<size_t> starts;
  for (size_t i = 0; i < heard.size(); ++i)
    if (std::abs(heard[i]) > 64 && (starts.empty() || i > starts.back() + 441)) starts.push_back(i);
  ASSERT_EQ(starts.size(), 2u);
  EXPECT_NEAR(double(starts[1] - starts[0]), 0.060 * 22050, 2);
  EXPECT_FALSE(voices.Sounding());
}

// A source whose every sample says how many came before it, so a file shows what was played and in what order.
class CountingSource : public AudioSource {
 public:
  static int16_t At(long i) { return static_cast<int16_t>(1000 + i % 20000); }
  void MixInto(int16_t* out, size_t n) override {
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<int16_t>(out[i] + At(next_++));
    calls_ += 1;
  }
  long Next() const { return next_; }

 private:
  std::atomic<long> next_{0};
  std::atomic<int> calls_{0};
};

class BackEnd : public testing::Test {
 protected:
  void SetUp() override {
    std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
    dir_ = fs::temp_directory_path() / ("vormika_out_" + std::to_string(::getpid()) + "_" + test);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    output_ = dir_ / "heard.raw";
    UseAlsaDevice("pcm.!default { type file slave.pcm { type null } file \"" + output_.string() + "\" format raw }");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", output_.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "5", 1);
  }
  void TearDown() override {
    unsetenv("SDL_DISKAUDIODELAY");
    fs::remove_all(dir_);
  }
  void UseAlsaDevice(const std::string& text) {
    std::ofstream(dir_ / "alsa.conf") << text << "\n";
    setenv("ALSA_CONFIG_PATH", (dir_ / "alsa.conf").c_str(), 1);
  }
  std::vector<int16_t> Heard() const {
    std::ifstream in(output_, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(bytes.size() / 2);
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
  }
  // Until the file holds this many samples; the bound only guards against a hang.
  bool WaitForFrames(size_t frames) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      std::error_code ec;
      if (fs::file_size(output_, ec) / 2 >= frames && !ec) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  // The source's samples from its first, unbroken, starting within the first skip samples of the file.
  static void ExpectCounted(const std::vector<int16_t>& heard, size_t frames, size_t skip) {
    auto first = std::find(heard.begin(), heard.end(), CountingSource::At(0));
    ASSERT_NE(first, heard.end()) << "the source was never heard";
    EXPECT_LE(size_t(first - heard.begin()), skip);
    EXPECT_TRUE(std::all_of(heard.begin(), first, [](int16_t v) { return v == 0; }));
    ASSERT_GE(size_t(heard.end() - first), frames);
    for (size_t i = 0; i < frames; ++i) ASSERT_EQ(first[i], CountingSource::At(long(i))) << "at " << i;
  }
  fs::path dir_, output_;
  AudioFormat format_;
  CountingSource source_;
};

TEST_F(BackEnd, AlsaWritesTheSourceFromItsFirstSampleInOrder) {
  if (!LoadAlsaApi(DefaultAlsaLibrary())) GTEST_SKIP() << "no libasound";
  std::atomic<int> failures{0};
  {
    AlsaOut out(DefaultAlsaLibrary(), [&failures](int) { ++failures; });
    ASSERT_TRUE(out.Open(format_, source_));
    EXPECT_TRUE(out.Loaded());
    EXPECT_EQ(out.Generation(), 1);
    ASSERT_TRUE(WaitForFrames(8 * format_.bufferFrames));
    out.Close();
    const long played = source_.Next();
    // Closed means closed: nothing more is asked of the source.
    out.Close();
    EXPECT_EQ(source_.Next(), played);
  }
  EXPECT_EQ(failures, 0);
  ExpectCounted(Heard(), 8 * format_.bufferFrames, 0);
}

TEST_F(BackEnd, AlsaReportsADeviceWhoseWritesFailAndIsNotOpenedAgain) {
  if (!LoadAlsaApi(DefaultAlsaLibrary())) GTEST_SKIP() << "no libasound";
  UseAlsaDevice("pcm.!default { type file slave.pcm { type null } file \"" + (dir_ / "none" / "x.raw").string() +
                "\" }");
  std::mutex mutex;
  std::vector<int> reported;
  AlsaOut out(DefaultAlsaLibrary(), [&](int generation) {
    std::lock_guard<std::mutex> lock(mutex);
    reported.push_back(generation);
  });
  // The file device opens and takes the first buffers; the writes fail once its file is to be written, on the
  // feeding thread.
  ASSERT_TRUE(out.Open(format_, source_));
  {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mutex);
        if (!reported.empty()) break;
      }
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the failure was never reported";
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(reported, std::vector<int>{1});
    out.Close();
    out.GiveUp();
  }
  EXPECT_FALSE(out.Open(format_, source_));
}

TEST_F(BackEnd, AlsaWithoutItsLibraryGivesUpAtOnce) {
  AlsaOut out("libvormika_no_such_asound.so.2", nullptr);
  EXPECT_FALSE(out.Open(format_, source_));
  EXPECT_FALSE(out.Loaded());
  EXPECT_EQ(source_.Next(), 0);
}

// SDL's disk driver writes a buffer of silence before the first it asks for.
TEST_F(BackEnd, SdlPlaysTheSourceAndShutsItsSubsystemWhenItDoesNotOpen) {
  SdlAudio sdl(DefaultSdlLibrary());
  if (!sdl.Load()) GTEST_SKIP() << "no SDL2";
  {
    SdlOut out(sdl);
    ASSERT_TRUE(out.Open(format_, source_));
    ASSERT_TRUE(WaitForFrames(8 * format_.bufferFrames));
    out.Close();
    sdl.Stop();
  }
  ExpectCounted(Heard(), 6 * format_.bufferFrames, 2 * format_.bufferFrames);
  setenv("SDL_AUDIODRIVER", "no_such_driver", 1);
  SdlOut none(sdl);
  EXPECT_FALSE(none.Open(format_, source_));
  none.Close();  // harmless when not open
}

// The mixer's device adds the source over its own output (silence without music).
TEST_F(BackEnd, MixerPlaysTheSourceOverItsOutput) {
  SdlAudio sdl(DefaultSdlLibrary());
  if (!sdl.Load()) GTEST_SKIP() << "no SDL2";
  MixerOut out(sdl, DefaultMixerLibrary());
  if (!out.Load()) GTEST_SKIP() << "no SDL2_mixer";
  ASSERT_TRUE(out.Open(format_, source_));
  ASSERT_TRUE(WaitForFrames(8 * format_.bufferFrames));
  EXPECT_FALSE(out.MusicPlaying());
  out.PlayMusic(1);  // no such piece: nothing
  EXPECT_FALSE(out.MusicPlaying());
  out.Close();
  out.Quit();
  sdl.Stop();
  ExpectCounted(Heard(), 6 * format_.bufferFrames, 2 * format_.bufferFrames);
}

}  // namespace
}  // namespace vormika
