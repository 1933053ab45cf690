// The main window under a real window manager, given real key presses through the X server in every state of a
// throw, with a message box open and with the about box open; the state is read back from the window's own
// widgets and timers.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTest>
#include <cstdio>
#include <set>

#include "support/form1_fixture.h"
#include "support/x_tools.h"
#include "ui/gauge.h"
#include "ui/message_box.h"
#include "ui/ver.h"
#include "ui/zelvar.h"

namespace vormika {
namespace {

using testing::Keys;
using testing::WindowWorld;

// Every wait is for a condition; the bound only keeps a hung run from waiting forever.
constexpr int kHangGuardMs = 60000;
constexpr int kRemapAfterMs = 15000;

// Which keys the application has been given, so that a test waits for the key itself rather than for a while.
class KeyWatch : public QObject {
 public:
  KeyWatch() { qApp->installEventFilter(this); }
  ~KeyWatch() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::KeyRelease) released.insert(static_cast<QKeyEvent*>(event)->key());
    return false;
  }
  std::set<int> released;
};

struct Key {
  const char* name;  // as xdotool names it
  Qt::Key key;       // the key whose release tells that it arrived
};
const Key kKeys[] = {{"space", Qt::Key_Space}, {"Return", Qt::Key_Return}, {"Tab", Qt::Key_Tab},
                     {"Escape", Qt::Key_Escape}, {"F2", Qt::Key_F2},       {"F3", Qt::Key_F3},
                     {"F4", Qt::Key_F4},         {"F5", Qt::Key_F5},       {"ctrl+F2", Qt::Key_F2}};

// Presses the key for real on the window, made the active one first (a loaded window manager may hand the focus
// about late), and waits until the application has received all of it.
void Press(const Key& k, testing::WindowId window) {
  KeyWatch watch;
  testing::ActivateWindow(window);
  Keys(QLatin1String(k.name));
  EXPECT_TRUE(QTest::qWaitFor([&] { return watch.released.count(k.key) > 0; }, kHangGuardMs))
      << k.name << " never arrived";
  QApplication::processEvents();
}

enum class Shown { Ready, Running, Stopped };

class WmKeys : public ::testing::Test {
 protected:
  struct Window {
    explicit Window(const QString& folder, const std::string& commandLine = "logo=no") : world(folder) {
      world.presenter.forward = &boxes;
      form = world.Create(commandLine);
      boxes.setParent(form.get());
      // Now and then, on a loaded machine, a fresh window manager leaves the first window it is asked to map
      // unmapped and unmanaged; showing it again asks once more.
      bool shown = QTest::qWaitForWindowExposed(form.get(), kRemapAfterMs);
      for (int again = 0; !shown && again < 3; ++again) {
        std::fprintf(stderr, "the window manager did not map the window; showing it again\n");
        form->hide();
        form->show();
        shown = QTest::qWaitForWindowExposed(form.get(), kHangGuardMs / 3);
      }
      if (!shown) ADD_FAILURE() << "the window never showed";
      testing::ActivateWindow(form->winId());
      if (!QTest::qWaitForWindowActive(form.get(), kHangGuardMs)) ADD_FAILURE() << "the window never became active";
    }
    WindowWorld world;
    MessageBoxPresenter boxes;
    std::unique_ptr<Form1> form;
    QWidget* E(const char* name) const { return form->element(QLatin1String(name)); }
    QPushButton* bGO() const { return static_cast<QPushButton*>(E("bGO")); }
    QPushButton* bRETRY() const { return static_cast<QPushButton*>(E("bRETRY")); }
    int StoneX() const { return E("Stone")->x(); }

    // GO! for real, then a slow stone on ice that neither slows it nor cools: it runs for minutes, so no end of
    // the run comes in the middle of a check however loaded the machine. Returns once the stone has moved.
    void Throw() {
      Press({"space", Qt::Key_Space}, form->winId());
      ASSERT_TRUE(bRETRY()->isVisible());
      GameState& s = form->game().state;
      s.StoneSpeed = 20;
      s.BaseTemperature.fill(100);
      s.form.G1.fill(100);
      ASSERT_TRUE(QTest::qWaitFor([&] { return StoneX() > 64; }, kHangGuardMs)) << "the stone never moved";
    }

