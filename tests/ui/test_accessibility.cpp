// What a screen reader finds: every element of the main window and of every dialog named and described, the gauges'
// values through the value interface, value changes told only when a value changes, message boxes as alerts.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAbstractItemView>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QMenu>
#include <QMenuBar>
#include <map>
#include <QMessageBox>
#include <QSet>

#include "support/form1_fixture.h"
#include "ui/help_window.h"
#include "ui/message_box.h"
#include "ui/sheet.h"
#include "ui/value_teller.h"
#include "ui/setbrows.h"
#include "ui/setname.h"
#include "ui/ver.h"
#include "ui/zelvar.h"

namespace vormika {
namespace {

using testing::Tick;
using testing::WhenModalOpens;
using testing::WindowWorld;

// Every interface below `root`, depth first, as a reader walks the tree.
void Walk(QAccessibleInterface* root, std::vector<QAccessibleInterface*>& out, int depth = 0) {
  ASSERT_LT(depth, 20) << "the tree does not end";
  out.push_back(root);
  for (int i = 0; i < root->childCount(); ++i)
    if (QAccessibleInterface* child = root->child(i)) Walk(child, out, depth + 1);
}

std::vector<QAccessibleInterface*> Tree(QWidget* window) {
  std::vector<QAccessibleInterface*> all;
  QAccessibleInterface* root = QAccessible::queryAccessibleInterface(window);
  if (!root) {
    ADD_FAILURE() << "no interface for " << window->metaObject()->className();
    return all;
  }
  Walk(root, all);
  return all;
}

// The key an element's expected name is looked up by: its design name; a popup menu by the command that opens it;
// an element without a design name by its class.
QString KeyOf(QObject* object) {
  if (auto* popup = qobject_cast<QMenu*>(object)) return popup->menuAction()->objectName() + QLatin1String(" popup");
  return object->objectName().isEmpty() ? QString::fromLatin1(object->metaObject()->className()) : object->objectName();
}

// Parts a reader enters through their owner and that are named by their content or by Qt itself: the entries of
// lists and trees, scroll bars, a combo box's drop-down list, separators.
bool IsContentOrQtPart(QAccessibleInterface* i) {
  switch (i->role()) {
    case QAccessible::Separator:
    case QAccessible::ListItem:
    case QAccessible::TreeItem:
    case QAccessible::Row:
    case QAccessible::Cell:
    case QAccessible::ColumnHeader:
    case QAccessible::RowHeader:
    case QAccessible::ScrollBar:
      return true;
    default:
      break;
  }
  if (i->object() && i->object()->objectName().startsWith(QLatin1String("qt_"))) return true;
  QAccessibleInterface* parent = i->parent();
  return parent && parent->role() == QAccessible::ComboBox;
}

// Every element of the tree below `root`, at any depth, has exactly its expected name and a description; an element
// the table does not know is a fault too, so a new widget cannot go unnamed. Returns the keys checked.
QSet<QString> ExpectTreeNamed(QAccessibleInterface* root, const std::map<QString, QString>& expected, int depth = 0) {
  QSet<QString> seen;
  if (depth > 20) {
    ADD_FAILURE() << "the tree does not end";
    return seen;
  }
  if (IsContentOrQtPart(root)) return seen;
  if (QObject* object = root->object()) {
    const QString key = KeyOf(object);
    seen << key;
    const auto it = expected.find(key);
    if (it == expected.end()) {
      ADD_FAILURE() << "unexpected element " << key.toStdString() << " named '"
                    << root->text(QAccessible::Name).toStdString() << "'";
    } else {
      EXPECT_EQ(root->text(QAccessible::Name), it->second) << key.toStdString();
    }
    EXPECT_FALSE(root->text(QAccessible::Description).trimmed().isEmpty()) << key.toStdString() << " has no description";
  } else {
    ADD_FAILURE() << "an element without an object, role " << root->role() << ", named '"
                  << root->text(QAccessible::Name).toStdString() << "'";
  }
  for (int i = 0; i < root->childCount(); ++i) {
    QAccessibleInterface* child = root->child(i);
    if (!child) {
      ADD_FAILURE() << KeyOf(root->object()).toStdString() << " child " << i << " has no interface";
      continue;
    }
    EXPECT_EQ(child->parent() ? child->parent()->object() : nullptr, root->object())
        << KeyOf(child->object()).toStdString() << " does not lead back to its parent";
    seen.unite(ExpectTreeNamed(child, expected, depth + 1));
  }
  return seen;
}

void ExpectWindowNamed(QWidget* window, const std::map<QString, QString>& expected) {
  QAccessibleInterface* root = QAccessible::queryAccessibleInterface(window);
  ASSERT_NE(root, nullptr);
  const QSet<QString> seen = ExpectTreeNamed(root, expected);
  for (const auto& [key, name] : expected) EXPECT_TRUE(seen.contains(key)) << key.toStdString() << " is not in the tree";
}

// The main window's elements and menus with the names a reader must hear.
std::map<QString, QString> MainWindowNames() {
  std::map<QString, QString> names = {
      {"Form1", "VORMIKA Level:1 Easy"}, {"client", "Curling sheet"}, {"QMenuBar", "Menu bar"},
      {"bGO", "GO!"}, {"bRETRY", "RETRY!"}, {"G0", "Power gauge"}, {"Stone", "Stone"}, {"Mato", "Target"},
      {"Ice", "Ice sheet"},
      // The commands by their captions; a popup menu by the caption of the command that opens it.
      {"mGame", "Game"}, {"mGame popup", "Game"}, {"mEasy", "Level:1 Easy"}, {"mColdDay", "Level:2 ColdDay"},
      {"mHard", "Level:3 Hard"}, {"mWild", "Level:4 Wild"}, {"mHighScore", "HighScore..."},
      {"mHighScoreUpload", "HighScoreUpload"}, {"mHighScoreUpload popup", "HighScoreUpload"},
      {"mSetBrowser", "Set Browser"}, {"mSetNameMailUrl", "Set Name/Mail/URL"}, {"mUpload", "Upload"},
      {"mExit", "eXit"}, {"mOption", "Option"}, {"mOption popup", "Option"}, {"mSound", "Sound"},
      {"mSound popup", "Sound"}, {"mWave", "Wave"}, {"mBeep", "Beep"}, {"mNoSound", "NoSound"},
      {"mSoundTest", "WaveSoundTest"}, {"mSoundTest popup", "WaveSoundTest"}, {"mMusic", "Music"},
      {"mMusic popup", "Music"}, {"mMidi", "Midi"}, {"mNoMusic", "NoMusic"}, {"mLogo", "Logo"},
      {"mLogo popup", "Logo"}, {"mLogoYes", "Yes"}, {"mLogoPause", "Pause"}, {"mLogoNo", "No"}, {"mFont", "Font..."},
      {"mAudibleGauge", "Audible gauge"}, {"mHelp", "?"}, {"mHelp popup", "?"}, {"mContents", "Contents"}, {"mAbout", "About..."}};
  for (int i = 0; i < kPointCount; ++i) {
    names[QStringLiteral("G1_%1").arg(i)] = QStringLiteral("Ice temperature %1").arg(i + 1);
    names[QStringLiteral("ClickPoint_%1").arg(i)] = QStringLiteral("Sweeping point %1").arg(i + 1);
  }
  for (int n = 1; n <= 7; ++n) names[QStringLiteral("mWST%1").arg(n)] = QString::number(n);
  return names;
}

// A screen reader is listening, as one that comes once the game has started.
class AccessibilityTest : public ::testing::Test {
 protected:
  void SetUp() override { QAccessible::setActive(true); }
  void TearDown() override { QAccessible::setActive(false); }
  QTemporaryDir dir;
  WindowWorld world{dir.path()};
  std::unique_ptr<Form1> form = world.Start();
  QAccessibleInterface* Of(const QString& name) { return QAccessible::queryAccessibleInterface(form->element(name)); }
};

// The main window spends nothing on names before a reader comes; when one does, the whole window is named at once,
// a command deep in a popup menu included.
TEST(MainWindowNames, AreGivenWhenAReaderComes) {
  QTemporaryDir dir;
  WindowWorld world{dir.path()};
  std::unique_ptr<Form1> form = world.Start();
  EXPECT_TRUE(form->element("bGO")->accessibleDescription().isEmpty());
  EXPECT_TRUE(form->action(QStringLiteral("mWST3"))->statusTip().isEmpty());
  QAccessible::setActive(true);
  QAccessibleInterface* command = QAccessible::queryAccessibleInterface(form->action(QStringLiteral("mWST3")));
  ASSERT_NE(command, nullptr);
  EXPECT_EQ(command->text(QAccessible::Description), "Plays sound effect 3");
  EXPECT_EQ(QAccessible::queryAccessibleInterface(form->element("G1_0"))->text(QAccessible::Name), "Ice temperature 1");
  EXPECT_FALSE(form->element("bGO")->accessibleDescription().isEmpty());
  QAccessible::setActive(false);
}

// A reader walking the whole tree, menus and their commands included, hears every element by its designed name and
// gets a description of each.
TEST_F(AccessibilityTest, MainWindowTreeNamesAndDescribesEveryElement) {
  ExpectWindowNamed(form.get(), MainWindowNames());
}

// The stock menu command reports no description; every command, down to the sound test's seven, must have one.
TEST_F(AccessibilityTest, MenuCommandsWithoutDescriptionAreFound) {
  int commands = 0;
  for (QAccessibleInterface* i : Tree(form.get())) {
    if (i->role() != QAccessible::MenuItem) continue;
    ++commands;
    EXPECT_FALSE(i->text(QAccessible::Description).isEmpty()) << i->text(QAccessible::Name).toStdString();
    EXPECT_NE(i->parent(), nullptr) << i->text(QAccessible::Name).toStdString();
  }
  EXPECT_EQ(commands, 36);
  QAccessibleInterface* exit = QAccessible::queryAccessibleInterface(form->action(QStringLiteral("mExit")));
  ASSERT_NE(exit, nullptr);
  EXPECT_EQ(exit->text(QAccessible::Accelerator), QKeySequence(Qt::Key_F9).toString(QKeySequence::NativeText));
  ASSERT_NE(exit->actionInterface(), nullptr);
  EXPECT_EQ(exit->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
  QAccessibleInterface* wave = QAccessible::queryAccessibleInterface(form->action(QStringLiteral("mWave")));
  ASSERT_NE(wave, nullptr);
  EXPECT_TRUE(wave->state().checkable);
  EXPECT_TRUE(wave->state().checked);
  QAction* soundCommand = nullptr;
  for (QMenu* popup : form->findChildren<QMenu*>())
    if (popup->menuAction()->objectName() == QLatin1String("mSound")) soundCommand = popup->menuAction();
  ASSERT_NE(soundCommand, nullptr);
  QAccessibleInterface* sound = QAccessible::queryAccessibleInterface(soundCommand);
  ASSERT_NE(sound, nullptr);
  EXPECT_TRUE(sound->state().hasPopup);
  ASSERT_EQ(sound->childCount(), 1);
  EXPECT_EQ(sound->child(0)->role(), QAccessible::PopupMenu);
  EXPECT_EQ(sound->child(0)->text(QAccessible::Name), "Sound");
}

TEST_F(AccessibilityTest, SetCaptionIsWhatTheButtonIsCalledAfterAThrow) {
  static_cast<QPushButton*>(form->element("bGO"))->click();
  static_cast<QPushButton*>(form->element("bRETRY"))->click();
  EXPECT_EQ(static_cast<QPushButton*>(form->element("bGO"))->text(), "SET!");
  EXPECT_EQ(Of("bGO")->text(QAccessible::Name), "SET!");
}

TEST_F(AccessibilityTest, GaugesReportTheirValuesThroughTheValueInterface) {
  struct Row {
    QString element;
    int maximum;
  };
  for (const Row& row : {Row{"G0", 501}, Row{"G1_0", 100}, Row{"G1_9", 100}}) {
    QAccessibleInterface* gauge = Of(row.element);
    ASSERT_NE(gauge, nullptr);
    EXPECT_EQ(gauge->role(), QAccessible::ProgressBar) << row.element.toStdString();
    QAccessibleValueInterface* value = gauge->valueInterface();
    ASSERT_NE(value, nullptr) << row.element.toStdString();
    EXPECT_EQ(value->currentValue().toInt(), 50);
    EXPECT_EQ(value->minimumValue().toInt(), 0);
    EXPECT_EQ(value->maximumValue().toInt(), row.maximum);
    EXPECT_EQ(gauge->text(QAccessible::Value), "50");
    EXPECT_FALSE(gauge->state().focusable);
  }
  // The power gauge swings; a reader asking again hears the new value.
  ASSERT_TRUE(Tick(form->timer0()));
  EXPECT_EQ(Of("G0")->valueInterface()->currentValue().toInt(), 100);
  EXPECT_EQ(Of("G0")->text(QAccessible::Value), "100");
}

// A gauge tells of its value when it changes, and a redraw that changes nothing tells nothing: the screen reader's
// value-change event goes out on the same change as the gauge's signal.
TEST_F(AccessibilityTest, GaugeValueChangeIsToldOnceAndAnUnchangedValueNever) {
  auto* G0 = static_cast<Gauge*>(form->element("G0"));
  std::vector<int> told;
  QObject::connect(G0, &Gauge::valueChanged, [&](int v) { told.push_back(v); });
  std::vector<int> toldG1(kPointCount, 0);
  for (int i = 0; i < kPointCount; ++i)
    QObject::connect(static_cast<Gauge*>(form->element(QStringLiteral("G1_%1").arg(i))), &Gauge::valueChanged,
                     [&toldG1, i] { ++toldG1[i]; });
  ASSERT_TRUE(Tick(form->timer0()));
  EXPECT_EQ(told, std::vector<int>{100});
  for (int i = 0; i < 5; ++i) form->Sync();
  EXPECT_EQ(told, std::vector<int>{100});
  EXPECT_EQ(toldG1, std::vector<int>(kPointCount, 0));
}

// What a screen reader is told, as it is told: the value changes of the watched elements, with the moment each went
// out. No platform reader listens on this platform, so the elements are told to tell as if one did.
class ToldValues {
 public:
  struct Told {
    QVariant value;
    qint64 atNs;
  };
  ToldValues() {
    ValueTeller::TellWithoutReader(true);
    clock_.start();
  }
  ~ToldValues() { ValueTeller::TellWithoutReader(false); }
  void Watch(QWidget* element, ValueTeller& teller) {
    QObject::connect(&teller, &ValueTeller::told,
                     [this, element](const QVariant& v) { told_[element].push_back({v, clock_.nsecsElapsed()}); });
  }
  std::vector<Told> Of(QObject* element) const {
    auto it = told_.find(element);
    return it == told_.end() ? std::vector<Told>{} : it->second;
  }

 private:
  QElapsedTimer clock_;
  std::map<QObject*, std::vector<Told>> told_;
};

void ExpectSpacedASecondApart(const std::vector<ToldValues::Told>& told) {
  for (size_t i = 1; i < told.size(); ++i)
    EXPECT_GE(told[i].atNs - told[i - 1].atNs, (ValueTeller::kSpacingMs - 1) * 1000000LL) << "telling " << i;
}

// Regression: every swing of the power gauge, ten a second, was told to the screen reader, which read them all
// out. Changes are told at most once a second and the last one always; the value reads as it is at any moment.
TEST_F(AccessibilityTest, SwingingPowerGaugeIsToldAtMostOnceASecond) {
  ToldValues reader;
  auto* G0 = static_cast<Gauge*>(form->element("G0"));
  reader.Watch(G0, G0->teller());
  int swings = 0;
  QObject::connect(G0, &Gauge::valueChanged, [&](int v) {
    ++swings;
    EXPECT_EQ(Of("G0")->valueInterface()->currentValue().toInt(), v);
    EXPECT_EQ(Of("G0")->text(QAccessible::Value), QString::number(v));
  });
  ASSERT_TRUE(form->timer0()->isActive());
  ASSERT_TRUE(QTest::qWaitFor([&] { return reader.Of(G0).size() >= 3; }, 15000));
  EXPECT_GE(swings, 15);
  ExpectSpacedASecondApart(reader.Of(G0));
  // GO! stops the gauge; its last value is told, within a second.
  static_cast<QPushButton*>(form->element("bGO"))->click();
  const int last = G0->value();
  EXPECT_TRUE(QTest::qWaitFor([&] { return reader.Of(G0).back().value.toInt() == last; }, 5000));
  ExpectSpacedASecondApart(reader.Of(G0));
}

// The sheet's value is where the stone stands: its distance from the target's centre, as a throw is scored, and
// on which side; a moving stone is told like the gauge, at most once a second.
TEST_F(AccessibilityTest, SheetTellsTheStonesDistanceFromTheTarget) {
  ToldValues reader;
  reader.Watch(form->centralWidget(), static_cast<Sheet*>(form->centralWidget())->teller());
  QAccessibleInterface* sheet = nullptr;
  for (QAccessibleInterface* i : Tree(form.get()))
    if (i->text(QAccessible::Name) == QLatin1String("Curling sheet")) sheet = i;
  ASSERT_NE(sheet, nullptr);
  ASSERT_NE(sheet->valueInterface(), nullptr);
  EXPECT_EQ(sheet->text(QAccessible::Value), "6000 short of the target's centre");  // 960 + 480 against 7440
  EXPECT_EQ(sheet->valueInterface()->currentValue().toInt(), 6000);
  static_cast<QPushButton*>(form->element("bGO"))->click();
  form->game().state.StoneSpeed = 500;
  ASSERT_TRUE(Tick(form->timer1()));  // left 960 + 500 on the pixel grid: 1455
  EXPECT_EQ(sheet->text(QAccessible::Value), "5505 short of the target's centre");
  EXPECT_EQ(sheet->valueInterface()->currentValue().toInt(), 5505);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(Tick(form->timer1()));
  static_cast<QPushButton*>(form->element("bRETRY"))->click();  // the stone stays where it is
  const int now = sheet->valueInterface()->currentValue().toInt();
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return !reader.Of(form->centralWidget()).empty() && reader.Of(form->centralWidget()).back().value == now; },
      5000));
  ExpectSpacedASecondApart(reader.Of(form->centralWidget()));
  EXPECT_LE(reader.Of(form->centralWidget()).size(), 2u) << "six moves within a moment were told one by one";
  form->game().state.form.stoneLeft = 8415;  // against the back line
  form->Sync();
  EXPECT_EQ(sheet->text(QAccessible::Value), "1455 past the target's centre");
}

