// The sheet as a screen reader finds it: its value is the stone's distance from the target's centre, which is
// what a throw is scored by.
#include "ui/sheet.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <cstdlib>

#include "ui/value_teller.h"

namespace vormika {
namespace {

class SheetAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
 public:
  explicit SheetAccessible(Sheet* sheet) : QAccessibleWidget(sheet, QAccessible::Pane) {}

  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Value) return sheet()->StoneText();
    // AT-SPI (as Qt 6.4 bridges it) reads no value text and takes the value as unsigned, so short and past
    // would sound alike there: the stone's place leads the description, which every reader gets.
    if (t == QAccessible::Description) {
      const QString about = QAccessibleWidget::text(t);
      return about.isEmpty() ? sheet()->StoneText() : sheet()->StoneText() + QStringLiteral(". ") + about;
    }
    return QAccessibleWidget::text(t);
  }

  // The distance itself, never negative: 1000 less it is the score of a stone stopped there.
  QVariant currentValue() const override { return std::abs(sheet()->stoneOffset()); }
  void setCurrentValue(const QVariant&) override {}  // display only
  QVariant maximumValue() const override { return 10000; }
  QVariant minimumValue() const override { return 0; }
  QVariant minimumStepSize() const override { return 1; }

 private:
  Sheet* sheet() const { return static_cast<Sheet*>(widget()); }
};

QAccessibleInterface* SheetAccessibleFactory(const QString& className, QObject* object) {
  if (className == QLatin1String(Sheet::staticMetaObject.className()) && object && object->isWidgetType())
    return new SheetAccessible(static_cast<Sheet*>(object));
  return nullptr;
}

}  // namespace

Sheet::Sheet(QWidget* parent) : QWidget(parent) {
  static const bool factoryInstalled = (QAccessible::installFactory(SheetAccessibleFactory), true);
  (void)factoryInstalled;
  // Each told change of place changes the description too; a reader that keeps it is told so.
  connect(&teller_, &ValueTeller::told, this, [this] {
    QAccessibleEvent event(this, QAccessible::DescriptionChanged);
    QAccessible::updateAccessibility(&event);
  });
}

void Sheet::setStoneOffset(int twips) {
  if (twips == offset_) return;
  offset_ = twips;
  teller_.Changed();
}

QString Sheet::StoneText() const {
  if (offset_ == 0) return QStringLiteral("On the target's centre");
  return QStringLiteral("%1 %2 the target's centre").arg(std::abs(offset_)).arg(offset_ < 0 ? "short of" : "past");
}

}  // namespace vormika
