// The shutdown save of every setting, and the logo option of the command line.
#include "settings/logo_option.h"
#include "settings/save_settings.h"
#include "settings/settings_keys.h"

#include <gtest/gtest.h>

#include <sstream>

#include "settings/high_score_book.h"
#include "support/ini_test_files.h"

namespace vormika {
namespace {

using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

struct Saved {
  GameSettings settings;
  HighScoreTable table;
  UploadSettings upload;
  Saved() {
    settings.windowTop = 1200;
    settings.windowLeft = -45;
    settings.SoundMode = "BEEP";
    settings.MusicMode = "MIDI";
    settings.font = {"IPAGothic", 9.75, true, false};
    settings.LogoMode = "nosound";
    // The first and the last place of the four levels by three ranks are filled, so both ends of
    // the score keys carry known values; the other ten entries keep their defaults.
    table.At(1, 1) = {850, "2001-05-06", "14:03:09"};
    table.At(4, 3) = {10, "2020-02-29", "00:00:01"};
    upload.BrowserPaths[0] = "/usr/bin/chromium";
    upload.UploadName = "名前";
  }
};

TEST(SaveSettings, WritesTheFortyNineKeysInOrderOnAFreshFile) {
  TempFolder folder;
  IniStore store(folder.File("zelvar.ini"));
  const Saved saved;
  SaveSettings(saved.settings, saved.table, saved.upload, store);

  std::string expected = "[VORMIKA]\r\nTOP=1200\r\nLEFT=-45\r\n";
  // Level is the outer loop, and each rank gives score, date and time together: 4 * 3 * 3 = 36
  // keys. With the two window keys before them and the eleven after, that makes 49.
  for (int level = 1; level <= 4; ++level) {
    for (int rank = 1; rank <= 3; ++rank) {
      const HighScoreEntry& e = saved.table.At(level, rank);
      expected += HighScoreKey(level, rank) + "=" + std::to_string(e.score) + "\r\n";
      expected += HighScoreDateKey(level, rank) + "=" + e.date + "\r\n";
      expected += HighScoreTimeKey(level, rank) + "=" + e.time + "\r\n";
    }
  }
  // Bold and italic are stored as -1 for true and 0 for false. "BrouserLocation" is the spelling
  // in the file, so correcting it here would no longer match the saved key.
  expected +=
      "SOUND=BEEP\r\nMUSIC=MIDI\r\nFontName=IPAGothic\r\nFontSize=9.75\r\nFontBold=-1\r\nFontItalic=0\r\n"
      "Logo=nosound\r\nBrouserLocation=/usr/bin/chromium\r\nUploadName=名前\r\nUploadMail=@\r\n"
      "UploadURL=http://\r\n";
  const std::string file = ReadBytes(store.Path());
  EXPECT_EQ(file, expected);
  // One line for the section header plus 49 keys gives 50 line ends.
  EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 50);
  // The expected text above takes its score keys from the key functions, so a change in them would
  // alter it too. This literal pins the real spelling for level 4, rank 3.
  EXPECT_NE(file.find("HIGH SCORE [WILD] 3=10\r\nHIGH SCORE [WILD] 3 (DATE)=2020-02-29\r\n"), std::string::npos);
}

TEST(SaveSettings, DefaultsSavedAndReadBackAsTheyWere) {
  TempFolder folder;
  IniStore store(folder.File("zelvar.ini"));
  // Named rather than temporaries: GCC 12 warns falsely of an uninitialised string in the temporary settings.
  const GameSettings defaults;
  SaveSettings(defaults, HighScoreTable{}, UploadSettings{}, store);
  EXPECT_EQ(store.IniReadInt("TOP", 0), 300);
  EXPECT_EQ(store.IniReadInt("LEFT", 0), 750);
  EXPECT_EQ(store.IniReadInt("FontSize", 0), 13) << "13.5 reads back by its integer part";
  EXPECT_EQ(store.IniReadText("FontSize", ""), "13.5");
  EXPECT_EQ(store.IniReadText("FontName", "default face"), "") << "an empty face name is written as empty";
  EXPECT_EQ(store.IniReadText("Logo", ""), "N/A");
  // The fallback "x" tells a key that is present but empty from one that is absent, which would
  // give "x".
  EXPECT_EQ(store.IniReadText("BrouserLocation", "x"), "");
  HighScoreTable table;
  // A score that was never saved is planted first, so the table equals the default one below only
  // if the read really overwrites it.
  table.At(1, 1).score = 7;
  ReadHighScores(table, store.Load());
  EXPECT_EQ(table, HighScoreTable{});
}

// The one table serves both ways: what a save writes, a start-up reads back into the same fields; the font size
// comes back by its integer part, as the number keys are read.
TEST(ReadSettings, ReadsBackEveryKeyTheSaveWrote) {
  TempFolder folder;
  IniStore store(folder.File("zelvar.ini"));
  const Saved saved;
  SaveSettings(saved.settings, saved.table, saved.upload, store);
  GameSettings settings;
  UploadSettings upload;
  // The returned mode comes from the file, and the record takes it as well because its LogoMode
  // was still at its default.
  EXPECT_EQ(ReadSettings(store.Load(), settings, upload), "nosound");
  EXPECT_EQ(settings.windowTop, 1200);
  EXPECT_EQ(settings.windowLeft, -45);
  EXPECT_EQ(settings.SoundMode, "BEEP");
  EXPECT_EQ(settings.MusicMode, "MIDI");
  EXPECT_EQ(settings.font.faceName, "IPAGothic");
  EXPECT_EQ(settings.font.size, 9);
  EXPECT_TRUE(settings.font.bold);
  EXPECT_FALSE(settings.font.italic);
  EXPECT_EQ(settings.LogoMode, "nosound");
  EXPECT_EQ(upload.BrowserPaths[0], "/usr/bin/chromium");
  EXPECT_EQ(upload.UploadName, "名前");
  EXPECT_EQ(upload.UploadMail, "@");
  EXPECT_EQ(upload.UploadURL, "http://");
  // The list of key and value pairs must be as long as the key table; a key added to only one of
  // them fails here.
  EXPECT_EQ(SettingsKeyValues(settings, upload).size(), SettingsKeys().size());
}

// A missing key keeps what the records held before the read (their declared values, the buttons' font), but a
// missing "Logo" shows the logo; a mode from the command line is kept whatever the file says.
TEST(ReadSettings, MissingKeysKeepTheRecordsAndTheCommandLineKeepsItsLogo) {
  TempFolder folder;
  IniStore empty(folder.File("empty.ini"));
  GameSettings settings;
  settings.font = {"Created Face", 11.25, false, true};
  UploadSettings upload;
  EXPECT_EQ(ReadSettings(empty.Load(), settings, upload), "yes");
  EXPECT_EQ(settings.windowTop, 300);
  EXPECT_EQ(settings.windowLeft, 750);
  EXPECT_EQ(settings.SoundMode, "WAVE");
  EXPECT_EQ(settings.MusicMode, "NO");
  EXPECT_EQ(settings.font.faceName, "Created Face");
  // Even with no FontSize key the size does not survive whole: the record's 11.25 comes back as
  // 11, cut like a size read from the file.
  EXPECT_EQ(settings.font.size, 11);
  EXPECT_FALSE(settings.font.bold);
  EXPECT_TRUE(settings.font.italic);
  EXPECT_EQ(settings.LogoMode, "yes");
  EXPECT_EQ(upload.BrowserPaths[0], "");
  EXPECT_EQ(upload.UploadName, "emanon");
  EXPECT_EQ(upload.UploadMail, "@");
  EXPECT_EQ(upload.UploadURL, "http://");

  WriteBytes(folder.File("pause.ini"), "[VORMIKA]\r\nLogo=pause\r\n");
  IniStore paused(folder.File("pause.ini"));
  GameSettings fromCommandLine;
  // The record is given a mode before the read, as the command line would do. The call still
  // returns the file's "pause", so the return value and LogoMode can differ.
  fromCommandLine.LogoMode = "no";
  EXPECT_EQ(ReadSettings(paused.Load(), fromCommandLine, upload), "pause");
  EXPECT_EQ(fromCommandLine.LogoMode, "no");
}

TEST(SaveSettings, KeepsAnotherProgramsSection) {
  TempFolder folder;
  const std::string before = ReadBytes(VORMIKA_TEST_DATA_DIR "/ini/other_program.ini");
  // With empty input the comparisons below would prove nothing about keeping foreign text.
  ASSERT_FALSE(before.empty());
  WriteBytes(folder.File("zelvar.ini"), before);
  IniStore store(folder.File("zelvar.ini"));
  const Saved saved;
  SaveSettings(saved.settings, saved.table, saved.upload, store);

  const std::string after = ReadBytes(store.Path());
  const size_t ours = before.find("[VORMIKA]\r\n");
  // Everything before our header must match byte for byte, so the save may not reorder or reformat
  // it.
  EXPECT_EQ(after.substr(0, ours), before.substr(0, ours)) << "the other program's section";
  // New keys follow the section's last line that is not blank, here the comment.
  EXPECT_NE(after.find("[VORMIKA]\r\nTOP=1200\r\n; kept comment\r\nLEFT=-45\r\n"), std::string::npos) << after;
  // Our section is not the last in the file, so the new keys must go in before "[Last]" and not at
  // the end of the file.
  EXPECT_TRUE(after.ends_with("UploadURL=http://\r\n[Last]\r\nk=v\r\n")) << after;
  EXPECT_EQ(store.IniReadInt("TOP", 0), 1200);
  EXPECT_EQ(store.IniReadText("UploadURL", ""), "http://");
  EXPECT_EQ(store.IniReadInt("HIGH SCORE 1", 0), 850);
}

// The cases show the order of the rules: blanks after the first character go, then "logo=" in
// either case must open the line, and the rest is returned in lower case. "logo=no sound" thus
// gives "nosound", while a missing prefix or an empty rest gives "N/A". Unknown words such as
// "maybe" pass through, and bytes outside ASCII, even malformed ones, stay unchanged.
TEST(ParseLogoOption, TakesWhatFollowsLogoEquals) {
  // Used both as a value, which must come back uncut, and as leading text that keeps a later
  // "logo=no" from counting.
  const std::string longLine(100000, 'x');
  const struct {
    std::string commandLine;
    std::string mode;
  } cases[] = {
      {"", "N/A"},
      {"logo=pause", "pause"},
      {"logo = no", "no"},
      {"logo=", "N/A"},
      {"logo=  ", "N/A"},
      {"logo=no sound", "nosound"},
      {"LOGO=NO", "no"},
      {"Logo=Yes", "yes"},
      {"/logo=no", "N/A"},
      {" logo=no", "N/A"},  // the first character is kept even when it is a blank
      {"logo", "N/A"},
      {"nologo=no", "N/A"},
      {"logo=maybe", "maybe"},
      {"logo=" + longLine, longLine},
      {longLine + " logo=no", "N/A"},
      {"logo=ÄÖ 日本", "ÄÖ日本"},
      {"日本 logo=no", "N/A"},
      {std::string("logo=\xFF\x80 \xC3"), std::string("\xFF\x80\xC3")},
  };
  // The message shows only the first 40 bytes, so a failing long case does not flood the output.
  for (const auto& c : cases) EXPECT_EQ(ParseLogoOption(c.commandLine), c.mode) << c.commandLine.substr(0, 40);
}

}  // namespace
}  // namespace vormika
