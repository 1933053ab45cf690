// The main window for real, headless: its layout, its buttons, keys and menus, and the run held behind a box.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMenuBar>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QScreen>
#include <chrono>
#include <ostream>

#include "support/form1_fixture.h"
#include "ui/message_box.h"

namespace vormika {
namespace {

using testing::Tick;
using testing::WaitFor;
using testing::WindowWorld;

// Drives the real main window and the real message boxes without a display and checks what a
// player would see. Window tests press widgets or write the game state and call Sync, which
// carries the state to the widgets, then read both sides. There the world's presenter records the
// messages, so no box blocks the test. The box tests use MessageBoxPresenter itself: ShowMessage
// returns only once the box is closed, so the code that inspects and closes the box is set up
// before the call and runs inside it.
class Form1Test : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  WindowWorld world{dir.path()};
  // Each of these members is built from the one above it, so their order matters. Destruction runs
  // the other way: the window goes before its world, and the world before the directory it works
  // in.
  std::unique_ptr<Form1> form = world.Start();
  QWidget* E(const char* name) { return form->element(QLatin1String(name)); }
  // The cast is unchecked, so the name has to belong to a push button.
  QPushButton* bGO() { return static_cast<QPushButton*>(E("bGO")); }
  QPushButton* bRETRY() { return static_cast<QPushButton*>(E("bRETRY")); }
};

TEST_F(Form1Test, ElementsSitAtTheirRectangles) {
  struct Row {
    const char* name;
    QRect pixels;
  };
  // GO! and RETRY! share one rectangle, as only one of them is shown at a time. The loop below
  // counts on exactly six named rows: another one here would shift the numbers and swap the two
  // kinds of nameless row.
  std::vector<Row> rows = {{"bGO", {8, 8, 97, 25}},  {"bRETRY", {8, 8, 97, 25}}, {"G0", {8, 40, 17, 65}},
                           {"Stone", {64, 72, 64, 32}}, {"Mato", {464, 104, 64, 32}}, {"Ice", {8, 104, 617, 57}}};
  // Each pass adds a sweeping point, then its gauge, so points land on even indexes and gauges on
  // odd ones. The gauge starts 8 pixels right of its point: point 3 is at x 232 and gauge 3 at x
  // 240.
  for (int i = 0; i < 10; ++i) {
    rows.push_back({nullptr, {136 + 32 * i, 40, 32, 64}});
    rows.push_back({nullptr, {144 + 32 * i, 104, 17, 57}});
  }
  for (size_t r = 0; r < rows.size(); ++r) {
    // Row 6 gives ClickPoint_0, row 7 gives G1_0 and row 25 gives G1_9. The unsigned r - 6 is
    // worked out only for nameless rows, which start at 6, so it cannot wrap.
    QString name = rows[r].name ? QLatin1String(rows[r].name)
                                : QStringLiteral("%1_%2").arg(r % 2 ? "G1" : "ClickPoint").arg((r - 6) / 2);
    QWidget* w = form->element(name);
    ASSERT_NE(w, nullptr) << name.toStdString();
    EXPECT_EQ(w->geometry(), rows[r].pixels) << name.toStdString();
  }
  EXPECT_EQ(form->centralWidget()->size(), QSize(628, 177));
}

TEST_F(Form1Test, ResizingTheWindowMovesNothing) {
  const QPoint client = form->centralWidget()->pos();
  const QRect ice = E("Ice")->geometry();
  form->resize(form->width() + 200, form->height() + 100);
  // The resize has to reach the layout before the positions are read, or the test would pass on
  // stale geometry.
  QApplication::processEvents();
  EXPECT_EQ(form->centralWidget()->pos(), client);
  EXPECT_EQ(form->centralWidget()->size(), QSize(628, 177));
  EXPECT_EQ(E("Ice")->geometry(), ice);
  // Asks in code, past the missing maximize button, so the window itself has to refuse.
  form->showMaximized();
  QApplication::processEvents();
  EXPECT_FALSE(form->isMaximized());
}

TEST_F(Form1Test, PicturesAreShownAtTheirNaturalSize) {
  // The size is taken from the pixmap, not from the label, so a picture that is stretched or
  // cropped to fit its label does not pass for one of the right size.
  auto pictureSize = [&](const char* name) { return static_cast<QLabel*>(E(name))->pixmap().size(); };
  EXPECT_EQ(pictureSize("Stone"), QSize(64, 32));
  EXPECT_EQ(pictureSize("Mato"), QSize(64, 32));
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(static_cast<QLabel*>(form->element(QStringLiteral("ClickPoint_%1").arg(i)))->pixmap().size(),
              QSize(32, 64));
}

TEST_F(Form1Test, StartsWithGoFocusedTheGaugesFullOfFiftyAndTheIceBehindAll) {
  EXPECT_TRUE(bGO()->isVisible());
  EXPECT_EQ(bGO()->text(), "GO!");
  EXPECT_FALSE(bRETRY()->isVisible());
  EXPECT_EQ(bRETRY()->text(), "RETRY!");
  EXPECT_TRUE(bGO()->hasFocus());
  EXPECT_EQ(form->windowTitle(), "VORMIKA Level:1 Easy");
  EXPECT_EQ(static_cast<Gauge*>(E("G0"))->maximum(), 501);
  EXPECT_EQ(static_cast<Gauge*>(E("G1_4"))->maximum(), 100);
  EXPECT_EQ(static_cast<Gauge*>(E("G1_4"))->value(), 50);
  // Qt keeps sibling widgets in stacking order, the lowest first, so the first child is the one
  // behind all the others.
  EXPECT_EQ(form->centralWidget()->children().first(), E("Ice"));
  EXPECT_EQ(E("Ice")->palette().color(QPalette::Window), QColor(192, 192, 192));
  EXPECT_FALSE(form->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(form->timer0()->isActive());
  EXPECT_EQ(form->timer0()->interval(), 100);
  EXPECT_FALSE(form->timer1()->isActive());
  // Qt's default coarse timers may be up to 5% off their interval.
  EXPECT_EQ(form->timer0()->timerType(), Qt::PreciseTimer);
}

TEST_F(Form1Test, GaugePaintsItsBarInsetFromTheEdges) {
  auto* g0 = static_cast<Gauge*>(E("G0"));
  // The division gives 250, about half of the gauge's maximum of 501, so the bar's upper edge lies
  // near the middle and the two heights read below are well clear of it.
  form->game().state.form.G0 = 501 / 2;
  form->Sync();
  QImage image = g0->grab().toImage();
  EXPECT_EQ(image.pixelColor(8, 62), QColor(255, 255, 0));  // lower half: bar
  EXPECT_EQ(image.pixelColor(8, 3), QColor(0, 0, 0));       // upper half: background
  // The gauge is 17 pixels wide, so a right margin of 5 covers x 12 to 16, and x 15 falls inside
  // it.
  EXPECT_NE(image.pixelColor(15, 62), QColor(255, 255, 0)); // the 5-pixel right margin
}

TEST_F(Form1Test, MenuTreeHasItsCaptionsShortcutsAndMarks) {
  struct Row {
    const char* name;
    const char* caption;
    // An empty sequence means the item must have no shortcut; the comparison below checks that
    // too.
    QKeySequence shortcut;
  };
  const Row rows[] = {
      {"mEasy", "Level:&1 Easy", QKeySequence(Qt::CTRL | Qt::Key_F1)},
      {"mColdDay", "Level:&2 ColdDay", QKeySequence(Qt::CTRL | Qt::Key_F2)},
      {"mHard", "Level:&3 Hard", QKeySequence(Qt::CTRL | Qt::Key_F3)},
      {"mWild", "Level:&4 Wild", QKeySequence(Qt::CTRL | Qt::Key_F4)},
      {"mHighScore", "High&Score...", QKeySequence(Qt::CTRL | Qt::Key_H)},
      {"mSetBrowser", "Set &Browser", {}},
      {"mSetNameMailUrl", "Set &Name/Mail/URL", {}},
      {"mUpload", "&Upload", QKeySequence(Qt::CTRL | Qt::Key_U)},
      {"mExit", "e&Xit", QKeySequence(Qt::Key_F9)},
      {"mWave", "&Wave", {}},
      {"mBeep", "&Beep", {}},
      {"mNoSound", "&NoSound", {}},
      {"mSoundTest", "WaveSound&Test", {}},
      {"mWST1", "&1", {}},
      {"mWST7", "&7", {}},
      {"mMidi", "&Midi", {}},
      {"mNoMusic", "&NoMusic", {}},
      {"mLogoYes", "&Yes", {}},
      {"mLogoPause", "&Pause", {}},
      {"mLogoNo", "&No", {}},
      {"mFont", "&Font...", {}},
      {"mContents", "&Contents", QKeySequence(Qt::Key_F1)},
      {"mAbout", "&About...", QKeySequence(Qt::SHIFT | Qt::Key_F1)},
  };
  for (const Row& r : rows) {
    QAction* a = form->action(QLatin1String(r.name));
    // A missing action ends the test here, before the lines below use the pointer.
    ASSERT_NE(a, nullptr) << r.name;
    EXPECT_EQ(a->text(), QString::fromUtf8(r.caption)) << r.name;
    EXPECT_EQ(a->shortcut(), r.shortcut) << r.name;
  }
  QStringList titles;
  for (QAction* a : form->menuBar()->actions()) titles << a->text();
  EXPECT_EQ(titles, (QStringList{"&Game", "&Option", "&?"}));
  EXPECT_TRUE(form->action("mEasy")->isChecked());
  // A new player has only the first level open; the Ctrl+F2 test below opens the second by hand.
  for (const char* locked : {"mColdDay", "mHard", "mWild"}) EXPECT_FALSE(form->action(locked)->isEnabled());
  EXPECT_TRUE(form->action("mWave")->isChecked());
  EXPECT_TRUE(form->action("mSoundTest")->isVisible());
  EXPECT_TRUE(form->action("mNoMusic")->isChecked());
  EXPECT_TRUE(form->action("mLogoNo")->isChecked());  // started with logo=no
}

TEST_F(Form1Test, GoRetryAndSetCycleThroughTheStates) {
  // Sets the power by hand instead of taking whatever the moving gauge shows, so the stone is sure
  // to have left its start after two ticks.
  form->game().state.form.G0 = 300;
  form->Sync();
  QTest::mouseClick(bGO(), Qt::LeftButton);
  EXPECT_FALSE(bGO()->isVisible());
  EXPECT_TRUE(bRETRY()->isVisible());
  EXPECT_TRUE(form->timer1()->isActive());
  EXPECT_FALSE(form->timer0()->isActive());
  ASSERT_TRUE(Tick(form->timer1()));
  ASSERT_TRUE(Tick(form->timer1()));
  // Kept to show that RETRY! stops the stone where it is and reports nothing; only the SET! press
  // further down brings it back to its start at 64, 72.
  const QPoint stoneAt = E("Stone")->pos();
  EXPECT_GT(stoneAt.x(), 64);
  QTest::mouseClick(bRETRY(), Qt::LeftButton);
  EXPECT_EQ(bGO()->text(), "SET!");
  EXPECT_TRUE(bGO()->isVisible());
  EXPECT_TRUE(bGO()->hasFocus());
  EXPECT_FALSE(form->timer1()->isActive());
  EXPECT_EQ(E("Stone")->pos(), stoneAt);
  EXPECT_TRUE(world.presenter.shown.empty());
  QTest::mouseClick(bGO(), Qt::LeftButton);
  EXPECT_EQ(bGO()->text(), "GO!");
  EXPECT_EQ(E("Stone")->pos(), QPoint(64, 72));
  EXPECT_TRUE(form->timer0()->isActive());
  EXPECT_EQ(static_cast<Gauge*>(E("G0"))->value(), 50);
}

TEST_F(Form1Test, EscPressesRetryOnlyWhileItIsShown) {
  // With GO! showing, Esc must change nothing. The key goes to the window, not to a button, so
  // this also shows that the focus need not be on RETRY!.
  QTest::keyClick(form.get(), Qt::Key_Escape);
  EXPECT_EQ(bGO()->text(), "GO!");
  QTest::keyClick(bGO(), Qt::Key_Space);  // Space presses the focused GO!
  ASSERT_TRUE(bRETRY()->isVisible());
  QTest::keyClick(form.get(), Qt::Key_Escape);
  EXPECT_EQ(bGO()->text(), "SET!");
  EXPECT_FALSE(bRETRY()->isVisible());
}

TEST_F(Form1Test, APressOnSweepingPointSevenReachesItWhateverTheButton) {
  QTest::mouseClick(bGO(), Qt::LeftButton);
  auto* point = static_cast<QLabel*>(E("ClickPoint_7"));
  auto* gauge = static_cast<Gauge*>(E("G1_7"));
  for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
    // Read again for each button, because the sweeps of the earlier ones stay in the gauge.
    const int before = gauge->value();
    QTest::mousePress(point, button);
    EXPECT_EQ(form->game().state.LastSweptPoint, 7);
    // The press and the release each add 10, up to 100. A gauge at 50 reads 60 after the press and
    // 70 after the release; one at 95 reads 100 after both.
    EXPECT_EQ(gauge->value(), std::min(100, before + 10));
    QTest::mouseRelease(point, button);
    EXPECT_EQ(gauge->value(), std::min(100, before + 20));
  }
  EXPECT_EQ(form->game().state.form.clickPoints[7].picture, PointPicture::Broom1);
}

TEST_F(Form1Test, CtrlF2DoesNothingUntilColdDayIsOpen) {
  QTest::keyClick(form.get(), Qt::Key_F2, Qt::ControlModifier);
  EXPECT_EQ(form->game().state.CurrentLevel, 1);
  EXPECT_EQ(form->windowTitle(), "VORMIKA Level:1 Easy");
  // The items count from 0 and the levels from 1, so item 1 is level 2. Sync then enables the menu
  // action, and its shortcut works only while it is enabled.
  form->game().state.form.levelItems[1].enabled = true;
  form->Sync();
  QTest::keyClick(form.get(), Qt::Key_F2, Qt::ControlModifier);
  EXPECT_EQ(form->game().state.CurrentLevel, 2);
  EXPECT_EQ(form->windowTitle(), "VORMIKA Level:2 ColdDay");
  EXPECT_TRUE(form->action("mColdDay")->isChecked());
  EXPECT_FALSE(form->action("mEasy")->isChecked());
}

TEST_F(Form1Test, NoRunTickComesWhileATicksMessageIsOpen) {
  QTest::mouseClick(bGO(), Qt::LeftButton);
  form->game().state.form.stoneLeft = 8100;  // the next tick fouls
  form->game().state.StoneSpeed = 400;
  // The timer is already running, so its interval is changed directly, and in the state as well so
  // that the two agree.
  form->timer1()->setInterval(5);
  form->game().state.form.Timer1.interval = 5;
  // Stays -1 if no message ever opens, so the check for 0 at the end fails in that case too, not
  // only when the stone moved.
  int stoneMovesWhileOpen = -1;
  world.presenter.whileOpen = [&](const Message&) {
    EXPECT_FALSE(form->timer1()->isActive());
    const int left = form->game().state.form.stoneLeft;
    // Twenty run ticks' worth of event loop, counted by a timer of the same interval, however slow the machine.
    int chances = 0;
    QTimer probe;
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] { ++chances; });
    probe.start();
    EXPECT_TRUE(WaitFor([&] { return chances >= 20; }));
    stoneMovesWhileOpen = form->game().state.form.stoneLeft != left;
    // The state counts 15 units to a pixel, so the back line at 8415 is drawn at x 561.
    EXPECT_EQ(E("Stone")->x(), 8415 / 15);  // the box shows the stone against the back line
  };
  ASSERT_TRUE(WaitFor([&] { return !world.presenter.shown.empty(); })) << "the fouling tick never came";
  ASSERT_EQ(world.presenter.shown.size(), 1u);
  EXPECT_EQ(world.presenter.shown[0].Text(), "ラインオーバー！\rファウルです");
  EXPECT_EQ(stoneMovesWhileOpen, 0);
  EXPECT_FALSE(form->timer1()->isActive());
  EXPECT_EQ(bGO()->text(), "SET!");
}

