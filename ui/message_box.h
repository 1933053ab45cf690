// Message boxes: a title and lines, OK, no icon, modal; "VORMIKA" when no title is given.
#pragma once

#include <QPointer>
#include <QWidget>

#include "game/ports.h"

namespace vormika {

class MessageBoxPresenter : public MessagePort {
 public:
  explicit MessageBoxPresenter(QWidget* parent = nullptr) : parent_(parent) {}
  void setParent(QWidget* parent) { parent_ = parent; }
  void ShowMessage(const Message& message) override;

 private:
  QPointer<QWidget> parent_;
};

// The box's title as shown: the application title when the message has none of its own.
QString MessageTitle(const Message& message);
// The lines as the box shows them on this platform.
QString MessageDisplayText(const Message& message);

}  // namespace vormika
