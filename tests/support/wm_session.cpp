// A private X display with a real window manager, for tests of frames, titles and placement.
#include "support/wm_session.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QThread>

namespace vormika::testing {

namespace {

void Stop(QProcess* process) {
  if (!process || process->state() == QProcess::NotRunning) return;
  process->terminate();
  if (!process->waitForFinished(2000)) {
    process->kill();
    process->waitForFinished(2000);
  }
}

}  // namespace

WmSession::WmSession(const QString& screen) {
  // Xvfb picks a free display itself and writes its number to the descriptor given: here its own output.
  xvfb_ = std::make_unique<QProcess>();
  xvfb_->setProcessChannelMode(QProcess::SeparateChannels);
  xvfb_->setStandardErrorFile(QProcess::nullDevice());
  xvfb_->start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                         QStringLiteral("0"), screen, QStringLiteral("-nolisten"), QStringLiteral("tcp")});
  if (!xvfb_->waitForStarted(5000)) {
    error_ = QStringLiteral("Xvfb does not start (is the xvfb package installed?)");
    return;
  }
  QByteArray number;
  const QDeadlineTimer deadline(10000);
  while (!number.contains('\n') && !deadline.hasExpired() && xvfb_->state() == QProcess::Running) {
    xvfb_->waitForReadyRead(100);
    number += xvfb_->readAllStandardOutput();
  }
  if (!number.contains('\n')) {
    error_ = QStringLiteral("Xvfb gave no display number");
    return;
  }
  display_ = QLatin1Char(':') + QString::fromLatin1(number.trimmed());

  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), display_);
  env.insert(QStringLiteral("HOME"), home_.path());  // openbox keeps its log and session there
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.path() + QStringLiteral("/config"));
  env.insert(QStringLiteral("XDG_CACHE_HOME"), home_.path() + QStringLiteral("/cache"));
  wm_ = std::make_unique<QProcess>();
  wm_->setProcessEnvironment(env);
  wm_->setStandardOutputFile(QProcess::nullDevice());
  wm_->setStandardErrorFile(home_.path() + QStringLiteral("/openbox.log"));
  const auto startWm = [this] {
    wm_->start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    return wm_->waitForStarted(5000);
  };
  if (!startWm()) {
    error_ = QStringLiteral("openbox does not start (is the openbox package installed?)");
    return;
  }
  // The window manager has taken the screen once it names itself on the root window. One that gave up while the
  // display was still settling is started again.
  int wmStarts = 1;
  QByteArray lastProbe;
  while (!deadline.hasExpired()) {
    if (wm_->state() == QProcess::NotRunning) {
      if (wmStarts++ == 3 || !startWm()) {
        error_ = QStringLiteral("openbox ended before it took the screen");
        return;
      }
    }
    QProcess probe;
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
    if (!probe.waitForStarted(2000)) {
      error_ = QStringLiteral("xprop does not start (is the x11-utils package installed?)");
      return;
    }
    probe.waitForFinished(2000);
    lastProbe = probe.readAllStandardOutput() + probe.readAllStandardError();
    if (lastProbe.contains("window id")) {
      ok_ = true;
      return;
    }
    QThread::msleep(20);
  }
  QFile log(home_.path() + QStringLiteral("/openbox.log"));
  log.open(QIODevice::ReadOnly);
  error_ = QStringLiteral("openbox never took the screen of %1; xprop said: %2; openbox said: %3")
               .arg(display_, QString::fromLocal8Bit(lastProbe.trimmed()), QString::fromLocal8Bit(log.readAll().trimmed()));
}

WmSession::~WmSession() {
  Stop(wm_.get());
  Stop(xvfb_.get());
}

}  // namespace vormika::testing
