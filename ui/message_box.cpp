// Showing a message with Qt's message box, placed and guarded as a player needs it.
#include "ui/message_box.h"

#include <QAbstractButton>
#include <algorithm>
#include <chrono>
#include <optional>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLayout>
#include <QMessageBox>
#include <QShowEvent>
#include <QStringList>

#include "game/message_english.h"
#include "ui/screen_place.h"

namespace vormika {

namespace {

class GuardedMessageBox : public QMessageBox {
 public:
  GuardedMessageBox(const QString& title, const QString& text, QWidget* parent, GuardClock clock)
      : QMessageBox(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent),
        owner_(parent),
        clock_(std::move(clock)),
        guardMs_(ClickGuardMs()) {
    // The lines are not for selecting: the sweeping clicks that land on a fresh box would select them and start
    // dragging the selection away, and a drag holds the mouse and the keys until its button is let go.
    setTextInteractionFlags(Qt::NoTextInteraction);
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
    opened_ = clock_();
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
        if (!opened_ || clock_() - *opened_ < guardMs_) return true;
        break;
      default:
        break;
    }
    return QMessageBox::eventFilter(watched, event);
  }

 private:
  QPointer<QWidget> owner_;
  GuardClock clock_;
  int guardMs_;
  std::optional<qint64> opened_;
};

}  // namespace

int ClickGuardMs() {
  bool ok = false;
  const int asked = qEnvironmentVariableIntValue("VORMIKA_CLICK_GUARD_MS", &ok);
  constexpr int kLongest = 10 * 60 * 1000;  // a typing slip must not leave a box unclickable for good
  return ok ? std::clamp(asked, kClickGuardMs, kLongest) : kClickGuardMs;
}

qint64 SteadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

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
  GuardedMessageBox box(MessageTitle(message), MessageDisplayText(message), parent_, clock_ ? clock_ : SteadyMs);
  box.setObjectName(QStringLiteral("VormikaMessage"));
  box.setTextFormat(Qt::PlainText);
  // A screen reader gives the game's own messages in English beside the Japanese the box shows.
  QStringList english;
  for (const std::string& line : EnglishLines(message)) english << QString::fromStdString(line);
  if (!english.isEmpty()) box.setAccessibleDescription(english.join(QLatin1Char(' ')));
  box.exec();
}

}  // namespace vormika
