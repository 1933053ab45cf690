// The logo window zelvar: black, full screen, the logo in the middle; closes on a click or its timer.
#pragma once

#include <QDialog>

class QLabel;
class QTimer;

namespace vormika {

class Zelvar : public QDialog {
  Q_OBJECT
 public:
  // logoMode "pause" waits for a click; any other mode also closes after two seconds.
  Zelvar(const QString& logoMode, const QString& logoPicturePath, QWidget* parent = nullptr);

  QLabel* image1() const;
  QTimer* timer1() const;
};

}  // namespace vormika
