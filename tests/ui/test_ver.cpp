// Tests of the about box VER: its layout, its labels' font, the keys that close it and where it opens.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <ostream>

#include "ui/ver.h"

namespace vormika {
namespace {

// Builds the about box with a position in twips, a font choice and an icon path, then reads its
// widgets back to check geometry, fonts, key handling and placement. Font() and IconPath() supply
// those inputs, and each test makes its own box, so no state passes between tests. Tests that
// press keys or click first open the box and wait until it is exposed. The last group repeats the
// layout checks over a range of font sizes, where exact coordinates no longer hold and only
// relations between the rectangles are tested.
FontChoice Font(const char* face, double size, bool bold, bool italic) {
  FontChoice f;
  f.faceName = face;
  f.size = size;
  f.bold = bold;
  f.italic = italic;
  return f;
}

// VORMIKA_BIN_DIR must be a macro for a string literal, since it is joined to the file name by
// literal concatenation. The icon test needs the file to exist there.
QString IconPath() { return QStringLiteral(VORMIKA_BIN_DIR "/icon.png"); }

TEST(VerLayout, ElementsSitWhereTheBoxPlacesThem) {
  Ver box(QPoint(750, 300), FontChoice{}, IconPath());
  EXPECT_EQ(box.windowTitle(), "about");
  EXPECT_EQ(box.size(), QSize(470, 142));
  EXPECT_EQ(box.minimumSize(), box.maximumSize()) << "the frame must not be resizable";
  const Qt::WindowFlags flags = box.windowFlags();
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);

  ASSERT_NE(box.image1(), nullptr);
  EXPECT_EQ(box.image1()->geometry(), QRect(8, 0, 32, 32));

  // An expected label; a null text means that any non-empty text will do.
  struct Row {
    int index;
    QRect rect;
    const char* text;
  };
  // Rows run from top to bottom, which is not index order: label 2 sits at y 40, above label 1 at
  // y 72.
  const Row rows[] = {
      {0, QRect(48, 8, 409, 25), "Zelvom Deformed Sports -VORMIKA-"},
      {2, QRect(48, 40, 409, 25), "ver.1.10 for Internet HiScore Upload"},
      {1, QRect(48, 72, 409, 25), nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.index);
    QLabel* label = box.label(row.index);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->geometry(), row.rect);
    if (row.text) {
      EXPECT_EQ(label->text(), QString::fromUtf8(row.text));
    }
    EXPECT_FALSE(label->text().isEmpty());
    EXPECT_EQ(label->focusPolicy(), Qt::NoFocus);
    EXPECT_TRUE(label->alignment() & Qt::AlignLeft);
  }
  // Valid indexes are 0 to 2; one past either end must give null.
  EXPECT_EQ(box.label(3), nullptr);
  EXPECT_EQ(box.label(-1), nullptr);

  ASSERT_NE(box.command1(), nullptr);
  EXPECT_EQ(box.command1()->text(), "OK");
  EXPECT_EQ(box.command1()->geometry(), QRect(392, 112, 65, 25));
}

TEST(VerLayout, ShowsTheIconWhenTheFileExists) {
  Ver withIcon(QPoint(0, 0), FontChoice{}, IconPath());
  EXPECT_EQ(withIcon.image1()->pixmap().size(), QSize(32, 32));
  // A missing icon file leaves the picture empty but must not move or shrink its place.
  Ver withoutIcon(QPoint(0, 0), FontChoice{}, QStringLiteral("/nonexistent/icon.png"));
  EXPECT_TRUE(withoutIcon.image1()->pixmap().isNull());
  EXPECT_EQ(withoutIcon.image1()->geometry(), QRect(8, 0, 32, 32));
}

