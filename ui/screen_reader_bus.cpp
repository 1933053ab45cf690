// Reads org.a11y.Status.ScreenReaderEnabled from org.a11y.Bus on the session bus, asynchronously (the module the
// game loads after its first paint).
#include "ui/screen_reader_module.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QObject>

void vormika_ask_screen_reader(QObject* context, const std::function<void(bool running)>& answer) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusMessage get = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                                    QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("Get"));
  get << QStringLiteral("org.a11y.Status") << QStringLiteral("ScreenReaderEnabled");
  get.setAutoStartService(false);  // no accessibility bus is started just to ask
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(get), context);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [watcher, answer] {
    QDBusPendingReply<QDBusVariant> reply = *watcher;
    watcher->deleteLater();
    if (reply.isError()) return;
    const QVariant value = reply.value().variant();
    if (value.typeId() == QMetaType::Bool) answer(value.toBool());
  });
}
