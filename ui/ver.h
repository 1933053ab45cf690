// The about box VER: the program's name and version, opened modally from Help > About.
#pragma once

#include <QDialog>
#include <QPoint>
#include <string>

#include "settings/game_settings.h"

class QKeyEvent;
class QLabel;
class QPushButton;

namespace vormika {

class Ver : public QDialog {
  Q_OBJECT
 public:
  // positionTwips: the main window's left (x) and top (y) on the screen, in twips; the box opens there.
  // iconPath: the 32 x 32 program icon shown as Image1, by the bytes of its path.
  Ver(QPoint positionTwips, const FontChoice& font, const std::string& iconPath, QWidget* parent = nullptr);
  Ver(QPoint positionTwips, const FontChoice& font, const QString& iconPath, QWidget* parent = nullptr);

  QLabel* label(int index) const;  // Label1(0..2); nullptr for any other index
  QPushButton* command1() const;
  QLabel* image1() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void FitLines();
  void PlaceAboutBox(QPoint positionTwips);

  QLabel* image1_ = nullptr;
  QLabel* label1_[3] = {};
  QPushButton* command1_ = nullptr;
};

}  // namespace vormika