TEST_F(Form1Test, RealTimersPlayAWholeThrow) {
  // Set while the run timer is still stopped, so the whole throw runs at a tick of 2 ms and the
  // test stays short.
  form->game().state.form.Timer1.interval = 2;
  QTest::mouseClick(bGO(), Qt::LeftButton);
  EXPECT_TRUE(WaitFor([&] { return bGO()->text() == "SET!"; })) << "the throw never ended";
  ASSERT_EQ(world.presenter.shown.size(), 1u);  // too short to score
}

TEST(MessageBox, ShowsTitleAndLinesModallyWithOk) {
  MessageBoxPresenter presenter;
  QString title, text;
  int buttons = 0;
  // ShowMessage blocks in the box's own event loop. A timer of 0 set beforehand fires inside that
  // loop, when the box is already the active modal window.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    title = box->windowTitle();
    text = box->text();
    buttons = box->buttons().size();
    EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
    box->button(QMessageBox::Ok)->click();
  });
  presenter.ShowMessage({"", {"ラインオーバー！", "ファウルです"}});
  EXPECT_EQ(title, "VORMIKA");
  // The box parts its lines with a newline, while Text() on the same message parts them with a
  // carriage return. The empty title given above comes out as VORMIKA.
  EXPECT_EQ(text, QString::fromUtf8("ラインオーバー！\nファウルです"));
  EXPECT_EQ(buttons, 1);
}