    // Exactly the state the window shows after a key; `stoneAtLeast` where the stone must be at least.
    void Expect(Shown state, int stoneAtLeast, bool stoneExact) const {
      QWidget* focus = QApplication::focusWidget();
      const int x = StoneX();
      switch (state) {
        case Shown::Ready:
          EXPECT_TRUE(form->timer0()->isActive());
          EXPECT_FALSE(form->timer1()->isActive());
          EXPECT_TRUE(bGO()->isVisible());
          EXPECT_EQ(bGO()->text(), "GO!");
          EXPECT_FALSE(bRETRY()->isVisible());
          EXPECT_EQ(focus, bGO());
          break;
        case Shown::Running:
          EXPECT_FALSE(form->timer0()->isActive());
          EXPECT_TRUE(form->timer1()->isActive());
          EXPECT_FALSE(bGO()->isVisible());
          EXPECT_TRUE(bRETRY()->isVisible());
          EXPECT_EQ(focus, bRETRY());
          break;
        case Shown::Stopped:
          EXPECT_FALSE(form->timer0()->isActive());
          EXPECT_FALSE(form->timer1()->isActive());
          EXPECT_TRUE(bGO()->isVisible());
          EXPECT_EQ(bGO()->text(), "SET!");
          EXPECT_FALSE(bRETRY()->isVisible());
          EXPECT_EQ(focus, bGO());
          break;
      }
      if (stoneExact)
        EXPECT_EQ(x, stoneAtLeast);
      else
        EXPECT_GE(x, stoneAtLeast) << "the stone went back";
      EXPECT_EQ(form->windowTitle(), "VORMIKA Level:1 Easy");
    }
  };

  QTemporaryDir dir;
};

bool In(const char* key, std::initializer_list<const char*> keys) {
  for (const char* k : keys)
    if (std::string(k) == key) return true;
  return false;
}

// Regression: during a run the hidden GO! kept the focus and took Space and Enter: the gauge swung again and
// the stone jumped back. In Ready only GO! answers Space and Enter; the other keys change nothing.
TEST_F(WmKeys, Ready) {
  for (const Key& k : kKeys) {
    SCOPED_TRACE(k.name);
    Window w(dir.path());
    Press(k, w.form->winId());
    if (In(k.name, {"space", "Return"}))
      w.Expect(Shown::Running, 64, false);
    else
      w.Expect(Shown::Ready, 64, true);
    EXPECT_TRUE(w.world.presenter.shown.empty());
  }
}

// While the stone runs, Space and Enter press the shown RETRY!, as Esc does: the stone stays where it is.
TEST_F(WmKeys, Running) {
  for (const Key& k : kKeys) {
    SCOPED_TRACE(k.name);
    Window w(dir.path());
    ASSERT_NO_FATAL_FAILURE(w.Throw());
    const int before = w.StoneX();
    Press(k, w.form->winId());
    const bool givesUp = In(k.name, {"space", "Return", "Escape"});
    w.Expect(givesUp ? Shown::Stopped : Shown::Running, before, false);
    EXPECT_TRUE(w.world.presenter.shown.empty());
  }
}

// After RETRY!, Space and Enter press SET!: the stone goes back to the start and the gauge swings again.
TEST_F(WmKeys, StoppedWithSet) {
  for (const Key& k : kKeys) {
    SCOPED_TRACE(k.name);
    Window w(dir.path());
    ASSERT_NO_FATAL_FAILURE(w.Throw());
    Press({"Escape", Qt::Key_Escape}, w.form->winId());
    ASSERT_EQ(w.bGO()->text(), "SET!");
    const int stopped = w.StoneX();
    Press(k, w.form->winId());
    if (In(k.name, {"space", "Return"}))
      w.Expect(Shown::Ready, 64, true);
    else
      w.Expect(Shown::Stopped, stopped, true);
  }
}

