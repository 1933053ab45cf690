// A private X display with a real window manager, for tests of frames, titles and placement.
#include "support/wm_session.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QThread>
#include <memory>
#include <vector>

namespace vormika::testing {

namespace {

QByteArray Probe(const QProcessEnvironment& env, const QStringList& args) {
  QProcess probe;
  probe.setProcessEnvironment(env);
  probe.start(QStringLiteral("xprop"), args);
  if (!probe.waitForStarted(60000)) return "xprop does not start (is the x11-utils package installed?)";
  probe.waitForFinished(60000);
  return probe.readAllStandardOutput() + probe.readAllStandardError();
}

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
  // Bounds that only keep a hung start from waiting forever: a loaded machine may take long.
  const QDeadlineTimer deadline(120000);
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
      // That name comes early in its start; it manages windows only once it is through (its fonts and theme
      // loaded). Until a window of ours is in its list, a test's first window could wait unmapped.
      ok_ = ManagesWindows(env, deadline);
      if (!ok_) error_ = QStringLiteral("openbox took the screen of %1 but managed no window").arg(display_);
      return;
    }
    QThread::msleep(20);
  }
  QFile log(home_.path() + QStringLiteral("/openbox.log"));
  log.open(QIODevice::ReadOnly);
  error_ = QStringLiteral("openbox never took the screen of %1; xprop said: %2; openbox said: %3")
               .arg(display_, QString::fromLocal8Bit(lastProbe.trimmed()), QString::fromLocal8Bit(log.readAll().trimmed()));
}

bool WmSession::ManagesWindows(const QProcessEnvironment& env, const QDeadlineTimer& deadline) {
  // A window mapped while openbox is still starting may never be managed at all (its map request is lost), so
  // another probe window joins every few seconds until one is listed.
  std::vector<std::unique_ptr<QProcess>> windows;
  const auto another = [&] {
    auto window = std::make_unique<QProcess>();
    window->setProcessEnvironment(env);
    window->setStandardOutputFile(QProcess::nullDevice());
    window->setStandardErrorFile(QProcess::nullDevice());
    window->start(QStringLiteral("xmessage"), {QStringLiteral("-name"), QStringLiteral("vormika-wm-probe"),
                                               QStringLiteral("window manager probe")});
    const bool started = window->waitForStarted(60000);
    windows.push_back(std::move(window));
    return started;
  };
  const QStringList list{QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST")};
  bool managed = false;
  QDeadlineTimer nextProbe(0);
  while (!deadline.hasExpired() && !managed) {
    if (nextProbe.hasExpired()) {
      if (!another()) break;
      nextProbe.setRemainingTime(3000);
    }
    managed = Probe(env, list).contains("window id # 0x");
    if (!managed) QThread::msleep(20);
  }
  for (auto& window : windows) Stop(window.get());
  // The tests start with no window listed.
  while (managed && !deadline.hasExpired() && Probe(env, list).contains("window id # 0x")) QThread::msleep(20);
  return managed;
}

WmSession::~WmSession() {
  Stop(wm_.get());
  Stop(xvfb_.get());
}

}  // namespace vormika::testing
