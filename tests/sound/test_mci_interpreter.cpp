// The command interpreter: parsing the texts, and what really comes out of the audio libraries: ALSA's default
// device made a file device by a configuration of the test's own, and SDL's disk driver for music and for the
// machines where ALSA does not open.
#include "sound/mci_interpreter.h"
#include "sound/sound_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <functional>
#include <thread>
#include <vector>

namespace vormika {
namespace {

namespace fs = std::filesystem;

const std::string kBin = std::string(VORMIKA_BIN_DIR) + "/";

// ---- parsing ----

struct OpenCase {
  std::string text;
  std::string path;
  MciDeviceType type;
  std::string alias;
};

TEST(ParseMciCommand, OpenReadsTheKeywordsFromTheEnd) {
  const OpenCase cases[] = {
      {"open /a/vormika1.wav type waveaudio alias VormWav", "/a/vormika1.wav", MciDeviceType::kWaveAudio, "VormWav"},
      {"open /my games/v 1.mid type sequencer alias VormMid", "/my games/v 1.mid", MciDeviceType::kSequencer,
       "VormMid"},
      // A folder named like a keyword is still part of the path.
      {"open /x type y alias z/s.wav type waveaudio alias VormWav", "/x type y alias z/s.wav",
       MciDeviceType::kWaveAudio, "VormWav"},
      {"OPEN C:\\Vormika\\vormika2.wav TYPE WaveAudio ALIAS vormwav", "C:\\Vormika\\vormika2.wav",
       MciDeviceType::kWaveAudio, "vormwav"},
  };
  for (const auto& c : cases) {
    MciParseResult r = ParseMciCommand(c.text);
    ASSERT_TRUE(r.command) << c.text;
    EXPECT_EQ(r.command->verb, MciVerb::kOpen);
    EXPECT_EQ(r.command->path, c.path) << c.text;
    EXPECT_EQ(r.command->type, c.type) << c.text;
    EXPECT_EQ(r.command->alias, c.alias) << c.text;
  }
}

TEST(ParseMciCommand, PlayAndClose) {
  MciParseResult play = ParseMciCommand("play VormMid notify from 0");
  ASSERT_TRUE(play.command);
  EXPECT_EQ(play.command->verb, MciVerb::kPlay);
  EXPECT_EQ(play.command->alias, "VormMid");
  EXPECT_TRUE(play.command->notify);
  EXPECT_EQ(play.command->from, 0);

  MciParseResult close = ParseMciCommand("close VormWav");
  ASSERT_TRUE(close.command);
  EXPECT_EQ(close.command->verb, MciVerb::kClose);
  EXPECT_EQ(close.command->alias, "VormWav");
}

TEST(ParseMciCommand, RefusesWhatItDoesNotKnow) {
  const char* texts[] = {"",
                         "stop VormWav",
                         "open /a.wav",
                         "open /a.wav type waveaudio",
                         "open type waveaudio alias VormWav",
                         "open /a.avi type avivideo alias V",
                         "play VormWav from",
                         "play VormWav from x",
                         "play VormWav loudly",
                         "close",
                         "close VormWav VormMid"};
  for (const char* text : texts) {
    MciParseResult r = ParseMciCommand(text);
    EXPECT_FALSE(r.command) << text;
    EXPECT_NE(r.error, kMciOk) << text;
  }
}

// ---- what would have been heard ----

// Points ALSA at a configuration of this text alone; the library reads it again at the next device it opens.
void UseAlsaConfiguration(const fs::path& file, const std::string& text) {
  std::ofstream(file) << text << "\n";
  setenv("ALSA_CONFIG_PATH", file.c_str(), 1);
}

// ALSA's default device as a file of raw samples, played from a device that takes them as fast as they come.
std::string AlsaFileDevice(const fs::path& output) {
  return "pcm.!default { type file slave.pcm { type null } file \"" + output.string() + "\" format raw }";
}

// The device plays what the effects hold: one channel at their own rate.
const double kFramesPerSecond = MciAudioOptions{}.frequency;

// Each test has its own audio set-up: ALSA reads its configuration, SDL its driver, when a device first opens.
class HeardAudio : public testing::Test {
 protected:
  void SetUp() override {
    std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
    std::replace(test.begin(), test.end(), '/', '_');  // a parameterised test's name
    dir_ = fs::temp_directory_path() / ("vormika_mci_" + std::to_string(::getpid()) + "_" + test);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    output_ = dir_ / "heard.raw";
    UseAlsaConfiguration(dir_ / "alsa.conf", AlsaFileDevice(output_));
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", output_.c_str(), 1);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Mono 16-bit samples at the interpreter's rate; read after the interpreter has closed audio.
  std::vector<int16_t> Heard() const {
    std::ifstream in(output_, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(bytes.size() / 2);
    if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * 2);  // nothing heard: no file
    return samples;
  }

  // Polls until done() holds; the bound only guards against a hang.
  static bool WaitFor(const std::function<bool()>& done, int hangGuardMs = 60000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(hangGuardMs);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  size_t HeardFrames() const {
    std::error_code ec;
    const uintmax_t bytes = fs::file_size(output_, ec);
    return ec ? 0 : bytes / 2;
  }
  // Until the device has written this much more to its file: what it played meanwhile is in the file, however
  // slowly a loaded machine lets it run.
  void ListenFor(double seconds) const {
    const size_t until = HeardFrames() + size_t(seconds * kFramesPerSecond);
    ASSERT_TRUE(WaitFor([&] { return HeardFrames() >= until; })) << "the device stopped writing";
  }

  fs::path dir_;
  fs::path output_;
};

constexpr int kAudible = 64;  // about -54 dBFS

int Peak(const std::vector<int16_t>& s) {
  int peak = 0;
  for (int16_t v : s) peak = std::max(peak, std::abs(int(v)));
  return peak;
}

// Seconds from the first to the last audible sample.
double AudibleSpan(const std::vector<int16_t>& s) {
  size_t first = s.size(), last = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (std::abs(int(s[i])) > kAudible) {
      first = std::min(first, i);
      last = i;
    }
  }
  return first > last ? 0.0 : (last - first) / kFramesPerSecond;
}

double Seconds(const std::vector<int16_t>& s) { return s.size() / kFramesPerSecond; }

std::string OpenWave(const std::string& path) { return "open " + path + " type waveaudio alias VormWav"; }

// Whether a library whose file name contains this text is mapped into the process.
bool Mapped(const char* library) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);)
    if (line.find(library) != std::string::npos) return true;
  return false;
}

