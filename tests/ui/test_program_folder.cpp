// The program in a folder whose name is not UTF-8: its pictures and sounds are found by the bytes of their path,
// and a file that is missing is named on the standard error.
#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <algorithm>
#include <filesystem>
#include <set>

#include "support/form1_fixture.h"
#include "support/temp_dir.h"
#include "ui/help_window.h"

namespace vormika {
namespace {

namespace fs = std::filesystem;

constexpr int kHangGuardMs = 60000;

// A copy of the built program and its files in "<temp>/bad\xff/".
struct BadFolder {
  BadFolder() {
    fs::create_directory(folder);
    for (const auto& entry : fs::directory_iterator(VORMIKA_BIN_DIR)) {
      const std::string name = entry.path().filename().string();
      const std::string ext = entry.path().extension().string();
      if (name == "vormika" || ext == ".png" || ext == ".wav" || ext == ".mid" || ext == ".hlp")
        fs::copy_file(entry.path(), folder / name);
    }
  }
  std::string Dir() const { return folder.native() + "/"; }
  testing::TempDir temp;
  fs::path folder = temp.Path() / "bad\xff";
};

QImage Picture(const char* file) { return QImage(QStringLiteral(VORMIKA_BIN_DIR "/") + QLatin1String(file)); }

QImage Shown(QWidget* label) { return static_cast<QLabel*>(label)->pixmap().toImage(); }

// Regression: the folder's name went through a QString and came back without its \xff, so the window showed no
// stone, arrows, target or icon, and the help said it had no document.
TEST(ProgramFolder, NotUtf8NameStillShowsEveryPicture) {
  BadFolder bad;
  QTemporaryDir config;
  testing::WindowWorld world(config.path());
  world.programDir = bad.Dir();
  auto form = world.Start("logo=no");
  const QImage stone = Picture("stonebmp0.png"), arrow = Picture("arrow.png"), mato = Picture("mato.png");
  ASSERT_FALSE(stone.isNull());
  EXPECT_EQ(Shown(form->element("Stone")).convertToFormat(stone.format()), stone);
  for (int i = 0; i < 10; ++i) {
    const QWidget* point = form->element(QStringLiteral("ClickPoint_%1").arg(i));
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(Shown(const_cast<QWidget*>(point)).convertToFormat(arrow.format()), arrow) << "point " << i;
  }
  EXPECT_EQ(Shown(form->element("Mato")).convertToFormat(mato.format()), mato);
  EXPECT_FALSE(form->windowIcon().isNull());
  // The sounds are named by the same bytes.
  form->action("mWST3")->trigger();
  const std::string open = "open " + bad.Dir() + "vormika3.wav type waveaudio alias VormWav";
  EXPECT_NE(std::find(world.commands.begin(), world.commands.end(), open), world.commands.end());
  // And so is the help document.
  form->action("mContents")->trigger();
  auto* help = qobject_cast<HelpWindow*>(world.help.window());
  ASSERT_NE(help, nullptr);
  EXPECT_TRUE(help->documentFound());
  world.help.WinHelp(nullptr, bad.Dir() + "vormika.hlp", HelpViewer::HELP_QUIT, 0);
}

// The files the program said it could not read, as the bytes of their paths.
std::set<std::string> Missing(const QByteArray& errors) {
  std::set<std::string> files;
  for (const QByteArray& line : errors.split('\n'))
    if (line.startsWith("vormika: cannot read ")) files.insert(line.mid(21).toStdString());
  return files;
}

struct MissingCase {
  const char* name;
  std::vector<const char*> removed;
  const char* logo;
};
void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.name; }

class ProgramFolderFiles : public ::testing::TestWithParam<MissingCase> {};

// The whole program in the folder: every file it reads at start is found, and each one taken away is named, by
// the full bytes of its path; nothing else is.
TEST_P(ProgramFolderFiles, EachMissingFileIsNamedAndNoOther) {
  BadFolder bad;
  std::set<std::string> expected;
  for (const char* file : GetParam().removed) {
    ASSERT_TRUE(fs::remove(bad.folder / file)) << file;
    expected.insert(bad.Dir() + file);
  }
  const fs::path link = bad.temp.Path() / "start";
  fs::create_directory_symlink(bad.folder, link);
  QTemporaryDir config;
  QProcess program;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("XDG_CONFIG_HOME", config.path());
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("SDL_AUDIODRIVER", "dummy");
  env.insert("VORMIKA_BENCH", "ticks=1");  // ends the program after its first paint and one tick
  program.setProcessEnvironment(env);
  // QProcess takes the program's path as text: a link with a plain name starts it, and the program then finds
  // its folder under the real name.
  program.start(QString::fromStdString((link / "vormika").string()), {QLatin1String(GetParam().logo)});
  if (!program.waitForFinished(kHangGuardMs)) {
    program.kill();
    program.waitForFinished();
    FAIL() << "the program did not end";
  }
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);
  EXPECT_TRUE(program.readAllStandardOutput().startsWith("painted")) << "it never painted";
  const QByteArray errors = program.readAllStandardError();
  EXPECT_EQ(Missing(errors), expected) << errors.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Files, ProgramFolderFiles,
    ::testing::Values(
        MissingCase{"AllThere", {}, "logo=no"},
        MissingCase{"AllThereWithTheLogo", {}, "logo=yes"},
        MissingCase{"PicturesAndSounds",
                    {"stonebmp0.png", "arrow.png", "mato.png", "icon.png", "vormika3.wav", "vormika1.mid"},
                    "logo=no"},
        MissingCase{"TheLogo", {"logo.png", "vormika6.wav"}, "logo=yes"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vormika
