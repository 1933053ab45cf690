// The curling sheet: the main window's client area, whose value for a screen reader is where the stone stands.
#pragma once

#include <QWidget>

#include "ui/value_teller.h"

namespace vormika {

class Sheet : public QWidget {
  Q_OBJECT
 public:
  explicit Sheet(QWidget* parent);
  // The stone's centre less the target's centre, in twips (negative while the stone is short of it).
  void setStoneOffset(int twips);
  int stoneOffset() const { return offset_; }
  // As a reader says it: "6000 short of the target's centre".
  QString StoneText() const;
  ValueTeller& teller() { return teller_; }

 private:
  int offset_ = 0;
  ValueTeller teller_{this};
};

}  // namespace vormika
