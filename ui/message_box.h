// Message boxes: a title and lines, OK, no icon, modal; "VORMIKA" when no title is given.
#pragma once

#include <QPointer>
#include <QWidget>

#include "game/ports.h"

namespace vormika {

// A mouse press on a box's button counts only this long after the box opened, so that clicks meant for the
// window below (sweeping) cannot dismiss it unread. Keys work at once.
inline constexpr int kClickGuardMs = 500;

class MessageBoxPresenter : public MessagePort {
 public:
  explicit MessageBoxPresenter(QWidget* parent = nullptr) : parent_(parent) {}
  void setParent(QWidget* parent) { parent_ = parent; }
  // Opens the box centred on the screen of the parent window and returns when it is closed.
  void ShowMessage(const Message& message) override;

 private:
  QPointer<QWidget> parent_;
};

// The box's title as shown: the application title when the message has none of its own.
QString MessageTitle(const Message& message);
// The lines as the box shows them on this platform.
QString MessageDisplayText(const Message& message);
// The narrowest box whose title bar shows the whole title beside the frame's buttons.
int WidthForTitle(const QString& title);

}  // namespace vormika
