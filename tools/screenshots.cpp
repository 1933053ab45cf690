// Draws the pictures the desktop metadata and the help's review need: the main window in mid-throw and the help
// window in Japanese and in English, from the real windows on Qt's offscreen platform.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QUrl>
#include <cstdio>

#include "game/random.h"
#include "settings/clock.h"
#include "settings/ini_store.h"
#include "ui/help_viewer.h"
#include "ui/help_window.h"
#include "ui/vormika.h"

namespace {

// A picture needs no sound, no boxes and no browser.
class NoMessages : public vormika::MessagePort {
 public:
  void ShowMessage(const vormika::Message&) override {}
};
class NoLauncher : public vormika::Launcher {
 public:
  bool Start(const std::string&, const std::string&) override { return false; }
};

bool Save(QWidget* window, const QString& path) {
  QApplication::processEvents();
  if (window->grab().save(path, "PNG")) return true;
  std::fprintf(stderr, "screenshots: cannot write %s\n", qPrintable(path));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: screenshots PROGRAM_DIR OUTPUT_DIR\n");
    return 2;
  }
  const std::string programDir = QDir(QString::fromLocal8Bit(argv[1])).absolutePath().toStdString() + "/";
  const QString out = QString::fromLocal8Bit(argv[2]);
  QDir().mkpath(out);

  using namespace vormika;
  QTemporaryDir settingsDir;  // a first start: no settings, no scores
  IniStore ini((settingsDir.path() + QStringLiteral("/zelvar.ini")).toStdString());
  SystemClock clock;
  Mt19937Source random;
  NoMessages messages;
  NoLauncher launcher;
  HelpViewer help;
  Form1 form({ini, clock, random, [](const std::string&) { return 0u; }, [] {}, launcher, messages, help,
              programDir, "logo=no", "vormika", [] {}});
  form.Load();
  form.show();

  // A throw under way: a medium throw, the stone past the first points, the broom down ahead of it.
  Game& game = form.game();
  for (int i = 0; i < 5; ++i) game.StepPowerGauge();
  game.ClickGo();
  for (int tick = 0; tick < 6; ++tick) {
    game.SweepPress(4);
    game.SweepRelease(4);
    game.RunTick();
  }
  game.SweepPress(5);
  form.Sync();
  bool ok = Save(&form, out + QStringLiteral("/main-window.png"));

  const QString helpFile = QString::fromStdString(programDir) + QStringLiteral("vormika.hlp");
  help.WinHelp(&form, helpFile, HelpViewer::HELP_CONTENTS, 0);
  auto* window = static_cast<HelpWindow*>(help.window());
  ok = window && Save(window, out + QStringLiteral("/help-ja.png")) && ok;
  if (window) {
    window->browser()->setSource(QUrl(QStringLiteral("vormika-en.hlp")));
    ok = Save(window, out + QStringLiteral("/help-en.png")) && ok;
  }
  help.WinHelp(&form, helpFile, HelpViewer::HELP_QUIT, 0);
  form.ShutDown();
  return ok ? 0 : 1;
}
