// The bar gauge's drawing: inset 1 px top and bottom, 2 px left, 5 px right; the bar rises from the bottom.
#include "ui/gauge.h"

#include <QPainter>
#include <algorithm>

namespace vormika {

Gauge::Gauge(int maximum, QColor bar, QColor background, QWidget* parent)
    : QWidget(parent), maximum_(maximum), bar_(bar), background_(background) {
  setAttribute(Qt::WA_TransparentForMouseEvents);  // display only
  setFocusPolicy(Qt::NoFocus);
}

void Gauge::setValue(int value) {
  value = std::clamp(value, 0, maximum_);
  if (value == value_) return;
  value_ = value;
  update();
}

void Gauge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect inner(2, 1, width() - 2 - 5, height() - 2);
  if (inner.width() <= 0 || inner.height() <= 0) return;
  const int barHeight = inner.height() * value_ / maximum_;
  p.fillRect(inner.adjusted(0, 0, 0, -barHeight), background_);
  p.fillRect(QRect(inner.left(), inner.bottom() + 1 - barHeight, inner.width(), barHeight), bar_);
}

}  // namespace vormika
