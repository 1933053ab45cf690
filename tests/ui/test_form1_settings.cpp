// The settings file as the real window uses it: one read at start-up, one replacement at Exit, and the player told
// when the file cannot be read or saved.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>
#include <algorithm>
#include <chrono>
#include <filesystem>

#include "settings/settings_problems.h"
#include "support/file_events.h"
#include "support/form1_fixture.h"
#include "support/ini_test_files.h"
#include "support/lock_holder.h"
#include "support/scoped_env.h"

namespace vormika {
namespace {

using testing::FileEvents;
using testing::ReadBytes;
using testing::WindowWorld;
using testing::WriteBytes;

struct Folder {
  QTemporaryDir dir;
  std::filesystem::path Path() const { return dir.path().toStdString(); }
  std::filesystem::path Ini() const { return Path() / "zelvar.ini"; }
};

void ChangeEverySetting(Form1& form) {
  form.move(form.pos() + QPoint(17, 23));
  GameSettings& s = form.settings();
  s.SoundMode = "BEEP";
  s.MusicMode = "MIDI";
  s.font = {"Changed Face", 9.75, false, true};
  s.LogoMode = "pause";
  for (int level = 1; level <= kLevelCount; ++level) {
    for (int rank = 1; rank <= kRankCount; ++rank) {
      form.highScores().At(level, rank) = {990 - 10 * rank, "2026-12-2" + std::to_string(level),
                                           "12:00:0" + std::to_string(rank)};
    }
  }
  form.upload().BrowserPaths[0] = "/usr/bin/changed";
  form.upload().UploadName = "changed";
  form.upload().UploadMail = "changed@example.org";
  form.upload().UploadURL = "http://example.org/changed";
}

// Rule: start-up reads the file once; an Exit with every setting changed opens it once and replaces it once.
TEST(Form1Settings, StartUpReadsOnceAndExitReplacesOnce) {
  Folder folder;
  WriteBytes(folder.Ini(), "[Other]\r\nTOP=1\r\n[VORMIKA]\r\nTOP=600\r\nSOUND=NO\r\n");
  FileEvents events(folder.Path().string(), "zelvar.ini");
  WindowWorld world(folder.dir.path());
  auto form = world.Start();
  EXPECT_EQ(form->settings().windowTop, 600);
  EXPECT_EQ(form->settings().SoundMode, "NO");
  const FileEvents::Counts atStart = events.Take();
  // The read, and the open whose lock tells the clean-up of killed writers' temporaries that no other copy saves.
  EXPECT_EQ(atStart.opens, 2);
  EXPECT_EQ(atStart.replaces, 0);

  ChangeEverySetting(*form);
  form->action("mExit")->trigger();
  const FileEvents::Counts atExit = events.Take();
  EXPECT_EQ(atExit.opens, 1);
  EXPECT_EQ(atExit.replaces, 1);
  EXPECT_TRUE(world.presenter.shown.empty());
  const IniSnapshot saved = IniStore(folder.Ini()).Load();
  EXPECT_EQ(saved.IniReadText("FontName", ""), "Changed Face");
  EXPECT_EQ(saved.IniReadInt("HIGH SCORE [WILD] 3", 0), 960);
  EXPECT_EQ(saved.IniReadText("UploadURL", ""), "http://example.org/changed");
  EXPECT_TRUE(ReadBytes(folder.Ini()).starts_with("[Other]\r\nTOP=1\r\n[VORMIKA]\r\n"));
}

// Rule: with the lock held by another process Exit still returns after one bounded wait, and the player is told
// that nothing was saved.
TEST(Form1Settings, ExitWithTheLockHeldElsewhereReturnsAndTells) {
  Folder folder;
  WriteBytes(folder.Ini(), "[VORMIKA]\r\nSOUND=NO\r\n");
  WindowWorld world(folder.dir.path());
  auto form = world.Start();
  ChangeEverySetting(*form);
  testing::LockHolder other(folder.Ini());
  ASSERT_TRUE(other.Holding());
  const auto start = std::chrono::steady_clock::now();
  form->action("mExit")->trigger();
  // One wait, with room for the save's own work, but not two.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2 * kIniLockWait)
      << "one wait of " << kIniLockWait.count() << " ms";
  EXPECT_EQ(world.quits, 1);
  ASSERT_EQ(world.presenter.shown.size(), 1u);
  EXPECT_EQ(world.presenter.shown[0], *SaveProblemMessage(IniSaveResult::Busy, SaveOccasion::ShutDown, folder.Ini()));
  EXPECT_EQ(ReadBytes(folder.Ini()), "[VORMIKA]\r\nSOUND=NO\r\n");
}

// A file that holds every key the window saves, as an earlier Exit left it.
std::string FullSettingsFile() {
  std::string file = "[Other]\r\nx=1\r\n[VORMIKA]\r\nTOP=600\r\nLEFT=900\r\n";
  for (int level = 1; level <= kLevelCount; ++level) {
    for (int rank = 1; rank <= kRankCount; ++rank) {
      const int score = level == 1 ? 900 - 100 * rank : 0;
      file += HighScoreKey(level, rank) + "=" + std::to_string(score) + "\r\n";
      file += HighScoreDateKey(level, rank) + "=" + (score ? "2026-01-0" + std::to_string(rank) : "0000-00-00") + "\r\n";
      file += HighScoreTimeKey(level, rank) + "=" + (score ? "10:00:00" : "00:00:00") + "\r\n";
    }
  }
  file +=
      "SOUND=NO\r\nMUSIC=MIDI\r\nFontName=Start Face\r\nFontSize=12\r\nFontBold=0\r\nFontItalic=0\r\n"
      "Logo=no\r\nBrouserLocation=/usr/bin/start\r\nUploadName=start\r\nUploadMail=start@example.org\r\n"
      "UploadURL=http://example.org/start\r\n";
  return file;
}

// The file as an editor saves it: one line changed in place, everything else as it was.
void EditLine(const std::filesystem::path& file, const std::string& from, const std::string& to) {
  std::string bytes = ReadBytes(file);
  const size_t at = bytes.find("\n" + from);
  ASSERT_NE(at, std::string::npos) << from;
  bytes.replace(at + 1, from.size(), to);
  WriteBytes(file, bytes);
}

struct EditorChange {
  const char* name;
  const char* before;  // the line as the file held it at start-up
  const char* after;   // the line the editor wrote while the game ran
};

class EditorChangeTest : public ::testing::TestWithParam<EditorChange> {};

// Rule: at Exit a key is written only if this run changed it; a key the run left alone keeps what the file holds
// now, whoever wrote it there.
TEST_P(EditorChangeTest, KeyTheRunLeftAloneKeepsTheEditorsValue) {
  const EditorChange& c = GetParam();
  Folder folder;
  WriteBytes(folder.Ini(), FullSettingsFile());
  WindowWorld world(folder.dir.path());
  auto form = world.Start();
  EditLine(folder.Ini(), c.before, c.after);
  form->upload().UploadURL = "http://example.org/changed-by-the-run";  // one change of the run's own
  form->action("mExit")->trigger();
  EXPECT_TRUE(world.presenter.shown.empty());
  const std::string after = ReadBytes(folder.Ini());
  EXPECT_NE(after.find(std::string("\n") + c.after + "\r\n"), std::string::npos) << after;
  EXPECT_EQ(IniStore(folder.Ini()).Load().IniReadText("UploadURL", ""), "http://example.org/changed-by-the-run");
}

const EditorChange kEditorChanges[] = {
    {"Position", "TOP=600", "TOP=1200"},
    {"Mode", "SOUND=NO", "SOUND=BEEP"},
    {"FontFace", "FontName=Start Face", "FontName=Edited Face"},
    {"FontSizeWithAFraction", "FontSize=12", "FontSize=10.5"},
    {"Flag", "FontBold=0", "FontBold=-1"},
    {"Logo", "Logo=no", "Logo=pause"},
    {"Browser", "BrouserLocation=/usr/bin/start", "BrouserLocation=/usr/bin/edited"},
    {"UploadName", "UploadName=start", "UploadName=edited"},
    {"ScoreRaised", "HIGH SCORE 1=800", "HIGH SCORE 1=990"},
    {"ScoreSetToZero", "HIGH SCORE 2=700", "HIGH SCORE 2=0"},
    {"Date", "HIGH SCORE 3 (DATE)=2026-01-03", "HIGH SCORE 3 (DATE)=2025-12-31"},
    {"Time", "HIGH SCORE 1 (TIME)=10:00:00", "HIGH SCORE 1 (TIME)=23:59:59"},
};

INSTANTIATE_TEST_SUITE_P(Keys, EditorChangeTest, ::testing::ValuesIn(kEditorChanges),
                         [](const auto& info) { return std::string(info.param.name); });

// Rule: a score the file no longer holds and this run did not enter is not brought back, while a score the run
// entered is merged with what the file holds now.
TEST(Form1Settings, ScoreTheEditorRemovedStaysRemovedAndTheRunsOwnIsKept) {
  Folder folder;
  WriteBytes(folder.Ini(), FullSettingsFile());
  WindowWorld world(folder.dir.path());
  auto form = world.Start();
  EditLine(folder.Ini(), "HIGH SCORE 1=800", "HIGH SCORE 1=0");
  form->highScores().At(2, 1) = {555, "2026-12-20", "19:30:05"};  // as a throw at ColdDay would enter it
  form->action("mExit")->trigger();
  HighScoreTable saved;
  ReadHighScores(saved, IniStore(folder.Ini()).Load());
  EXPECT_EQ(saved.At(1, 1).score, 0);
  EXPECT_EQ(saved.At(1, 2).score, 700);
  EXPECT_EQ(saved.At(2, 1), (HighScoreEntry{555, "2026-12-20", "19:30:05"}));
}

// Rule: an Exit after a run that changed nothing, over a file that holds every key, does not open the file.
TEST(Form1Settings, ExitWithNothingChangedLeavesTheFileUnopened) {
  Folder folder;
  WriteBytes(folder.Ini(), FullSettingsFile());
  FileEvents events(folder.Path().string(), "zelvar.ini");
  WindowWorld world(folder.dir.path());
  auto form = world.Start();
  events.Take();
  form->action("mExit")->trigger();
  const FileEvents::Counts atExit = events.Take();
  EXPECT_EQ(atExit.opens, 0);
  EXPECT_EQ(atExit.replaces, 0);
  EXPECT_EQ(ReadBytes(folder.Ini()), FullSettingsFile());
}

// Rule: a temporary file a killed Exit left behind is gone once the next copy has started.
TEST(Form1Settings, StartUpRemovesWhatAKilledSaveLeftBehind) {
  Folder folder;
  WriteBytes(folder.Ini(), FullSettingsFile());
  WriteBytes(folder.Path() / "zelvar.ini.save-k1ll3d", FullSettingsFile());
  WindowWorld world(folder.dir.path());
  auto form = world.Start();
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "zelvar.ini.save-k1ll3d"));
  EXPECT_EQ(ReadBytes(folder.Ini()), FullSettingsFile());
}

