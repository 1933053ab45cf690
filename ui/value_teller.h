// Telling screen readers that a shown value changed, at most once a second.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QWidget;

namespace vormika {

// A value that changes ten times a second (the swinging power gauge, the running stone) would be read out without
// end; the changes are told at most once a kSpacingMs, the last one always. The value itself is read from the
// widget's accessible interface whenever a reader asks.
class ValueTeller : public QObject {
  Q_OBJECT
 public:
  static constexpr int kSpacingMs = 1000;
  // Not a child of the widget, so the widget's children stay its elements; the widget holds it as a member.
  explicit ValueTeller(QWidget* widget);
  void Changed();
  // Whether changes are told: while a screen reader is listening, or always once this is set (for a test, where no
  // platform reader can be).
  static bool Telling();
  static void TellWithoutReader(bool on);

 signals:
  void told(const QVariant& value);  // each change as it is told

 private:
  void Tell();
  QWidget* widget_;
  QElapsedTimer lastTold_;
  QTimer pending_;
  static inline bool withoutReader_ = false;
};

}  // namespace vormika
