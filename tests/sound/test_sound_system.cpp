// PlaySound, PlayMusic and the shutdown close: which command strings reach the multimedia interface, and when.
#include "sound/sound_system.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace vormika {
namespace {

// The folder must end in a slash, since file names are joined straight onto it: Open(1) starts
// with "open /opt/my games/vormika/vormika1.wav".
const std::string kDir = "/opt/my games/vormika/";  // a blank in the folder goes into the command unquoted

std::string Open(int n) { return "open " + kDir + "vormika" + std::to_string(n) + ".wav type waveaudio alias VormWav"; }
const std::string kCloseWav = "close VormWav";
const std::string kPlayWav = "play VormWav from 0";
const std::string kOpenMid = "open " + kDir + "vormika1.mid type sequencer alias VormMid";
const std::string kCloseMid = "close VormMid";
const std::string kPlayMid = "play VormMid notify from 0";

// Records every command and beep; "open" can be made to fail as with a missing file.
struct Recorder {
  // Commands for both devices go into one list in the order sent, so a case also pins how effect
  // and music commands interleave.
  std::vector<std::string> commands;
  int beeps = 0;
  // Affects only the code returned for "open": the command is still recorded, so a failed open
  // shows up in the list like any other.
  bool openFails = false;
};

// Members are built in the order declared, so the two modes and the recorder must stand before the
// sound system that uses them. The sound system has to see later changes of the mode strings,
// because Run only assigns to them and never tells it. Both callbacks capture this, so a copied or
// moved Rig would still record into the old one.
struct Rig {
  std::string SoundMode;
  std::string MusicMode;
  Recorder record;
  SoundSystem sound{SoundMode, MusicMode, kDir,
                    [this](const std::string& c) -> uint32_t {
                      record.commands.push_back(c);
                      // rfind with position 0 tests for a prefix. Only "open" gets the non-zero
                      // code; "close" and "play" still return 0 when openFails is set.
                      return record.openFails && c.rfind("open ", 0) == 0 ? 275 : 0;
                    },
                    [this] { ++record.beeps; }};
  // In the initializer list the name sound means the parameter, which hides the member of the same
  // name. The member itself is built from its default initializer, after both modes have their
  // values.
  Rig(std::string sound, std::string music) : SoundMode(std::move(sound)), MusicMode(std::move(music)) {}