// With the foul's box open nothing of the run goes on; Space, Enter and Esc close the box, then SET! holds the
// focus with the stone against the back line.
TEST_F(WmKeys, MessageBoxOpen) {
  for (const Key& k : kKeys) {
    SCOPED_TRACE(k.name);
    Window w(dir.path());
    ASSERT_NO_FATAL_FAILURE(w.Throw());
    const int backLine = (BackLine() - layout::Stone.width) / kTwipsPerPixel;
    bool acted = false;
    auto watch = testing::WhenModalOpens([&](QWidget* modal) {
      acted = true;
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      ASSERT_TRUE(QTest::qWaitForWindowActive(box, kHangGuardMs));
      Press(k, box->winId());
      EXPECT_FALSE(w.form->timer0()->isActive());
      EXPECT_FALSE(w.form->timer1()->isActive());
      EXPECT_EQ(w.StoneX(), backLine);
      const bool closes = In(k.name, {"space", "Return", "Escape"});
      EXPECT_EQ(box->isVisible(), !closes);
      if (box->isVisible()) Press({"Return", Qt::Key_Return}, box->winId());
      EXPECT_FALSE(box->isVisible());
    });
    w.form->game().state.StoneSpeed = 100000;  // the next tick crosses the back line
    ASSERT_TRUE(QTest::qWaitFor([&] { return acted; }, kHangGuardMs)) << "no box opened";
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.bGO()->isVisible(); }, kHangGuardMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() != nullptr; }, kHangGuardMs));
    w.Expect(Shown::Stopped, backLine, true);
    ASSERT_EQ(w.world.presenter.shown.size(), 1u);
    EXPECT_EQ(w.world.presenter.shown[0].lines.at(1), "ファウルです");
  }
}

// The about box opened during a run holds the stone; Space and Enter press its OK, Esc does nothing, and when
// it closes the run goes on with RETRY! holding the focus.
TEST_F(WmKeys, AboutBoxOpen) {
  for (const Key& k : kKeys) {
    SCOPED_TRACE(k.name);
    Window w(dir.path());
    ASSERT_NO_FATAL_FAILURE(w.Throw());
    bool acted = false;
    int held = -1;
    auto watch = testing::WhenModalOpens([&](QWidget* modal) {
      acted = true;
      auto* box = qobject_cast<Ver*>(modal);
      ASSERT_NE(box, nullptr);
      ASSERT_TRUE(QTest::qWaitForWindowActive(box, kHangGuardMs));
      held = w.StoneX();
      Press(k, box->winId());
      EXPECT_FALSE(w.form->timer0()->isActive());
      EXPECT_FALSE(w.form->timer1()->isActive());
      EXPECT_EQ(w.StoneX(), held);
      const bool closes = In(k.name, {"space", "Return"});
      EXPECT_EQ(box->isVisible(), !closes);
      if (box->isVisible()) Press({"Return", Qt::Key_Return}, box->winId());
      EXPECT_FALSE(box->isVisible());
    });
    testing::ActivateWindow(w.form->winId());
    Keys(QStringLiteral("shift+F1"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return acted; }, kHangGuardMs)) << "the about box never opened";
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == w.form.get(); }, kHangGuardMs));
    w.Expect(Shown::Running, held, false);
    EXPECT_TRUE(w.world.presenter.shown.empty());
  }
}

// Which widgets the presses of a key reached, and whether a release of it has come: while the key is held down,
// every press after the first is a repeat (whether or not Qt, on a busy machine, recognised it as one).
class RepeatWatch : public QObject {
 public:
  explicit RepeatWatch(Qt::Key key) : key_(key) { qApp->installEventFilter(this); }
  ~RepeatWatch() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject* receiver, QEvent* event) override {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != key_ || !receiver->isWidgetType()) return false;
    if (event->type() == QEvent::KeyPress) pressesAt.insert(receiver);
    if (event->type() == QEvent::KeyRelease && !key->isAutoRepeat()) released = true;
    return false;
  }
  std::multiset<QObject*> pressesAt;
  bool released = false;

 private:
  Qt::Key key_;
};

