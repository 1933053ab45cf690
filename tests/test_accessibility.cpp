// What a screen reader finds: every element of the main window and of every dialog named and described, the gauges'
// values through the value interface, value changes told only when a value changes, message boxes as alerts.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QMenuBar>
#include <QMessageBox>
#include <QSet>

#include "support/form1_fixture.h"
#include "ui/help_window.h"
#include "ui/message_box.h"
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

QAccessibleInterface* Find(const std::vector<QAccessibleInterface*>& tree, QObject* object) {
  for (QAccessibleInterface* i : tree)
    if (i->object() == object) return i;
  return nullptr;
}

// The designed elements of a window: its own widgets that carry a design name.
std::vector<QWidget*> DesignedElements(QWidget* window) {
  std::vector<QWidget*> elements{window};
  for (QWidget* w : window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
    if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_"))) elements.push_back(w);
  return elements;
}

void ExpectNamedAndDescribed(QWidget* window, const std::vector<QWidget*>& elements) {
  const auto tree = Tree(window);
  for (QWidget* element : elements) {
    const std::string what = window->metaObject()->className() + std::string(" ") + element->objectName().toStdString();
    QAccessibleInterface* iface = Find(tree, element);
    ASSERT_NE(iface, nullptr) << what << " is not in the accessibility tree";
    EXPECT_FALSE(iface->text(QAccessible::Name).trimmed().isEmpty()) << what << " has no name";
    EXPECT_FALSE(iface->text(QAccessible::Description).trimmed().isEmpty()) << what << " has no description";
  }
}

class AccessibilityTest : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  WindowWorld world{dir.path()};
  std::unique_ptr<Form1> form = world.Start();
  QAccessibleInterface* Of(const QString& name) { return QAccessible::queryAccessibleInterface(form->element(name)); }
};

TEST_F(AccessibilityTest, MainWindowTreeNamesAndDescribesEveryElement) {
  std::vector<QWidget*> elements = {form.get(), form->centralWidget(), static_cast<QWidget*>(form->menuBar())};
  for (const char* name : {"bGO", "bRETRY", "G0", "Stone", "Mato", "Ice"}) elements.push_back(form->element(name));
  for (int i = 0; i < kPointCount; ++i) {
    elements.push_back(form->element(QStringLiteral("G1_%1").arg(i)));
    elements.push_back(form->element(QStringLiteral("ClickPoint_%1").arg(i)));
  }
  for (QWidget* e : elements) ASSERT_NE(e, nullptr);
  ExpectNamedAndDescribed(form.get(), elements);
  // Nothing else the client area holds goes unnamed either.
  ExpectNamedAndDescribed(form->centralWidget(), DesignedElements(form->centralWidget()));

  struct Row {
    QString element, name;
  };
  const Row rows[] = {{"bGO", "GO!"},
                      {"bRETRY", "RETRY!"},
                      {"G0", "Power gauge"},
                      {"G1_0", "Ice temperature 1"},
                      {"G1_3", "Ice temperature 4"},
                      {"G1_9", "Ice temperature 10"},
                      {"ClickPoint_3", "Sweeping point 4"},
                      {"ClickPoint_9", "Sweeping point 10"},
                      {"Stone", "Stone"},
                      {"Mato", "Target"},
                      {"Ice", "Ice sheet"}};
  for (const Row& row : rows) EXPECT_EQ(Of(row.element)->text(QAccessible::Name), row.name) << row.element.toStdString();

  // Every menu command, down to the sound test's seven, is reachable and named by its caption.
  QSet<QString> commands;
  for (QAccessibleInterface* i : Tree(form.get()))
    if (i->role() == QAccessible::MenuItem && !i->text(QAccessible::Name).isEmpty()) commands << i->text(QAccessible::Name);
  for (const char* caption : {"Game", "Level:1 Easy", "Level:4 Wild", "HighScore...", "Upload", "eXit", "Option",
                              "Wave", "7", "Midi", "Pause", "Font...", "?", "Contents", "About..."})
    EXPECT_TRUE(commands.contains(QLatin1String(caption))) << caption;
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
};

void PrintTo(const DialogCase& c, std::ostream* os) { *os << c.name; }

class DialogAccessibility : public ::testing::TestWithParam<DialogCase> {};

TEST_P(DialogAccessibility, NamesAndDescribesEveryElement) {
  std::unique_ptr<QWidget> window = GetParam().make();
  window->show();
  const std::vector<QWidget*> elements = DesignedElements(window.get());
  ASSERT_GT(elements.size(), 1u);
  ExpectNamedAndDescribed(window.get(), elements);
}

UploadSettings gSettings;
testing::RecordingPresenter gMessages;

INSTANTIATE_TEST_SUITE_P(
    Windows, DialogAccessibility,
    ::testing::Values(
        DialogCase{"About", [] {
                     return std::make_unique<Ver>(QPoint(0, 0), FontChoice{}, QStringLiteral(VORMIKA_BIN_DIR "/icon.png"));
                   }},
        DialogCase{"Logo", [] {
                     return std::make_unique<Zelvar>(QStringLiteral("pause"), QStringLiteral(VORMIKA_BIN_DIR "/logo.png"));
                   }},
        DialogCase{"SetName", [] { return std::make_unique<SetName>(gSettings); }},
        DialogCase{"SetBrows", [] { return std::make_unique<SetBrows>(gSettings, gMessages, [] {}, "vormika"); }},
        DialogCase{"Help", [] {
                     auto help = std::make_unique<HelpWindow>();
                     help->ShowDocument(QStringLiteral(VORMIKA_BIN_DIR "/vormika.hlp"));
                     return help;
                   }}),
    [](const ::testing::TestParamInfo<DialogCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vormika