std::string NameOf(const fs::path& task) {
  std::ifstream comm(task / "comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// Threads that play a device: the audio libraries' ("SDLAudioP1", "SDLHotplugALSA", ...) and the one that feeds
// ALSA; every one but the test's own and the interpreter's audio thread.
int OutputThreads() {
  const std::string main = NameOf("/proc/self");
  int count = 0;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    const std::string name = NameOf(task.path());
    if (name != main && name != "VormikaAudio") ++count;
  }
  return count;
}

// The start-up path never maps the audio libraries: ALSA's comes with the first command that needs a device,
// and SDL2 with SDL2_mixer (with the MIDI synthesiser and its many libraries) only with the first music.
TEST(AudioBackEnd, NotMappedUntilTheFirstSoundNeedsIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, whatever this one has loaded
  EXPECT_EXIT(
      {
        const fs::path config = fs::temp_directory_path() / ("vormika_mapped_" + std::to_string(::getpid()) + ".conf");
        UseAlsaConfiguration(config, "pcm.!default { type null }");
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        const bool atStart = Mapped("libSDL2") || Mapped("libasound");
        const fs::path font = fs::temp_directory_path() / ("vormika_mapped_" + std::to_string(::getpid()) + ".sf2");
        std::ofstream(font) << "not a soundfont";
        MciAudioOptions options;
        options.soundFont = font.string();
        MciInterpreter mci(options);
        const bool closeCode = mci.SendString("close VormWav") == kMciErrInvalidDeviceName;  // needs no device
        const bool afterClose = Mapped("libSDL2") || Mapped("libasound") || mci.AlsaLoaded();
        mci.SendString(OpenWave(kBin + "vormika3.wav"));
        mci.SendString("play VormWav from 0");
        const bool settled = mci.WaitUntilSettled();
        const bool asound = Mapped("libasound") && mci.PlayingThroughAlsa();
        const bool sdl = Mapped("libSDL2-2.0") || mci.SdlLoaded();
        const bool mixer = Mapped("libSDL2_mixer");
        const bool open = mci.AudioOpen();
        mci.SendString("open " + kBin + "vormika1.mid type sequencer alias VormMid");
        const bool settledAgain = mci.WaitUntilSettled();
        std::fprintf(stderr, "start=%d close=%d%d wave=%d%d%d%d%d music=%d%d%d%d\n", atStart, closeCode, afterClose,
                     settled, asound, sdl, mixer, open, settledAgain, Mapped("libSDL2-2.0"), Mapped("libSDL2_mixer"),
                     mci.MixerLoaded());
        fs::remove(font);
        fs::remove(config);
        std::exit(0);
      },
      testing::ExitedWithCode(0), "start=0 close=10 wave=11001 music=1111");
}

// Whether the library is there is learnt by the audio thread; once it is known to be missing, every command
// that needs a device fails at once.
TEST(AudioBackEnd, MissingLibrariesMeanSilenceNotAnError) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  MciAudioOptions options;
  options.alsaLibrary = "libvormika_no_such_asound.so.2";
  options.sdlLibrary = "libvormika_no_such_sdl.so.0";
  MciInterpreter mci(options);
  std::string wave = "WAVE", music = "MIDI";
  std::vector<uint32_t> codes;
  SoundSystem sound(wave, music, kBin, [&](const std::string& c) { codes.push_back(mci.SendString(c)); return codes.back(); },
                    [&] { mci.Beep(); });
  sound.PlaySound(3);
  ASSERT_TRUE(mci.WaitUntilSettled());
  codes.clear();
  sound.PlaySound(3);
  sound.PlayMusic(1);
  mci.Beep();
  mci.GoQuietIfSilent();
  ASSERT_TRUE(mci.WaitUntilSettled());
  EXPECT_FALSE(mci.AlsaLoaded());
  EXPECT_FALSE(mci.SdlLoaded());
  EXPECT_FALSE(mci.MixerLoaded());
  EXPECT_FALSE(mci.AudioOpen());
  EXPECT_FALSE(mci.IsPlaying("VormWav"));
  const std::vector<uint32_t> expected{kMciErrHardware, kMciErrInvalidDeviceName, kMciErrHardware,
                                       kMciErrInvalidDeviceName};
  EXPECT_EQ(codes, expected);
}

