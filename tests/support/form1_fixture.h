// A real main window on the offscreen platform, with recording stand-ins for the world outside it.
#pragma once

#include <QApplication>
#include <QDeadlineTimer>
#include <gtest/gtest.h>
#include <QTemporaryDir>
#include <QTest>
#include <QTimerEvent>
#include <functional>
#include <memory>

#include "game/random.h"
#include "ui/vormika.h"

namespace vormika::testing {

class FixedClock : public Clock {
 public:
  LocalDateTime Now() const override { return {"2026-12-20", "19:30:05"}; }
};

// Records every box; `whileOpen` runs as if the player were looking at it, or `forward` shows it for real.
class RecordingPresenter : public MessagePort {
 public:
  void ShowMessage(const Message& m) override {
    shown.push_back(m);
    if (whileOpen) whileOpen(m);
    if (forward) forward->ShowMessage(m);
  }
  std::vector<Message> shown;
  std::function<void(const Message&)> whileOpen;
  MessagePort* forward = nullptr;
};

class RecordingLauncher : public Launcher {
 public:
  bool Start(const std::string& program, const std::string& argument) override {
    started.push_back(program + " " + argument);
    return false;
  }
  std::vector<std::string> started;
};

// Everything a window needs, kept alive together; the settings file lives in a folder of the test's own.
struct WindowWorld {
  explicit WindowWorld(const QString& iniFolder) : ini((iniFolder + QStringLiteral("/zelvar.ini")).toStdString()) {}
  IniStore ini;
  FixedClock clock;
  Mt19937Source random;
  std::vector<std::string> commands;
  int beeps = 0;
  int quits = 0;
  RecordingLauncher launcher;
  RecordingPresenter presenter;
  HelpViewer help;
  std::string programDir = std::string(VORMIKA_BIN_DIR) + "/";  // the bytes of its path

  std::unique_ptr<Form1> Start(const std::string& commandLine = "logo=no") {
    auto form = Create(commandLine);
    // Keys and shortcuts reach only the active window.
    if (!QTest::qWaitForWindowActive(form.get())) ADD_FAILURE() << "the window never became active";
    return form;
  }

  // Loaded, shown and asked to be the active window, without waiting for it.
  std::unique_ptr<Form1> Create(const std::string& commandLine = "logo=no") {
    auto form = std::make_unique<Form1>(Form1Services{
        ini, clock, random,
        [this](const std::string& c) {
          commands.push_back(c);
          return 0u;
        },
        [this] { ++beeps; }, launcher, presenter, help, programDir, commandLine,
        "vormika", [this] { ++quits; }});
    form->Load();
    form->show();
    form->activateWindow();
    return form;
  }
};

// Runs the event loop until done() holds; false if it did not within the bound, which only guards against a
// hang and measures no speed.
inline bool WaitFor(const std::function<bool()>& done, int hangGuardMs = 60000) {
  const QDeadlineTimer deadline(hangGuardMs);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QTest::qWait(5);
  }
  return true;
}

// One tick of a running window timer, delivered the way Qt delivers it; false if the timer is stopped.
inline bool Tick(QTimer* timer) {
  if (!timer->isActive()) return false;
  QTimerEvent event(timer->timerId());
  QCoreApplication::sendEvent(timer, &event);
  return true;
}

}  // namespace vormika::testing

namespace vormika::testing {

// Runs `act` on the next modal window to open (a dialog, the logo, a box), from inside its event loop.
// The watch ends when it has acted or when the returned handle goes.
[[nodiscard]] inline std::unique_ptr<QTimer> WhenModalOpens(std::function<void(QWidget*)> act) {
  auto poll = std::make_unique<QTimer>();
  poll->setInterval(5);
  QTimer* timer = poll.get();
  QObject::connect(timer, &QTimer::timeout, [timer, act = std::move(act)] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      timer->stop();
      act(modal);
    }
  });
  poll->start();
  return poll;
}

}  // namespace vormika::testing
