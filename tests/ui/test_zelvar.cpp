// Tests of the logo window zelvar: its close timer by logo mode, closing clicks and keys, and the centred logo.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <ostream>

#include "ui/zelvar.h"

namespace vormika {
namespace {

QString LogoPath() { return QStringLiteral(VORMIKA_BIN_DIR "/logo.png"); }

TEST(ZelvarWindow, BlackFramelessAndTheLogoHiddenUntilShown) {
  Zelvar logo(QStringLiteral("yes"), LogoPath());
  EXPECT_TRUE(logo.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(logo.windowState() & (Qt::WindowFullScreen | Qt::WindowMaximized));
  EXPECT_EQ(logo.palette().color(QPalette::Window), QColor(Qt::black));
  EXPECT_FALSE(logo.image1()->isVisibleTo(&logo));
  EXPECT_EQ(logo.image1()->size(), QSize(585, 225));
  EXPECT_EQ(logo.image1()->pixmap().size(), QSize(585, 225));
  EXPECT_EQ(logo.timer1()->interval(), 2000);
  EXPECT_FALSE(logo.timer1()->isActive()) << "the timer waits for the window to be shown";
}

TEST(ZelvarWindow, MissingLogoKeepsThePictureSize) {
  Zelvar logo(QStringLiteral("yes"), QStringLiteral("/nonexistent/logo.png"));
  EXPECT_EQ(logo.image1()->size(), QSize(585, 225));
}

TEST(ZelvarCentre, LogoCentredOnTheScreenAndShown) {
  Zelvar logo(QStringLiteral("pause"), LogoPath());
  logo.open();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&logo));
  const QSize screen = logo.screen()->geometry().size();
  QTRY_COMPARE(logo.size(), screen);
  EXPECT_TRUE(logo.image1()->isVisible());
  EXPECT_EQ(logo.image1()->pos(), QPoint((screen.width() - 585) / 2, (screen.height() - 225) / 2));
}

// Each new size centres the picture again along each side where it fits, and leaves the other side alone.
TEST(ZelvarCentre, EachResizeCentresAlongTheSidesThatFit) {
  Zelvar logo(QStringLiteral("pause"), LogoPath());
  logo.setWindowState(Qt::WindowNoState);
  logo.resize(1000, 500);
  logo.open();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&logo));
  struct Step {
    QSize window;
    QPoint picture;
  };
  const Step steps[] = {
      {{1000, 500}, {207, 137}},
      {{500, 400}, {207, 87}},  // narrower than the picture: left stays
      {{700, 200}, {57, 87}},   // lower than the picture: top stays
      {{585, 225}, {57, 87}},   // exactly the picture's size: neither is "less than" the window
      {{587, 229}, {1, 2}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(testing::Message() << step.window.width() << "x" << step.window.height());
    logo.resize(step.window);
    QTRY_COMPARE(logo.size(), step.window);
    EXPECT_EQ(logo.image1()->pos(), step.picture);
    EXPECT_TRUE(logo.image1()->isVisible());
  }
}

struct ModeCase {
  const char* mode;
  bool closesByItself;
};
void PrintTo(const ModeCase& c, std::ostream* os) { *os << '"' << c.mode << '"'; }

class ZelvarMode : public ::testing::TestWithParam<ModeCase> {};

// Only "pause" waits for a click; any other text, also an unknown one from the command line, behaves like "yes".
TEST_P(ZelvarMode, TimerRunsUnlessPaused) {
  Zelvar logo(QString::fromUtf8(GetParam().mode), LogoPath());
  logo.open();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&logo));
  EXPECT_EQ(logo.timer1()->isActive(), GetParam().closesByItself);
  EXPECT_EQ(logo.timer1()->interval(), 2000);
}

INSTANTIATE_TEST_SUITE_P(Modes, ZelvarMode,
                         ::testing::Values(ModeCase{"yes", true}, ModeCase{"pause", false}, ModeCase{"no", true},
                                           ModeCase{"N/A", true}, ModeCase{"", true}, ModeCase{"PAUSE", true},
                                           ModeCase{"pause ", true}));

TEST(ZelvarTimer, YesClosesByItselfAfterTwoSeconds) {
  Zelvar logo(QStringLiteral("yes"), LogoPath());
  QElapsedTimer clock;
  clock.start();
  logo.open();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&logo));
  QTRY_VERIFY_WITH_TIMEOUT(!logo.isVisible(), 10000);
  EXPECT_GE(clock.elapsed(), 1900);
  EXPECT_EQ(logo.result(), QDialog::Accepted);
}