TEST_F(HeardAudio, EffectThroughSoundSystemIsHeard) {
  {
    MciInterpreter mci;
    std::string wave = "WAVE", music = "NO";
    SoundSystem sound(wave, music, kBin, [&](const std::string& c) { return mci.SendString(c); },
                      [&] { mci.Beep(); });
    sound.PlaySound(1);
    EXPECT_TRUE(mci.IsPlaying("VormWav"));
    ASSERT_TRUE(mci.WaitUntilSettled());  // the device is open: what follows is heard
    ListenFor(0.4);
  }
  EXPECT_GT(Peak(Heard()), 8000);
}

// Effects need ALSA alone: without SDL2_mixer they still sound, and only the music is silent.
TEST_F(HeardAudio, WithoutTheMixerEffectsStillSound) {
  MciAudioOptions options;
  options.mixerLibrary = "libvormika_no_such_mixer.so.0";
  {
    MciInterpreter mci(options);
    std::string wave = "WAVE", music = "MIDI";
    SoundSystem sound(wave, music, kBin, [&](const std::string& c) { return mci.SendString(c); },
                      [&] { mci.Beep(); });
    sound.PlayMusic(1);
    sound.PlaySound(1);
    ASSERT_TRUE(mci.WaitUntilSettled());
    EXPECT_TRUE(mci.PlayingThroughAlsa());
    EXPECT_FALSE(mci.MixerLoaded());
    EXPECT_TRUE(mci.AudioOpen());
    EXPECT_FALSE(mci.IsPlaying("VormMid"));
    EXPECT_TRUE(WaitFor([&] { return !mci.IsPlaying("VormWav"); }));
  }
  EXPECT_GT(Peak(Heard()), 8000);
}

TEST_F(HeardAudio, PlayFromZeroRestartsARunningEffect) {
  {
    MciInterpreter mci;
    ASSERT_EQ(mci.SendString(OpenWave(kBin + "vormika6.wav")), kMciOk);  // the 2.2 s chime
    ASSERT_EQ(mci.SendString("play VormWav from 0"), kMciOk);
    ASSERT_TRUE(mci.WaitUntilSettled());  // the device is open: what follows is heard
    ListenFor(1.0);
    ASSERT_EQ(mci.SendString("play VormWav from 0"), kMciOk);
    ListenFor(2.8);
  }
  std::vector<int16_t> heard = Heard();
  // Once through it would end after 2.2 s; restarted, it sounds well past that.
  EXPECT_GT(AudibleSpan(heard), 2.5);
}

TEST_F(HeardAudio, NewEffectCutsTheOldOneOff) {
  {
    MciInterpreter mci;
    ASSERT_EQ(mci.SendString(OpenWave(kBin + "vormika6.wav")), kMciOk);  // 2.2 s
    ASSERT_EQ(mci.SendString("play VormWav from 0"), kMciOk);
    ASSERT_TRUE(mci.WaitUntilSettled());  // the device is open: what follows is heard
    ListenFor(0.3);
    EXPECT_TRUE(mci.IsPlaying("VormWav"));
    mci.SendString("close VormWav");
    ASSERT_EQ(mci.SendString(OpenWave(kBin + "vormika3.wav")), kMciOk);  // 60 ms click
    ASSERT_EQ(mci.SendString("play VormWav from 0"), kMciOk);
    ListenFor(1.7);
    EXPECT_FALSE(mci.IsPlaying("VormWav"));
  }
  std::vector<int16_t> heard = Heard();
  ASSERT_GT(Seconds(heard), 1.5);
  EXPECT_GT(Peak(heard), 8000);
  // The chime alone would still ring at 1.5 s.
  EXPECT_LT(AudibleSpan(heard), 1.0);
}

TEST_F(HeardAudio, BeepIsHeardAndLeavesTheEffectPlaying) {
  {
    MciInterpreter mci;
    ASSERT_EQ(mci.SendString(OpenWave(kBin + "vormika6.wav")), kMciOk);
    ASSERT_EQ(mci.SendString("play VormWav from 0"), kMciOk);
    mci.Beep();
    ASSERT_TRUE(mci.WaitUntilSettled());  // the device is open: what follows is heard
    ListenFor(0.3);
    EXPECT_TRUE(mci.IsPlaying("VormWav"));
  }
  EXPECT_GT(Peak(Heard()), 8000);
}

TEST_F(HeardAudio, BeepAloneIsHeard) {
  {
    MciInterpreter mci;
    mci.Beep();
    ASSERT_TRUE(mci.WaitUntilSettled());  // the device is open: what follows is heard
    ListenFor(0.3);
  }
  EXPECT_GT(Peak(Heard()), 4000);
}

TEST_F(HeardAudio, MusicIsHeardAndEffectsPlayOverIt) {
  if (FindSoundFont().empty()) GTEST_SKIP() << "no General MIDI soundfont installed";
  {
    MciInterpreter mci;
    ASSERT_EQ(mci.SendString("open " + kBin + "vormika1.mid type sequencer alias VormMid"), kMciOk);
    ASSERT_EQ(mci.SendString("play VormMid notify from 0"), kMciOk);
    ASSERT_EQ(mci.SendString(OpenWave(kBin + "vormika3.wav")), kMciOk);
    ASSERT_EQ(mci.SendString("play VormWav from 0"), kMciOk);
    // The audio thread loads the synthesiser and its soundfont first; then 1.5 s of the piece are listened to.
    ASSERT_TRUE(WaitFor([&] { return mci.IsPlaying("VormMid"); })) << "the music never started";
    ListenFor(1.5);
    EXPECT_TRUE(mci.IsPlaying("VormMid"));
    EXPECT_EQ(mci.SendString("close VormMid"), kMciOk);
    EXPECT_FALSE(mci.IsPlaying("VormMid"));
  }
  std::vector<int16_t> heard = Heard();
  EXPECT_GT(Peak(heard), 4000);
  // Bass and drums from the first beat, not only the click.
  EXPECT_GT(AudibleSpan(heard), 1.0);
}

