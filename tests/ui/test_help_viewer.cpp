// Tests of the help viewer: HELP_CONTENTS opens the document, HELP_QUIT closes it, a missing file is told in place.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTextBlock>
#include <QMessageBox>
#include <QScreen>
#include <ostream>
#include <QTest>
#include <QTextBrowser>

#include "game/sweep_keys.h"
#include "support/game_fakes.h"
#include "ui/help_viewer.h"
#include "ui/help_window.h"

namespace vormika {
namespace {

QString HelpFile() { return QStringLiteral(VORMIKA_BIN_DIR "/vormika.hlp"); }
QString EnglishHelpFile() { return QStringLiteral(VORMIKA_BIN_DIR "/vormika-en.hlp"); }
const QString kMissing = QStringLiteral("/nonexistent/folder/vormika.hlp");

QString ShownText(const HelpViewer& viewer) {
  auto* window = qobject_cast<HelpWindow*>(viewer.window());
  return window ? window->browser()->toPlainText() : QString();
}

bool AnyMessageBox() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<QMessageBox*>(w) && w->isVisible()) return true;
  return false;
}

class HelpViewerTest : public ::testing::Test {
 protected:
  void TearDown() override { viewer.WinHelp(nullptr, HelpFile(), HelpViewer::HELP_QUIT, 0); }
  HelpViewer viewer;
};

TEST_F(HelpViewerTest, ContentsOpensTheDocumentAndQuitClosesIt) {
  EXPECT_FALSE(viewer.IsOpen());
  EXPECT_EQ(viewer.window(), nullptr);

  EXPECT_EQ(viewer.WinHelp(nullptr, HelpFile(), HelpViewer::HELP_CONTENTS, 0), 1);
  ASSERT_TRUE(viewer.IsOpen());
  ASSERT_NE(viewer.window(), nullptr);
  EXPECT_TRUE(QTest::qWaitForWindowExposed(viewer.window()));
  EXPECT_TRUE(ShownText(viewer).contains(QStringLiteral("ブルーム")));
  EXPECT_TRUE(qobject_cast<HelpWindow*>(viewer.window())->documentFound());

  EXPECT_EQ(viewer.WinHelp(nullptr, HelpFile(), HelpViewer::HELP_QUIT, 0), 1);
  EXPECT_FALSE(viewer.IsOpen());
  EXPECT_EQ(viewer.window(), nullptr);
}

TEST_F(HelpViewerTest, ContentsAgainReusesTheOneWindow) {
  viewer.WinHelp(nullptr, HelpFile(), HelpViewer::HELP_CONTENTS, 0);
  QWidget* first = viewer.window();
  viewer.WinHelp(nullptr, HelpFile(), HelpViewer::HELP_CONTENTS, 0);
  EXPECT_EQ(viewer.window(), first);
  int helpWindows = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (qobject_cast<HelpWindow*>(w)) ++helpWindows;
  EXPECT_EQ(helpWindows, 1);
}

TEST_F(HelpViewerTest, ContentsReopensAWindowThePlayerClosed) {
  viewer.WinHelp(nullptr, HelpFile(), HelpViewer::HELP_CONTENTS, 0);
  viewer.window()->close();
  EXPECT_FALSE(viewer.IsOpen());
  viewer.WinHelp(nullptr, HelpFile(), HelpViewer::HELP_CONTENTS, 0);
  EXPECT_TRUE(viewer.IsOpen());
}

TEST_F(HelpViewerTest, QuitWithoutAWindowDoesNothing) {
  EXPECT_EQ(viewer.WinHelp(nullptr, HelpFile(), HelpViewer::HELP_QUIT, 0), 1);
  EXPECT_FALSE(viewer.IsOpen());
}

TEST_F(HelpViewerTest, MissingFileIsToldInTheWindowNotInABox) {
  viewer.WinHelp(nullptr, kMissing, HelpViewer::HELP_CONTENTS, 0);
  ASSERT_TRUE(viewer.IsOpen());
  EXPECT_FALSE(qobject_cast<HelpWindow*>(viewer.window())->documentFound());
  const QString text = ShownText(viewer);
  EXPECT_TRUE(text.contains(QStringLiteral("見つかりません")));
  EXPECT_TRUE(text.contains(kMissing));
  EXPECT_FALSE(AnyMessageBox());

  // Once the file is there, the same window shows it.
  viewer.WinHelp(nullptr, HelpFile(), HelpViewer::HELP_CONTENTS, 0);
  EXPECT_TRUE(qobject_cast<HelpWindow*>(viewer.window())->documentFound());
  EXPECT_FALSE(ShownText(viewer).contains(QStringLiteral("見つかりません")));
}

TEST_F(HelpViewerTest, UnknownCommandOpensNothing) {
  EXPECT_EQ(viewer.WinHelp(nullptr, HelpFile(), 99, 0), 0);
  EXPECT_FALSE(viewer.IsOpen());
}