TEST(ZelvarTimer, ResizingAgainDoesNotPostponeTheClose) {
  Zelvar logo(QStringLiteral("yes"), LogoPath());
  logo.timer1()->setInterval(600000);  // however slow the machine, it cannot close before it is measured
  logo.setWindowState(Qt::WindowNoState);
  logo.resize(800, 600);
  logo.open();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&logo));
  const int started = logo.timer1()->remainingTime();
  QTRY_VERIFY(logo.timer1()->remainingTime() < started);  // some of the two seconds has gone by
  const int before = logo.timer1()->remainingTime();
  logo.resize(900, 650);
  QTRY_COMPARE(logo.size(), QSize(900, 650));
  EXPECT_LE(logo.timer1()->remainingTime(), before);
}

struct KeyCase {
  const char* name;
  Qt::Key key;
  Qt::KeyboardModifiers modifiers;
  bool closes;
};
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class ZelvarKey : public ::testing::TestWithParam<KeyCase> {};

// Space, Enter and Esc close the logo as a click does, in "pause" too: a keyboard alone must be able to leave
// it. Other keys leave it open, and nothing else ends a paused logo: its timer never runs.
TEST_P(ZelvarKey, ClosesThePausedLogoLikeAClick) {
  Zelvar logo(QStringLiteral("pause"), LogoPath());
  logo.open();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&logo));
  QTest::keyClick(&logo, GetParam().key, GetParam().modifiers);
  QCoreApplication::processEvents();
  EXPECT_EQ(logo.isVisible(), !GetParam().closes);
  if (GetParam().closes) {
    EXPECT_EQ(logo.result(), QDialog::Accepted);
  }
  EXPECT_FALSE(logo.timer1()->isActive());
}

INSTANTIATE_TEST_SUITE_P(Keys, ZelvarKey,
                         ::testing::Values(KeyCase{"Space", Qt::Key_Space, Qt::NoModifier, true},
                                           KeyCase{"Return", Qt::Key_Return, Qt::NoModifier, true},
                                           KeyCase{"KeypadEnter", Qt::Key_Enter, Qt::KeypadModifier, true},
                                           KeyCase{"Escape", Qt::Key_Escape, Qt::NoModifier, true},
                                           KeyCase{"Tab", Qt::Key_Tab, Qt::NoModifier, false},
                                           KeyCase{"A", Qt::Key_A, Qt::NoModifier, false},
                                           KeyCase{"F1", Qt::Key_F1, Qt::NoModifier, false},
                                           KeyCase{"Digit5", Qt::Key_5, Qt::NoModifier, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A key held down since before the logo opened reaches it only as repeats: those are no new press.
TEST(ZelvarKeys, RepeatsOfAHeldKeyDoNotClose) {
  Zelvar logo(QStringLiteral("pause"), LogoPath());
  logo.open();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&logo));
  for (Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Escape}) {
    QKeyEvent repeat(QEvent::KeyPress, key, Qt::NoModifier, QString(), /*autorep=*/true);
    QApplication::sendEvent(&logo, &repeat);
  }
  QCoreApplication::processEvents();
  EXPECT_TRUE(logo.isVisible());
}

struct ClickCase {
  const char* name;
  bool onPicture;
  QPoint at;  // on the picture: relative to it; otherwise in the window
  Qt::MouseButton button;
};
void PrintTo(const ClickCase& c, std::ostream* os) { *os << c.name; }

class ZelvarClick : public ::testing::TestWithParam<ClickCase> {};

TEST_P(ZelvarClick, ClickCloses) {
  Zelvar logo(QStringLiteral("pause"), LogoPath());
  logo.open();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&logo));
  QWidget* target = GetParam().onPicture ? static_cast<QWidget*>(logo.image1()) : &logo;
  QTest::mouseClick(target, GetParam().button, Qt::NoModifier, GetParam().at);
  QCoreApplication::processEvents();
  EXPECT_FALSE(logo.isVisible());
  EXPECT_EQ(logo.result(), QDialog::Accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Clicks, ZelvarClick,
    ::testing::Values(ClickCase{"PictureCentre", true, {292, 112}, Qt::LeftButton},
                      ClickCase{"PictureCorner", true, {0, 0}, Qt::LeftButton},
                      ClickCase{"PictureRightButton", true, {100, 100}, Qt::RightButton},
                      ClickCase{"BackgroundTopLeft", false, {2, 2}, Qt::LeftButton},
                      ClickCase{"BackgroundBottomRight", false, {790, 590}, Qt::LeftButton},
                      ClickCase{"BackgroundRightButton", false, {20, 500}, Qt::RightButton}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vormika