// Rule: the table box over a hand-edited megabyte date opens at once and stays on the screen.
TEST(MessageBox, HighScoreBoxWithAMegabyteDateStaysOnTheScreen) {
  HighScoreTable table;
  // 1 << 20 makes a date of 1048576 characters, all on one line of the table.
  table.At(1, 1) = {850, std::string(1 << 20, '2'), "14:03:09"};
  MessageBoxPresenter presenter;
  QRect frame, screen;
  auto watch = testing::WhenModalOpens([&](QWidget* modal) {
    frame = modal->frameGeometry();
    screen = modal->screen()->availableGeometry();
    qobject_cast<QMessageBox*>(modal)->button(QMessageBox::Ok)->click();
  });
  const auto start = std::chrono::steady_clock::now();
  presenter.ShowMessage(HighScoreTableMessage(table, 1));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "a hang guard, not a speed test";
  // A default QRect is invalid, so this fails if the box never opened and nothing was measured.
  ASSERT_TRUE(frame.isValid());
  EXPECT_TRUE(screen.contains(frame)) << frame.width() << "x" << frame.height();
}

// What a player does to the box in its first moments after it opens over the sheet; `now` is the guard's clock,
// in milliseconds since the box opened, moved only by the test.
struct GuardCase {
  const char* name;
  // Gets the clock by reference, so a case can let time pass between its own presses.
  std::function<void(QMessageBox*, qint64& now)> act;
  bool closesAtOnce;
};
// GoogleTest finds this by its name and argument type and prints the case's name in failures
// instead of the bytes of the struct.
void PrintTo(const GuardCase& c, std::ostream* os) { *os << c.name; }