// Qt announces a message box as an alert when it shows; the box must keep the alert role and expose its text.
TEST_F(AccessibilityTest, MessageBoxIsAnAlertWithItsText) {
  MessageBoxPresenter presenter(form.get());
  QAccessible::Role role = QAccessible::NoRole;
  QString text;
  bool opened = false;
  auto watch = WhenModalOpens([&](QWidget* modal) {
    opened = true;
    role = QAccessible::queryAccessibleInterface(modal)->role();
    for (QAccessibleInterface* i : Tree(modal)) text += i->text(QAccessible::Name) + QLatin1Char('\n');
    qobject_cast<QMessageBox*>(modal)->accept();
  });
  presenter.ShowMessage(Message{"", {"ラインオーバー！", "ファウルです"}});
  ASSERT_TRUE(opened);
  EXPECT_EQ(role, QAccessible::AlertMessage);
  EXPECT_TRUE(text.contains(QStringLiteral("ファウルです"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("VORMIKA"))) << text.toStdString();
}

// Each dialog, built as the game builds it, with every designed element named and described.
struct DialogCase {
  const char* name;
  std::function<std::unique_ptr<QWidget>()> make;
  std::map<QString, QString> names;  // the names a reader must hear, as in MainWindowNames
};

void PrintTo(const DialogCase& c, std::ostream* os) { *os << c.name; }

class DialogAccessibility : public ::testing::TestWithParam<DialogCase> {};

TEST_P(DialogAccessibility, NamesAndDescribesEveryElement) {
  std::unique_ptr<QWidget> window = GetParam().make();
  window->show();
  ExpectWindowNamed(window.get(), GetParam().names);
}

UploadSettings gSettings;
testing::RecordingPresenter gMessages;

// The stock combo box on this platform calls itself by the text it shows; the drive list must be called "Drive",
// and what it shows is its value.
TEST(ComboBoxAccessibility, DriveListNamedByItsShownTextIsFound) {
  SetBrows dialog(gSettings, gMessages, [] {}, "vormika");
  dialog.show();
  QAccessibleInterface* drive = QAccessible::queryAccessibleInterface(dialog.Drive1());
  ASSERT_NE(drive, nullptr);
  ASSERT_GT(dialog.Drive1()->count(), 0);
  EXPECT_EQ(drive->role(), QAccessible::ComboBox);
  EXPECT_EQ(drive->text(QAccessible::Name), "Drive");
  EXPECT_EQ(drive->text(QAccessible::Value), dialog.Drive1()->currentText());
  ASSERT_NE(drive->actionInterface(), nullptr);
  EXPECT_TRUE(drive->actionInterface()->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
  // The drop-down list is still reachable below the box.
  ASSERT_GE(drive->childCount(), 1);
  EXPECT_EQ(drive->child(0)->object(), static_cast<QObject*>(dialog.Drive1()->view()));
  EXPECT_EQ(drive->indexOfChild(drive->child(0)), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, DialogAccessibility,
    ::testing::Values(
        DialogCase{"About", [] {
                     return std::make_unique<Ver>(QPoint(0, 0), FontChoice{}, QStringLiteral(VORMIKA_BIN_DIR "/icon.png"));
                   },
                   {{"vormika::Ver", "About VORMIKA"}, {"Image1", "Program icon"},
                    {"Label1_0", "Zelvom Deformed Sports -VORMIKA-"},
                    {"Label1_2", "ver." VORMIKA_VERSION " for Internet HiScore Upload"},
                    {"Label1_1", "By the Vormika team. Free to play."}, {"Command1", "OK"}}},
        DialogCase{"Logo", [] {
                     return std::make_unique<Zelvar>(QStringLiteral("pause"), QStringLiteral(VORMIKA_BIN_DIR "/logo.png"));
                   },
                   {{"vormika::Zelvar", "VORMIKA logo"}, {"Image1", "VORMIKA logo"}}},
        DialogCase{"SetName", [] { return std::make_unique<SetName>(gSettings); },
                   {{"vormika::SetName", "Set Name/Mail/URL"}, {"Label1_0", "Your Name"},
                    {"Label1_1", "Your Mail Address"}, {"Label1_2", "Your HomePage URL"}, {"tName", "Your Name"},
                    {"tMail", "Your Mail Address"}, {"tURL", "Your HomePage URL"}, {"bOK", "Ok"},
                    {"bCansel", "Cansel"}}},
        // The drive list is named "Drive" whatever drive it shows.
        DialogCase{"SetBrows", [] { return std::make_unique<SetBrows>(gSettings, gMessages, [] {}, "vormika"); },
                   {{"vormika::SetBrows", "Set Browser Location"}, {"Bname", "Browser location"}, {"Drive1", "Drive"},
                    {"Dir1", "Folders"}, {"File1", "Programs"}, {"bOK", "Ok"}, {"bCancel", "Cancel"}}},
        DialogCase{"HelpJapanese", [] {
                     auto help = std::make_unique<HelpWindow>();
                     help->ShowDocument(QStringLiteral(VORMIKA_BIN_DIR "/vormika.hlp"));
                     return help;
                   },
                   {{"HelpWindow", "VORMIKA Help"}, {"HelpText", "Help text"}}},
        DialogCase{"HelpEnglish", [] {
                     auto help = std::make_unique<HelpWindow>();
                     help->ShowDocument(QStringLiteral(VORMIKA_BIN_DIR "/vormika-en.hlp"));
                     return help;
                   },
                   {{"HelpWindow", "VORMIKA Help"}, {"HelpText", "Help text"}}}),
    [](const ::testing::TestParamInfo<DialogCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vormika
