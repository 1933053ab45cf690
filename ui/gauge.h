// A vertical bar gauge that paints its own two rectangles and repaints only when its value changes.
#pragma once

#include <QColor>
#include <QWidget>

namespace vormika {

class Gauge : public QWidget {
  Q_OBJECT
 public:
  Gauge(int maximum, QColor bar, QColor background, QWidget* parent);
  void setValue(int value);
  int value() const { return value_; }
  int maximum() const { return maximum_; }

 signals:
  void valueChanged(int value);  // also told to screen readers

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  int maximum_;
  int value_ = 0;
  QColor bar_, background_;
};

}  // namespace vormika