// The labels follow the font last chosen, each time the box is opened anew.
TEST(VerFont, EachOpeningTakesTheFontItIsGiven) {
  // Neighbouring choices differ in face, size and weight, so a font carried over from the previous
  // box would show up.
  const FontChoice choices[] = {
      Font("IPAGothic", 10.5, false, true),
      Font("DejaVu Sans", 20, true, false),
      Font("IPAGothic", 13.5, true, true),
  };
  for (const FontChoice& choice : choices) {
    SCOPED_TRACE(choice.faceName + " " + std::to_string(choice.size));
    Ver box(QPoint(0, 0), choice, IconPath());
    box.show();
    for (int i = 0; i < 3; ++i) {
      // QFont reports the family that was asked for, not the one the system substitutes, so this
      // holds even where the face is not installed.
      const QFont f = box.label(i)->font();
      EXPECT_EQ(f.family(), QString::fromStdString(choice.faceName));
      EXPECT_DOUBLE_EQ(f.pointSizeF(), choice.size);
      EXPECT_EQ(f.bold(), choice.bold);
      EXPECT_EQ(f.italic(), choice.italic);
    }
  }
}

TEST(VerFont, EmptyFaceNameKeepsTheDefaultFaceButTakesTheRest) {
  Ver box(QPoint(0, 0), Font("", 11, false, true), IconPath());
  const QFont f = box.label(0)->font();
  EXPECT_FALSE(f.family().isEmpty());
  EXPECT_DOUBLE_EQ(f.pointSizeF(), 11);
  EXPECT_FALSE(f.bold());
  EXPECT_TRUE(f.italic());
}

// A key and whether it should press OK; closes decides the expected click, visibility and result
// together.
struct KeyCase {
  const char* name;
  Qt::Key key;
  bool closes;
};
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class VerKeys : public ::testing::TestWithParam<KeyCase> {};

// OK holds the focus, so Enter and Space press it; there is no cancel button, so Esc does nothing.
TEST_P(VerKeys, KeyOnTheOpenBox) {
  Ver box(QPoint(750, 300), FontChoice{}, IconPath());
  // open() returns at once, whereas exec() would block here until the box was closed.
  box.open();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
  // Asks the box for its own focus child, which does not require the window to be active.
  EXPECT_EQ(box.focusWidget(), box.command1());
  bool clicked = false;
  // Records the click separately, so a key that closed the box without pressing the button would
  // fail.
  QObject::connect(box.command1(), &QPushButton::clicked, [&] { clicked = true; });

  QTest::keyClick(box.focusWidget(), GetParam().key);
  QCoreApplication::processEvents();

  EXPECT_EQ(clicked, GetParam().closes);
  EXPECT_EQ(box.isVisible(), !GetParam().closes);
  // After Escape the box is still open and has no result to check.
  if (GetParam().closes) {
    EXPECT_EQ(box.result(), QDialog::Accepted);
  }
  // Needed for the Escape case, which leaves the box open.
  box.close();
}

INSTANTIATE_TEST_SUITE_P(Keys, VerKeys,
                         ::testing::Values(KeyCase{"Return", Qt::Key_Return, true},
                                           KeyCase{"Enter", Qt::Key_Enter, true},
                                           KeyCase{"Space", Qt::Key_Space, true},
                                           KeyCase{"Escape", Qt::Key_Escape, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The parameterised tests register as Keys/VerKeys, so this plain test can share the fixture's
// name without a clash.
TEST(VerKeys, ClickOnOkCloses) {
  Ver box(QPoint(0, 0), FontChoice{}, IconPath());
  box.open();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
  QTest::mouseClick(box.command1(), Qt::LeftButton);
  EXPECT_FALSE(box.isVisible());
  EXPECT_EQ(box.result(), QDialog::Accepted);
}

struct PlaceCase {
  QPoint twips;
  QPoint pixels;
};
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.twips.x() << "," << c.twips.y() << " twips"; }

class VerPlace : public ::testing::TestWithParam<PlaceCase> {};

// The box opens with its top-left corner on the main window's, converted at 15 twips a pixel.
TEST_P(VerPlace, OpensAtTheMainWindowsCorner) {
  // The position is checked before and after showing, because the first show is when a dialog may
  // be moved by default placement.
  Ver box(GetParam().twips, FontChoice{}, IconPath());
  EXPECT_EQ(box.pos(), GetParam().pixels);
  box.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
  EXPECT_EQ(box.pos(), GetParam().pixels) << "showing must not re-centre the box";
}

// 750 / 15 = 50 and 300 / 15 = 20 divide evenly. The pair 7, 8 pins the rounding: 7 / 15 is about
// 0.47 and gives 0, 8 / 15 is about 0.53 and gives 1, where truncation would give 0 for both.
INSTANTIATE_TEST_SUITE_P(Positions, VerPlace,
                         ::testing::Values(PlaceCase{{750, 300}, {50, 20}}, PlaceCase{{0, 0}, {0, 0}},
                                           PlaceCase{{3000, 1500}, {200, 100}},
                                           PlaceCase{{7, 8}, {0, 1}}));

}  // namespace
}  // namespace vormika

