// A sweeping point: a picture that reports mouse presses and releases with its index.
#pragma once

#include <QLabel>
#include <QMouseEvent>

namespace vormika {

class ClickPoint : public QLabel {
  Q_OBJECT
 public:
  ClickPoint(int index, QWidget* parent) : QLabel(parent), index_(index) {}
  int index() const { return index_; }

 signals:
  void pressed(int index);
  void released(int index);

 protected:
  // Any button counts; a second quick press (a double-click) counts as a press too.
  void mousePressEvent(QMouseEvent*) override { emit pressed(index_); }
  void mouseDoubleClickEvent(QMouseEvent*) override { emit pressed(index_); }
  // Qt sends the release to the point the button was pressed on.
  void mouseReleaseEvent(QMouseEvent*) override { emit released(index_); }

 private:
  int index_;
};

}  // namespace vormika