TEST_F(HeardAudio, PathWithBlanksOpens) {
  fs::path folder = dir_ / "my vormika folder";
  fs::create_directories(folder);
  fs::copy_file(kBin + "vormika1.wav", folder / "vormika 1.wav");
  {
    MciInterpreter mci;
    ASSERT_EQ(mci.SendString(OpenWave((folder / "vormika 1.wav").string())), kMciOk);
    ASSERT_EQ(mci.SendString("play VormWav from 0"), kMciOk);
    ASSERT_TRUE(mci.WaitUntilSettled());  // the device is open: what follows is heard
    ListenFor(0.3);
  }
  EXPECT_GT(Peak(Heard()), 8000);
}

TEST_F(HeardAudio, MissingOrUnreadableFilesStaySilent) {
  fs::path garbage = dir_ / "vormika1.wav";
  std::ofstream(garbage) << "not a wave file at all";
  fs::path folder = dir_ / "a folder.wav";
  fs::create_directories(folder);
  {
    MciInterpreter mci;
    const std::string paths[] = {(dir_ / "absent.wav").string(), garbage.string(), folder.string()};
    for (const std::string& path : paths) {
      EXPECT_EQ(mci.SendString(OpenWave(path)), kMciErrFileNotFound) << path;
      EXPECT_EQ(mci.SendString("play VormWav from 0"), kMciErrInvalidDeviceName) << path;
      EXPECT_EQ(mci.SendString("close VormWav"), kMciErrInvalidDeviceName) << path;
    }
    EXPECT_EQ(mci.SendString("open " + garbage.string() + " type sequencer alias VormMid"), kMciErrFileNotFound);
    EXPECT_EQ(mci.SendString("play VormMid notify from 0"), kMciErrInvalidDeviceName);
    ASSERT_TRUE(mci.WaitUntilSettled());  // the device is open: what follows is heard
    ListenFor(0.2);
  }
  std::vector<int16_t> heard = Heard();
  EXPECT_GT(Seconds(heard), 0.2);  // the device did run
  EXPECT_EQ(Peak(heard), 0);
}

TEST_F(HeardAudio, MusicWithoutASoundfontStaysSilent) {
  MciAudioOptions options;
  options.soundFont = (dir_ / "none.sf2").string();
  {
    MciInterpreter mci(options);
    EXPECT_NE(mci.SendString("open " + kBin + "vormika1.mid type sequencer alias VormMid"), kMciOk);
    EXPECT_NE(mci.SendString("play VormMid notify from 0"), kMciOk);
    // Refused before the device was asked for: nothing was opened to play it.
    ASSERT_TRUE(mci.WaitUntilSettled());
    EXPECT_FALSE(mci.AudioOpen());
    EXPECT_FALSE(mci.SdlLoaded());
  }
  EXPECT_FALSE(fs::exists(output_));
}

TEST_F(HeardAudio, AliasTakenTwiceIsRefused) {
  MciInterpreter mci;
  ASSERT_EQ(mci.SendString(OpenWave(kBin + "vormika1.wav")), kMciOk);
  EXPECT_EQ(mci.SendString(OpenWave(kBin + "vormika2.wav")), kMciErrDeviceOpen);
  EXPECT_EQ(mci.SendString("close vormwav"), kMciOk);  // aliases ignore letter case
  EXPECT_EQ(mci.SendString(OpenWave(kBin + "vormika2.wav")), kMciOk);
}

// Silence closes the device (and SDL's threads, where SDL plays); the next sound opens it again and is heard with
// the first buffer written (SDL's driver writes one before it asks for the sound: by the second).
class QuietThenHeard : public HeardAudio, public testing::WithParamInterface<bool> {
 protected:
  void TearDown() override {
    unsetenv("SDL_DISKAUDIODELAY");
    HeardAudio::TearDown();
  }
};

