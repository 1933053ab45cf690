// The chosen font as a QFont: face, size, bold and italic laid over a widget's own font.
#pragma once

#include <QFont>

#include "settings/game_settings.h"

namespace vormika {

inline QFont FontOf(const FontChoice& choice, const QFont& base) {
  QFont f = base;
  if (!choice.faceName.empty()) f.setFamily(QString::fromStdString(choice.faceName));
  if (choice.size > 0) f.setPointSizeF(choice.size);
  f.setBold(choice.bold);
  f.setItalic(choice.italic);
  return f;
}

}  // namespace vormika
