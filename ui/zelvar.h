// The logo window zelvar: black, full screen, the logo in the middle; closes on a click, Space, Enter, Esc or its
// timer.
#pragma once

#include <QDialog>
#include <QString>
#include <string>

class QKeyEvent;
class QLabel;
class QMouseEvent;
class QResizeEvent;
class QTimer;

namespace vormika {

class Zelvar : public QDialog {
  Q_OBJECT
 public:
  // logoMode "pause" waits for a click or a key; any other mode also closes after two seconds.
  // logoPicturePath: the bytes of its path; a missing picture is said on the standard error.
  Zelvar(const QString& logoMode, const std::string& logoPicturePath, QWidget* parent = nullptr);
  Zelvar(const QString& logoMode, const QString& logoPicturePath, QWidget* parent = nullptr);

  QLabel* image1() const;
  QTimer* timer1() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CentreLogo();

  QString logoMode_;
  QLabel* image1_ = nullptr;
  QTimer* timer1_ = nullptr;
};

}  // namespace vormika