TEST_P(QuietThenHeard, SoundAfterTheDeviceWentQuietIsHeardWithinOneBuffer) {
  const bool alsa = GetParam();
  MciAudioOptions options;
  if (!alsa) options.alsaLibrary = "libvormika_no_such_asound.so.2";
  // Long enough that the check made at once after the click cannot fall after the silence, however slow the
  // machine; the device then goes quiet when asked once that much silence has passed.
  options.quietAfterMs = 2000;
  std::vector<int> wakeRequests;
  {
    MciInterpreter mci(options);
    mci.SetWakeUp([&](int ms) { wakeRequests.push_back(ms); });
    ASSERT_EQ(mci.SendString(OpenWave(kBin + "vormika3.wav")), kMciOk);  // 60 ms click
    ASSERT_EQ(mci.SendString("play VormWav from 0"), kMciOk);
    ASSERT_EQ(wakeRequests, std::vector<int>{2000});
    ASSERT_TRUE(mci.WaitUntilSettled());
    mci.GoQuietIfSilent();  // too soon: it asks again rather than closing
    EXPECT_TRUE(mci.AudioOpen());
    ASSERT_EQ(wakeRequests.size(), 2u);
    EXPECT_LE(wakeRequests[1], 2000);
    EXPECT_EQ(mci.PlayingThroughAlsa(), alsa);
    // SDL's audio thread, or ours that feeds ALSA, names itself a moment after it starts.
    EXPECT_TRUE(WaitFor([] { return OutputThreads() > 0; })) << "the device runs no thread";
    // Asked again, as its wake-ups would ask, it closes once the click has ended and the silence has lasted.
    EXPECT_TRUE(WaitFor([&] {
      mci.GoQuietIfSilent();
      return !mci.AudioOpen();
    })) << "the device never went quiet";
    // The output thread has been joined, so nothing writes while quiet; its entry under /proc may outlive the
    // join by a moment.
    EXPECT_TRUE(WaitFor([] { return OutputThreads() == 0; })) << "an output thread still runs while quiet";
    // The output file is flushed and closed with the device, when the audio thread's close returns.
    ASSERT_TRUE(mci.WaitUntilSettled());
    EXPECT_FALSE(mci.PlayingThroughAlsa());
    // SDL's reopened driver writes a buffer at once and then one every half second: the play command, sent right
    // after the device opens, comes before the second buffer however loaded the machine.
    if (!alsa) setenv("SDL_DISKAUDIODELAY", "500", 1);
    ASSERT_EQ(mci.SendString("play VormWav from 0"), kMciOk);
    ASSERT_TRUE(mci.WaitUntilSettled());
    EXPECT_TRUE(mci.AudioOpen());
    EXPECT_TRUE(WaitFor([&] { return !mci.IsPlaying("VormWav"); })) << "the click never ended";
  }
  // Opening again starts the output file anew; the click, handed over before the device was open, must sound
  // in the first buffer written to ALSA, by the second of SDL's.
  std::vector<int16_t> heard = Heard();
  size_t first = heard.size();
  for (size_t i = 0; i < heard.size(); ++i) {
    if (std::abs(int(heard[i])) > kAudible) {
      first = i;
      break;
    }
  }
  ASSERT_LT(first, heard.size()) << "the click after the silence was not heard";
  EXPECT_LT(first, size_t((alsa ? 1 : 2) * options.bufferFrames));
  EXPECT_GT(Peak(heard), 8000);
}

INSTANTIATE_TEST_SUITE_P(AlsaAndSdl, QuietThenHeard, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Alsa" : "Sdl"; });

// Where libasound is missing, or its default device does not open or takes no samples, SDL2 plays the effects.
struct FallbackCase {
  const char* name;
  const char* alsaLibrary;  // empty: the platform's
  const char* device;       // the default device's definition; empty: the test's file device
  bool alsaLoaded;
};

class SdlInsteadOfAlsa : public HeardAudio, public testing::WithParamInterface<FallbackCase> {};

TEST_P(SdlInsteadOfAlsa, EffectsAreStillHeard) {
  const FallbackCase& c = GetParam();
  const fs::path sdlOutput = dir_ / "sdl.raw";
  setenv("SDL_DISKAUDIOFILE", sdlOutput.c_str(), 1);
  std::string device = c.device;
  if (device.find("MISSING") != std::string::npos) device.replace(device.find("MISSING"), 7, (dir_ / "none").string());
  if (!device.empty()) UseAlsaConfiguration(dir_ / "alsa.conf", device);
  MciAudioOptions options;
  options.alsaLibrary = c.alsaLibrary;
  {
    MciInterpreter mci(options);
    ASSERT_EQ(mci.SendString(OpenWave(kBin + "vormika1.wav")), kMciOk);
    ASSERT_EQ(mci.SendString("play VormWav from 0"), kMciOk);
    // A device whose writes fail is found out by the thread that feeds it, which hands over to SDL2.
    ASSERT_TRUE(WaitFor([&] { return mci.SdlLoaded(); }));
    ASSERT_TRUE(mci.WaitUntilSettled());
    EXPECT_TRUE(mci.AudioOpen());
    EXPECT_EQ(mci.AlsaLoaded(), c.alsaLoaded);
    EXPECT_FALSE(mci.PlayingThroughAlsa());
    EXPECT_TRUE(mci.SdlLoaded());
    EXPECT_TRUE(WaitFor([&] { return !mci.IsPlaying("VormWav"); }));
  }
  output_ = sdlOutput;
  EXPECT_GT(Peak(Heard()), 8000);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SdlInsteadOfAlsa,
    testing::Values(FallbackCase{"NoLibasound", "libvormika_no_such_asound.so.2", "", false},
                    FallbackCase{"NoSuchCard", "", "pcm.!default { type hw card 31 }", true},
                    FallbackCase{"WritesFail", "",
                                 "pcm.!default { type file slave.pcm { type null } file \"MISSING/heard.raw\" }",
                                 true}),
    [](const testing::TestParamInfo<FallbackCase>& info) { return info.param.name; });

// The first sound is not held up by decoding the others, nor the user-interface thread by decoding them: the
// audio thread decodes them once it has opened the device, and the caller only takes what it finished.
TEST_F(HeardAudio, TheOtherEffectsAreDecodedOffTheCallersThread) {
  std::mutex mutex;
  std::set<std::thread::id> threads;
  std::set<std::string> behind;
  bool openWhileDecoding = true;
  MciInterpreter* self = nullptr;
  MciAudioOptions options;
  options.decodedBehind = [&](const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex);
    threads.insert(std::this_thread::get_id());
    behind.insert(path);
    openWhileDecoding = openWhileDecoding && self->AudioOpen();
  };
  {
    MciInterpreter mci(options);
    self = &mci;
    std::vector<int> requests;
    mci.SetWakeUp([&](int ms) { requests.push_back(ms); });
    mci.DecodeAtFirstSound(WaveFilesIn(kBin));
    std::string wave = "WAVE", music = "NO";
    SoundSystem sound(wave, music, kBin, [&](const std::string& c) { return mci.SendString(c); },
                      [&] { mci.Beep(); });
    sound.PlaySound(3);
    EXPECT_EQ(mci.DecodedHere(), 1);
    EXPECT_TRUE(mci.DecodingBehind());
    ASSERT_TRUE(mci.WaitUntilSettled());
    ASSERT_TRUE(mci.AudioOpen());
    EXPECT_FALSE(mci.DecodingBehind());
    EXPECT_EQ(requests, std::vector<int>{mci.Options().quietAfterMs});  // only the watch for silence
    {
      std::lock_guard<std::mutex> lock(mutex);
      std::set<std::string> others;
      for (const std::string& path : WaveFilesIn(kBin)) others.insert(path);
      others.erase(kBin + "vormika3.wav");
      EXPECT_EQ(behind, others);
      EXPECT_EQ(threads.size(), 1u);
      EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
      EXPECT_TRUE(openWhileDecoding);
    }
    for (int n : {1, 7, 4, 2, 5, 6}) sound.PlaySound(n);
    EXPECT_EQ(mci.DecodedHere(), 1);  // every change of effect came from memory
    ListenFor(1.5);
    EXPECT_TRUE(mci.IsPlaying("VormWav"));  // the 2.2 s chime, decoded behind
  }
  EXPECT_GT(AudibleSpan(Heard()), 1.2);
  EXPECT_GT(Peak(Heard()), 8000);
}