// The key goes up again whatever the test's outcome, so no later test starts with it held.
struct HeldKey {
  explicit HeldKey(const char* name) : name(name) { testing::Output("xdotool", {"keydown", name}); }
  ~HeldKey() { testing::Output("xdotool", {"keyup", name}); }
  QString name;
};

// Regression: holding Enter on GO! threw, and about 0.8 s later the key's repeats pressed the RETRY! that GO!
// had focused, giving the throw up. A key held down presses a button once.
TEST_F(WmKeys, EnterHeldOnGoThrowsOnceAndNeverGivesUp) {
  Window w(dir.path());
  int goClicks = 0, retryClicks = 0;
  QObject::connect(w.bGO(), &QPushButton::clicked, [&] { ++goClicks; });
  QObject::connect(w.bRETRY(), &QPushButton::clicked, [&] { ++retryClicks; });
  RepeatWatch watch(Qt::Key_Return);
  testing::ActivateWindow(w.form->winId());
  {
    HeldKey enter("Return");
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.bRETRY()->isVisible(); }, kHangGuardMs)) << "GO! was never pressed";
    GameState& s = w.form->game().state;  // a stone that runs for minutes, as in Throw
    s.StoneSpeed = 20;
    s.BaseTemperature.fill(100);
    s.form.G1.fill(100);
    // Held for 1.5 s at least, and until the repeats have reached RETRY!: otherwise nothing was tried.
    QElapsedTimer held;
    held.start();
    EXPECT_TRUE(QTest::qWaitFor([&] { return held.elapsed() >= 1500 && watch.pressesAt.count(w.bRETRY()) > 0; },
                                kHangGuardMs))
        << "the held key never repeated on RETRY!";
  }
  // The server delivers in order: once a key pressed after the key-up has arrived, so has all of the hold.
  Press({"F5", Qt::Key_F5}, w.form->winId());
  EXPECT_TRUE(watch.released);
  EXPECT_EQ(goClicks, 1);
  EXPECT_EQ(retryClicks, 0);
  w.Expect(Shown::Running, 64, false);
  EXPECT_TRUE(w.world.presenter.shown.empty());
}

// Sends one key event to the widget with the focus, at an instant of the X server's clock.
void SendKey(QEvent::Type type, Qt::Key key, bool autoRepeat, quint64 time) {
  QKeyEvent event(type, key, Qt::NoModifier, QString(), autoRepeat);
  event.setTimestamp(time);
  QApplication::sendEvent(QApplication::focusWidget(), &event);
}

// The X server repeats a held key as a release and a press at one instant. Qt marks the pair as a repeat when
// it finds both queued; on a busy machine it may not, and the press then looks new. Either way it presses no
// button; a press at a later instant does. (The held key above meets the second case only under load: here it
// is given as such.)
TEST_F(WmKeys, RepeatsQtTookForRealPressNoButton) {
  Window w(dir.path());
  Press({"Return", Qt::Key_Return}, w.form->winId());  // GO!
  ASSERT_TRUE(w.bRETRY()->isVisible());
  ASSERT_EQ(QApplication::focusWidget(), w.bRETRY());
  SendKey(QEvent::KeyRelease, Qt::Key_Return, true, 1500);
  SendKey(QEvent::KeyPress, Qt::Key_Return, true, 1500);
  SendKey(QEvent::KeyRelease, Qt::Key_Return, false, 1540);
  SendKey(QEvent::KeyPress, Qt::Key_Return, false, 1540);
  QApplication::processEvents();
  EXPECT_TRUE(w.bRETRY()->isVisible()) << "a repeat gave the throw up";
  EXPECT_TRUE(w.form->timer1()->isActive());
  SendKey(QEvent::KeyRelease, Qt::Key_Return, false, 1580);
  SendKey(QEvent::KeyPress, Qt::Key_Return, false, 2400);
  QApplication::processEvents();
  EXPECT_FALSE(w.bRETRY()->isVisible()) << "a new press did not give up";
  EXPECT_EQ(w.bGO()->text(), "SET!");
}