class MessageBoxGuard : public ::testing::TestWithParam<GuardCase> {};

// The result of a throw cannot be clicked away unseen: mouse presses on the box's button count only after the
// guard time, keys at once. The guard reads the test's clock, so a slow machine cannot move a click past it.
TEST_P(MessageBoxGuard, ClicksCountOnlyAfterTheGuardTime) {
  QWidget owner;
  owner.setGeometry(50, 20, 628, 196);
  owner.show();
  qint64 now = 0;
  // The presenter reads the test's variable through this reference, so each change to now counts
  // at once for the open box.
  MessageBoxPresenter presenter(&owner, [&now] { return now; });
  // The first and last values start as failures for the mouse cases, in case the box never opens.
  // The middle one starts true because a case that runs past the guard time skips that check.
  bool openAfterAct = false, openAtGuardsLastMoment = true, closedByLateClick = false;
  auto watch = testing::WhenModalOpens([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(now, 0);  // the box opened at 0
    GetParam().act(box, now);
    QCoreApplication::processEvents();
    openAfterAct = box->isVisible();
    // The keyboard cases end here: the box is closed and there is no button left to click.
    if (!box->isVisible()) return;
    // Skipped when the case has already moved the clock this far, because the clock must not run
    // backwards. Otherwise the click comes in the guard's last millisecond and must be ignored.
    if (now < kClickGuardMs - 1) {
      now = kClickGuardMs - 1;
      QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
      openAtGuardsLastMoment = box->isVisible();
    }
    // A press held past the guard has left the clock at kClickGuardMs + 20, and it stays there.
    // The other mouse cases click at exactly kClickGuardMs, the first moment that counts.
    now = std::max(now, qint64(kClickGuardMs));
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);  // now it counts
    closedByLateClick = !box->isVisible();
    // Return counts at any time, so ShowMessage returns and the test can report the failure
    // instead of hanging.
    if (box->isVisible()) QTest::keyClick(box, Qt::Key_Return);
  });
  presenter.ShowMessage({"", {"1000点", "おめでとう"}});
  EXPECT_EQ(openAfterAct, !GetParam().closesAtOnce);
  if (!GetParam().closesAtOnce) {
    EXPECT_TRUE(openAtGuardsLastMoment) << "a click just inside the guard time closed the box";
    EXPECT_TRUE(closedByLateClick) << "a click after the guard time did not close the box";
  }
}