// An effect the audio thread decoded sounds sample for sample as one the caller decoded.
TEST_F(HeardAudio, AnEffectDecodedBehindSoundsAsOneDecodedHere) {
  const std::string chime = kBin + "vormika6.wav";  // 2.2 s
  auto heardFromItsStart = [&](bool behind) {
    MciAudioOptions options;
    options.quietAfterMs = 0;
    std::atomic<int> reported{0};
    options.decodedBehind = [&reported](const std::string&) { ++reported; };
    {
      MciInterpreter mci(options);
      if (behind) {
        mci.DecodeAtFirstSound({kBin + "vormika3.wav", chime});
        EXPECT_EQ(mci.SendString(OpenWave(kBin + "vormika3.wav")), kMciOk);
        EXPECT_EQ(mci.SendString("play VormWav"), kMciOk);
        EXPECT_TRUE(mci.WaitUntilSettled());
        EXPECT_EQ(reported, 1);
        EXPECT_TRUE(WaitFor([&] { return !mci.IsPlaying("VormWav"); }));
        mci.GoQuietIfSilent();  // the driver's file starts anew with the next sound
        EXPECT_FALSE(mci.AudioOpen());
        EXPECT_TRUE(mci.WaitUntilSettled());
        EXPECT_EQ(mci.SendString("close VormWav"), kMciOk);
      }
      EXPECT_EQ(mci.SendString(OpenWave(chime)), kMciOk);
      EXPECT_EQ(mci.DecodedHere(), 1);  // the click when behind, else the chime
      EXPECT_EQ(mci.SendString("play VormWav"), kMciOk);
      EXPECT_TRUE(mci.WaitUntilSettled());  // the device is open: what follows is heard
      ListenFor(2.6);
    }
    std::vector<int16_t> heard = Heard();
    auto first = std::find_if(heard.begin(), heard.end(), [](int16_t v) { return std::abs(int(v)) > kAudible; });
    return std::vector<int16_t>(first, heard.end());
  };
  std::vector<int16_t> here = heardFromItsStart(false), behind = heardFromItsStart(true);
  const size_t frames = size_t(2.0 * kFramesPerSecond);
  ASSERT_GE(here.size(), frames);
  ASSERT_GE(behind.size(), frames);
  EXPECT_GT(Peak(here), 8000);
  EXPECT_TRUE(std::equal(here.begin(), here.begin() + frames, behind.begin()));
}

