// The bar gauge's drawing: inset by the game's gauge margins (game/layout.h); the bar rises from the bottom.
// Screen readers see it as a read-only value between 0 and its maximum.
#include "ui/gauge.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <algorithm>
#include <cstdlib>

#include "game/layout.h"

namespace vormika {
namespace {

class GaugeAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit GaugeAccessible(Gauge* gauge) : QAccessibleWidget(gauge, QAccessible::ProgressBar) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  // The text is made only when a reader asks, never on a tick.
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return QString::number(gauge()->value());
    return QAccessibleWidget::text(t);
  }

  QVariant currentValue() const override { return gauge()->value(); }
  void setCurrentValue(const QVariant&) override {}  // display only
  QVariant maximumValue() const override { return gauge()->maximum(); }
  QVariant minimumValue() const override { return 0; }
  QVariant minimumStepSize() const override { return 1; }

 private:
  Gauge* gauge() const { return static_cast<Gauge*>(widget()); }
};

QAccessibleInterface* GaugeAccessibleFactory(const QString& className, QObject* object) {
  if (className == QLatin1String(Gauge::staticMetaObject.className()) && object && object->isWidgetType())
    return new GaugeAccessible(static_cast<Gauge*>(object));
  return nullptr;
}

}  // namespace

Gauge::Gauge(int maximum, QColor bar, QColor background, QWidget* parent)
    : QWidget(parent), maximum_(maximum), bar_(bar), background_(background) {
  static const bool factoryInstalled = (QAccessible::installFactory(GaugeAccessibleFactory), true);
  (void)factoryInstalled;
  setAttribute(Qt::WA_TransparentForMouseEvents);  // display only
  setFocusPolicy(Qt::NoFocus);
}

QRect Gauge::Inner() const {
  constexpr layout::PixelInset in = layout::kGaugeInset;
  return QRect(in.left, in.top, width() - in.left - in.right, height() - in.top - in.bottom);
}

int Gauge::BarHeight(int value) const { return Inner().height() * value / maximum_; }

void Gauge::setValue(int value) {
  value = std::clamp(value, 0, maximum_);
  if (value == value_) return;
  // Only the rows between the old and the new top of the bar change; the frame around it never does.
  const QRect inner = Inner();
  const int oldTop = inner.bottom() + 1 - BarHeight(value_);
  const int newTop = inner.bottom() + 1 - BarHeight(value);
  value_ = value;
  if (oldTop != newTop && inner.width() > 0)
    update(QRect(inner.left(), std::min(oldTop, newTop), inner.width(), std::abs(newTop - oldTop)));
  teller_.Changed();
  emit valueChanged(value_);
}

void Gauge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect inner = Inner();
  if (inner.width() <= 0 || inner.height() <= 0) return;
  const int barHeight = BarHeight(value_);
  p.fillRect(inner.adjusted(0, 0, 0, -barHeight), background_);
  p.fillRect(QRect(inner.left(), inner.bottom() + 1 - barHeight, inner.width(), barHeight), bar_);
}

}  // namespace vormika