// The tests are named by index because the case names hold spaces, which GoogleTest does not allow
// in test names.
INSTANTIATE_TEST_SUITE_P(
    FirstMoments, MessageBoxGuard,
    ::testing::Values(
        GuardCase{"one click",
                  [](QMessageBox* b, qint64&) { QTest::mouseClick(b->button(QMessageBox::Ok), Qt::LeftButton); },
                  false},
        GuardCase{"a burst of clicks",
                  [](QMessageBox* b, qint64& now) {
                    // The clicks fall at 0, 20 and so on up to 140 ms, and none may count, however
                    // many there are.
                    for (int i = 0; i < 8; ++i) {
                      QTest::mouseClick(b->button(QMessageBox::Ok), Qt::LeftButton);
                      now += 20;
                    }
                  },
                  false},
        GuardCase{"a double click",
                  [](QMessageBox* b, qint64&) { QTest::mouseDClick(b->button(QMessageBox::Ok), Qt::LeftButton); },
                  false},
        GuardCase{"press held into the guard's end",
                  [](QMessageBox* b, qint64& now) {
                    // The moment of the press decides: pressed at 0 and released after the guard
                    // time, the click must still not close the box.
                    QTest::mousePress(b->button(QMessageBox::Ok), Qt::LeftButton);
                    now = kClickGuardMs + 20;
                    QTest::mouseRelease(b->button(QMessageBox::Ok), Qt::LeftButton);
                  },
                  false},
        GuardCase{"Enter", [](QMessageBox* b, qint64&) { QTest::keyClick(b, Qt::Key_Return); }, true},
        GuardCase{"Space on OK",
                  [](QMessageBox* b, qint64&) { QTest::keyClick(b->button(QMessageBox::Ok), Qt::Key_Space); }, true},
        GuardCase{"Esc", [](QMessageBox* b, qint64&) { QTest::keyClick(b, Qt::Key_Escape); }, true}),
    [](const auto& info) { return std::to_string(info.index); });