namespace vormika {
namespace {

// The parameter is the font size in points.
class VerLines : public ::testing::TestWithParam<double> {};

// Every line shows whole, at the design's font and at any size the font dialog offers: wide enough for its text
// (or wrapped to lines that are), tall enough for its lines, clear of the next line and of OK, inside the box.
TEST_P(VerLines, EveryLineShowsWhole) {
  const double size = GetParam();
  // Bold is set throughout, and italic joins it at 48 and 72 points.
  FontChoice font = Font("", size, true, size > 30);  // size 0: the design's font
  Ver box(QPoint(750, 300), font, IconPath());
  box.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
  const QRect inside = box.rect();
  // A default QRect is null, which marks the first line as having none above it.
  QRect above;
  // Top-to-bottom order, as the overlap check compares each label with the one before it.
  for (int index : {0, 2, 1}) {
    SCOPED_TRACE(index);
    QLabel* label = box.label(index);
    const QFontMetrics metrics(label->font());
    const QRect r = label->geometry();
    if (label->wordWrap()) {
      // The height of 100000 leaves room for any number of wrapped lines, so only the width
      // constrains the text. A needed width above the label's means that a single word is too wide
      // to wrap.
      const QRect needed = metrics.boundingRect(QRect(0, 0, r.width(), 100000), Qt::TextWordWrap, label->text());
      EXPECT_LE(needed.width(), r.width());
      EXPECT_LE(needed.height(), r.height());
    } else {
      EXPECT_LE(metrics.horizontalAdvance(label->text()), r.width());
      EXPECT_LE(metrics.height(), r.height());
    }
    EXPECT_TRUE(inside.contains(r)) << "outside the box";
    if (!above.isNull()) {
      // QRect::bottom() is the last row inside, so the next line may start one below it: a label
      // at y 8 with height 25 ends at row 32, and 33 is the first free row.
      EXPECT_GE(r.top(), above.bottom() + 1) << "overlaps the line above";
    }
    above = r;
  }
  EXPECT_GE(box.command1()->y(), above.bottom() + 1) << "OK covers the last line";
  EXPECT_TRUE(inside.contains(box.command1()->geometry()));
  const QRect screen = box.screen()->availableGeometry();
  EXPECT_LE(box.width(), screen.width());
  // A frame taller than the available screen cannot fit inside it, so then only the width is
  // checked.
  if (box.frameGeometry().height() <= screen.height()) {
    EXPECT_TRUE(screen.contains(box.frameGeometry())) << "the box runs off the screen: " << box.frameGeometry().x() << "," << box.frameGeometry().y() << " " << box.frameGeometry().width() << "x" << box.frameGeometry().height() << " on " << screen.width() << "x" << screen.height();
  }
}

// Multiplying by ten removes the decimal point, which a test name may not contain: 13.5 becomes
// pt135.
INSTANTIATE_TEST_SUITE_P(Sizes, VerLines, ::testing::Values(0.0, 8.0, 13.5, 16.0, 20.0, 28.0, 48.0, 72.0),
                         [](const auto& info) { return "pt" + std::to_string(int(info.param * 10)); });

// At the design's font the box keeps the design's size.
TEST(VerLayout, DesignFontKeepsTheDesignSize) {
  Ver box(QPoint(0, 0), FontChoice{}, IconPath());
  EXPECT_EQ(box.size(), QSize(470, 142));
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(box.label(i)->wordWrap()) << i;
}

}  // namespace
}  // namespace vormika
