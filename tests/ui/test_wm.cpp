// The real program under a real window manager (openbox on Xvfb): titles as the window manager holds them,
// the saved position across starts, off-screen positions, and a result box under a burst of clicks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <ostream>

#include "support/x_tools.h"
#include "ui/message_box.h"
#include "ui/screen_place.h"

namespace vormika {
namespace {

using testing::WindowId;
constexpr int kTitleGripForTest = kTitleGrip;
// Every wait below is for a condition; its bound only keeps a hung run from waiting forever, it measures no speed.
constexpr int kHangGuardMs = 60000;

using testing::Keys;
using testing::Output;

bool WaitUntil(const std::function<bool()>& done, int ms = kHangGuardMs) {
  const QDeadlineTimer deadline(ms);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QThread::msleep(15);
  }
  return true;
}

// The windows the window manager manages, oldest first.
QList<WindowId> ClientList() {
  const QString line = Output("xprop", {"-root", "_NET_CLIENT_LIST"});
  QList<WindowId> ids;
  for (const auto& m : QRegularExpression("0x[0-9a-fA-F]+").globalMatch(line.section('#', 1)))
    ids << m.captured().toUInt(nullptr, 16);
  return ids;
}

QString Prop(WindowId w, const char* name) {
  return Output("xprop", {"-id", QString::number(w), QLatin1String(name)}).trimmed();
}

// A text property as the window manager reads it; empty when it is not set.
QString TextProp(WindowId w, const char* name) {
  const QString line = Prop(w, name);
  const int open = line.indexOf(" = \"");
  return open < 0 ? QString() : line.mid(open + 4).chopped(1);
}

std::string WmName(WindowId w) { return TextProp(w, "_NET_WM_NAME").toStdString(); }

// The process that made the window, as the toolkit announces it on the window; 0 when not announced.
qint64 WindowPid(WindowId w) {
  const auto m = QRegularExpression("= (\\d+)").match(Prop(w, "_NET_WM_PID"));
  return m.hasMatch() ? m.captured(1).toLongLong() : 0;
}

// The windows of one process that are mapped, menus included (they are not the window manager's).
QList<WindowId> ViewableWindowsOf(qint64 pid) {
  QList<WindowId> ids;
  for (const QString& id : Output("xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid)})
                               .split('\n', Qt::SkipEmptyParts))
    ids << id.trimmed().toUInt();
  return ids;
}

// The window the window manager has made active; 0 when none is.
WindowId ActiveWindow() {
  const auto m = QRegularExpression("0x[0-9a-fA-F]+").match(Output("xprop", {"-root", "_NET_ACTIVE_WINDOW"}));
  return m.hasMatch() ? m.captured().toUInt(nullptr, 16) : 0;
}

bool IsViewable(WindowId w) {
  return Output("xwininfo", {"-id", QString::number(w)}).contains("Map State: IsViewable");
}

// The frame around a client: left, top, right, bottom.
QMargins FrameExtents(WindowId w) {
  const QString line = Prop(w, "_NET_FRAME_EXTENTS");
  const QStringList v = line.section('=', 1).split(',', Qt::SkipEmptyParts);
  if (v.size() != 4) return {};
  return {v[0].trimmed().toInt(), v[2].trimmed().toInt(), v[1].trimmed().toInt(), v[3].trimmed().toInt()};
}

QRect ClientRect(WindowId w) {
  const QString info = Output("xwininfo", {"-id", QString::number(w)});
  auto value = [&](const char* label) {
    const auto m = QRegularExpression(QLatin1String(label) + ":\\s*(-?\\d+)").match(info);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
  };
  return {value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height")};
}

// The frame's outer rectangle, as the window manager drew it (in device pixels).
QRect FrameRect(WindowId w) { return ClientRect(w).marginsAdded(FrameExtents(w)); }

// One run of the game, with a settings folder of its own.
class Game {
 public:
  explicit Game(const QByteArray& ini = {}, const QString& scale = {}) {
    if (!ini.isEmpty()) {
      QFile file(IniPath());
      if (file.open(QIODevice::WriteOnly)) file.write(ini);
    }
    if (!scale.isEmpty()) env_.insert("QT_SCALE_FACTOR", scale);
  }
  ~Game() {
    if (process_.state() != QProcess::NotRunning) {
      process_.kill();
      process_.waitForFinished();
    }
  }

  QString IniPath() const { return config_.path() + "/zelvar.ini"; }

  // Starts the program and waits for its main window, the first one it maps; 0 if none came.
  WindowId Start(const QStringList& args = {"logo=no"}) {
    if (!Launch(args)) return 0;
    main_ = NewWindow({});
    if (main_)
      WaitUntil([&] { return !FrameExtents(main_).isNull() && IsViewable(main_); });
    else
      Describe("no main window came");
    return main_;
  }

  // What a failing test needs to know: the program's state, its threads' waits, and what the server shows.
  void Describe(const char* what) {
    std::string text = std::string(what) + ": program ";
    const qint64 pid = process_.processId();
    if (process_.state() == QProcess::NotRunning) {
      text += "ended with " + std::to_string(process_.exitCode());
    } else {
      text += "running as " + std::to_string(pid) + ", threads:";
      for (const QString& task : QDir(QStringLiteral("/proc/%1/task").arg(pid)).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(QStringLiteral("/proc/%1/task/%2/comm").arg(pid).arg(task));
        QFile wchan(QStringLiteral("/proc/%1/task/%2/wchan").arg(pid).arg(task));
        comm.open(QIODevice::ReadOnly);
        wchan.open(QIODevice::ReadOnly);
        // By appends: GCC 12 warns falsely of an overlap on " " + a temporary string.
        text += ' ';
        text += comm.readAll().trimmed().toStdString() + "(" + wchan.readAll().trimmed().toStdString() + ")";
      }
    }
    text += "; windows:";
    for (WindowId w : ClientList()) {
      text += ' ';
      text += std::to_string(w) + " pid " + std::to_string(WindowPid(w)) + " '" + WmName(w) + "'";
    }
    text += "; its mapped windows: " + Output("xdotool", {"search", "--onlyvisible", "--pid", QString::number(pid)})
                                          .simplified()
                                          .toStdString();
    ADD_FAILURE() << text;
  }

  bool Launch(const QStringList& args) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_CONFIG_HOME", config_.path());
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("SDL_AUDIODRIVER", "dummy");
    env.insert(env_);
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral(VORMIKA_BIN_DIR "/vormika"), args);
    return process_.waitForStarted(kHangGuardMs);
  }

  // The windows of this run that the window manager manages, oldest first. Each is known by the process that
  // made it: the server hands a new client the ids a client that just ended gave back, and the window manager
  // may still list the old window under the same id.
  QList<WindowId> Clients() const {
    QList<WindowId> mine;
    const qint64 pid = process_.processId();
    if (pid <= 0) return mine;
    for (WindowId w : ClientList())
      if (WindowPid(w) == pid) mine << w;
    return mine;
  }

  // The first managed window of this run that is not one of `known`, once it has a title; 0 if none came.
  WindowId NewWindow(const QList<WindowId>& known, int ms = kHangGuardMs) const {
    WindowId found = 0;
    WaitUntil(
        [&] {
          for (WindowId w : Clients())
            if (!known.contains(w) && !WmName(w).empty()) {
              found = w;
              return true;
            }
          return false;
        },
        ms);
    return found;
  }

  // Presses the keys (steps separated by commas, as into a menu) on the main window and returns the window they
  // open. Each step but the last opens a menu: the next step waits until it is on the screen.
  WindowId Open(const char* keys) const {
    if (!Activate()) return 0;
    const QList<WindowId> before = Clients();
    const QStringList steps = QString::fromLatin1(keys).split(',');
    for (int i = 0; i < steps.size(); ++i) {
      const qsizetype shown = ViewableWindowsOf(process_.processId()).size();
      Keys(steps[i]);
      if (i + 1 < steps.size() &&
          !WaitUntil([&] { return ViewableWindowsOf(process_.processId()).size() > shown; }))
        return 0;
    }
    return NewWindow(before);
  }

  // Asks the window manager to activate the main window and waits until it is the active one.
  bool Activate() const {
    Output("xdotool", {"windowactivate", QString::number(main_)});
    return WaitUntil([&] { return ActiveWindow() == main_; });
  }

  // Exit from the menu's shortcut; true when the program ended by itself.
  bool Exit() {
    if (!Activate()) return false;
    Keys("F9");
    return process_.waitForFinished(kHangGuardMs) && process_.exitCode() == 0;
  }

  QByteArray IniBytes() const {
    QFile file(IniPath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  int IniValue(const char* key) const {
    const auto m = QRegularExpression(QStringLiteral("(?m)^%1=(-?\\d+)\\r?$").arg(QLatin1String(key)))
                       .match(QString::fromUtf8(IniBytes()));
    return m.hasMatch() ? m.captured(1).toInt() : INT_MIN;
  }

  // Closes with Enter every box the game opens, until none is left, then exits from the menu's shortcut: true
  // when the program ended by itself. F9 pressed while a box is still to come is blocked by it and pressed again.
  bool CloseBoxesAndExit() {
    const QDeadlineTimer deadline(kHangGuardMs);
    const auto box = [&] {
      for (WindowId w : Clients())
        if (w != main_ && !WmName(w).empty()) return w;
      return WindowId{0};
    };
    while (process_.state() != QProcess::NotRunning && !deadline.hasExpired()) {
      if (const WindowId open = box()) {
        Output("xdotool", {"windowactivate", "--sync", QString::number(open)});
        Keys("Return");
        WaitUntil([&] { return !ClientList().contains(open); });
        continue;
      }
      // A box about to open keeps the main window from becoming active: then that box is closed first.
      Output("xdotool", {"windowactivate", QString::number(main_)});
      if (!WaitUntil([&] { return ActiveWindow() == main_ || box(); }) || box()) continue;
      Keys("F9");
      WaitUntil([&] { return process_.waitForFinished(20) || box(); });
    }
    return process_.state() == QProcess::NotRunning && process_.exitStatus() == QProcess::NormalExit &&
           process_.exitCode() == 0;
  }

  void setEnvironment(const QString& name, const QString& value) { env_.insert(name, value); }
  WindowId main() const { return main_; }
  QProcess& process() { return process_; }

 private:
  QTemporaryDir config_;
  QProcess process_;
  QProcessEnvironment env_;
  WindowId main_ = 0;
};

QByteArray Position(int top, int left) {
  return QStringLiteral("[VORMIKA]\r\nTOP=%1\r\nLEFT=%2\r\nLogo=no\r\n").arg(top).arg(left).toLatin1();
}

// ---- Titles ----

struct TitleCase {
  const char* name;
  const char* keys;   // what the player presses on the main window
  const char* title;  // the window that opens, as the window manager names it
  const char* close;  // keys that close it again
  bool box;           // a message box: its title must fit its title bar
};
void PrintTo(const TitleCase& c, std::ostream* os) { *os << c.name; }

class WmTitles : public ::testing::TestWithParam<TitleCase> {};

// Every window carries exactly its own title: nothing appended by the toolkit, and boxes wide enough that the
// title bar shows the whole title.
TEST_P(WmTitles, WindowManagerSeesTheExactTitle) {
  Game game;
  const WindowId main = game.Start();
  ASSERT_NE(main, 0u);
  EXPECT_EQ(WmName(main), "VORMIKA Level:1 Easy");
  const QString visible = TextProp(main, "_NET_WM_VISIBLE_NAME");
  EXPECT_TRUE(visible.isEmpty() || visible == "VORMIKA Level:1 Easy") << visible.toStdString();
  const TitleCase& c = GetParam();
  if (!*c.keys) return;
  const WindowId opened = game.Open(c.keys);
  ASSERT_NE(opened, 0u) << "nothing opened";
  EXPECT_EQ(WmName(opened), c.title);
  const QString shown = TextProp(opened, "_NET_WM_VISIBLE_NAME");
  EXPECT_TRUE(shown.isEmpty() || shown == QString::fromUtf8(c.title)) << shown.toStdString();
  if (c.box) {
    WaitUntil([&] { return !FrameExtents(opened).isNull(); });
    EXPECT_GE(ClientRect(opened).width(), WidthForTitle(QString::fromUtf8(c.title))) << "the title bar cuts the title";
  }
  Output("xdotool", {"windowactivate", "--sync", QString::number(opened)});
  Keys(c.close);
  EXPECT_TRUE(WaitUntil([&] { return !ClientList().contains(opened); })) << "it did not close";
  EXPECT_TRUE(game.Exit());
}

INSTANTIATE_TEST_SUITE_P(
    Windows, WmTitles,
    ::testing::Values(TitleCase{"main window", "", "", "", false},
                      TitleCase{"about box", "shift+F1", "about", "Return", false},
                      TitleCase{"help window", "F1", "VORMIKA Help", "alt+F4", false},
                      TitleCase{"high score table", "ctrl+h", "HIGH SCORE TABLE", "Return", true},
                      TitleCase{"upload message", "ctrl+u", "Vormika", "Return", true},
                      TitleCase{"font dialog", "alt+o,f", "Select Font", "Escape", false},
                      TitleCase{"browser dialog", "alt+g,u,b", "Set Browser Location", "Escape", false},
                      TitleCase{"name dialog", "alt+g,u,n", "Set Name/Mail/URL", "Escape", false}),
    [](const auto& info) { return std::to_string(info.index); });

// The smallest and largest size a window gives the window manager; empty when it gives none.
std::pair<QSize, QSize> SizeHints(WindowId w) {
  const QString hints = Output("xprop", {"-id", QString::number(w), "WM_NORMAL_HINTS"});
  auto size = [&](const char* what) {
    const auto m = QRegularExpression(QStringLiteral("%1 size: (\\d+) by (\\d+)").arg(QLatin1String(what))).match(hints);
    return m.hasMatch() ? QSize(m.captured(1).toInt(), m.captured(2).toInt()) : QSize();
  };
  return {size("minimum"), size("maximum")};
}

struct FixedCase {
  const char* name;
  const char* keys;
  const char* close;
};
void PrintTo(const FixedCase& c, std::ostream* os) { *os << c.name; }

class WmFixedSize : public ::testing::TestWithParam<FixedCase> {};

// A window of one size tells the window manager so (smallest = largest), which then draws no maximise button
// that would do nothing, and offers no maximising.
TEST_P(WmFixedSize, FixedWindowsOfferNoMaximising) {
  const FixedCase& c = GetParam();
  Game game;
  ASSERT_NE(game.Start(), 0u);
  const WindowId opened = game.Open(c.keys);
  ASSERT_NE(opened, 0u) << "nothing opened";
  ASSERT_TRUE(WaitUntil([&] { return IsViewable(opened) && !FrameExtents(opened).isNull(); }));
  const auto [smallest, largest] = SizeHints(opened);
  EXPECT_TRUE(smallest.isValid() && smallest == largest)
      << "smallest " << smallest.width() << "x" << smallest.height() << ", largest " << largest.width() << "x"
      << largest.height();
  EXPECT_FALSE(Prop(opened, "_NET_WM_ALLOWED_ACTIONS").contains("MAXIMIZE"));
  Output("xdotool", {"windowactivate", "--sync", QString::number(opened)});
  Keys(c.close);
  EXPECT_TRUE(WaitUntil([&] { return !ClientList().contains(opened); })) << "it did not close";
  EXPECT_TRUE(game.Exit());
}

INSTANTIATE_TEST_SUITE_P(Windows, WmFixedSize,
                         ::testing::Values(FixedCase{"about box", "shift+F1", "Return"},
                                           FixedCase{"high score table", "ctrl+h", "Return"},
                                           FixedCase{"upload message", "ctrl+u", "Return"},
                                           FixedCase{"browser dialog", "alt+g,u,b", "Escape"},
                                           FixedCase{"name dialog", "alt+g,u,n", "Escape"}),
                         [](const auto& info) { return std::to_string(info.index); });

// Regression: "-qwindowgeometry 99999x99999" made the main window 32767 pixels square, and its Exit slow. The main
// window opens at its own size whatever size the option asks, and its border can still be dragged as before.
TEST(WmSize, AskedGeometryLeavesTheMainWindowItsOwnSize) {
  QSize own, largest;
  {
    Game game;
    const WindowId main = game.Start();
    ASSERT_NE(main, 0u);
    own = ClientRect(main).size();
    largest = SizeHints(main).second;
    ASSERT_TRUE(game.Exit());
  }
  for (const char* asked : {"99999x99999", "1000x700+10+10", "300x100"}) {
    SCOPED_TRACE(asked);
    Game game;
    const WindowId main = game.Start({"logo=no", "-qwindowgeometry", asked});
    ASSERT_NE(main, 0u);
    EXPECT_EQ(ClientRect(main).size(), own);
    EXPECT_EQ(SizeHints(main).second, largest);
    EXPECT_TRUE(game.Exit());
  }
}

// The logo window has no title bar, yet its title is its own.
TEST(WmTitles, LogoWindowIsNamedForm2) {
  Game game;
  ASSERT_TRUE(game.Launch({"logo=pause"}));
  const WindowId logo = game.NewWindow({});
  ASSERT_NE(logo, 0u);
  EXPECT_EQ(WmName(logo), "Form2");
  // A click reaches the logo only once it is on the screen; listed by the window manager is not yet there.
  ASSERT_TRUE(WaitUntil([&] { return IsViewable(logo); })) << "the logo never came on the screen";
  const QRect r = ClientRect(logo);
  Output("xdotool", {"mousemove", QString::number(r.center().x()), QString::number(r.center().y()), "click", "1"});
  const WindowId main = game.NewWindow({logo});
  ASSERT_NE(main, 0u);
  EXPECT_EQ(WmName(main), "VORMIKA Level:1 Easy");
}


// ---- Position ----

// TOP and LEFT name the frame's outer corner: ten starts and exits put the frame there and save the same point.
TEST(WmPosition, TenStartsAndExitsLeaveTopAndLeftUnchanged) {
  Game game(Position(1950, 3000));
  for (int round = 1; round <= 10; ++round) {
    SCOPED_TRACE(round);
    const WindowId main = game.Start();
    ASSERT_NE(main, 0u);
    EXPECT_EQ(FrameRect(main).topLeft(), QPoint(3000 / 15, 1950 / 15));
    ASSERT_TRUE(game.Exit());
    EXPECT_EQ(game.IniValue("TOP"), 1950);
    EXPECT_EQ(game.IniValue("LEFT"), 3000);
  }
}

// A first start without settings uses the default place and saves it as it was.
TEST(WmPosition, FirstStartSavesTheDefaultPlace) {
  Game game;
  for (int round = 1; round <= 2; ++round) {
    const WindowId main = game.Start();
    ASSERT_NE(main, 0u);
    EXPECT_EQ(FrameRect(main).topLeft(), QPoint(50, 20));
    ASSERT_TRUE(game.Exit());
    EXPECT_EQ(game.IniValue("TOP"), 300);
    EXPECT_EQ(game.IniValue("LEFT"), 750);
  }
}

struct PlaceCase {
  const char* name;
  int top, left;  // saved, twips
  int scale;
  QPoint frame;   // where the frame's corner must be, in device pixels
};
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.name; }

class WmPlace : public ::testing::TestWithParam<PlaceCase> {};

// A saved place whose title bar lies on the screen is used as saved, even when the window runs past an edge;
// one whose title bar would be off every screen is moved just far enough to be grabbed, and saved so.
TEST_P(WmPlace, TitleBarEndsUpWithinReach) {
  const PlaceCase& c = GetParam();
  Game game(Position(c.top, c.left), c.scale > 1 ? QString::number(c.scale) : QString());
  const WindowId main = game.Start();
  ASSERT_NE(main, 0u);
  const QRect frame = FrameRect(main);
  const int title = FrameExtents(main).top();
  EXPECT_EQ(frame.topLeft(), c.frame);
  const QRect screen(0, 0, 1280, 1024);
  EXPECT_GE(frame.top(), screen.top());
  EXPECT_LE(frame.top() + title, screen.bottom() + 1);
  const int shown = std::min(frame.right(), screen.right()) - std::max(frame.left(), screen.left()) + 1;
  EXPECT_GE(shown, std::min(kTitleGripForTest * c.scale, frame.width())) << "too little of the title bar to grab";
  ASSERT_TRUE(game.Exit());
  EXPECT_EQ(game.IniValue("LEFT"), c.frame.x() / c.scale * 15);
  EXPECT_EQ(game.IniValue("TOP"), c.frame.y() / c.scale * 15);
}

INSTANTIATE_TEST_SUITE_P(
    Saved, WmPlace,
    ::testing::Values(PlaceCase{"on the screen", 1950, 3000, 1, {200, 130}},
                      PlaceCase{"past the right edge, bar reachable", 300, 15000, 1, {1000, 20}},
                      PlaceCase{"above the top", -3000, 750, 1, {50, 0}},
                      PlaceCase{"title bar just above the top", -15, 750, 1, {50, 0}},
                      PlaceCase{"below the bottom", 30000, 750, 1, {50, 996}},
                      PlaceCase{"far right", 300, 30000, 1, {1180, 20}},
                      PlaceCase{"far left", 300, -30000, 1, {-530, 20}},
                      PlaceCase{"double scale, default place", 300, 750, 2, {100, 40}},
                      PlaceCase{"double scale, far right", 300, 30000, 2, {1080, 40}},
                      PlaceCase{"double scale, far above", -30000, 750, 2, {100, 0}}),
    [](const auto& info) { return std::to_string(info.index); });


// ---- Where the other windows open ----

struct OpenCase {
  const char* name;
  int top, left;      // the main window's saved place
  const char* keys;   // what opens the window
  const char* close;
  // Whether the frame stands where it belongs, given the main window's frame.
  std::function<bool(const QRect& mainFrame, const QRect& frame)> placed;
};
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class WmOpens : public ::testing::TestWithParam<OpenCase> {};

std::string Describe(const QRect& r) {
  return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
}

// The about box opens on the main window's corner, the two dialogs at their fixed place, the help window wholly
// on the screen: each measured by the frame the window manager drew, once it has drawn it where it stays.
TEST_P(WmOpens, WindowOpensWhereItBelongs) {
  const OpenCase& c = GetParam();
  Game game(Position(c.top, c.left));
  const WindowId main = game.Start();
  ASSERT_NE(main, 0u);
  const WindowId opened = game.Open(c.keys);
  ASSERT_NE(opened, 0u);
  QRect mainFrame, frame;
  // The window manager frames a window and the toolkit may move it after it is mapped: the place is read until
  // it is right or the hang guard ends, and the last one read is judged.
  WaitUntil([&] {
    if (FrameExtents(opened).isNull()) return false;
    mainFrame = FrameRect(main);
    frame = FrameRect(opened);
    return c.placed(mainFrame, frame);
  });
  EXPECT_TRUE(c.placed(mainFrame, frame)) << "frame " << Describe(frame) << ", main window " << Describe(mainFrame);
  Output("xdotool", {"windowactivate", "--sync", QString::number(opened)});
  Keys(c.close);
  EXPECT_TRUE(WaitUntil([&] { return !ClientList().contains(opened); }));
  EXPECT_TRUE(game.Exit());
}

const QRect kScreen(0, 0, 1280, 1024);

INSTANTIATE_TEST_SUITE_P(
    Windows, WmOpens,
    ::testing::Values(
        OpenCase{"about box", 1950, 3000, "shift+F1", "Return",
                 [](const QRect& m, const QRect& f) { return f.topLeft() == m.topLeft(); }},
        // Room below the game, so it must not cover it.
        OpenCase{"help window beside the game", 300, 750, "F1", "alt+F4",
                 [](const QRect& m, const QRect& f) { return kScreen.contains(f) && !f.intersects(m); }},
        // Room above and below the game, though for neither a help of the full size: a smaller one, not over it.
        OpenCase{"help window, room only for a smaller one", 7500, 4500, "F1", "alt+F4",
                 [](const QRect& m, const QRect& f) { return kScreen.contains(f) && !f.intersects(m); }},
        OpenCase{"help window, game at the right", 300, 9000, "F1", "alt+F4",
                 [](const QRect&, const QRect& f) { return kScreen.contains(f); }},
        OpenCase{"browser dialog", 1950, 3000, "alt+g,u,b", "Escape",
                 [](const QRect&, const QRect& f) { return f.topLeft() == QPoint(73, 105); }},
        OpenCase{"name dialog", 1950, 3000, "alt+g,u,n", "Escape",
                 [](const QRect&, const QRect& f) { return f.topLeft() == QPoint(73, 105); }}),
    [](const auto& info) { return std::to_string(info.index); });

// ---- The result of a throw under a burst of clicks ----

// Where the server has moved the pointer: past every click queued before that motion.
QPoint PointerAt() {
  const QString shell = Output("xdotool", {"getmouselocation", "--shell"});
  const auto x = QRegularExpression("(?m)^X=(\\d+)").match(shell), y = QRegularExpression("(?m)^Y=(\\d+)").match(shell);
  return x.hasMatch() && y.hasMatch() ? QPoint(x.captured(1).toInt(), y.captured(1).toInt()) : QPoint(-1, -1);
}

// A click at each point in turn, as one xdotool command that ends once the server has delivered them all;
// false if it never did.
//
// After a press on a window the window manager's click-to-focus grab holds the pointer until it has answered,
// and the X server keeps the input that comes meanwhile; when it lets go, the held clicks are delivered where
// the pointer stands by then. Under load openbox answers late, and a burst sent in one go (xdotool's mousemove
// warps the pointer at once) then landed almost wholly on its last point. So each click is followed by a motion
// of one pixel, queued behind it, and the pointer goes on only once that motion has arrived (--sync): every
// press lands on its point, and a held release at most one pixel to the right. The motions are relative, from
// the screen's top left corner (an X motion is at most 32767 pixels); the last one goes to a point the pointer
// is not at now, so that the pointer standing there shows the whole burst delivered.
bool ClickAll(const QList<QPoint>& points) {
  if (points.isEmpty()) return false;
  const QPoint last = points.last();
  const QPoint mark = last + (PointerAt() == last + QPoint(1, 0) ? QPoint(0, 1) : QPoint(1, 0));
  QStringList clicks{"mousemove_relative", "--", "-30000", "-30000"};
  QPoint at(0, 0);
  const auto moveTo = [&](QPoint p, bool sync) {
    clicks << "mousemove_relative";
    if (sync) clicks << "--sync";
    clicks << "--" << QString::number(p.x() - at.x()) << QString::number(p.y() - at.y());
    at = p;
  };
  for (qsizetype i = 0; i < points.size(); ++i) {
    moveTo(points[i], false);
    clicks << "click" << "--delay" << "1" << "1";
    moveTo(i + 1 < points.size() ? points[i] + QPoint(1, 0) : mark, true);
  }
  Output("xdotool", clicks);
  return WaitUntil([&] { return PointerAt() == mark; });
}

// The burst across a window's whole face: a click every 16 by 10 pixels.
QList<QPoint> BurstOver(const QRect& r) {
  QList<QPoint> burst;
  for (int y = r.top() + 4; y < r.bottom(); y += 10)
    for (int x = r.left() + 4; x < r.right(); x += 16) burst << QPoint(x, y);
  return burst;
}

// The player sweeps with quick clicks until the stone stops; the box with the result opens under the mouse and
// more clicks land on it at once, across its whole face. It must still be there for the player to read. Once
// the guard time is over, the same clicks close it: they did reach it.
TEST(WmClickBurst, ResultBoxOutlastsTheSweepingClicks) {
  // The guard is lengthened for this run, so that however slowly a loaded machine sends and delivers the burst,
  // it falls inside. The burst must have been delivered within the first third of it; a run whose box came too
  // late for that proves nothing either way and is played again by a fresh game.
  constexpr int kGuard = 15000, kBurstDeliveredWithin = kGuard / 3;
  bool judged = false;
  for (int attempt = 1; attempt <= 3 && !judged; ++attempt) {
    SCOPED_TRACE(attempt);
    Game game(Position(1950, 3000));
    game.setEnvironment("VORMIKA_CLICK_GUARD_MS", QString::number(kGuard));
    const WindowId main = game.Start();
    ASSERT_NE(main, 0u);
    ASSERT_TRUE(game.Activate());
    const QRect client = ClientRect(main);
    // Sweeping point 9 stands at 440, 72 in the client area, below a menu bar of about 20 pixels.
    const QString sweepX = QString::number(client.x() + 440), sweepY = QString::number(client.y() + 20 + 72);
    Keys("space");  // GO!
    WindowId box = 0;
    const QDeadlineTimer throwEnds(kHangGuardMs);
    while (!box && !throwEnds.hasExpired()) {
      Output("xdotool", {"mousemove", sweepX, sweepY, "click", "--delay", "1", "1"});
      box = game.NewWindow({main}, 0);
    }
    ASSERT_NE(box, 0u) << "the throw never ended";
    // The box opened before it was listed, so its guard ends before this one does.
    const QDeadlineTimer guardOver(kGuard);
    QElapsedTimer sinceListed;
    sinceListed.start();
    // Clicks reach the box only once it is on the screen.
    ASSERT_TRUE(WaitUntil([&] { return IsViewable(box) && !FrameExtents(box).isNull(); }));
    const QRect r = ClientRect(box);
    const QList<QPoint> burst = BurstOver(r);
    ASSERT_TRUE(ClickAll(burst)) << "the server never delivered the burst";
    const qint64 delivered = sinceListed.elapsed();
    RecordProperty("burst_clicks", int(burst.size()));
    RecordProperty("burst_delivered_ms", int(delivered));
    if (delivered >= kBurstDeliveredWithin) continue;
    judged = true;
    // Every click is delivered and handled well inside the guard: the box must still stand when it ends.
    ASSERT_FALSE(WaitUntil([&] { return !ClientList().contains(box); }, int(guardOver.remainingTime())))
        << "the clicks closed the result box";
    EXPECT_EQ(WmName(box), "VORMIKA");
    EXPECT_GE(r.width(), WidthForTitle("VORMIKA")) << "the narrow box cuts its title";
    const QRect frame = FrameRect(box);
    // Within the few pixels by which a dialog's frame differs from the main window's, never by a title bar.
    EXPECT_LE(std::abs(frame.center().x() - 640), 4) << "not centred on the screen";
    EXPECT_LE(std::abs(frame.center().y() - 512), 4) << "not centred on the screen";
    ASSERT_TRUE(ClickAll(BurstOver(ClientRect(box)))) << "the server never delivered the second burst";
    EXPECT_TRUE(WaitUntil([&] { return !ClientList().contains(box); }))
        << "clicks after the guard time did not close the box: they never reached it";
    // A scored throw goes on with the high-score table (and perhaps an announcement): Enter closes each.
    EXPECT_TRUE(game.CloseBoxesAndExit());
  }
  EXPECT_TRUE(judged) << "the box was never seen early enough to test it";
}

}  // namespace
}  // namespace vormika