// Rule: clicks on a box's lines neither select them nor start dragging them (a drag would hold the mouse and the
// keys, so Enter no longer closes the box).
TEST(MessageBoxLines, SweepingClicksSelectNothing) {
  QWidget owner;
  owner.setGeometry(50, 20, 628, 196);
  owner.show();
  MessageBoxPresenter presenter(&owner);
  // Starts true, so the test also fails if the box never opens or its label is not found.
  bool selected = true, closedByEnter = false;
  auto watch = testing::WhenModalOpens([&](QWidget* modal) {
    // The label gets its final size and place only once the box is shown, and the click positions
    // below are taken from them.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(modal));
    // The name Qt itself gives to the text label inside a QMessageBox.
    auto* lines = modal->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    ASSERT_NE(lines, nullptr);
    const int firstLine = lines->contentsRect().top() + lines->fontMetrics().height() / 2;
    QTest::mouseDClick(lines, Qt::LeftButton, {}, QPoint(lines->width() / 4, firstLine));  // would pick a word
    // Noted before the next press, which would clear a selection made by the double click.
    selected = lines->hasSelectedText();
    // Drags from one edge of the first line to the other, which would select the whole line if the
    // label let the mouse do so.
    QTest::mousePress(lines, Qt::LeftButton, {}, QPoint(1, firstLine));
    QTest::mouseMove(lines, QPoint(lines->width() - 1, firstLine));
    QTest::mouseRelease(lines, Qt::LeftButton, {}, QPoint(lines->width() - 1, firstLine));
    selected = selected || lines->hasSelectedText();
    QTest::keyClick(modal, Qt::Key_Return);
    closedByEnter = !modal->isVisible();
    // Lets ShowMessage return even if Return was swallowed; the failure is already noted.
    if (modal->isVisible()) modal->close();
  });
  presenter.ShowMessage({"", {"1000点", "おめでとう"}});
  EXPECT_FALSE(selected) << "the clicks selected the box's lines";
  EXPECT_TRUE(closedByEnter);
}

