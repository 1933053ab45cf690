// The system's local clock.
#include "settings/clock.h"

#include <QDateTime>

namespace vormika {

// Takes one QDateTime reading of local time and formats both strings from it.
LocalDateTime SystemClock::Now() const {
  const QDateTime now = QDateTime::currentDateTime();
  return {now.toString(QStringLiteral("yyyy-MM-dd")).toStdString(),
          now.toString(QStringLiteral("HH:mm:ss")).toStdString()};
}

}  // namespace vormika
