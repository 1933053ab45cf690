// What a screen reader gets over AT-SPI itself, not through Qt's interfaces: the game's window on a display of
// its own, a session bus of the test's own with the desktop's accessibility bus launcher on it, and the test
// reading the tree over D-Bus as a reader does.
#include <gtest/gtest.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/form1_fixture.h"
#include "support/runtime_dir.h"
#include "support/wm_session.h"
#include "ui/message_box.h"

namespace vormika {
namespace {

using testing::WindowWorld;

constexpr int kHangGuardMs = 60000;

// The accessibility bus launcher's object on the session bus.
QDBusMessage A11yBusCall(const QString& interface, const QString& method) {
  return QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), interface,
                                        method);
}

// Sets ScreenReaderEnabled as a screen reader does when it starts; the launcher is started by the bus if need be.
void SetScreenReader(bool running) {
  QDBusMessage set = A11yBusCall(QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
  set << QStringLiteral("org.a11y.Status") << QStringLiteral("ScreenReaderEnabled")
      << QVariant::fromValue(QDBusVariant(running));
  const QDBusMessage reply = QDBusConnection::sessionBus().call(set, QDBus::BlockWithGui, kHangGuardMs);
  ASSERT_NE(reply.type(), QDBusMessage::ErrorMessage) << reply.errorMessage().toStdString();
}

// An accessible object as AT-SPI names it: the bus name of its application and its object path.
struct Ref {
  QString service;
  QString path;
};

class AtSpi {
 public:
  AtSpi() {
    const QDBusMessage reply = QDBusConnection::sessionBus().call(
        A11yBusCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")), QDBus::BlockWithGui, kHangGuardMs);
    if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
      bus_ = QDBusConnection::connectToBus(reply.arguments().first().toString(), QStringLiteral("vormika-test-a11y"));
  }
  bool connected() const { return bus_ && bus_->isConnected(); }

  // Every call runs a local event loop, so the game's own bridge, on this same thread, can answer it.
  QDBusMessage Call(const Ref& ref, const QString& interface, const QString& method, const QVariantList& args = {}) {
    QDBusMessage call = QDBusMessage::createMethodCall(ref.service, ref.path, interface, method);
    call.setArguments(args);
    return bus_->call(call, QDBus::BlockWithGui, kHangGuardMs);
  }
  QString Text(const Ref& ref, const char* property) {
    const QDBusMessage reply = Call(ref, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                    {QStringLiteral("org.a11y.atspi.Accessible"), QString::fromLatin1(property)});
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
    return qvariant_cast<QDBusVariant>(reply.arguments().first()).variant().toString();
  }
  std::vector<Ref> Children(const Ref& ref) {
    std::vector<Ref> children;
    const QDBusMessage reply = Call(ref, QStringLiteral("org.a11y.atspi.Accessible"), QStringLiteral("GetChildren"));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return children;
    const QDBusArgument list = qvariant_cast<QDBusArgument>(reply.arguments().first());
    list.beginArray();
    while (!list.atEnd()) {
      Ref child;
      QDBusObjectPath path;
      list.beginStructure();
      list >> child.service >> path;
      list.endStructure();
      child.path = path.path();
      children.push_back(child);
    }
    list.endArray();
    return children;
  }
  // The first object below ref, depth first, with this name.
  std::optional<Ref> Find(const Ref& ref, const QString& name, int depth = 0) {
    if (depth > 0 && Text(ref, "Name") == name) return ref;
    if (depth >= 6) return std::nullopt;
    for (const Ref& child : Children(ref))
      if (auto found = Find(child, name, depth + 1)) return found;
    return std::nullopt;
  }
  // Waits until the game's window has been registered with the desktop and the element is in its tree.
  std::optional<Ref> WaitFor(const QString& name) {
    const Ref desktop{QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root")};
    QDeadlineTimer deadline(kHangGuardMs);
    while (!deadline.hasExpired()) {
      if (auto found = Find(desktop, name)) return found;
      QTest::qWait(20);
    }
    return std::nullopt;
  }

 private:
  std::optional<QDBusConnection> bus_;
};

class AtSpiTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  WindowWorld world{dir.path()};
};

// The sheet says where the stone stands in its description, which AT-SPI carries; short and past read apart.
TEST_F(AtSpiTest, TheSheetSaysShortOrPastOfTheCentre) {
  SetScreenReader(false);
  std::unique_ptr<Form1> form = world.Start();
  AtSpi reader;
  ASSERT_TRUE(reader.connected()) << "no accessibility bus";
  const std::optional<Ref> sheet = reader.WaitFor(QStringLiteral("Curling sheet"));
  ASSERT_TRUE(sheet) << "the sheet never reached the accessibility bus";
  EXPECT_TRUE(reader.Text(*sheet, "Description").startsWith(QStringLiteral("6000 short of the target's centre. ")))
      << reader.Text(*sheet, "Description").toStdString();
  form->game().state.form.stoneLeft = 8415;  // against the back line
  form->Sync();
  EXPECT_TRUE(reader.Text(*sheet, "Description").startsWith(QStringLiteral("1455 past the target's centre. ")))
      << reader.Text(*sheet, "Description").toStdString();
}

// GO! moves the focus to RETRY!, which a reader then reads out: its description says the power the stone took.
TEST_F(AtSpiTest, GoSaysThePowerTaken) {
  std::unique_ptr<Form1> form = world.Start();
  AtSpi reader;
  ASSERT_TRUE(reader.connected()) << "no accessibility bus";
  form->game().state.form.G0 = 350;
  form->Sync();
  static_cast<QPushButton*>(form->element(QStringLiteral("bGO")))->click();
  const std::optional<Ref> retry = reader.WaitFor(QStringLiteral("RETRY!"));
  ASSERT_TRUE(retry);
  EXPECT_TRUE(reader.Text(*retry, "Description").startsWith(QStringLiteral("Power 350 taken. ")))
      << reader.Text(*retry, "Description").toStdString();
}

// The game's own messages: a reader hears the English beside the Japanese the box shows.
TEST_F(AtSpiTest, TheFoulIsToldInEnglishBesideTheJapanese) {
  std::unique_ptr<Form1> form = world.Start();
  AtSpi reader;
  ASSERT_TRUE(reader.connected()) << "no accessibility bus";
  MessageBoxPresenter presenter(form.get());
  bool opened = false;
  QString name, description;
  auto watch = testing::WhenModalOpens([&](QWidget* modal) {
    opened = true;
    if (const std::optional<Ref> box = reader.WaitFor(QStringLiteral("VORMIKA"))) {
      description = reader.Text(*box, "Description");
      name = reader.Text(*box, "Name");
    }
    qobject_cast<QMessageBox*>(modal)->accept();
  });
  presenter.ShowMessage(Message{"", {"ラインオーバー！", "ファウルです"}, MessageId::LineOver});
  ASSERT_TRUE(opened);
  EXPECT_EQ(name, "VORMIKA");
  EXPECT_EQ(description, "Line over! That is a foul.");
}

// The audible gauge is on by default while the desktop says a screen reader runs, and off otherwise.
TEST_F(AtSpiTest, TheAudibleGaugeIsOnWhileAScreenReaderRuns) {
  SetScreenReader(false);
  std::unique_ptr<Form1> without = world.Create();
  // Asked after its first paint: its question goes out before the reader starts.
  ASSERT_TRUE(QTest::qWaitFor([&] { return without->property("screenReaderAsked").toBool(); }, kHangGuardMs));
  SetScreenReader(true);
  QTemporaryDir otherDir;
  WindowWorld other{otherDir.path()};
  std::unique_ptr<Form1> with = other.Create();
  QAction* on = with->action(QStringLiteral("mAudibleGauge"));
  ASSERT_NE(on, nullptr);
  ASSERT_TRUE(QTest::qWaitFor([&] { return on->isChecked(); }, kHangGuardMs)) << "the reader was never heard of";
  EXPECT_TRUE(with->audibleGauge().On());
  // Asked first on the same connection, so answered first: it has its answer, and it was no.
  EXPECT_FALSE(without->action(QStringLiteral("mAudibleGauge"))->isChecked());
  EXPECT_FALSE(without->audibleGauge().On());
  SetScreenReader(false);
}

// A session bus of the test's own (the accessibility bus launcher is started on it when first asked for), ended
// with the test; the launcher and what it started end with it.
class PrivateSessionBus {
 public:
  PrivateSessionBus() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      setenv("GSETTINGS_BACKEND", "memory", 1);  // the launcher keeps its settings in memory, not the user's
      const std::string print = "--print-address=" + std::to_string(fds[1]);
      execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", print.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    if (pid_ < 0) return;
    std::string line;
    pollfd in{fds[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && poll(&in, 1, kHangGuardMs) > 0) {
      char buffer[256];
      const ssize_t n = read(fds[0], buffer, sizeof buffer);
      if (n <= 0) break;
      line.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    if (line.find('\n') != std::string::npos) address_ = line.substr(0, line.find('\n'));
  }
  ~PrivateSessionBus() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  const std::string& address() const { return address_; }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

}  // namespace
}  // namespace vormika

int main(int argc, char** argv) {
  const vormika::testing::OwnRuntimeDir runtime(argc, argv);  // the accessibility bus's socket lives in it
  vormika::testing::UseSilentAlsa();
  bool listing = false;
  for (int i = 1; i < argc; ++i) listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
  ::testing::InitGoogleTest(&argc, argv);
  if (listing) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
  }
  std::unique_ptr<vormika::testing::WmSession> session;
  for (int attempt = 0; attempt < 3 && !(session && session->ok()); ++attempt) {
    session.reset();
    session = std::make_unique<vormika::testing::WmSession>();
  }
  if (!session->ok()) {
    std::fprintf(stderr, "no window manager session: %s\n", qPrintable(session->error()));
    return 1;
  }
  vormika::PrivateSessionBus bus;
  if (bus.address().empty()) {
    std::fprintf(stderr, "no session bus could be started (dbus-daemon)\n");
    return 1;
  }
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  qputenv("DISPLAY", session->display().toLatin1());
  qputenv("QT_QPA_PLATFORM", "xcb");
  qunsetenv("QT_SCALE_FACTOR");
  // The bridge to AT-SPI comes up whether or not the desktop says a reader runs, as it does under a reader.
  qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
  int rc = 0;
  {
    QApplication app(argc, argv);
    rc = RUN_ALL_TESTS();
  }
  return rc;
}
