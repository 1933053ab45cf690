// Reads org.a11y.Status.ScreenReaderEnabled from org.a11y.Bus on the session bus, asynchronously.
#include "ui/screen_reader.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QFileInfo>
#include <QObject>
#include <QPointer>
#include <QtGlobal>

namespace vormika {
namespace {

// Only a bus that is there is asked: with none named, the bus library would start one of its own (autolaunch).
bool SessionBusNamed() {
  if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  return !runtime.isEmpty() && QFileInfo(runtime + QStringLiteral("/bus")).exists();
}

}  // namespace

void AskWhetherAScreenReaderRuns(QObject* context, std::function<void(bool running)> answer) {
  if (!SessionBusNamed()) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusMessage get = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                    QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("Get"));
  get << QStringLiteral("org.a11y.Status") << QStringLiteral("ScreenReaderEnabled");
  get.setAutoStartService(false);  // no accessibility bus is started just to ask
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(get), context);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                   [watcher, answer = std::move(answer)] {
                     QDBusPendingReply<QDBusVariant> reply = *watcher;
                     watcher->deleteLater();
                     if (reply.isError()) return;
                     const QVariant value = reply.value().variant();
                     if (value.typeId() == QMetaType::Bool) answer(value.toBool());
                   });
}

}  // namespace vormika
