// Message boxes: a title and lines, OK, no icon, modal; "VORMIKA" when no title is given.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

#include "game/ports.h"

namespace vormika {

// A mouse press on a box's button counts only this long after the box opened, so that clicks meant for the
// window below (sweeping) cannot dismiss it unread. Keys work at once.
inline constexpr int kClickGuardMs = 500;

// The guard time in use: kClickGuardMs, or longer when VORMIKA_CLICK_GUARD_MS asks for more (a test on a loaded
// machine, whose clicks must all fall inside it however slowly they come). Never shorter.
int ClickGuardMs();

// Milliseconds on a clock that never goes back; the guard measures the time since a box opened with it.
using GuardClock = std::function<qint64()>;
qint64 SteadyMs();

class MessageBoxPresenter : public MessagePort {
 public:
  explicit MessageBoxPresenter(QWidget* parent = nullptr, GuardClock clock = SteadyMs)
      : parent_(parent), clock_(std::move(clock)) {}
  void setParent(QWidget* parent) { parent_ = parent; }
  // Opens the box centred on the screen of the parent window and returns when it is closed.
  void ShowMessage(const Message& message) override;

 private:
  QPointer<QWidget> parent_;
  GuardClock clock_;
};

// The box's title as shown: the application title when the message has none of its own.
QString MessageTitle(const Message& message);
// The lines as the box shows them on this platform.
QString MessageDisplayText(const Message& message);
// The narrowest box whose title bar shows the whole title beside the frame's buttons.
int WidthForTitle(const QString& title);

}  // namespace vormika
