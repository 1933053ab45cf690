// Value changes coalesced for screen readers: one now, the rest folded into one at the end of the spacing.
#include "ui/value_teller.h"

#include <QAccessible>
#include <QWidget>

namespace vormika {

ValueTeller::ValueTeller(QWidget* widget) : widget_(widget) {
  pending_.setSingleShot(true);
  pending_.setTimerType(Qt::PreciseTimer);
  connect(&pending_, &QTimer::timeout, this, [this] {
    const qint64 left = kSpacingMs - lastTold_.elapsed();
    if (left > 0) return pending_.start(static_cast<int>(left));
    Tell();
  });
}

bool ValueTeller::Telling() { return withoutReader_ || QAccessible::isActive(); }

void ValueTeller::TellWithoutReader(bool on) { withoutReader_ = on; }

void ValueTeller::Changed() {
  if (!Telling() || pending_.isActive()) return;  // no reader, or a telling already due
  if (!lastTold_.isValid() || lastTold_.elapsed() >= kSpacingMs) return Tell();
  pending_.start(static_cast<int>(kSpacingMs - lastTold_.elapsed()));
}

void ValueTeller::Tell() {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget_);
  QAccessibleValueInterface* value = iface ? iface->valueInterface() : nullptr;
  if (!value) return;
  lastTold_.start();
  const QVariant now = value->currentValue();
  QAccessibleValueChangeEvent event(widget_, now);
  QAccessible::updateAccessibility(&event);
  emit told(now);
}

}  // namespace vormika
