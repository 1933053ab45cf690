// Menu commands and combo boxes as a screen reader should hear them. The stock menu command reports no description
// at all, and the stock combo box on this platform reports its current text as its name, so a combo box named
// "Drive" is announced as "/".
#include "ui/accessible_interfaces.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QWindow>

#include <algorithm>
#include <vector>

namespace vormika {
namespace {

}  // namespace

QString WithoutMnemonic(const QString& caption) {
  QString plain;
  for (qsizetype i = 0; i < caption.size(); ++i) {
    if (caption[i] == QLatin1Char('&') && i + 1 < caption.size()) ++i;
    plain += caption[i];
  }
  return plain;
}

namespace {

// One command (or separator, or submenu title) of a menu bar or a menu.
class AccessibleMenuCommand : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  AccessibleMenuCommand(QAction* action, QWidget* owner) : action_(action), owner_(owner) {}

  bool isValid() const override { return action_ && owner_; }
  QObject* object() const override { return action_; }
  QWindow* window() const override { return owner_ ? owner_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(owner_.data()); }
  QAccessibleInterface* focusChild() const override { return nullptr; }
  QAccessibleInterface* childAt(int x, int y) const override {
    QAccessibleInterface* submenu = child(0);
    return submenu && submenu->rect().contains(x, y) ? submenu : nullptr;
  }
  int childCount() const override { return Submenu() ? 1 : 0; }
  QAccessibleInterface* child(int index) const override {
    return index == 0 && Submenu() ? QAccessible::queryAccessibleInterface(Submenu()) : nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    return child && Submenu() && child->object() == Submenu() ? 0 : -1;
  }

  QString text(QAccessible::Text t) const override {
    if (!action_) return {};
    switch (t) {
      case QAccessible::Name:
        return WithoutMnemonic(action_->text());
      case QAccessible::Description:
        return action_->statusTip().isEmpty() ? action_->whatsThis() : action_->statusTip();
      case QAccessible::Accelerator:
        return action_->shortcut().toString(QKeySequence::NativeText);
      default:
        return {};
    }
  }
  void setText(QAccessible::Text, const QString&) override {}

  QRect rect() const override {
    if (!isValid()) return {};
    QRect local;
    if (auto* menu = qobject_cast<QMenu*>(owner_)) local = menu->actionGeometry(action_);
    if (auto* bar = qobject_cast<QMenuBar*>(owner_)) local = bar->actionGeometry(action_);
    return QRect(owner_->mapToGlobal(local.topLeft()), local.size());
  }
  QAccessible::Role role() const override {
    return action_ && action_->isSeparator() ? QAccessible::Separator : QAccessible::MenuItem;
  }
  QAccessible::State state() const override {
    QAccessible::State s;
    if (!isValid()) {
      s.invalid = true;
      return s;
    }
    s.disabled = !action_->isEnabled();
    s.invisible = !action_->isVisible() || !owner_->isVisible();
    s.focusable = !action_->isSeparator();
    s.checkable = action_->isCheckable();
    s.checked = action_->isChecked();
    s.hasPopup = Submenu() != nullptr;
    s.focused = s.hotTracked = ActiveAction() == action_;
    return s;
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this) : nullptr;
  }

  QStringList actionNames() const override {
    if (!action_ || action_->isSeparator() || !action_->isEnabled()) return {};
    return {Submenu() ? showMenuAction() : pressAction()};
  }
  void doAction(const QString& name) override {
    if (!actionNames().contains(name)) return;
    if (!Submenu()) {
      action_->trigger();
    } else if (auto* bar = qobject_cast<QMenuBar*>(owner_)) {
      bar->setActiveAction(action_);
    } else if (auto* menu = qobject_cast<QMenu*>(owner_)) {
      menu->setActiveAction(action_);
    }
  }
  QStringList keyBindingsForAction(const QString& name) const override {
    if (name != pressAction() || !action_ || action_->shortcut().isEmpty()) return {};
    return {action_->shortcut().toString(QKeySequence::NativeText)};
  }

 private:
  QMenu* Submenu() const { return action_ ? action_->menu() : nullptr; }
  QAction* ActiveAction() const {
    if (auto* menu = qobject_cast<QMenu*>(owner_)) return menu->activeAction();
    if (auto* bar = qobject_cast<QMenuBar*>(owner_)) return bar->activeAction();
    return nullptr;
  }

  QPointer<QAction> action_;
  QPointer<QWidget> owner_;
};

// A combo box named by its accessible name; what it shows is its value.
class AccessibleComboBox : public QAccessibleWidget {
 public:
  explicit AccessibleComboBox(QComboBox* box) : QAccessibleWidget(box, QAccessible::ComboBox) {}

