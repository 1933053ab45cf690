// Talking to the X display through the command-line tools a test machine has.
#include "support/x_tools.h"

#include <QProcess>

namespace vormika::testing {

QString Output(const QString& program, const QStringList& args, int timeoutMs) {
  QProcess p;
  p.start(program, args);
  // Also false when the program cannot start; the caller then gets an empty string, not an error.
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished();
  }
  return QString::fromUtf8(p.readAllStandardOutput());
}

void Keys(const QString& keys) {
  QStringList args{QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("--delay"),
                   QStringLiteral("40")};
  // "ctrl+F2 Escape" becomes two arguments, pressed in turn; single spaces only, as a double one
  // would add an empty key.
  args << keys.split(QLatin1Char(' '));
  Output(QStringLiteral("xdotool"), args);
}

void ActivateWindow(WindowId window) {
  // With --sync xdotool ends only once the window is active, so Output's wait holds the caller
  // back.
  Output(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), QString::number(window)});
}

}  // namespace vormika::testing
