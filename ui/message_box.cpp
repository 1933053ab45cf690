// Showing a message with Qt's message box, placed and guarded as a player needs it.
#include "ui/message_box.h"

#include <QAbstractButton>
#include <algorithm>
#include <QElapsedTimer>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLayout>
#include <QMessageBox>
#include <QShowEvent>

#include "ui/screen_place.h"

namespace vormika {

namespace {

class GuardedMessageBox : public QMessageBox {
 public:
  GuardedMessageBox(const QString& title, const QString& text, QWidget* parent)
      : QMessageBox(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent), owner_(parent) {
    // Qt sizes the box to its layout's minimum width; a strut across the layout makes room for the whole title.
    if (auto* grid = qobject_cast<QGridLayout*>(layout()))
      grid->addItem(new QSpacerItem(WidthForTitle(title) - grid->contentsMargins().left() -
                                        grid->contentsMargins().right(),
                                    0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                    grid->rowCount(), 0, 1, grid->columnCount());
  }

  void setVisible(bool visible) override {
    // Placed before the native window exists, so that the window manager takes the position as the frame's
    // corner; the size is settled when the box is shown, and the box is centred again then.
    if (visible && !isVisible()) {
      // (Qt forgets that a position includes the frame when it sizes a window itself while showing it.)
      ensurePolished();
      if (layout()) layout()->activate();
      adjustSize();
      move(Centre(size()));
    }
    QMessageBox::setVisible(visible);
  }

 protected:
  QPoint Centre(QSize client) const {
    const QWidget* main = owner_ ? owner_->window() : nullptr;
    return CentredIn(client.grownBy(ExpectedFrameMargins(main)), AvailableAreaOf(main ? main : this));
  }

  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);  // settles the box's size
    if (event->spontaneous()) return;
    // Centred on the screen, as the system's own boxes are, not over the sheet where the player is clicking.
    // The window manager takes the position as the frame's corner.
    move(Centre(size()));
    for (QAbstractButton* button : findChildren<QAbstractButton*>()) button->installEventFilter(this);
    opened_.start();
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
        if (!opened_.isValid() || opened_.elapsed() < kClickGuardMs) return true;
        break;
      default:
        break;
    }
    return QMessageBox::eventFilter(watched, event);
  }

 private:
  QPointer<QWidget> owner_;
  QElapsedTimer opened_;
};

}  // namespace

QString MessageTitle(const Message& message) {
  return message.title.empty() ? QStringLiteral("VORMIKA") : QString::fromStdString(message.title);
}

QString MessageDisplayText(const Message& message) {
  // The lines are joined by a carriage return; Qt's box breaks lines on a line feed.
  return QString::fromStdString(message.Text()).replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

int WidthForTitle(const QString& title) {
  // Window managers draw titles in a bold face, often larger than the text of the box; room is left for the icon
  // and the buttons at the ends of the bar.
  QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
  font.setBold(true);
  font.setPointSizeF(std::max(font.pointSizeF(), 10.0));
  return QFontMetrics(font).horizontalAdvance(title) * 5 / 4 + 120;
}

void MessageBoxPresenter::ShowMessage(const Message& message) {
  GuardedMessageBox box(MessageTitle(message), MessageDisplayText(message), parent_);
  box.setObjectName(QStringLiteral("VormikaMessage"));
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

}  // namespace vormika