// The help names every menu command with the caption the player sees on the menu bar.
TEST_F(HelpViewerTest, DocumentNamesTheMenusAsTheMenuBarShowsThem) {
  for (const QString& document : {HelpFile(), EnglishHelpFile()}) {
    SCOPED_TRACE(document.toStdString());
    viewer.WinHelp(nullptr, document, HelpViewer::HELP_CONTENTS, 0);
    const QString text = ShownText(viewer);
    const char* captions[] = {"Game",        "Level:1 Easy", "Level:2 ColdDay", "Level:3 Hard",
                              "Level:4 Wild", "HighScore...", "HighScoreUpload", "Set Browser",
                              "Set Name/Mail/URL", "Upload",  "eXit",            "Option",
                              "Sound",       "Wave",         "Beep",            "NoSound",
                              "WaveSoundTest", "Music",      "Midi",            "NoMusic",
                              "Logo",        "Font...",      "Contents",        "About...",
                              "GO!",         "SET!",         "RETRY!"};
    for (const char* caption : captions) EXPECT_TRUE(text.contains(QString::fromUtf8(caption))) << caption;
    EXPECT_TRUE(text.contains(QStringLiteral("?")));
    EXPECT_TRUE(text.contains(QStringLiteral("ver." VORMIKA_VERSION)));
  }
}

// Clicks the first link whose text is `caption`, as the player would.
bool ClickLink(QTextBrowser* browser, const QString& caption) {
  const QTextCursor found = browser->document()->find(caption);
  if (found.isNull() || !found.charFormat().isAnchor()) return false;
  QTextCursor middle(browser->document());
  middle.setPosition((found.selectionStart() + found.selectionEnd()) / 2);
  const QPoint at = browser->cursorRect(middle).center();
  QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, at);
  return true;
}

// The Japanese help opens first; the link at its top leads to the English help and the English one's link back.
TEST_F(HelpViewerTest, LanguageLinkAtTheTopLeadsToTheOtherLanguageAndBack) {
  viewer.WinHelp(nullptr, HelpFile(), HelpViewer::HELP_CONTENTS, 0);
  auto* window = qobject_cast<HelpWindow*>(viewer.window());
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  QTextBrowser* browser = window->browser();
  ASSERT_TRUE(ShownText(viewer).contains(QStringLiteral("ブルーム")));

  ASSERT_TRUE(ClickLink(browser, QStringLiteral("English")));
  EXPECT_EQ(browser->source().fileName(), QStringLiteral("vormika-en.hlp"));
  EXPECT_TRUE(ShownText(viewer).contains(QStringLiteral("Sweeping")));
  EXPECT_FALSE(ShownText(viewer).contains(QStringLiteral("ブルーム")));

  ASSERT_TRUE(ClickLink(browser, QStringLiteral("日本語")));
  EXPECT_EQ(browser->source().fileName(), QStringLiteral("vormika.hlp"));
  EXPECT_TRUE(ShownText(viewer).contains(QStringLiteral("ブルーム")));

  // Contents again shows the Japanese contents, wherever the player had gone.
  ASSERT_TRUE(ClickLink(browser, QStringLiteral("English")));
  viewer.WinHelp(nullptr, HelpFile(), HelpViewer::HELP_CONTENTS, 0);
  EXPECT_TRUE(ShownText(viewer).contains(QStringLiteral("ブルーム")));
}

// Both languages hold the same sections, so neither misses a topic the other explains.
TEST(HelpDocuments, BothLanguagesHoldTheSameSections) {
  auto sections = [](const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    const QString html = QString::fromUtf8(file.readAll());
    QStringList names;
    for (const auto& m : QRegularExpression(QStringLiteral("<a name=\"([a-z]+)\">")).globalMatch(html))
      names << m.captured(1);
    return names;
  };
  const QStringList japanese = sections(HelpFile());
  EXPECT_EQ(japanese, sections(EnglishHelpFile()));
  for (const char* topic : {"throw", "sweep", "score", "level", "highscore", "upload", "files"})
    EXPECT_TRUE(japanese.contains(QLatin1String(topic))) << topic;
}

QString ReadAll(const QString& path) {
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  return QString::fromUtf8(file.readAll());
}

// Regression: the Japanese help set its Latin text in the typewriter-like half of its first font. Latin text in
// both documents is in a proportional face: a narrow letter is narrower than a wide one.
TEST_F(HelpViewerTest, LatinTextIsInAProportionalFace) {
  const std::pair<QString, QString> documents[] = {{HelpFile(), QStringLiteral("VORMIKA はカーリング")},
                                                   {EnglishHelpFile(), QStringLiteral("VORMIKA is a curling")}};
  for (const auto& [document, phrase] : documents) {
    SCOPED_TRACE(document.toStdString());
    viewer.WinHelp(nullptr, document, HelpViewer::HELP_CONTENTS, 0);
    auto* window = qobject_cast<HelpWindow*>(viewer.window());
    ASSERT_NE(window, nullptr);
    QTextCursor at = window->browser()->document()->find(phrase);
    ASSERT_FALSE(at.isNull());
    at.setPosition(at.selectionStart() + 1);  // inside "VORMIKA"
    const QFontMetricsF metrics(at.charFormat().font());
    EXPECT_LT(metrics.horizontalAdvance(QLatin1Char('i')), metrics.horizontalAdvance(QLatin1Char('W')))
        << QFontInfo(at.charFormat().font()).family().toStdString();
  }
}

