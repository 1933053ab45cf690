// The main window's keys, pressed on the window as the platform delivers them: in each state of a throw only the
// shown button takes Space and Enter, and the keys bound to nothing change nothing.
#include <gtest/gtest.h>

#include <QLabel>
#include <ostream>

#include "support/form1_fixture.h"

namespace vormika {
namespace {

using testing::WindowWorld;

enum class Start { Ready, Running, Stopped };
enum class After { Ready, Running, Stopped };

struct KeyCase {
  const char* name;
  Start start;
  Qt::Key key;
  Qt::KeyboardModifiers modifiers;
  After after;
};
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class Form1Keys : public ::testing::TestWithParam<KeyCase> {
 protected:
  QTemporaryDir dir;
  WindowWorld world{dir.path()};
  std::unique_ptr<Form1> form = world.Start();
  QWidget* E(const char* name) { return form->element(QLatin1String(name)); }
  QPushButton* bGO() { return static_cast<QPushButton*>(E("bGO")); }
  QPushButton* bRETRY() { return static_cast<QPushButton*>(E("bRETRY")); }
  int StoneX() { return E("Stone")->x(); }
};

// Regression: bGO was hidden while it held the focus, so Space or Enter during a run pressed the hidden button:
// the gauge swung again and the stone jumped back to where GO! was pressed. A key reaches only a shown button.
TEST_P(Form1Keys, HiddenGoNeverTakesAKey) {
  const KeyCase& c = GetParam();
  QWindow* window = form->windowHandle();
  ASSERT_NE(window, nullptr);
  if (c.start != Start::Ready) {
    QTest::keyClick(window, Qt::Key_Space);  // GO!
    ASSERT_TRUE(bRETRY()->isVisible());
    for (int i = 0; i < 3; ++i) testing::Tick(form->timer1());
  }
  if (c.start == Start::Stopped) {
    QTest::keyClick(window, Qt::Key_Escape);  // RETRY!
    ASSERT_EQ(bGO()->text(), "SET!");
  }
  const int stoneBefore = StoneX();
  ASSERT_NE(QApplication::focusWidget(), nullptr);
  ASSERT_TRUE(QApplication::focusWidget()->isVisible()) << "the focus is on a hidden control before the key";

  QTest::keyClick(window, c.key, c.modifiers);
  QApplication::processEvents();

  QWidget* focus = QApplication::focusWidget();
  switch (c.after) {
    case After::Ready:
      EXPECT_TRUE(form->timer0()->isActive());
      EXPECT_FALSE(form->timer1()->isActive());
      EXPECT_TRUE(bGO()->isVisible());
      EXPECT_EQ(bGO()->text(), "GO!");
      EXPECT_FALSE(bRETRY()->isVisible());
      EXPECT_EQ(focus, bGO());
      EXPECT_EQ(StoneX(), 64);
      break;
    case After::Running:
      EXPECT_FALSE(form->timer0()->isActive());
      EXPECT_TRUE(form->timer1()->isActive());
      EXPECT_FALSE(bGO()->isVisible());
      EXPECT_TRUE(bRETRY()->isVisible());
      EXPECT_EQ(focus, bRETRY());
      EXPECT_GE(StoneX(), stoneBefore);  // a tick may come, the stone never goes back
      break;
    case After::Stopped:
      EXPECT_FALSE(form->timer0()->isActive());
      EXPECT_FALSE(form->timer1()->isActive());
      EXPECT_TRUE(bGO()->isVisible());
      EXPECT_EQ(bGO()->text(), "SET!");
      EXPECT_FALSE(bRETRY()->isVisible());
      EXPECT_EQ(focus, bGO());
      EXPECT_EQ(StoneX(), stoneBefore);
      break;
  }
  EXPECT_EQ(form->windowTitle(), "VORMIKA Level:1 Easy");
  EXPECT_TRUE(world.presenter.shown.empty());
}

constexpr auto None = Qt::NoModifier;

INSTANTIATE_TEST_SUITE_P(
    States, Form1Keys,
    ::testing::Values(KeyCase{"ReadySpaceThrows", Start::Ready, Qt::Key_Space, None, After::Running},
                      KeyCase{"ReadyEnterThrows", Start::Ready, Qt::Key_Return, None, After::Running},
                      KeyCase{"ReadyTab", Start::Ready, Qt::Key_Tab, None, After::Ready},
                      KeyCase{"ReadyEsc", Start::Ready, Qt::Key_Escape, None, After::Ready},
                      KeyCase{"ReadyF2", Start::Ready, Qt::Key_F2, None, After::Ready},
                      KeyCase{"ReadyF5", Start::Ready, Qt::Key_F5, None, After::Ready},
                      KeyCase{"ReadyCtrlF2", Start::Ready, Qt::Key_F2, Qt::ControlModifier, After::Ready},
                      KeyCase{"RunningSpaceGivesUp", Start::Running, Qt::Key_Space, None, After::Stopped},
                      KeyCase{"RunningEnterGivesUp", Start::Running, Qt::Key_Return, None, After::Stopped},
                      KeyCase{"RunningEscGivesUp", Start::Running, Qt::Key_Escape, None, After::Stopped},
                      KeyCase{"RunningTab", Start::Running, Qt::Key_Tab, None, After::Running},
                      KeyCase{"RunningF3", Start::Running, Qt::Key_F3, None, After::Running},
                      KeyCase{"RunningF4", Start::Running, Qt::Key_F4, None, After::Running},
                      KeyCase{"RunningCtrlF2", Start::Running, Qt::Key_F2, Qt::ControlModifier, After::Running},
                      KeyCase{"StoppedSpaceSets", Start::Stopped, Qt::Key_Space, None, After::Ready},
                      KeyCase{"StoppedEnterSets", Start::Stopped, Qt::Key_Return, None, After::Ready},
                      KeyCase{"StoppedTab", Start::Stopped, Qt::Key_Tab, None, After::Stopped},
                      KeyCase{"StoppedEsc", Start::Stopped, Qt::Key_Escape, None, After::Stopped},
                      KeyCase{"StoppedF2", Start::Stopped, Qt::Key_F2, None, After::Stopped},
                      KeyCase{"StoppedCtrlF2", Start::Stopped, Qt::Key_F2, Qt::ControlModifier, After::Stopped}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Sweeping from the keyboard ----

class Form1SweepKeys : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  WindowWorld world{dir.path()};
  std::unique_ptr<Form1> form = world.Start();
  int Temperature(int i) { return static_cast<Gauge*>(form->element(QStringLiteral("G1_%1").arg(i)))->value(); }
  QImage Picture(int i) {
    return static_cast<QLabel*>(form->element(QStringLiteral("ClickPoint_%1").arg(i)))->pixmap().toImage();
  }
  static QImage File(const char* name) {
    return QImage(QStringLiteral(VORMIKA_BIN_DIR "/") + QLatin1String(name)).convertToFormat(QImage::Format_ARGB32);
  }
};

// Each digit key is a mouse button on its point: the press puts the broom down and warms by 10, the release lifts it
// and warms by 10; a key the system repeats while held is no new press; a passed point takes no key.
TEST_F(Form1SweepKeys, DigitKeysSweepTheirPointsAsTheMouseDoes) {
  QWindow* window = form->windowHandle();
  QTest::keyClick(window, Qt::Key_Space);  // GO!
  QTest::keyClick(window, Qt::Key_Escape);  // RETRY!: sweeping still answers, and nothing cools the ice
  ASSERT_EQ(static_cast<QPushButton*>(form->element("bGO"))->text(), "SET!");
  struct Row {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int point;
  };
  for (const Row& row : {Row{Qt::Key_1, Qt::NoModifier, 0}, Row{Qt::Key_5, Qt::NoModifier, 4},
                         Row{Qt::Key_0, Qt::NoModifier, 9}, Row{Qt::Key_7, Qt::KeypadModifier, 6}}) {
    SCOPED_TRACE(row.point);
    const int before = Temperature(row.point);
    QTest::keyPress(window, row.key, row.modifiers);
    EXPECT_EQ(Temperature(row.point), before + 10);
    EXPECT_EQ(Picture(row.point).convertToFormat(QImage::Format_ARGB32), File("broom0.png"));
    EXPECT_EQ(form->game().state.LastSweptPoint, row.point);
    QKeyEvent repeat(QEvent::KeyPress, row.key, row.modifiers, QString(), true);
    QApplication::sendEvent(QApplication::focusWidget(), &repeat);
    EXPECT_EQ(Temperature(row.point), before + 10) << "a held key swept again";
    QTest::keyRelease(window, row.key, row.modifiers);
    EXPECT_EQ(Temperature(row.point), before + 20);
    EXPECT_EQ(Picture(row.point).convertToFormat(QImage::Format_ARGB32), File("broom1.png"));
  }
  // A digit with Ctrl or Alt is not a sweep.
  const int five = Temperature(4);
  QTest::keyClick(window, Qt::Key_5, Qt::ControlModifier);
  QTest::keyClick(window, Qt::Key_5, Qt::AltModifier);
  EXPECT_EQ(Temperature(4), five);
}

TEST_F(Form1SweepKeys, APassedPointTakesNoKey) {
  QWindow* window = form->windowHandle();
  QTest::keyClick(window, Qt::Key_Space);  // GO!
  form->game().state.StoneSpeed = 500;
  ASSERT_TRUE(testing::Tick(form->timer1()));  // the stone reaches point 0, which goes
  ASSERT_FALSE(form->element("ClickPoint_0")->isVisible());
  QTest::keyClick(window, Qt::Key_Escape);
  const int before = Temperature(0);
  QTest::keyClick(window, Qt::Key_1);
  EXPECT_EQ(Temperature(0), before);
  EXPECT_EQ(form->game().state.LastSweptPoint, -1);
}

}  // namespace
}  // namespace vormika
