// Bringing the widgets in line with the state: only what changed is touched, and marks the player flipped are put back.
#include <gtest/gtest.h>

#include <QAction>
#include <QPaintEvent>
#include <map>

#include "support/form1_fixture.h"

namespace vormika {
namespace {

using testing::Tick;
using testing::WindowWorld;

// Counts the paint events each named element of the window receives.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* client) {
    for (QWidget* w : client->findChildren<QWidget*>())
      if (!w->objectName().isEmpty()) w->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++painted[watched->objectName()];
    return false;
  }
  std::map<QString, int> painted;
};

class Form1Sync : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  WindowWorld world{dir.path()};
  std::unique_ptr<Form1> form = world.Start();
};

// A power-gauge tick repaints the power gauge alone: not the ice it touches, nor any other element.
TEST_F(Form1Sync, PowerTickRepaintsOnlyThePowerGauge) {
  QApplication::processEvents();
  PaintCounter counter(form->centralWidget());
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(Tick(form->timer0()));
    QApplication::processEvents();
  }
  EXPECT_EQ(counter.painted[QStringLiteral("G0")], 3);
  counter.painted.erase(QStringLiteral("G0"));
  for (const auto& [name, count] : counter.painted) ADD_FAILURE() << name.toStdString() << " repainted " << count;
}

// Choosing the level that is already checked flips its mark before the command runs; the mark must come back.
TEST_F(Form1Sync, ChoosingTheCheckedLevelAgainKeepsItsMark) {
  QAction* easy = form->action(QStringLiteral("mEasy"));
  ASSERT_TRUE(easy->isChecked());
  easy->trigger();
  EXPECT_TRUE(easy->isChecked());
  EXPECT_EQ(form->game().state.CurrentLevel, 1);
}

// Every element follows the state it was given, whether or not the previous Sync already matched it.
TEST_F(Form1Sync, EveryChangedElementFollowsTheState) {
  auto& f = form->game().state.form;
  f.caption = "VORMIKA Level:2 ColdDay";
  f.bGOCaption = "SET!";
  f.bRETRYVisible = true;
  f.bGOVisible = false;
  f.G1[6] = 90;
  f.stoneLeft = 3000;
  f.stonePicture = 2;
  f.clickPoints[4] = {false, PointPicture::Broom1};
  f.clickPoints[5] = {true, PointPicture::Broom0};
  f.levelItems[3].enabled = true;
  form->Sync();
  EXPECT_EQ(form->windowTitle(), "VORMIKA Level:2 ColdDay");
  EXPECT_EQ(static_cast<QPushButton*>(form->element("bGO"))->text(), "SET!");
  EXPECT_TRUE(form->element("bGO")->isHidden());
  EXPECT_FALSE(form->element("bRETRY")->isHidden());
  EXPECT_EQ(static_cast<Gauge*>(form->element("G1_6"))->value(), 90);
  EXPECT_EQ(form->element("Stone")->x(), 200);
  EXPECT_TRUE(form->element("ClickPoint_4")->isHidden());
  EXPECT_FALSE(form->element("ClickPoint_5")->isHidden());
  EXPECT_TRUE(form->action(QStringLiteral("mWild"))->isEnabled());
  // Back again: the second change must not be taken for "unchanged".
  f.bGOVisible = true;
  f.bRETRYVisible = false;
  f.clickPoints[4].visible = true;
  f.stoneLeft = 960;
  form->Sync();
  EXPECT_FALSE(form->element("bGO")->isHidden());
  EXPECT_TRUE(form->element("bRETRY")->isHidden());
  EXPECT_FALSE(form->element("ClickPoint_4")->isHidden());
  EXPECT_EQ(form->element("Stone")->x(), 64);
}

}  // namespace
}  // namespace vormika
