// The dialog setname: fills from the upload settings, writes back only on OK.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <ostream>

#include "ui/setname.h"
#include "upload/upload_page.h"

namespace vormika {
namespace {

// Opens the name, mail and URL dialog on a local UploadSettings, drives it with synthetic clicks
// and keys, and compares that struct with what it held before. The dialog writes into the struct
// it was given, so results are read from there after the button press, and the struct must outlive
// the dialog. Typed() supplies filled-in settings and, called again, a fresh expected value. The
// parameterised cases send long and oddly encoded values along the same open-and-confirm path.
UploadSettings Typed() {
  UploadSettings settings;
  settings.UploadName = "山田";
  settings.UploadMail = "yamada@example.jp";
  settings.UploadURL = "http://example.jp/~yamada/";
  return settings;
}

TEST(SetName, IsLaidOutAsDesigned) {
  UploadSettings settings;
  SetName dialog(settings);
  EXPECT_EQ(dialog.windowTitle(), "Set Name/Mail/URL");
  EXPECT_EQ(dialog.size(), QSize(400, 258));
  EXPECT_EQ(dialog.pos(), QPoint(73, 105));
  // The mask joins both hints, so the check fails if either button is present.
  EXPECT_FALSE(dialog.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  const std::vector<std::pair<QWidget*, QRect>> layout = {
      {dialog.Label1(0), {8, 8, 377, 25}},   {dialog.tName(), {8, 40, 377, 27}},
      {dialog.Label1(1), {8, 80, 377, 25}},  {dialog.tMail(), {8, 112, 377, 27}},
      {dialog.Label1(2), {8, 152, 377, 25}}, {dialog.tURL(), {8, 184, 377, 27}},
      {dialog.bOK(), {80, 224, 97, 25}},     {dialog.bCansel(), {208, 224, 97, 25}},
  };
  // The object name in the message tells which of the eight widgets is misplaced.
  for (const auto& [widget, rect] : layout) EXPECT_EQ(widget->geometry(), rect) << widget->objectName().toStdString();
  EXPECT_EQ(dialog.Label1(0)->text(), "Your Name");
  EXPECT_EQ(dialog.Label1(1)->text(), "Your Mail Address");
  EXPECT_EQ(dialog.Label1(2)->text(), "Your HomePage URL");
  EXPECT_EQ(dialog.bOK()->text(), "Ok");
  EXPECT_EQ(dialog.bCansel()->text(), "Cansel");
  EXPECT_TRUE(dialog.bOK()->isDefault());

  const std::vector<QWidget*> order = {dialog.tName(), dialog.tMail(), dialog.tURL(), dialog.bOK(),
                                       dialog.bCansel()};
  // Checks each neighbouring pair, so the loop stops one short of the last widget. The focus chain
  // also holds widgets that take no focus, such as labels, and these are skipped before comparing.
  for (size_t i = 0; i + 1 < order.size(); ++i) {
    QWidget* next = order[i]->nextInFocusChain();
    while (next->focusPolicy() == Qt::NoFocus) next = next->nextInFocusChain();
    EXPECT_EQ(next, order[i + 1]) << order[i]->objectName().toStdString();
  }
}

// With no INI entries the boxes show the defaults; the focus starts in the name.
TEST(SetName, OpensOnTheSettingsWithTheFocusInTheName) {
  UploadSettings settings;
  SetName dialog(settings);
  dialog.show();
  // QApplication::focusWidget() is null while no window of the application is active, so the focus
  // check below depends on this wait.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  EXPECT_EQ(dialog.tName()->text(), "emanon");
  EXPECT_EQ(dialog.tMail()->text(), "@");
  EXPECT_EQ(dialog.tURL()->text(), "http://");
  EXPECT_EQ(QApplication::focusWidget(), dialog.tName());
}

TEST(SetName, OkWithoutEditsKeepsTheSettings) {
  UploadSettings settings = Typed();
  SetName dialog(settings);
  dialog.show();
  QTest::mouseClick(dialog.bOK(), Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(settings.UploadName, Typed().UploadName);
  EXPECT_EQ(settings.UploadMail, Typed().UploadMail);
  EXPECT_EQ(settings.UploadURL, Typed().UploadURL);
}

// Every way out but OK leaves the settings as they were, and reopening shows the old values.
TEST(SetName, CancelAfterEditsKeepsTheSettings) {
  // Each way out is paired with the name that marks its failures. Escape goes to the URL box, not
  // to the dialog, so it also shows that a line edit lets the key through to its parent.
  const std::vector<std::pair<const char*, std::function<void(SetName&)>>> ways = {
      {"Cansel", [](SetName& d) { QTest::mouseClick(d.bCansel(), Qt::LeftButton); }},
      {"Esc", [](SetName& d) { QTest::keyClick(d.tURL(), Qt::Key_Escape); }},
      {"close", [](SetName& d) { d.close(); }},
  };
  for (const auto& [name, leave] : ways) {
    UploadSettings settings = Typed();
    {
      // The inner scope destroys the dialog before the settings are compared, so a write made as
      // late as its destructor would be caught too.
      SetName dialog(settings);
      dialog.show();
      dialog.tName()->clear();
      QTest::keyClicks(dialog.tMail(), "extra");
      QTest::keyClicks(dialog.tURL(), "more");
      leave(dialog);
      EXPECT_EQ(dialog.result(), QDialog::Rejected) << name;
    }
    EXPECT_EQ(settings.UploadName, Typed().UploadName) << name;
    EXPECT_EQ(settings.UploadMail, Typed().UploadMail) << name;
    EXPECT_EQ(settings.UploadURL, Typed().UploadURL) << name;
    SetName again(settings);
    EXPECT_EQ(again.tName()->text().toStdString(), Typed().UploadName) << name;
  }
}

// The dialog validates nothing: an empty name is stored and reaches the page as an empty field.
TEST(SetName, EnterStoresTheEditsEvenAnEmptyName) {
  UploadSettings settings = Typed();
  SetName dialog(settings);
  dialog.show();
  dialog.tName()->clear();
  dialog.tMail()->setText("");
  QTest::keyClicks(dialog.tURL(), "index.htm");
  // Return is pressed in a text box, so the dialog is accepted through its default button.
  QTest::keyClick(dialog.tURL(), Qt::Key_Return);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(settings.UploadName, "");
  EXPECT_EQ(settings.UploadMail, "");
  EXPECT_EQ(settings.UploadURL, "http://example.jp/~yamada/index.htm");

  // The search compares whole lines, so any change to the spacing or attributes of this table row
  // in the page fails here.
  const auto page = UploadPageLines(HighScoreTable{}, settings, "h");
  EXPECT_NE(std::find(page.begin(), page.end(),
                      "<tr><td align=\"right\">お名前(ハンドル名):</td><td><INPUT SIZE=\"60\" TYPE=\"text\" "
                      "NAME=\"name1\"  VALUE=\"\"></td></tr>"),
            page.end());
}


// One stored value and a readable label for it. The value is a std::string because it is compared
// as raw bytes, with no assumption that it is valid text.
struct StoredBytes {
  const char* name;
  std::string value;
};
// Prints the label alone, which keeps undecodable or very long values out of the test output.
void PrintTo(const StoredBytes& c, std::ostream* os) { *os << c.name; }

class SetNameBytes : public ::testing::TestWithParam<StoredBytes> {};

// Opened and confirmed with no edit, the dialog leaves every value byte for byte as the settings file held it,
// however long and whatever its encoding. A box that was edited takes the new text; the others keep their bytes.
TEST_P(SetNameBytes, OkWithoutAnEditKeepsEveryByte) {
  const std::string stored = GetParam().value;
  // Both ways of confirming are tried on fresh settings: the mouse on OK, then Return in the mail
  // box.
  for (bool byKey : {false, true}) {
    UploadSettings settings;
    settings.UploadName = stored;
    settings.UploadMail = stored + "@";
    settings.UploadURL = "http://" + stored;
    const UploadSettings before = settings;
    SetName dialog(settings);
    dialog.show();
    if (byKey)
      QTest::keyClick(dialog.tMail(), Qt::Key_Return);
    else
      QTest::mouseClick(dialog.bOK(), Qt::LeftButton);
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    // Comparing inside EXPECT_TRUE keeps the values out of a failure message; EXPECT_EQ would
    // print all 40003 bytes of the longest one.
    EXPECT_TRUE(settings.UploadName == before.UploadName) << (byKey ? "Enter" : "click");
    EXPECT_TRUE(settings.UploadMail == before.UploadMail);
    EXPECT_TRUE(settings.UploadURL == before.UploadURL);
  }
  UploadSettings settings;
  settings.UploadName = stored;
  settings.UploadURL = stored;
  SetName dialog(settings);
  dialog.show();
  // Lengths are compared after decoding. The longest value has 40000 + 3 = 40003 characters,
  // beyond QLineEdit's default limit of 32767, so a box left at that limit would cut it.
  EXPECT_EQ(dialog.tName()->text().size(), QString::fromStdString(stored).size()) << "shown whole";
  QTest::keyClicks(dialog.tURL(), "x");  // an edit, then taken back: the box shows what it opened with
  QTest::keyClick(dialog.tURL(), Qt::Key_Backspace);
  dialog.tMail()->setText("new@example.jp");
  QTest::mouseClick(dialog.bOK(), Qt::LeftButton);
  EXPECT_TRUE(settings.UploadName == stored);
  // The box was modified but shows its opening text again, so the stored bytes must survive.
  // Writing back the box's text would turn undecodable bytes into replacement characters.
  EXPECT_TRUE(settings.UploadURL == stored);
  EXPECT_EQ(settings.UploadMail, "new@example.jp");
}

// Tests are named by index because the labels contain spaces and hyphens, which test names may
// not. In the literals a hex escape swallows every hex digit after it, so a letter from a to f
// must not directly follow one.
INSTANTIATE_TEST_SUITE_P(Stored, SetNameBytes,
                         ::testing::Values(StoredBytes{"longer than 32767", std::string(40000, 'n') + "end"},
                                           StoredBytes{"not UTF-8", "na\xffme\x80"},
                                           StoredBytes{"Shift_JIS", "\x8e\x52\x93\x63"},
                                           StoredBytes{"encoded surrogate", "a\xed\xa0\x80z"},
                                           StoredBytes{"truncated sequence", "abc\xe3\x81"}),
                         [](const auto& info) { return std::to_string(info.index); });

}  // namespace
}  // namespace vormika