// Regression: the English help showed the foul's message on one line where the game's box shows two. Both helps
// show it line for line as the game's own message, taken from a foul the game plays here.
TEST_F(HelpViewerTest, FoulMessageIsShownLineForLineAsTheGameShowsIt) {
  testing::GameFixture game;
  game.s().form.G0 = 500;
  game.game.ClickGo();
  game.s().form.G1.fill(100);  // no slowing: the stone runs over the back line
  while (StateOf(game.s()) == ThrowState::Running) game.game.RunTick();
  ASSERT_FALSE(game.messages.shown.empty());
  const Message& foul = game.messages.shown.back();
  ASSERT_EQ(foul.lines.size(), 2u);
  QStringList lines;
  for (const std::string& line : foul.lines) lines << QString::fromStdString(line);
  for (const QString& document : {HelpFile(), EnglishHelpFile()}) {
    SCOPED_TRACE(document.toStdString());
    viewer.WinHelp(nullptr, document, HelpViewer::HELP_CONTENTS, 0);
    const QString text = ShownText(viewer);
    EXPECT_TRUE(text.contains(lines.join(QLatin1Char('\n')))) << "not as the box shows it";
    EXPECT_FALSE(text.contains(lines.join(QString()))) << "shown as one line";
  }
}

// A player who cannot use a mouse learns from either help and from the manual page which keys sweep which point.
TEST(HelpDocuments, SweepingSectionsNameTheSweepingKeys) {
  for (const QString& path : {HelpFile(), EnglishHelpFile()}) {
    SCOPED_TRACE(path.toStdString());
    const QString html = ReadAll(path);
    const qsizetype start = html.indexOf(QLatin1String("<a name=\"sweep\">"));
    ASSERT_GE(start, 0);
    const QString section = html.mid(start, html.indexOf(QLatin1String("<h2>"), start) - start);
    // The digit row as a range: its first and last keys, then the tenth.
    for (char key : {kSweepKeys.front(), kSweepKeys[8], kSweepKeys.back()})
      EXPECT_TRUE(section.contains(QStringLiteral("<span class=\"key\">%1</span>").arg(QLatin1Char(key)))) << key;
  }
  QStringList bold;
  for (const auto& m :
       QRegularExpression(QStringLiteral("(?m)^\\.BR? (\\S+)(?: \" to \" (\\S+))?")).globalMatch(ReadAll(VORMIKA_MANUAL_PAGE)))
    bold << m.captured(1) << m.captured(2);
  for (char key : {kSweepKeys.front(), kSweepKeys[8], kSweepKeys.back()})
    EXPECT_TRUE(bold.contains(QString(QLatin1Char(key)))) << key;
}

}  // namespace
}  // namespace vormika

namespace vormika {
namespace {

struct OwnerAt {
  const char* name;
  QRect owner;  // the asking window's client area
  bool besideFits;  // the screen has room for the help beside it
};
void PrintTo(const OwnerAt& c, std::ostream* os) { *os << c.name; }

class HelpPlacement : public ::testing::TestWithParam<OwnerAt> {};

// The help window opens wholly on the screen, wherever the window that asked for it stands; beside it when the
// screen has room there.
TEST_P(HelpPlacement, OpensWhollyOnTheScreen) {
  QWidget owner;
  owner.setGeometry(GetParam().owner);
  owner.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
  HelpViewer viewer;
  viewer.WinHelp(&owner, HelpFile(), HelpViewer::HELP_CONTENTS, 0);
  QWidget* help = viewer.window();
  ASSERT_NE(help, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(help));
  const QRect screen = owner.screen()->availableGeometry();
  EXPECT_TRUE(screen.contains(help->frameGeometry()))
      << help->frameGeometry().x() << "," << help->frameGeometry().y() << " " << help->width() << "x"
      << help->height() << " on " << screen.width() << "x" << screen.height();
  if (GetParam().besideFits) {
    EXPECT_FALSE(help->frameGeometry().intersects(owner.frameGeometry())) << "covers it";
  }
}

INSTANTIATE_TEST_SUITE_P(Owners, HelpPlacement,
                         ::testing::Values(OwnerAt{"top left, small", {0, 0, 100, 80}, true},
                                           OwnerAt{"the game at its default place", {50, 20, 628, 196}, true},
                                           // No side holds the whole help; the room above holds a smaller one.
                                           OwnerAt{"room above for a smaller help", {100, 300, 500, 100}, true},
                                           OwnerAt{"at the right edge", {700, 300, 90, 60}, false},
                                           OwnerAt{"partly off the bottom right", {760, 580, 200, 200}, false},
                                           OwnerAt{"partly off the top left", {-150, -80, 200, 100}, false}),
                         [](const auto& info) { return std::to_string(info.index); });

}  // namespace
}  // namespace vormika
