// A vertical bar gauge that paints its own two rectangles and repaints only when its value changes.
#pragma once

#include <QColor>
#include <QWidget>

#include "ui/value_teller.h"

namespace vormika {

class Gauge : public QWidget {
  Q_OBJECT
 public:
  Gauge(int maximum, QColor bar, QColor background, QWidget* parent);
  void setValue(int value);
  int value() const { return value_; }
  int maximum() const { return maximum_; }
  ValueTeller& teller() { return teller_; }

 signals:
  void valueChanged(int value);  // told to screen readers at most once a second

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QRect Inner() const;  // the bar's area: inset 1 px top and bottom, 2 px left, 5 px right
  int BarHeight(int value) const;

  int maximum_;
  int value_ = 0;
  QColor bar_, background_;
  ValueTeller teller_{this};
};

}  // namespace vormika