// Rule: a hard-linked settings file is saved whole under its name, and the player is told once that the other
// names keep the earlier contents.
TEST(Form1Settings, HardLinkedFileIsToldOnceWhenItsLinkIsSplit) {
  Folder folder;
  WriteBytes(folder.Ini(), FullSettingsFile());
  std::filesystem::create_hard_link(folder.Ini(), folder.Path() / "dotfiles.ini");
  WindowWorld world(folder.dir.path());
  auto form = world.Start();
  form->upload().UploadName = "changed";
  form->action("mExit")->trigger();
  ASSERT_EQ(world.presenter.shown.size(), 1u);
  EXPECT_EQ(world.presenter.shown[0],
            *SaveProblemMessage(IniSaveResult::SavedApartFromLinks, SaveOccasion::ShutDown, folder.Ini()));
  EXPECT_EQ(IniStore(folder.Ini()).Load().IniReadText("UploadName", ""), "changed");
  EXPECT_EQ(ReadBytes(folder.Path() / "dotfiles.ini"), FullSettingsFile());
}

// Rule: root run with a user's HOME whose ~/.config is a link into another user's folder starts with the defaults,
// not with the browser planted there; the player is told once which folder failed, and Exit leaves their file be.
TEST(Form1Settings, ConfigFolderOfAnotherUserIsNotRead) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make folders of other users";
  Folder folder;
  const std::filesystem::path home = folder.Path() / "home", theirs = folder.Path() / "theirs";
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(theirs);
  ASSERT_EQ(::chown(home.c_str(), 65534, 65534), 0);  // nobody: the player
  ASSERT_EQ(::chown(theirs.c_str(), 42424, 42424), 0);
  const std::string planted = "[VORMIKA]\r\nTOP=600\r\nBrouserLocation=/planted/browser\r\n";
  WriteBytes(theirs / "zelvar.ini", planted);
  std::filesystem::create_directory_symlink(theirs, home / ".config");
  const testing::ScopedEnv user("HOME", home.c_str());
  const std::filesystem::path ini = home / ".config" / "zelvar.ini";
  WindowWorld world(QString::fromStdString((home / ".config").string()));
  auto form = world.Start();
  EXPECT_NE(form->upload().BrowserPaths[0], "/planted/browser");
  EXPECT_EQ(form->settings().windowTop, 300);
  ASSERT_EQ(world.presenter.shown.size(), 1u);
  EXPECT_EQ(world.presenter.shown[0], *LoadProblemMessage(IniFileState::UntrustedFolder, ini));
  const std::vector<std::string>& lines = world.presenter.shown[0].lines;
  EXPECT_NE(std::find(lines.begin(), lines.end(), "フォルダ " + (home / ".config").string() + " はリンクです。"),
            lines.end());
  form->action("mExit")->trigger();
  EXPECT_EQ(world.presenter.shown.size(), 1u) << "told once, at the start";
  EXPECT_EQ(ReadBytes(theirs / "zelvar.ini"), planted);
}