  // Steps: "s<n>" PlaySound n, "m<n>" PlayMusic n, "SOUND=<mode>", "MUSIC=<mode>", "close" for shutdown.
  void Run(const std::string& script) {
    // Steps are split at white space, so a mode containing a blank, such as "NO ", can only be
    // given through the constructor.
    std::istringstream in(script);
    for (std::string step; in >> step;) {
      // The mode steps are upper case and the play steps lower case, so "SOUND=" never falls into
      // the 's' branch. The number may be negative: "s-1" asks for effect -1. FAIL leaves only
      // this function, which must therefore return void, and the caller goes on to its
      // comparisons.
      if (step.rfind("SOUND=", 0) == 0) SoundMode = step.substr(6);
      else if (step.rfind("MUSIC=", 0) == 0) MusicMode = step.substr(6);
      else if (step == "close") sound.CloseDevices();
      else if (step[0] == 's') sound.PlaySound(std::stoi(step.substr(1)));
      else if (step[0] == 'm') sound.PlayMusic(std::stoi(step.substr(1)));
      else FAIL() << "unknown step " << step;
    }
  }
};

// One script with its starting modes and everything it should cause. The last two members have
// defaults, so a row that expects no beeps and no failing open can leave them out.
struct Case {
  const char* name;
  const char* soundMode;
  const char* musicMode;
  const char* script;
  std::vector<std::string> commands;
  int beeps = 0;
  bool openFails = false;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case. It
// makes a failing case print its name instead of a dump of its members.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class PlayCommands : public testing::TestWithParam<Case> {};

// openFails has to be set before the script runs. The whole list is compared, so a missing, extra
// or reordered command fails the case just as a wrong text does.
TEST_P(PlayCommands, SendsExactlyTheseCommands) {
  const Case& c = GetParam();
  Rig rig(c.soundMode, c.musicMode);
  rig.record.openFails = c.openFails;
  rig.Run(c.script);
  EXPECT_EQ(rig.record.commands, c.commands);
  EXPECT_EQ(rig.record.beeps, c.beeps);
}

// A number that differs from the last one on its device gives close, open, play; the same number
// gives play alone. The first effect also sends a close although nothing is open yet. Each name
// becomes part of a test name, so it must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlayCommands,
    testing::Values(
        Case{"SameEffectTwiceOpensOnce", "WAVE", "NO", "s1 s1", {kCloseWav, Open(1), kPlayWav, kPlayWav}},
        Case{"ChangeOfEffectReopens", "WAVE", "NO", "s1 s2 s2 s1",
             {kCloseWav, Open(1), kPlayWav, kCloseWav, Open(2), kPlayWav, kPlayWav, kCloseWav, Open(1), kPlayWav}},
        Case{"EveryEffectHasItsFile", "WAVE", "NO", "s3 s4 s5 s6 s7",
             {kCloseWav, Open(3), kPlayWav, kCloseWav, Open(4), kPlayWav, kCloseWav, Open(5), kPlayWav,
              kCloseWav, Open(6), kPlayWav, kCloseWav, Open(7), kPlayWav}},
        Case{"NoSoundSendsNothing", "NO", "NO", "s1 s7", {}},
        Case{"BeepModeOnlyBeeps", "BEEP", "NO", "s1 s2 s1", {}, 3},
        // The wave device keeps its file through beep mode, so the same effect afterwards is only played.
        Case{"BeepModeKeepsTheOpenFile", "WAVE", "NO", "s3 SOUND=BEEP s1 SOUND=WAVE s3",
             {kCloseWav, Open(3), kPlayWav, kPlayWav}, 1},
        Case{"LowerCaseWaveIsNotKnownAndPlaysWaves", "wave", "NO", "s2", {kCloseWav, Open(2), kPlayWav}},
        Case{"LowerCaseBeepPlaysWaves", "Beep", "NO", "s2", {kCloseWav, Open(2), kPlayWav}},
        Case{"EmptySoundModePlaysWaves", "", "NO", "s2", {kCloseWav, Open(2), kPlayWav}},
        Case{"NoWithBlankPlaysWaves", "NO ", "NO", "s2", {kCloseWav, Open(2), kPlayWav}},
        // A missing file is not retried: the number is kept and only "play" (which fails) is sent again.
        Case{"FailedOpenStillKeepsTheNumber", "WAVE", "MIDI", "s4 s4 m1 m1",
             {kCloseWav, Open(4), kPlayWav, kPlayWav, kCloseMid, kOpenMid, kPlayMid, kPlayMid}, 0, true},
        Case{"MusicOffSendsNothing", "WAVE", "NO", "m1", {}},
        Case{"EachThrowRestartsTheMusic", "NO", "MIDI", "m1 m1 m1", {kCloseMid, kOpenMid, kPlayMid, kPlayMid, kPlayMid}},
        Case{"UnknownMusicModePlays", "NO", "midi", "m1", {kCloseMid, kOpenMid, kPlayMid}},
        // Switching the music off mid-piece stops nothing; the next throw just asks for no music.
        Case{"NoMusicDuringAPieceSendsNothing", "NO", "MIDI", "m1 MUSIC=NO m1 m1", {kCloseMid, kOpenMid, kPlayMid}},
        Case{"MusicBackOnPlaysOnlyAtTheNextThrow", "NO", "NO", "m1 MUSIC=MIDI m1", {kCloseMid, kOpenMid, kPlayMid}},
        Case{"EffectAndMusicUseTheirOwnDevices", "WAVE", "MIDI", "s3 m1 s1 s3 m1",
             {kCloseWav, Open(3), kPlayWav, kCloseMid, kOpenMid, kPlayMid, kCloseWav, Open(1), kPlayWav,
              kCloseWav, Open(3), kPlayWav, kPlayMid}},
        Case{"ModeChangesSendNothing", "WAVE", "NO", "SOUND=NO SOUND=BEEP SOUND=WAVE MUSIC=MIDI MUSIC=NO", {}},
        Case{"ShutdownClosesBothEvenIfNeverOpened", "NO", "NO", "close", {kCloseWav, kCloseMid}},
        Case{"ShutdownAfterPlaying", "WAVE", "MIDI", "s6 m1 close",
             {kCloseWav, Open(6), kPlayWav, kCloseMid, kOpenMid, kPlayMid, kCloseWav, kCloseMid}},
        // No file belongs to these numbers; nothing is sent rather than reading past the list.
        Case{"NumbersOutsideTheListSendNothing", "WAVE", "MIDI", "s0 s8 s-1 m0 m2", {}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Zero is no valid effect or piece, so the first request always differs from it and opens its
// file. Effects asked for in BEEP or NO mode leave the number alone: after s5, neither s2 nor s3
// replaces the 5, which still names the open file.
TEST(SoundSystem, LastNumbersFollowTheOpenFiles) {
  Rig rig("WAVE", "MIDI");
  EXPECT_EQ(rig.sound.LastWaveNumber(), 0);
  EXPECT_EQ(rig.sound.LastMidiNumber(), 0);
  rig.Run("s5 m1");
  EXPECT_EQ(rig.sound.LastWaveNumber(), 5);
  EXPECT_EQ(rig.sound.LastMidiNumber(), 1);
  rig.Run("SOUND=BEEP s2 SOUND=NO s3");
  EXPECT_EQ(rig.sound.LastWaveNumber(), 5);
}

// The loop takes its bound from kEffectCount, so a longer list is covered here without a change,
// while the command cases above name their numbers one by one.
TEST(SoundSystem, FileNamesAreFormedFromTheProgramFolder) {
  Rig rig("WAVE", "NO");
  for (int n = 1; n <= SoundSystem::kEffectCount; ++n) {
    EXPECT_EQ(rig.sound.WaveFile(n), kDir + "vormika" + std::to_string(n) + ".wav");
  }
  EXPECT_EQ(rig.sound.MidiFile(1), kDir + "vormika1.mid");
}

// The text must arrive unaltered and the callback's code must come back unaltered, hence a
// non-zero code that cannot be mistaken for a default. The mode strings are named variables, so
// they outlive the sound system.
TEST(SoundSystem, SendMciCommandPassesTheTextAndItsCode) {
  std::vector<std::string> seen;
  std::string wave = "WAVE", music = "NO";
  SoundSystem sound(wave, music, kDir, [&](const std::string& c) { seen.push_back(c); return 263u; }, [] {});
  EXPECT_EQ(sound.SendMciCommand("close VormWav"), 263u);
  EXPECT_EQ(seen, std::vector<std::string>{"close VormWav"});
}

struct SoundMarksCase {
  std::string mode;
  std::optional<SoundMenuMarks> marks;
};

// Only the exact upper-case words give marks. This is stricter than playing: "wave" and "" still
// play wave files in PlaySound, yet here they give nullopt. The fourth flag is set for WAVE alone.
TEST(SoundMenuMarks, ByMode) {
  const SoundMarksCase cases[] = {
      {"WAVE", SoundMenuMarks{true, false, false, true}},
      {"BEEP", SoundMenuMarks{false, true, false, false}},
      {"NO", SoundMenuMarks{false, false, true, false}},
      {"wave", std::nullopt},
      {"", std::nullopt},
      {"MIDI", std::nullopt},
      {"WAVE ", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(SoundMenuMarksFor(c.mode), c.marks) << "mode '" << c.mode << "'";
}

struct MusicMarksCase {
  std::string mode;
  std::optional<MusicMenuMarks> marks;
};

// As with the sound modes, "midi" plays music in PlayMusic but gives no marks here, so the two
// treatments of an unknown mode must not be merged.
TEST(MusicMenuMarks, ByMode) {
  const MusicMarksCase cases[] = {
      {"MIDI", MusicMenuMarks{true, false}},
      {"NO", MusicMenuMarks{false, true}},
      {"midi", std::nullopt},
      {"WAVE", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(MusicMenuMarksFor(c.mode), c.marks) << "mode '" << c.mode << "'";
}

}  // namespace
}  // namespace vormika
