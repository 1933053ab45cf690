// Showing a message with Qt's message box.
#include "ui/message_box.h"

#include <QMessageBox>

namespace vormika {

QString MessageTitle(const Message& message) {
  return message.title.empty() ? QStringLiteral("VORMIKA") : QString::fromStdString(message.title);
}

QString MessageDisplayText(const Message& message) {
  // The lines are joined by a carriage return; Qt's box breaks lines on a line feed.
  return QString::fromStdString(message.Text()).replace(QLatin1Char('\r'), QLatin1Char('\n'));
}

void MessageBoxPresenter::ShowMessage(const Message& message) {
  QMessageBox box(QMessageBox::NoIcon, MessageTitle(message), MessageDisplayText(message), QMessageBox::Ok,
                  parent_);
  box.setObjectName(QStringLiteral("VormikaMessage"));
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

}  // namespace vormika
