// A private X display with a real window manager: Xvfb (its display number from -displayfd) and openbox.
#pragma once

#include <QDeadlineTimer>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

namespace vormika::testing {

class WmSession {
 public:
  // Starts both and waits until the window manager has taken the screen; ok() tells whether it did.
  explicit WmSession(const QString& screen = QStringLiteral("1280x1024x24"));
  ~WmSession();
  WmSession(const WmSession&) = delete;
  WmSession& operator=(const WmSession&) = delete;

  bool ok() const { return ok_; }
  QString display() const { return display_; }  // ":N"
  QString error() const { return error_; }

 private:
  bool ManagesWindows(const QProcessEnvironment& env, const QDeadlineTimer& deadline);

  QTemporaryDir home_;
  std::unique_ptr<QProcess> xvfb_;
  std::unique_ptr<QProcess> wm_;
  QString display_;
  QString error_;
  bool ok_ = false;
};

}  // namespace vormika::testing