// A test on a loaded machine may lengthen the guard time, never shorten it, and never without end.
TEST(MessageBoxGuardTime, IsLengthenedOnlyWithinReason) {
  struct Row {
    const char* asked;
    int used;
  };
  // No value, a value below the default and text that is no number all give the default. 15000 is
  // taken as it is, and 999999999 is cut to 600000, which is ten minutes.
  for (const Row& row : {Row{nullptr, kClickGuardMs}, Row{"15000", 15000}, Row{"100", kClickGuardMs},
                         Row{"-5", kClickGuardMs}, Row{"soon", kClickGuardMs}, Row{"999999999", 600000}}) {
    if (row.asked)
      qputenv("VORMIKA_CLICK_GUARD_MS", row.asked);
    else
      qunsetenv("VORMIKA_CLICK_GUARD_MS");
    EXPECT_EQ(ClickGuardMs(), row.used) << (row.asked ? row.asked : "(unset)");
  }
  // The environment belongs to the whole process, so the last value must not stay behind for later
  // tests.
  qunsetenv("VORMIKA_CLICK_GUARD_MS");
}

struct PlaceCase {
  const char* name;
  // Where the main window stands, in screen coordinates; the box must not follow it.
  QRect owner;
  std::string title;
  std::vector<std::string> lines;
};
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

class MessageBoxPlace : public ::testing::TestWithParam<PlaceCase> {};

// Boxes open in the middle of the main window's screen, wherever that window stands, and wide enough for their
// title bar to show the whole title.
TEST_P(MessageBoxPlace, CentredOnTheScreenAndWideEnoughForTheTitle) {
  QWidget owner;
  owner.setGeometry(GetParam().owner);
  owner.show();
  MessageBoxPresenter presenter(&owner);
  QRect frame;
  int width = 0;
  auto watch = testing::WhenModalOpens([&](QWidget* modal) {
    ASSERT_TRUE(QTest::qWaitForWindowExposed(modal));
    frame = modal->frameGeometry();
    width = modal->width();
    // Keys close the box at once, so this test need not wait for the guard time.
    QTest::keyClick(modal, Qt::Key_Return);
  });
  presenter.ShowMessage({GetParam().title, GetParam().lines});
  const QPoint centre = owner.screen()->availableGeometry().center();
  // Offscreen windows have no frame; the box leaves room for the one a window manager would add.
  EXPECT_LE(std::abs(frame.center().x() - centre.x()), 4);
  EXPECT_LE(std::abs(frame.center().y() - centre.y()), 16);
  // Measures the title as it is shown, not as it was given, since an empty one is replaced.
  EXPECT_GE(width, WidthForTitle(MessageTitle({GetParam().title, {}})));
}

// The owners stand at different places, and the announcement has a long title over a single short
// line, so there the title and not the text has to set the width.
INSTANTIATE_TEST_SUITE_P(
    Boxes, MessageBoxPlace,
    ::testing::Values(PlaceCase{"score over the sheet", {50, 20, 628, 196}, "", {"1000点"}},
                      PlaceCase{"announcement, window at the right", {500, 300, 628, 196}, "LEVEL 3:Hard Clear!", {"OK"}},
                      PlaceCase{"upload note, window top left", {0, 0, 300, 100}, "Vormika", {"!"}},
                      PlaceCase{"table", {100, 400, 628, 196}, "HIGH SCORE TABLE",
                                {"1st 1000 2026-12-20 19:30:05", "2nd 0 0000-00-00 00:00:00"}}),
    [](const auto& info) { return std::to_string(info.index); });

}  // namespace
}  // namespace vormika
