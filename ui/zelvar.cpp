// The logo window zelvar: black, full screen, the logo centred; a click, Space, Enter, Esc or Timer1 closes it.
#include "ui/zelvar.h"

#include "ui/accessible_names.h"
#include "ui/program_files.h"

#include <QEvent>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPalette>
#include <QPixmap>
#include <QResizeEvent>
#include <QTimer>

namespace vormika {

Zelvar::Zelvar(const QString& logoMode, const QString& logoPicturePath, QWidget* parent)
    : Zelvar(logoMode, QFile::encodeName(logoPicturePath).toStdString(), parent) {}

Zelvar::Zelvar(const QString& logoMode, const std::string& logoPicturePath, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), logoMode_(logoMode) {
  setWindowTitle(QStringLiteral("Form2"));
  QPalette black = palette();
  black.setColor(QPalette::Window, Qt::black);
  setPalette(black);
  setAutoFillBackground(true);

  // Image1 has the logo's size whether or not the picture could be loaded, so the centring stays the same.
  image1_ = new QLabel(this);
  image1_->setObjectName(QStringLiteral("Image1"));
  image1_->setGeometry(8, 8, 585, 225);
  const QPixmap logo = ReadPicture(logoPicturePath);
  if (!logo.isNull()) {
    image1_->setPixmap(logo);
    image1_->resize(logo.size());
  }
  image1_->hide();
  image1_->installEventFilter(this);

  timer1_ = new QTimer(this);
  timer1_->setObjectName(QStringLiteral("Timer1"));
  timer1_->setInterval(2000);
  timer1_->setSingleShot(true);
  connect(timer1_, &QTimer::timeout, this, &QDialog::accept);

  setWindowState(Qt::WindowFullScreen);
  NameAccessibleElements(this);
}

QLabel* Zelvar::image1() const { return image1_; }

QTimer* Zelvar::timer1() const { return timer1_; }

void Zelvar::CentreLogo() {
  QPoint at = image1_->pos();
  if (image1_->width() < width()) at.setX((width() - image1_->width()) / 2);
  if (image1_->height() < height()) at.setY((height() - image1_->height()) / 2);
  image1_->move(at);
  image1_->show();
  // A later resize must not postpone the close: the two seconds count from the first one.
  if (logoMode_ != QLatin1String("pause") && !timer1_->isActive()) timer1_->start();
}

void Zelvar::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  CentreLogo();
}

void Zelvar::mouseReleaseEvent(QMouseEvent* event) {
  if (rect().contains(event->position().toPoint())) accept();
}

bool Zelvar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == image1_ && event->type() == QEvent::MouseButtonRelease) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (image1_->rect().contains(mouse->position().toPoint())) accept();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

void Zelvar::keyPressEvent(QKeyEvent* event) {
  // Space, Enter and Esc close it as a click does, so that a player without a mouse is not held in a paused
  // logo. A key held since before the logo opened is no new press.
  switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
      event->accept();
      if (!event->isAutoRepeat()) accept();
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

}  // namespace vormika