// Space, Enter and Esc each close the logo of "pause" as a click does; the main window then opens in Ready with
// GO! unpressed: the key that closed the logo does not reach it.
TEST_F(WmKeys, SpaceEnterAndEscEachCloseThePausedLogo) {
  for (const Key& k : {Key{"space", Qt::Key_Space}, Key{"Return", Qt::Key_Return}, Key{"Escape", Qt::Key_Escape}}) {
    SCOPED_TRACE(k.name);
    bool acted = false, closedByKey = false;
    auto watch = testing::WhenModalOpens([&](QWidget* modal) {
      acted = true;
      auto* logo = qobject_cast<Zelvar*>(modal);
      ASSERT_NE(logo, nullptr);
      ASSERT_TRUE(QTest::qWaitForWindowExposed(logo, kHangGuardMs));
      EXPECT_FALSE(logo->timer1()->isActive());
      testing::ActivateWindow(logo->winId());
      ASSERT_TRUE(QTest::qWaitForWindowActive(logo, kHangGuardMs));
      Keys(QLatin1String(k.name));
      closedByKey = QTest::qWaitFor([&] { return !logo->isVisible(); }, kHangGuardMs);
      if (!closedByKey) logo->accept();  // so that the start-up goes on and the test can end
    });
    Window w(dir.path(), "logo=pause");
    EXPECT_TRUE(acted) << "no logo opened";
    EXPECT_TRUE(closedByKey) << "the key left the logo open";
    QApplication::processEvents();
    w.Expect(Shown::Ready, 64, true);
    EXPECT_TRUE(w.world.presenter.shown.empty());
  }
}

// The digit keys sweep, pressed and released for real: each half of a key press is a half of a mouse click on its
// point, and the point the stone has passed takes no key.
TEST_F(WmKeys, DigitKeysSweep) {
  Window w(dir.path());
  Press({"space", Qt::Key_Space}, w.form->winId());  // GO!, and a stone that passes point 0 in its first move
  w.form->game().state.StoneSpeed = 500;
  ASSERT_TRUE(QTest::qWaitFor([&] { return !w.E("ClickPoint_0")->isVisible(); }, kHangGuardMs));
  Press({"Escape", Qt::Key_Escape}, w.form->winId());  // RETRY!: sweeping answers until SET!, and nothing cools the ice
  auto temperature = [&](int i) { return static_cast<Gauge*>(w.E(qPrintable(QStringLiteral("G1_%1").arg(i))))->value(); };
  const int five = temperature(4), ten = temperature(9), one = temperature(0);
  ASSERT_FALSE(w.E("ClickPoint_0")->isVisible());
  testing::ActivateWindow(w.form->winId());
  testing::Output("xdotool", {"keydown", "5"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return temperature(4) == five + 10; }, kHangGuardMs)) << "the press did not sweep";
  EXPECT_EQ(w.form->game().state.LastSweptPoint, 4);
  testing::Output("xdotool", {"keyup", "5"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return temperature(4) == five + 20; }, kHangGuardMs)) << "the release did not sweep";
  Press({"0", Qt::Key_0}, w.form->winId());
  EXPECT_EQ(temperature(9), ten + 20);
  EXPECT_EQ(w.form->game().state.LastSweptPoint, 9);
  Press({"1", Qt::Key_1}, w.form->winId());
  EXPECT_EQ(temperature(0), one);
  EXPECT_EQ(w.form->game().state.LastSweptPoint, 9);
  EXPECT_EQ(temperature(4), five + 20);
}

}  // namespace
}  // namespace vormika