// A long 16-bit tone; at 44.1 kHz stereo it has to be mixed down and resampled, which takes a while.
void WriteLongWave(const fs::path& path, int seconds, int rate, int channels) {
  const uint32_t frames = rate * seconds, data = frames * 2 * channels;
  std::vector<char> bytes;
  auto put = [&bytes](uint32_t value, int n) {
    for (int i = 0; i < n; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
  };
  for (char c : std::string("RIFF")) bytes.push_back(c);
  put(36 + data, 4);
  for (char c : std::string("WAVEfmt ")) bytes.push_back(c);
  for (auto [value, n] : {std::pair{16u, 4}, {1u, 2}, {uint32_t(channels), 2}, {uint32_t(rate), 4},
                          {uint32_t(rate * 2 * channels), 4}, {uint32_t(2 * channels), 2}, {16u, 2}}) {
    put(value, n);
  }
  for (char c : std::string("data")) bytes.push_back(c);
  put(data, 4);
  for (uint32_t i = 0; i < frames * channels; ++i) put(static_cast<uint16_t>((i % 50) * 400 - 10000), 2);
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Ending the interpreter, or going quiet, while the audio thread is inside a file waits for that one file, never
// for the rest of the list; going quiet leaves the rest for after the next sound.
class DecodingCutShort : public HeardAudio {
 protected:
  void SetUp() override {
    HeardAudio::SetUp();
    paths_.push_back(kBin + "vormika3.wav");
    for (int i = 0; i < kLong; ++i) {
      paths_.push_back((dir_ / ("long" + std::to_string(i) + ".wav")).string());
      WriteLongWave(paths_.back(), 30, 44100, 2);
    }
    options_.quietAfterMs = 0;
    options_.decodedBehind = [this](const std::string&) {
      if (++reported_ > 1 || !held_) return;
      // Held inside the list after its first file until the test lets it go.
      std::unique_lock<std::mutex> lock(gateMutex_);
      gateOpened_.wait_for(lock, std::chrono::seconds(60), [this] { return !held_; });
    };
  }
  void TearDown() override {
    LetGo();
    HeardAudio::TearDown();
  }
  void LetGo() {
    {
      std::lock_guard<std::mutex> lock(gateMutex_);
      held_ = false;
    }
    gateOpened_.notify_all();
  }
  // Hands the list over with the first sound and waits until the audio thread has decoded its first file.
  std::unique_ptr<MciInterpreter> StartedMidList() {
    auto mci = std::make_unique<MciInterpreter>(options_);
    mci->DecodeAtFirstSound(paths_);
    EXPECT_EQ(mci->SendString(OpenWave(paths_[0])), kMciOk);
    EXPECT_EQ(mci->SendString("play VormWav"), kMciOk);
    EXPECT_TRUE(mci->DecodingBehind());
    EXPECT_TRUE(WaitFor([this] { return reported_ > 0; })) << "the first long file was not decoded";
    return mci;
  }
  static constexpr int kLong = 5;
  std::vector<std::string> paths_;
  MciAudioOptions options_;
  std::atomic<int> reported_{0};
  std::mutex gateMutex_;
  std::condition_variable gateOpened_;
  bool held_ = false;
};

TEST_F(DecodingCutShort, EndingStopsTheDecodingThreadBetweenFiles) {
  // Held after its first file until the end has asked it to stop, however fast the rest would decode.
  held_ = true;
  options_.endingAsked = [this] { LetGo(); };
  std::unique_ptr<MciInterpreter> mci = StartedMidList();
  mci.reset();
  EXPECT_LT(reported_, kLong);  // at most the file it was in was finished
  EXPECT_EQ(OutputThreads(), 0);
}

TEST_F(DecodingCutShort, GoingQuietStopsItAndTheNextSoundResumesTheRest) {
  held_ = true;
  std::unique_ptr<MciInterpreter> mci = StartedMidList();
  EXPECT_TRUE(WaitFor([&] { return !mci->IsPlaying("VormWav"); }));
  mci->GoQuietIfSilent();
  EXPECT_FALSE(mci->AudioOpen());
  LetGo();
  ASSERT_TRUE(mci->WaitUntilSettled());
  EXPECT_FALSE(mci->DecodingBehind());
  EXPECT_EQ(OutputThreads(), 0);
  EXPECT_EQ(reported_, 1);  // the file it was in, and no other
  ASSERT_EQ(mci->SendString("play VormWav"), kMciOk);
  ASSERT_TRUE(mci->DecodingBehind());
  ASSERT_TRUE(mci->WaitUntilSettled(std::chrono::seconds(60)));
  EXPECT_EQ(reported_, kLong);  // each long file once: none decoded twice, none left out
  for (int i = 1; i <= kLong; ++i) {
    ASSERT_EQ(mci->SendString("close VormWav"), kMciOk);
    ASSERT_EQ(mci->SendString(OpenWave(paths_[i])), kMciOk);
  }
  EXPECT_EQ(mci->DecodedHere(), 1);
}

// The music is let go with the device; the next play makes it again from the file's bytes.
TEST_F(HeardAudio, MusicAfterTheDeviceWentQuietIsHeardAgain) {
  if (FindSoundFont().empty()) GTEST_SKIP() << "no General MIDI soundfont installed";
  MciAudioOptions options;
  options.quietAfterMs = 0;
  {
    MciInterpreter mci(options);
    ASSERT_EQ(mci.SendString("open " + kBin + "vormika1.mid type sequencer alias VormMid"), kMciOk);
    ASSERT_TRUE(mci.WaitUntilSettled());
    mci.GoQuietIfSilent();
    ASSERT_FALSE(mci.AudioOpen());
    ASSERT_EQ(mci.SendString("play VormMid notify from 0"), kMciOk);
    ASSERT_TRUE(WaitFor([&] { return mci.IsPlaying("VormMid"); })) << "the music never started again";
    ListenFor(1.0);  // a second of the piece
  }
  EXPECT_GT(Peak(Heard()), 4000);
}

// A file that changes on disk is read again; an unchanged one is played from memory.
TEST_F(HeardAudio, AnEffectFileChangedOnDiskIsReadAgain) {
  const fs::path effect = dir_ / "effect.wav";
  fs::copy_file(kBin + "vormika3.wav", effect);  // 60 ms click
  {
    MciInterpreter mci;
    mci.DecodeAtFirstSound({effect.string()});
    ASSERT_EQ(mci.SendString(OpenWave(effect.string())), kMciOk);
    ASSERT_EQ(mci.SendString("play VormWav from 0"), kMciOk);
    ASSERT_TRUE(mci.WaitUntilSettled());  // the device is open: what follows is heard
    ListenFor(0.2);
    ASSERT_EQ(mci.SendString("close VormWav"), kMciOk);
    fs::copy_file(kBin + "vormika6.wav", effect, fs::copy_options::overwrite_existing);  // 2.2 s chime
    ASSERT_EQ(mci.SendString(OpenWave(effect.string())), kMciOk);
    ASSERT_EQ(mci.SendString("play VormWav from 0"), kMciOk);
    ListenFor(1.5);
    EXPECT_TRUE(mci.IsPlaying("VormWav"));
  }
  EXPECT_GT(AudibleSpan(Heard()), 1.2);
}

// A FIFO named like an effect would block a plain open until someone writes to it.
TEST_F(HeardAudio, AFifoIsRefusedAtOnce) {
  const fs::path fifo = dir_ / "vormika1.wav";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  MciInterpreter mci;
  EXPECT_EQ(mci.SendString(OpenWave(fifo.string())), kMciErrFileNotFound);
  EXPECT_EQ(mci.SendString("open " + fifo.string() + " type sequencer alias VormMid"), kMciErrFileNotFound);
}

// A device that cannot be opened is given up at once, with the audio subsystem shut, and never asked again.
TEST_F(HeardAudio, AFailedOpenIsNotRetriedOnEverySound) {
  const fs::path later = dir_ / "later";
  // Its folder does not exist yet, for ALSA's file device and SDL's disk driver alike.
  UseAlsaConfiguration(dir_ / "alsa.conf", AlsaFileDevice(later / "heard.raw"));
  setenv("SDL_DISKAUDIOFILE", (later / "heard.raw").c_str(), 1);
  MciInterpreter mci;
  mci.SendString(OpenWave(kBin + "vormika3.wav"));  // succeeds or not, depending on how far the audio thread is
  // ALSA's file device opens, and its thread finds the writes failing; SDL2 is then tried and fails too.
  ASSERT_TRUE(WaitFor([&] { return mci.SdlLoaded(); }));
  ASSERT_TRUE(mci.WaitUntilSettled());
  EXPECT_TRUE(mci.AlsaLoaded());
  EXPECT_FALSE(mci.AudioOpen());
  EXPECT_EQ(OutputThreads(), 0);
  fs::create_directories(later);
  EXPECT_EQ(mci.SendString("play VormWav from 0"), kMciErrHardware);
  mci.SendString("close VormWav");
  EXPECT_EQ(mci.SendString(OpenWave(kBin + "vormika3.wav")), kMciErrHardware);
  mci.Beep();
  ASSERT_TRUE(mci.WaitUntilSettled());
  EXPECT_FALSE(mci.AudioOpen());
  EXPECT_FALSE(fs::exists(later / "heard.raw"));
}

TEST(NoAudioDevice, EverythingFailsQuietly) {
  const fs::path config = fs::temp_directory_path() / ("vormika_no_device_" + std::to_string(::getpid()) + ".conf");
  UseAlsaConfiguration(config, "pcm.!default { type hw card 31 }");
  setenv("SDL_AUDIODRIVER", "no_such_driver", 1);
  MciInterpreter mci;
  std::string wave = "WAVE", music = "MIDI";
  std::vector<uint32_t> codes;
  SoundSystem sound(wave, music, kBin, [&](const std::string& c) { codes.push_back(mci.SendString(c)); return codes.back(); },
                    [&] { mci.Beep(); });
  sound.PlaySound(1);
  ASSERT_TRUE(mci.WaitUntilSettled());  // the audio thread has found there is no device
  codes.clear();
  sound.PlayMusic(1);
  sound.PlaySound(1);
  mci.Beep();
  sound.CloseDevices();
  EXPECT_FALSE(mci.AudioOpen());
  EXPECT_FALSE(mci.IsPlaying("VormWav"));
  // The wave device was opened on the file before the lack of a device was known, so it closes as usual.
  const std::vector<uint32_t> expected{kMciErrInvalidDeviceName, kMciErrHardware, kMciErrInvalidDeviceName,
                                       kMciErrHardware, kMciOk, kMciErrInvalidDeviceName};
  EXPECT_EQ(codes, expected);
  fs::remove(config);
}

TEST(FindSoundFont, HonoursTheEnvironmentOnlyForAReadableFile) {
  fs::path font = fs::temp_directory_path() / ("vormika_font_" + std::to_string(::getpid()) + ".sf2");
  std::ofstream(font) << "x";
  setenv("VORMIKA_SOUNDFONT", font.c_str(), 1);
  EXPECT_EQ(FindSoundFont(), font.string());
  setenv("VORMIKA_SOUNDFONT", "/nonexistent/font.sf2", 1);
  EXPECT_NE(FindSoundFont(), "/nonexistent/font.sf2");
  unsetenv("VORMIKA_SOUNDFONT");
  fs::remove(font);
}

}  // namespace
}  // namespace vormika
