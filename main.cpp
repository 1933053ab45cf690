// Vormika's entry point: creates the parts of the program and joins them.
#include <QApplication>
#include <QFile>
#include <QStringList>
#include <QTimer>
#include <filesystem>
#include <string>

#include "game/random.h"
#include "info_options.h"
#include "settings/clock.h"
#include "settings/ini_store.h"
#include "settings/shutdown_signals.h"
#include "sound/mci_interpreter.h"
#include "sound/sound_system.h"
#include "ui/bench_hook.h"
#include "ui/help_viewer.h"
#include "ui/message_box.h"
#include "ui/vormika.h"
#include "upload/upload_command.h"

namespace {

// The program file as the bytes of its path. Qt hands it over as a QString, which cannot hold a name that is not
// UTF-8 (it comes back empty, or with U+FFFD in it), so on Linux it is read from the link the kernel keeps.
std::filesystem::path ProgramFile() {
#ifdef __linux__
  std::error_code error;
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error && program.has_parent_path()) return program;
#endif
  return QFile::encodeName(QApplication::applicationFilePath()).toStdString();
}

}  // namespace

int main(int argc, char** argv) {
  if (const auto answered = vormika::AnswerInfoOption(argc, argv)) return *answered;
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("vormika"));
  QApplication::setDesktopFileName(QStringLiteral(VORMIKA_APP_ID));  // ties the windows to the desktop entry

  using namespace vormika;
  IniStore ini(DefaultIniPath());
  SystemClock clock;
  Mt19937Source random;
  MciInterpreter mci;  // its audio thread loads the libraries and opens the device at the first sound, not here
  const std::filesystem::path programFile = ProgramFile();
  const std::string programDir = programFile.parent_path().string() + "/";
  mci.DecodeAtFirstSound(WaveFilesIn(programDir));
  QTimer soundChores;  // takes the effects decoded after the first sound, closes the device after a silence
  soundChores.setSingleShot(true);
  QObject::connect(&soundChores, &QTimer::timeout, [&mci] { mci.WakeUp(); });
  mci.SetWakeUp([&soundChores](int delayMs) { soundChores.start(delayMs); });
  ProcessLauncher launcher;
  MessageBoxPresenter presenter;
  HelpViewer help;

  // The command line as one text, as the logo option reads it.
  const QString commandLine = QApplication::arguments().mid(1).join(QLatin1Char(' '));
  Form1 form({ini, clock, random, [&mci](const std::string& command) { return mci.SendString(command); },
              [&mci] { mci.Beep(); }, launcher, presenter, help,
              programDir, commandLine.toStdString(),
              QFile::decodeName(QByteArray::fromStdString(programFile.filename().string())).toStdString(),
              [] { QApplication::exit(0); }});
  presenter.setParent(&form);
  form.SetGaugeSound(&mci);  // the audible gauge plays through the effects' device
  // Logging out, a closed terminal or Ctrl+C: save as Exit does, then end.
  bool ended = false;
  ShutdownSignals endOnSignal([&form, &ended] {
    form.ShutDown();
    ended = true;
    QApplication::exit(0);
  });
  form.Load();
  if (ended) return 0;  // a signal came while the logo was shown
  InstallBenchHook(form, *form.timer0());
  form.show();
  return app.exec();
}
