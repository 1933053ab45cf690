// The dialog setbrows: the drive, folder and file lists, the path label and what OK and Cancel keep.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include "ui/setbrows.h"

namespace vormika {
namespace {

class RecordingMessages : public MessagePort {
 public:
  void ShowMessage(const Message& message) override { shown.push_back(message); }
  std::vector<Message> shown;
};

// A folder "progs" with a browser, the game itself, a file that is no program, and a subfolder.
class SetBrowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    progs = QDir::cleanPath(dir.filePath("progs"));
    ASSERT_TRUE(QDir().mkpath(progs + "/sub"));
    MakeFile("browser", true);
    MakeFile("vormika", true);
    MakeFile("readme.txt", false);
    savedCurrent = QDir::currentPath();
  }
  void TearDown() override { QDir::setCurrent(savedCurrent); }

  void MakeFile(const QString& name, bool program) {
    QFile file(progs + "/" + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.close();
    QFile::Permissions perms = QFile::ReadOwner | QFile::WriteOwner;
#ifndef _WIN32
    if (program) perms |= QFile::ExeOwner;
#else
    if (program) file.rename(file.fileName() + ".exe");
#endif
    file.setPermissions(perms);
  }

  static QString Native(const QString& path) { return QDir::toNativeSeparators(path); }
  static QString Sep() { return QDir::separator(); }

  std::unique_ptr<SetBrows> Open(const std::string& entry0) {
    settings.BrowserPaths[0] = entry0;
    auto dialog = std::make_unique<SetBrows>(settings, messages, [this] { ++beeps; }, "vormika");
    dialog->show();
    return dialog;
  }

  static QStringList Files(const SetBrows& d) {
    QStringList names;
    for (int i = 0; i < d.File1()->count(); ++i) names << d.File1()->item(i)->text();
    return names;
  }

  static void DoubleClickFolder(SetBrows& d, const QString& folder) {
    QTreeWidgetItemIterator it(d.Dir1());
    while (*it && (*it)->data(0, Qt::UserRole).toString() != folder) ++it;
    ASSERT_TRUE(*it) << folder.toStdString();
    d.Dir1()->scrollToItem(*it);
    const QPoint at = d.Dir1()->visualItemRect(*it).center();
    QTest::mouseClick(d.Dir1()->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(d.Dir1()->viewport(), Qt::LeftButton, {}, at);
  }

  static void ClickFile(SetBrows& d, const QString& name) {
    const auto found = d.File1()->findItems(name, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << name.toStdString();
    QTest::mouseClick(d.File1()->viewport(), Qt::LeftButton, {}, d.File1()->visualItemRect(found[0]).center());
  }

  QTemporaryDir dir;
  QString progs;
  QString savedCurrent;
  UploadSettings settings;
  RecordingMessages messages;
  int beeps = 0;
};

TEST_F(SetBrowsTest, IsLaidOutAsDesigned) {
  auto d = Open("");
  EXPECT_EQ(d->windowTitle(), "Set Browser Location");
  EXPECT_EQ(d->size(), QSize(376, 271));
  EXPECT_EQ(d->pos(), QPoint(73, 105));
  const std::vector<std::pair<QWidget*, QRect>> layout = {
      {d->Bname(), {8, 8, 353, 25}},    {d->Dir1(), {8, 80, 161, 182}},  {d->Drive1(), {8, 48, 161, 26}},
      {d->File1(), {176, 48, 193, 182}}, {d->bOK(), {176, 240, 97, 25}}, {d->bCancel(), {280, 240, 89, 25}},
  };
  for (const auto& [widget, rect] : layout) EXPECT_EQ(widget->geometry(), rect) << widget->objectName().toStdString();
  EXPECT_EQ(d->bOK()->text(), "Ok");
  EXPECT_EQ(d->bCancel()->text(), "Cancel");
  EXPECT_TRUE(d->bOK()->isDefault());
  const std::vector<QWidget*> order = {d->Dir1(), d->Drive1(), d->File1(), d->bOK(), d->bCancel()};
  for (size_t i = 0; i + 1 < order.size(); ++i) {
    QWidget* next = order[i]->nextInFocusChain();
    while (next->focusPolicy() == Qt::NoFocus || next->parentWidget() != d.get()) next = next->nextInFocusChain();
    EXPECT_EQ(next, order[i + 1]) << order[i]->objectName().toStdString();
  }
}

// Regression: at scale 2 the folder list cut names short ("cfg-...") with no way to read them. Every entry that
// does not fit is readable whole in its tip, which holds the folder's whole path, as every entry's does.
TEST_F(SetBrowsTest, FolderNamesAreNeverCutShort) {
  const QString deep = progs + "/configuration-of-a-rather-long-name/holidays-and-other-long-folder-names";
  ASSERT_TRUE(QDir().mkpath(deep + "/one-more-folder-with-a-long-name-inside"));
  auto d = Open(Native(deep + "/x").toStdString());
  ASSERT_EQ(d->Dir1Path(), deep);
  QTreeWidget* list = d->Dir1();
  int entries = 0;
  for (QTreeWidgetItemIterator it(list); *it; ++it, ++entries) {
    const QString folder = (*it)->data(0, Qt::UserRole).toString();
    EXPECT_EQ((*it)->toolTip(0), Native(folder)) << folder.toStdString();
    if (!(*it)->toolTip(0).endsWith((*it)->text(0))) ADD_FAILURE() << "the tip does not hold the name";
  }
  EXPECT_GE(entries, 3);
  // What the list shows of the long names is indeed cut at this width, so the tip is what a player reads.
  QTreeWidgetItemIterator last(list);
  while (*last && !(*last)->text(0).startsWith("one-more")) ++last;
  ASSERT_TRUE(*last);
  EXPECT_LT(list->visualItemRect(*last).right(), list->visualItemRect(*last).left() +
                                                     QFontMetrics(list->font()).horizontalAdvance((*last)->text(0)));
}

TEST_F(SetBrowsTest, OpensOnEntryZerosFolderWithTheLabelUnchanged) {
  const std::string entry0 = Native(progs + "/browser").toStdString();
  auto d = Open(entry0);
  EXPECT_EQ(d->Bname()->text().toStdString(), entry0);
  EXPECT_EQ(d->Dir1Path(), progs);
  EXPECT_EQ(d->Drive1()->currentData().toString(), QStorageInfo(progs).rootPath());
  EXPECT_EQ(d->Dir1()->currentItem()->data(0, Qt::UserRole).toString(), progs);
#ifdef _WIN32
  EXPECT_EQ(Files(*d), (QStringList{"browser.exe", "vormika.exe"}));
#else
  EXPECT_EQ(Files(*d), (QStringList{"browser", "vormika"}));
#endif
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_EQ(beeps, 0);
}

// An empty entry 0: the lists stand on the program's current folder, and OK at once stores the empty text.
TEST_F(SetBrowsTest, EmptyEntryZeroShowsTheCurrentFolder) {
  QDir::setCurrent(progs + "/sub");
  settings.BrowserPaths[1] = "/usr/bin/xdg-open";
  auto d = Open("");
  EXPECT_EQ(d->Bname()->text(), "");
  EXPECT_EQ(d->Dir1Path(), progs + "/sub");
  QTest::mouseClick(d->bOK(), Qt::LeftButton);
  EXPECT_EQ(settings.BrowserPaths[0], "");
  EXPECT_EQ(settings.BrowserPaths[1], "/usr/bin/xdg-open");
}

// A folder chosen without a file is stored as the folder path ending in the separator.
TEST_F(SetBrowsTest, FolderWithoutAFileIsStoredEndingInTheSeparator) {
  auto d = Open(Native(progs + "/browser").toStdString());
  DoubleClickFolder(*d, progs + "/sub");
  EXPECT_EQ(d->Dir1Path(), progs + "/sub");
  EXPECT_TRUE(Files(*d).isEmpty());
  EXPECT_EQ(d->Bname()->text(), Native(progs + "/sub") + Sep());
  QTest::mouseClick(d->bOK(), Qt::LeftButton);
  EXPECT_EQ(settings.BrowserPaths[0], (Native(progs + "/sub") + Sep()).toStdString());
}

TEST_F(SetBrowsTest, PickingAFileShowsItsFullPathAndOkStoresIt) {
  QDir::setCurrent(progs + "/sub");
  auto d = Open("");
  DoubleClickFolder(*d, progs);
  EXPECT_EQ(d->Bname()->text(), Native(progs) + Sep());
  const QString browser = Files(*d).filter("browser").value(0);
  ClickFile(*d, browser);
  EXPECT_EQ(d->Bname()->text(), Native(progs) + Sep() + browser);
  QTest::keyClick(d->File1(), Qt::Key_Return);
  EXPECT_EQ(d->result(), QDialog::Accepted);
  EXPECT_EQ(settings.BrowserPaths[0], (Native(progs) + Sep() + browser).toStdString());
}

// The game cannot be its own browser: a beep, and the label keeps what it showed.
TEST_F(SetBrowsTest, OwnProgramFileBeepsAndKeepsTheLabel) {
  const std::string entry0 = Native(progs + "/browser").toStdString();
  auto d = Open(entry0);
  ClickFile(*d, Files(*d).filter("vormika").value(0));
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(d->Bname()->text().toStdString(), entry0);
}

TEST_F(SetBrowsTest, CancelAfterChangesKeepsEntryZero) {
  const std::string entry0 = Native(progs + "/browser").toStdString();
  const std::vector<std::pair<const char*, std::function<void(SetBrows&)>>> ways = {
      {"Cancel", [](SetBrows& d) { QTest::mouseClick(d.bCancel(), Qt::LeftButton); }},
      {"Esc", [](SetBrows& d) { QTest::keyClick(d.File1(), Qt::Key_Escape); }},
      {"close", [](SetBrows& d) { d.close(); }},
  };
  for (const auto& [name, leave] : ways) {
    auto d = Open(entry0);
    DoubleClickFolder(*d, progs + "/sub");
    ASSERT_NE(d->Bname()->text().toStdString(), entry0) << name;
    leave(*d);
    EXPECT_EQ(d->result(), QDialog::Rejected) << name;
    EXPECT_EQ(settings.BrowserPaths[0], entry0) << name;
  }
}

// A drive that is not ready: a beep and the floppy message; the lists stay, the drive list shows the pick.
// Choosing a ready drive afterwards moves to that drive's current folder.
TEST_F(SetBrowsTest, DriveThatIsNotReadyIsReportedAndTheListsStay) {
  QDir::setCurrent(progs + "/sub");
  auto d = Open(Native(progs + "/browser").toStdString());
  const int ready = d->Drive1()->currentIndex();
  d->Drive1()->addItem("gone", QString("/no/such/volume/anywhere"));
  d->Drive1()->setCurrentIndex(d->Drive1()->count() - 1);

  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(messages.shown, (std::vector<Message>{{"", {"フロッピー等を該当ドライブにセットしてください"}}}));
  EXPECT_EQ(d->Dir1Path(), progs);
  EXPECT_EQ(d->Bname()->text(), Native(progs) + Sep());
  EXPECT_EQ(d->Drive1()->currentText(), "gone");

  d->Drive1()->setCurrentIndex(ready);
  EXPECT_EQ(d->Dir1Path(), progs + "/sub");
  EXPECT_EQ(d->Bname()->text(), Native(progs + "/sub") + Sep());
  EXPECT_EQ(messages.shown.size(), 1u);
}

// Entry 0 naming a folder that is gone: the lists fall back to the current folder, the label shows entry 0.
TEST_F(SetBrowsTest, EntryZeroInAVanishedFolderOpensOnTheCurrentFolder) {
  QDir::setCurrent(progs);
  const std::string entry0 = Native(dir.filePath("gone/browser")).toStdString();
  auto d = Open(entry0);
  EXPECT_EQ(d->Bname()->text().toStdString(), entry0);
  EXPECT_EQ(d->Dir1Path(), progs);
  EXPECT_TRUE(messages.shown.empty());
}


// Moving the focus into the file list with the keyboard marks an entry but selects nothing: the label keeps the
// path the dialog opened with, and OK stores that path.
TEST_F(SetBrowsTest, TabbingIntoTheFileListSelectsNoFileAndKeepsThePath) {
  const std::vector<std::pair<const char*, std::function<void(SetBrows&)>>> ways = {
      {"Tab from the drive list", [](SetBrows& d) {
         d.Drive1()->setFocus(Qt::OtherFocusReason);
         QTest::keyClick(d.Drive1(), Qt::Key_Tab);
       }},
      {"Shift+Tab from Ok", [](SetBrows& d) {
         d.bOK()->setFocus(Qt::OtherFocusReason);
         QTest::keyClick(d.bOK(), Qt::Key_Backtab, Qt::ShiftModifier);
       }},
  };
  for (const auto& [name, reach] : ways) {
    SCOPED_TRACE(name);
    const std::string entry0 = Native(progs + "/vormika").toStdString();  // the list's first entry is "browser"
    auto d = Open(entry0);
    ASSERT_TRUE(QTest::qWaitForWindowActive(d.get()));
    reach(*d);
    ASSERT_EQ(QApplication::focusWidget(), d->File1());
    EXPECT_TRUE(d->File1()->selectedItems().isEmpty());
    EXPECT_EQ(d->Bname()->text().toStdString(), entry0);
    EXPECT_EQ(beeps, 0);
    QTest::keyClick(d->File1(), Qt::Key_Return);  // Enter in the file list is the default button's
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(settings.BrowserPaths[0], entry0);
  }
}

// Arrow keys in the file list pick a file as a click does.
TEST_F(SetBrowsTest, ArrowKeysInTheFileListPickTheFile) {
  auto d = Open(Native(progs + "/vormika").toStdString());
  ASSERT_TRUE(QTest::qWaitForWindowActive(d.get()));
  d->File1()->setFocus(Qt::TabFocusReason);
  QTest::keyClick(d->File1(), Qt::Key_Down);
  QTest::keyClick(d->File1(), Qt::Key_Up);
  ASSERT_EQ(d->File1()->selectedItems().size(), 1);
  EXPECT_EQ(d->Bname()->text(), Native(progs) + Sep() + d->File1()->selectedItems()[0]->text());
}

// Rule: the dialog opens on the stored browser's folder with the focus first in the tab order, and Return then
// presses Ok, keeping the stored path, rather than opening a folder.
TEST_F(SetBrowsTest, ReturnAtOpeningPressesOk) {
  const std::string entry0 = Native(progs + "/browser").toStdString();
  auto d = Open(entry0);
  ASSERT_TRUE(QTest::qWaitForWindowActive(d.get()));
  EXPECT_EQ(QApplication::focusWidget(), d->Dir1()) << "the first control of the tab order that takes the focus";
  EXPECT_EQ(d->Dir1Path(), progs);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_FALSE(d->isVisible());
  EXPECT_EQ(d->result(), QDialog::Accepted);
  EXPECT_EQ(d->Dir1Path(), progs);
  EXPECT_EQ(settings.BrowserPaths[0], entry0);
}

// Enter in the folder list on a folder the mark was moved to opens that folder; it does not press Ok.
TEST_F(SetBrowsTest, EnterInTheFolderListOpensTheFolderAndDoesNotPressOk) {
  const std::string entry0 = Native(progs + "/browser").toStdString();
  auto d = Open(entry0);
  ASSERT_TRUE(QTest::qWaitForWindowActive(d.get()));
  d->Dir1()->setFocus(Qt::TabFocusReason);
  // Down to the subfolder "sub", opened with Return; then up to "progs" again, opened with Enter.
  const std::pair<Qt::Key, QString> steps[] = {{Qt::Key_Return, progs + "/sub"}, {Qt::Key_Enter, progs}};
  for (const auto& [key, folder] : steps) {
    QTest::keyClick(d->Dir1(), key == Qt::Key_Return ? Qt::Key_Down : Qt::Key_Up);
    ASSERT_EQ(d->Dir1()->currentItem()->data(0, Qt::UserRole).toString(), folder);
    QTest::keyClick(d->Dir1(), key);
    EXPECT_TRUE(d->isVisible());
    EXPECT_NE(d->result(), QDialog::Accepted);
    EXPECT_EQ(d->Dir1Path(), folder);
    EXPECT_EQ(d->Bname()->text(), Native(folder) + Sep());
  }
  EXPECT_EQ(settings.BrowserPaths[0], entry0);
}

struct StoredBytes {
  const char* name;
  std::string value;
};
void PrintTo(const StoredBytes& c, std::ostream* os) { *os << c.name; }

// Values as the settings file may hold them; Qt's text would cut or replace each.
std::vector<StoredBytes> HostileValues() {
  return {{"longer than 32767", "/opt/" + std::string(40000, 'b') + "/browser"},
          {"not UTF-8", "/opt/\xff\xfe/br\x80owser"},
          {"Shift_JIS", "C:\\\x83\x75\x83\x89\x83\x45\x83\x55\\b.exe"},
          {"encoded surrogate", "/opt/\xed\xa0\x80/b"},
          {"overlong slash", "/opt/\xc0\xaf/b"}};
}

class SetBrowsBytes : public SetBrowsTest, public ::testing::WithParamInterface<StoredBytes> {};

// Opened and confirmed with no change, the dialog leaves entry 0 byte for byte as it was.
TEST_P(SetBrowsBytes, OkWithoutAChangeKeepsEveryByte) {
  for (bool byKey : {false, true}) {
    auto d = Open(GetParam().value);
    if (byKey)
      QTest::keyClick(d->bOK(), Qt::Key_Return);
    else
      QTest::mouseClick(d->bOK(), Qt::LeftButton);
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_TRUE(settings.BrowserPaths[0] == GetParam().value) << (byKey ? "Enter" : "click");
  }
}

INSTANTIATE_TEST_SUITE_P(Stored, SetBrowsBytes, ::testing::ValuesIn(HostileValues()),
                         [](const auto& info) { return std::to_string(info.index); });

// Rule: the path label shows a path from the settings file as text; markup in it is neither drawn nor followed.
TEST_F(SetBrowsTest, MarkupInTheStoredPathIsShownAsText) {
  const std::string stored = "<h1><font color=red>BIG</font></h1><img src=\"" + dir.filePath("none.png").toStdString() +
                             "\">/x";
  auto d = Open(stored);
  QLabel plain;
  plain.setFont(d->Bname()->font());
  plain.setTextFormat(Qt::PlainText);
  plain.setText(QString::fromStdString(stored));
  EXPECT_EQ(d->Bname()->text().toStdString(), stored);
  EXPECT_EQ(d->Bname()->sizeHint(), plain.sizeHint()) << "the label laid the text out as markup";
}

}  // namespace
}  // namespace vormika