  QString text(QAccessible::Text t) const override {
    if (t == QAccessible::Name && !Box()->accessibleName().isEmpty()) return Box()->accessibleName();
    if (t == QAccessible::Name || t == QAccessible::Value) return Shown();
    return QAccessibleWidget::text(t);
  }
  int childCount() const override { return Box()->lineEdit() ? 2 : 1; }
  QAccessibleInterface* child(int index) const override {
    if (index == 0) return QAccessible::queryAccessibleInterface(Box()->view());
    if (index == 1 && Box()->lineEdit()) return QAccessible::queryAccessibleInterface(Box()->lineEdit());
    return nullptr;
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (!child) return -1;
    if (child->object() == Box()->view()) return 0;
    if (Box()->lineEdit() && child->object() == Box()->lineEdit()) return 1;
    return -1;
  }
  QAccessible::State state() const override {
    QAccessible::State s = QAccessibleWidget::state();
    s.expandable = true;
    s.expanded = Box()->view()->isVisible();
    s.editable = Box()->isEditable();
    return s;
  }
  QStringList actionNames() const override {
    return QStringList{showMenuAction(), pressAction()} + QAccessibleWidget::actionNames();
  }
  void doAction(const QString& name) override {
    if (name == showMenuAction() || name == pressAction()) {
      Box()->showPopup();
    } else {
      QAccessibleWidget::doAction(name);
    }
  }

 private:
  QComboBox* Box() const { return static_cast<QComboBox*>(widget()); }
  QString Shown() const { return Box()->lineEdit() ? Box()->lineEdit()->text() : Box()->currentText(); }
};

// The menu bar or the one menu a command sits in. A menu bar too narrow for its menus lists the hidden ones again in
// its overflow menu; the bar stays their owner. A command shown in several menus keeps the stock interface.
QWidget* MenuOf(QAction* action) {
  QWidget* menu = nullptr;
  int menus = 0;
  for (QObject* o : action->associatedObjects()) {
    if (auto* bar = qobject_cast<QMenuBar*>(o)) return bar;
    if (auto* m = qobject_cast<QMenu*>(o)) {
      menu = m;
      ++menus;
    }
  }
  return menus == 1 ? menu : nullptr;
}

struct Waiting {
  QPointer<QWidget> window;
  std::function<void(QWidget*)> prepare;
};
std::vector<Waiting>& WaitingWindows() {
  static std::vector<Waiting> waiting;
  return waiting;
}

// Prepares the waiting window that holds object, if any; taken off the list first, so what preparing asks for
// comes straight through.
void PrepareOwnerOf(QObject* object) {
  std::vector<Waiting>& waiting = WaitingWindows();
  for (QObject* o = object; o && !waiting.empty(); o = o->parent()) {
    auto found = std::find_if(waiting.begin(), waiting.end(), [o](const Waiting& w) { return w.window == o; });
    if (found == waiting.end()) continue;
    Waiting ready = std::move(*found);
    waiting.erase(found);
    ready.prepare(ready.window);
    return;
  }
}

// Qt asks for interfaces as widgets are shown whether or not anyone listens; only a client's questions count.
QAccessibleInterface* Factory(const QString& key, QObject* object) {
  if (!WaitingWindows().empty() && QAccessible::isActive()) PrepareOwnerOf(object);
  if (key == QLatin1String("QAction"))
    if (QWidget* owner = MenuOf(static_cast<QAction*>(object)))
      return new AccessibleMenuCommand(static_cast<QAction*>(object), owner);
  if (key == QLatin1String("QComboBox")) return new AccessibleComboBox(static_cast<QComboBox*>(object));
  return nullptr;
}

}  // namespace

void InstallAccessibleInterfaces(QWidget* window) {
  // Qt asks the factory installed last first, and the application installs its own for the stock widgets as it
  // starts; ours goes after it.
  static const bool installed = [] {
    QAccessible::installFactory(Factory);
    return true;
  }();
  (void)installed;
  // Qt keeps the first interface made for an object: a screen reader may have had a combo box's stock one while the
  // window was built. Dropping it lets the next question get ours.
  for (QComboBox* box : window->findChildren<QComboBox*>()) {
    QAccessibleInterface* current = QAccessible::queryAccessibleInterface(box);
    if (current && !dynamic_cast<AccessibleComboBox*>(current))
      QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(current));
  }
}

void PrepareForReaders(QWidget* window, std::function<void(QWidget*)> prepare) {
  if (QAccessible::isActive()) {
    prepare(window);
    return;
  }
  // Prepares every waiting window when a client becomes active.
  struct Observer : QAccessible::ActivationObserver {
    void accessibilityActiveChanged(bool active) override {
      std::vector<Waiting> ready;
      if (active) ready.swap(WaitingWindows());
      for (Waiting& w : ready) {
        if (w.window) w.prepare(w.window);
      }
    }
  };
  static Observer* observer = [] {
    auto* o = new Observer;  // lives as long as the process: Qt holds it until the end
    QAccessible::installActivationObserver(o);
    return o;
  }();
  (void)observer;
  std::vector<Waiting>& waiting = WaitingWindows();
  waiting.erase(std::remove_if(waiting.begin(), waiting.end(), [](const Waiting& w) { return w.window.isNull(); }),
                waiting.end());
  waiting.push_back({window, std::move(prepare)});
}

}  // namespace vormika
