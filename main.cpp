// Vormika's entry point: creates the parts of the program and joins them.
#include <QApplication>
#include <QFileInfo>
#include <QStringList>

#include "game/random.h"
#include "info_options.h"
#include "settings/clock.h"
#include "settings/ini_store.h"
#include "sound/mci_interpreter.h"
#include "ui/help_viewer.h"
#include "ui/message_box.h"
#include "ui/vormika.h"
#include "upload/upload_command.h"

int main(int argc, char** argv) {
  if (const auto answered = vormika::AnswerInfoOption(argc, argv)) return *answered;
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("vormika"));
  QApplication::setApplicationDisplayName(QStringLiteral("VORMIKA"));
  QApplication::setDesktopFileName(QStringLiteral(VORMIKA_APP_ID));  // ties the windows to the desktop entry

  using namespace vormika;
  IniStore ini(DefaultIniPath());
  SystemClock clock;
  Mt19937Source random;
  MciInterpreter mci;  // opens the audio device on the first sound, not here
  ProcessLauncher launcher;
  MessageBoxPresenter presenter;
  HelpViewer help;

  // The command line as one text, as the logo option reads it.
  const QString commandLine = QApplication::arguments().mid(1).join(QLatin1Char(' '));
  Form1 form({ini, clock, random, [&mci](const std::string& command) { return mci.SendString(command); },
              [&mci] { mci.Beep(); }, launcher, presenter, help,
              QApplication::applicationDirPath().toStdString() + "/", commandLine.toStdString(),
              QFileInfo(QApplication::applicationFilePath()).fileName().toStdString(),
              [] { QApplication::exit(0); }});
  presenter.setParent(&form);
  form.Load();
  form.show();
  return app.exec();
}
