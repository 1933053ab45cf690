// The program's life in the real window: first start, restart, shutdown by close or Exit, logo, about, font, help.
#include <gtest/gtest.h>

#include <QFile>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <ostream>
#include <QLineEdit>
#include <QTextStream>

#include "settings/high_score_book.h"
#include "support/form1_fixture.h"
#include "ui/setname.h"
#include "ui/ver.h"
#include "ui/zelvar.h"

namespace vormika {
namespace {

using testing::Tick;
using testing::WhenModalOpens;
using testing::WindowWorld;

// Both the tests and the window use this one path: a test that needs stored settings writes here
// before it starts the window, and reads the file back after shutdown.
QString IniPath(const QTemporaryDir& dir) { return dir.path() + QStringLiteral("/zelvar.ini"); }

// Collects the text left of the first '=' on each line, in file order and across all sections.
// Nothing is trimmed, so "key = value" yields "key " with its space. Headers and lines without '='
// are skipped. A file that can't be opened gives an empty list, which fails the callers' counts.
QStringList KeysInFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QStringList keys;
  for (const QByteArray& line : file.readAll().split('\n'))
    if (int eq = line.indexOf('='); eq > 0) keys << QString::fromUtf8(line.left(eq));
  return keys;
}

// Opened without text translation, so the \r\n line ends stay visible to the comparisons. A
// missing file and an empty one both come back as an empty array.
QByteArray FileBytes(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The ASSERT leaves only this helper, which must therefore return void; the calling test is marked
// failed but runs on. The bytes are flushed when the QFile goes out of scope, so the file is
// complete once the call returns.
void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

// Finds a piece of text in any command recorded so far, whatever its place or count. Where order
// matters the tests look at commands.back() instead.
bool Has(const std::vector<std::string>& commands, const std::string& piece) {
  for (const auto& c : commands)
    if (c.find(piece) != std::string::npos) return true;
  return false;
}

TEST(Form1Life, FirstStartUsesEveryDefaultAndTheFirstShutdownWritesAll49Keys) {
  QTemporaryDir dir;
  WindowWorld world(dir.path());
  bool logoShown = false;
  // The watch has to be set before Start, because the modal logo holds the start-up until
  // something closes it.
  auto watch = WhenModalOpens([&](QWidget* modal) {
    logoShown = qobject_cast<Zelvar*>(modal) != nullptr;
    EXPECT_TRUE(Has(world.commands, "vormika6.wav"));  // the chime comes before the logo
    modal->close();
  });
  auto form = world.Start("");
  EXPECT_TRUE(logoShown);
  // The default position works out at 50, 20.
  EXPECT_EQ(form->pos(), QPoint(750 / 15, 300 / 15));
  EXPECT_EQ(form->highScores(), HighScoreTable{});
  const GameSettings& s = form->settings();
  EXPECT_EQ(s.SoundMode, "WAVE");
  EXPECT_EQ(s.MusicMode, "NO");
  EXPECT_EQ(s.LogoMode, "yes");
  EXPECT_EQ(s.font.size, 14);  // 13.5 rounded
  EXPECT_TRUE(s.font.bold);
  EXPECT_FALSE(s.font.italic);
  EXPECT_EQ(QString::fromStdString(s.font.faceName), QApplication::font().family());
  EXPECT_EQ(form->upload().UploadName, "emanon");
  EXPECT_EQ(form->upload().UploadMail, "@");
  EXPECT_EQ(form->upload().UploadURL, "http://");
  EXPECT_EQ(form->upload().BrowserPaths[0], "");
  EXPECT_TRUE(form->action("mLogoYes")->isChecked());
  EXPECT_FALSE(QFile::exists(IniPath(dir)));  // nothing written before shutdown
  form->close();

  // The lists are compared in order, so this pins the sequence of the keys as well as their names:
  // 2 for the position, 4 levels x 3 ranks x 3 keys = 36 for the scores, and 11 more make 49.
  QStringList expected{"TOP", "LEFT"};
  for (int level = 1; level <= 4; ++level)
    for (int rank = 1; rank <= 3; ++rank)
      for (const auto& key : {HighScoreKey(level, rank), HighScoreDateKey(level, rank), HighScoreTimeKey(level, rank)})
        expected << QString::fromStdString(key);
  expected << "SOUND" << "MUSIC" << "FontName" << "FontSize" << "FontBold" << "FontItalic" << "Logo"
           << "BrouserLocation" << "UploadName" << "UploadMail" << "UploadURL";
  EXPECT_EQ(KeysInFile(IniPath(dir)), expected);
  // The wave device may be closed at any point, but closing the music device must be the very last
  // command.
  EXPECT_TRUE(Has(world.commands, "close VormWav"));
  EXPECT_EQ(world.commands.back(), "close VormMid");
}

TEST(Form1Life, ShutdownKeepsAnotherProgramsSection) {
  QTemporaryDir dir;
  // The comment line, the blanks round '=' and the \r\n ends are there to show that the foreign
  // section survives byte for byte, not merely with equal values.
  WriteFile(IniPath(dir), "[Other]\r\n; theirs\r\nkey = value \r\n\r\n[VORMIKA]\r\nSOUND=BEEP\r\n");
  WindowWorld world(dir.path());
  auto form = world.Start();
  EXPECT_TRUE(form->action("mBeep")->isChecked());
  EXPECT_FALSE(form->action("mWave")->isChecked());
  EXPECT_FALSE(form->action("mSoundTest")->isVisible());
  form->close();
  // SOUND keeps its old place directly under the header, although a file written from scratch
  // begins with TOP and LEFT.
  EXPECT_TRUE(FileBytes(IniPath(dir)).startsWith("[Other]\r\n; theirs\r\nkey = value \r\n\r\n[VORMIKA]\r\nSOUND=BEEP\r\n"));
  // The extra one is "key " from [Other]. A total of 50 also shows that SOUND was updated in place
  // and not written a second time.
  EXPECT_EQ(KeysInFile(IniPath(dir)).size(), 1 + 49);
}

TEST(Form1Life, CloseAndExitEachSaveOnlyOnce) {
  // Both orders are tried, since either way out may come first and the other must then find the
  // work already done.
  for (bool exitFirst : {false, true}) {
    SCOPED_TRACE(exitFirst ? "Exit, then close" : "close, then Exit");
    QTemporaryDir dir;
    WindowWorld world(dir.path());
    auto form = world.Start();
    if (exitFirst)
      form->action("mExit")->trigger();
    else
      form->close();
    const QByteArray saved = FileBytes(IniPath(dir));
    ASSERT_EQ(KeysInFile(IniPath(dir)).size(), 49);
    // The saved file is replaced by a marker, so a second save would show up even if it wrote
    // exactly the same settings again.
    WriteFile(IniPath(dir), "[VORMIKA]\r\nmarker=1\r\n");
    const size_t commands = world.commands.size();
    if (exitFirst)
      form->close();
    else
      form->action("mExit")->trigger();
    EXPECT_EQ(FileBytes(IniPath(dir)), "[VORMIKA]\r\nmarker=1\r\n");
    // The second way out must send no further sound commands either, and the program is asked to
    // quit once in total, not once for each way.
    EXPECT_EQ(world.commands.size(), commands);
    EXPECT_EQ(world.quits, 1);
  }
}

TEST(Form1Life, LogoNoOnTheCommandLineReachesTheNextStart) {
  QTemporaryDir dir;
  {
    // The inner block destroys the first window and its world before the second is built, so the
    // choice can reach the second start only through the settings file.
    WindowWorld world(dir.path());
    auto form = world.Start("logo=no");
    EXPECT_TRUE(form->action("mLogoNo")->isChecked());
    form->close();
  }
  WindowWorld world(dir.path());
  bool modalSeen = false;
  auto watch = WhenModalOpens([&](QWidget* modal) {
    modalSeen = true;
    modal->close();
  });
  auto form = world.Start("");
  // The logo is shown from inside the start-up, which waits until it has closed: had one opened, the watch
  // would have closed it, and seen it, before Start returned.
  EXPECT_FALSE(modalSeen);
  EXPECT_EQ(form->settings().LogoMode, "no");
  EXPECT_TRUE(form->action("mLogoNo")->isChecked());
  EXPECT_FALSE(Has(world.commands, "vormika6.wav"));
}

TEST(Form1Life, LogoTimerFollowsTheMode) {
  struct Case {
    const char* commandLine;
    const char* stored;
    bool timerRuns;
    const char* checked;  // nullptr: none of the three
  };
  // A mode that is not recognised still shows the logo with its timer, and leaves all three menu
  // items unchecked. "logo=no sound" is such a mode: it does not count as "no".
  const Case cases[] = {{"logo=pause", "", false, "mLogoPause"},
                        {"", "[VORMIKA]\r\nLogo=maybe\r\n", true, nullptr},
                        {"logo=no sound", "", true, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commandLine);
    QTemporaryDir dir;
    // With no stored text the file is not created at all, so the case runs as a first start.
    if (*c.stored) WriteFile(IniPath(dir), c.stored);
    WindowWorld world(dir.path());
    // Begins as the opposite of the expected value: if no logo opens, the watch never sets it and
    // the check after Start fails.
    bool timerRan = !c.timerRuns;
    auto watch = WhenModalOpens([&](QWidget* modal) {
      auto* logo = qobject_cast<Zelvar*>(modal);
      ASSERT_NE(logo, nullptr);
      timerRan = logo->timer1()->isActive();
      QTest::mouseClick(logo->image1(), Qt::LeftButton);  // a click closes it in every mode
    });
    auto form = world.Start(c.commandLine);
    EXPECT_EQ(timerRan, c.timerRuns);
    // For a null entry the && stops before a std::string is built from it, and each of the three
    // items is then expected to be unchecked.
    for (const char* item : {"mLogoYes", "mLogoPause", "mLogoNo"})
      EXPECT_EQ(form->action(item)->isChecked(), c.checked && std::string(c.checked) == item) << item;
  }
}

TEST(Form1Life, AboutBoxFreezesARunningStoneAndResumesIt) {
  QTemporaryDir dir;
  WindowWorld world(dir.path());
  auto form = world.Start();
  QTest::mouseClick(form->element("bGO"), Qt::LeftButton);
  ASSERT_TRUE(form->timer1()->isActive());
  // The font is changed in the settings directly, without the font dialog, so the italic label
  // shows that the box takes its font from the settings when it opens.
  form->settings().font.faceName = "DejaVu Sans";
  form->settings().font.italic = true;
  bool frozen = false, italicLabels = false;
  QPoint boxAt;
  auto watch = WhenModalOpens([&](QWidget* modal) {
    auto* box = qobject_cast<Ver*>(modal);
    ASSERT_NE(box, nullptr);
    // This has to be read while the box is open: trigger() returns only after it has closed, and
    // by then the timer runs again.
    frozen = !form->timer1()->isActive();
    italicLabels = box->label(0)->font().italic();
    boxAt = box->pos();
    QTest::keyClick(box, Qt::Key_Escape);  // Esc does not close it
    EXPECT_TRUE(box->isVisible());
    box->command1()->click();
  });
  form->action("mAbout")->trigger();
  EXPECT_TRUE(frozen);
  EXPECT_TRUE(italicLabels);
  EXPECT_EQ(boxAt, form->pos());
  EXPECT_TRUE(form->timer1()->isActive());
}

// Picks an italic font of the given size in the font dialog, then presses OK or Cancel.
std::function<void(QWidget*)> PickFont(double size, bool accept) {
  // Captures by value, because PickFont has long returned when the dialog opens and the function
  // runs.
  return [=](QWidget* modal) {
    auto* dialog = qobject_cast<QFontDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    // A style the face really has, as a player picks from the dialog's list ("Oblique" or "Italic").
    const QString family = dialog->currentFont().family();
    QString slanted;
    // The first slanted style is taken, and a later slanted one with "Bold" in its name replaces
    // it. From "Oblique", "Bold Oblique" the pick is "Bold Oblique"; in the reverse order it stays
    // "Bold Oblique".
    for (const QString& style : QFontDatabase::styles(family))
      if (QFontDatabase::font(family, style, 12).style() != QFont::StyleNormal && (slanted.isEmpty() || style.contains("Bold")))
        slanted = style;
    // The dialog must be closed on this path too, or the menu action that opened it would never
    // return.
    if (slanted.isEmpty()) {
      ADD_FAILURE() << "no slanted style of " << family.toStdString();
      return dialog->reject();
    }
    // The 12 only serves the lookup, which takes whole point sizes; the next line sets the real
    // one, which may be a fraction such as 9.75.
    QFont pick = QFontDatabase::font(family, slanted, 12);
    pick.setPointSizeF(size);
    dialog->setCurrentFont(pick);
    accept ? dialog->accept() : dialog->reject();
  };
}

TEST(Form1Life, FontDialogOkChangesBothButtonsAndCancelNothing) {
  QTemporaryDir dir;
  WindowWorld world(dir.path());
  auto form = world.Start();
  auto* bGO = form->element("bGO");
  auto* bRETRY = form->element("bRETRY");
  const QFont before = bGO->font();
  auto watch = WhenModalOpens(PickFont(20, /*accept=*/false));
  form->action("mFont")->trigger();
  EXPECT_EQ(bGO->font(), before);
  auto watchOk = WhenModalOpens(PickFont(9.75, /*accept=*/true));
  form->action("mFont")->trigger();
  for (QWidget* button : {bGO, bRETRY}) {
    EXPECT_TRUE(button->font().italic());
    // Measured against the stored size and not against 9.75, so the check is that buttons and
    // settings agree, whatever rounding the choice goes through.
    EXPECT_NEAR(button->font().pointSizeF(), form->settings().font.size, 0.01);
  }
  EXPECT_TRUE(form->settings().font.italic);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);  // the hourglass is gone again
  auto watchLarge = WhenModalOpens(PickFont(90, /*accept=*/true));
  form->action("mFont")->trigger();
  EXPECT_EQ(form->settings().font.size, 72);  // the largest size offered
}

TEST(Form1Life, HelpContentsOpensTheHelpWindowAndShutdownClosesIt) {
  QTemporaryDir dir;
  WindowWorld world(dir.path());
  auto form = world.Start();
  QTest::keyClick(form.get(), Qt::Key_F1);
  EXPECT_TRUE(world.help.IsOpen());
  // The help window object belongs to the world and outlives this call, so its closing is the work
  // of the form's shutdown.
  form->close();
  EXPECT_FALSE(world.help.IsOpen());
}

TEST(Form1Life, SoundAndMusicMenusSetModesMarksAndTheSoundTest) {
  QTemporaryDir dir;
  WindowWorld world(dir.path());
  auto form = world.Start();
  form->action("mWST4")->trigger();
  EXPECT_TRUE(Has(world.commands, "vormika4.wav type waveaudio alias VormWav"));
  form->action("mBeep")->trigger();
  EXPECT_EQ(form->settings().SoundMode, "BEEP");
  EXPECT_TRUE(form->action("mBeep")->isChecked());
  EXPECT_FALSE(form->action("mWave")->isChecked());
  EXPECT_FALSE(form->action("mSoundTest")->isVisible());
  // The throw starts while BEEP is set, so the single beep shows that the menu choice takes effect
  // at once, without a restart.
  QTest::mouseClick(form->element("bGO"), Qt::LeftButton);
  EXPECT_EQ(world.beeps, 1);
  form->action("mNoSound")->trigger();
  EXPECT_TRUE(form->action("mNoSound")->isChecked() && !form->action("mBeep")->isChecked());
  form->action("mMidi")->trigger();
  EXPECT_TRUE(form->action("mMidi")->isChecked());
  EXPECT_FALSE(form->action("mNoMusic")->isChecked());
  // MIDI was chosen in the middle of a run. The run is given up and the stone set again so that a
  // fresh GO! can start the music.
  QTest::mouseClick(form->element("bRETRY"), Qt::LeftButton);
  QTest::mouseClick(form->element("bGO"), Qt::LeftButton);  // SET!
  QTest::mouseClick(form->element("bGO"), Qt::LeftButton);  // GO! starts the music
  EXPECT_EQ(world.commands.back(), "play VormMid notify from 0");
  form->close();
  // The fallback is empty, so a key that was not saved would fail here and not pass as a default.
  EXPECT_EQ(world.ini.IniReadText("SOUND", ""), "NO");
  EXPECT_EQ(world.ini.IniReadText("MUSIC", ""), "MIDI");
}

TEST(Form1Life, UploadFromTheMenuCarriesTheNameSetInItsDialog) {
  QTemporaryDir dir;
  WindowWorld world(dir.path());
  auto form = world.Start();
  QTest::keyClick(form.get(), Qt::Key_U, Qt::ControlModifier);
  ASSERT_EQ(world.presenter.shown.size(), 1u);
  EXPECT_EQ(world.presenter.shown[0].lines[0], "アップロードできるスコアはありません");

  // The score goes straight into the form's own table, which gives the upload something to send.
  // The page shows 850 padded to four digits, "0850".
  form->highScores().At(1, 1) = {850, "2026-12-20", "19:30:05"};
  auto watch = WhenModalOpens([](QWidget* modal) {
    auto* dialog = qobject_cast<SetName*>(modal);
    ASSERT_NE(dialog, nullptr);
    dialog->tName()->setText(QString::fromUtf8("ヴォル<&>"));
    dialog->bOK()->click();
  });
  form->action("mSetNameMailUrl")->trigger();
  EXPECT_EQ(form->upload().UploadName, "ヴォル<&>");
  // Closing the dialog need not make the main window active again at once, and Qt delivers a
  // shortcut such as Ctrl+U only in the active window.
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  QTest::keyClick(form.get(), Qt::Key_U, Qt::ControlModifier);
  const QByteArray page = FileBytes(QString::fromStdString(form->UploadPagePath()));
  // Only the start of the field is matched here; the next check covers the escaping of <&> in the
  // name, and the kana themselves are not compared.
  EXPECT_TRUE(page.contains("NAME=\"name1\"  VALUE=\""));
  EXPECT_TRUE(page.contains("&lt;&amp;&gt;"));
  EXPECT_TRUE(page.contains("NAME=\"score11\" VALUE=\"0850\""));
  for (const std::string& start : world.launcher.started)  // each browser tried gets the page as its one argument
    EXPECT_EQ(start.substr(start.find(' ') + 1), form->UploadPagePath());
  // rfind with position 0 tests whether the line begins with this text; anything after it is left
  // open.
  EXPECT_EQ(world.presenter.shown.back().lines[0].rfind("WWWブラウザを見つけられませんでした。", 0), 0u);
}


struct FontStart {
  const char* name;
  const char* ini;  // the settings file before the start; empty: first start
  bool bold;
  bool italic;
};
void PrintTo(const FontStart& c, std::ostream* os) { *os << c.name; }

class FontDialogStart : public ::testing::TestWithParam<FontStart> {};

// The font dialog opens on the buttons' font as chosen (bold at first start), and OK without a change leaves the
// choice and both buttons exactly as they were, face name included.
TEST_P(FontDialogStart, OpensOnTheButtonsFontAndOkWithoutAChangeKeepsIt) {
  QTemporaryDir dir;
  if (*GetParam().ini) WriteFile(IniPath(dir), GetParam().ini);
  WindowWorld world(dir.path());
  auto form = world.Start();
  // A copy, so the later comparisons still hold the values from before the dialog was accepted.
  const FontChoice before = form->settings().font;
  const QFont buttonFont = form->element("bGO")->font();
  EXPECT_EQ(before.bold, GetParam().bold);
  QFont shown;
  auto watch = WhenModalOpens([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFontDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    shown = dialog->currentFont();
    dialog->accept();
  });
  form->action("mFont")->trigger();
  // QFontInfo gives the face really used. A generic name such as "Sans Serif" is resolved to a
  // real family in the dialog, while the settings must keep the name as it was stored.
  EXPECT_EQ(shown.family(), QFontInfo(buttonFont).family());
  EXPECT_NEAR(shown.pointSizeF(), before.size, 0.01);
  EXPECT_EQ(shown.bold(), GetParam().bold);
  EXPECT_EQ(shown.italic(), GetParam().italic);
  EXPECT_EQ(form->settings().font.faceName, before.faceName);
  EXPECT_EQ(form->settings().font.size, before.size);
  EXPECT_EQ(form->settings().font.bold, before.bold);
  EXPECT_EQ(form->settings().font.italic, before.italic);
  for (const char* name : {"bGO", "bRETRY"}) EXPECT_EQ(form->element(name)->font(), buttonFont) << name;
}

// The tests are named by index, 0 to 2, because the case names contain spaces, which GoogleTest
// does not accept in a test name. In the stored text -1 means true and 0 false, and a missing
// FontItalic counts as not italic.
INSTANTIATE_TEST_SUITE_P(
    Starts, FontDialogStart,
    ::testing::Values(FontStart{"first start", "", true, false},
                      FontStart{"generic face", "[VORMIKA]\r\nFontName=Sans Serif\r\nFontSize=11\r\nFontBold=-1\r\n", true,
                                false},
                      FontStart{"serif italic", "[VORMIKA]\r\nFontName=DejaVu Serif\r\nFontSize=20\r\nFontBold=0\r\nFontItalic=-1\r\n",
                                false, true}),
    [](const auto& info) { return std::to_string(info.index); });

}  // namespace
}  // namespace vormika