struct HostilePath {
  const char* name;
  void (*make)(const std::filesystem::path&);
  IniFileState found = IniFileState::NotRegular;
};

class Form1HostileSettingsTest : public ::testing::TestWithParam<HostilePath> {};

// Rule: a settings path that is no regular file never hangs the start or is replaced; the player is told once and
// the game goes on with its defaults.
TEST_P(Form1HostileSettingsTest, StartsWithDefaultsAndTellsOnce) {
  Folder folder;
  GetParam().make(folder.Ini());
  struct stat before{};
  ASSERT_EQ(::lstat(folder.Ini().c_str(), &before), 0);
  WindowWorld world(folder.dir.path());
  auto form = world.Start();
  ASSERT_EQ(world.presenter.shown.size(), 1u);
  EXPECT_EQ(world.presenter.shown[0], *LoadProblemMessage(GetParam().found, folder.Ini()));
  EXPECT_EQ(form->settings().windowTop, 300);
  EXPECT_EQ(form->settings().SoundMode, "WAVE");
  form->action("mExit")->trigger();
  EXPECT_EQ(world.presenter.shown.size(), 1u) << "told once, at the start";
  struct stat after{};
  ASSERT_EQ(::lstat(folder.Ini().c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode, before.st_mode);
}

const HostilePath kHostilePaths[] = {
    {"Fifo", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
    {"LinkToADevice", [](const std::filesystem::path& p) { std::filesystem::create_symlink("/dev/null", p); }},
    {"Folder", [](const std::filesystem::path& p) { std::filesystem::create_directory(p); }},
    {"SelfLink", [](const std::filesystem::path& p) { std::filesystem::create_symlink(p.filename(), p); },
     IniFileState::Loop},
    {"TwoLinksInALoop",
     [](const std::filesystem::path& p) {
       std::filesystem::create_symlink(p.parent_path() / "other", p);
       std::filesystem::create_symlink(p, p.parent_path() / "other");
     },
     IniFileState::Loop},
};

INSTANTIATE_TEST_SUITE_P(Paths, Form1HostileSettingsTest, ::testing::ValuesIn(kHostilePaths),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vormika
