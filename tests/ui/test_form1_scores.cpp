// Real throws in the real window: their scores reach the settings file and come back at the next start.
#include <gtest/gtest.h>

#include <QFile>

#include "support/form1_fixture.h"

namespace vormika {
namespace {

using testing::Tick;
using testing::WindowWorld;

// Throws at `power`, sweeps every point `sweeps` times by mouse before the first tick, and runs to the end.
void Throw(Form1& form, int power, int sweeps) {
  form.game().state.form.G0 = power;
  form.Sync();
  auto* bGO = form.element("bGO");
  QTest::mouseClick(bGO, Qt::LeftButton);
  for (int k = 0; k < 10; ++k)
    for (int j = 0; j < sweeps; ++j) QTest::mouseClick(form.element(QStringLiteral("ClickPoint_%1").arg(k)), Qt::LeftButton);
  for (int ticks = 0; ticks < 500 && Tick(form.timer1()); ++ticks) {
  }
  ASSERT_EQ(static_cast<QPushButton*>(bGO)->text(), "SET!");
  QTest::mouseClick(bGO, Qt::LeftButton);  // SET! for the next throw
}

TEST(Form1Scores, ThreeScoringThrowsAreSavedAndOpenColdDayNowAndAtTheNextStart) {
  QTemporaryDir dir;
  {
    WindowWorld world(dir.path());
    auto form = world.Start();
    Throw(*form, 300, 2);  // 850
    Throw(*form, 450, 1);  // 655
    EXPECT_FALSE(form->action("mColdDay")->isEnabled());
    Throw(*form, 500, 1);  // 655 again: a tie ranks ahead
    EXPECT_TRUE(form->action("mColdDay")->isEnabled());
    std::vector<std::string> titles;
    for (const auto& m : world.presenter.shown) titles.push_back(m.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"", "HIGH SCORE TABLE", "", "HIGH SCORE TABLE", "",
                                                "HIGH SCORE TABLE", "LEVEL 1:Easy Clear!"}));
    EXPECT_EQ(world.presenter.shown[0].lines[0], "御見事！今回のスコアは 850 です");
    EXPECT_EQ(world.presenter.shown[4].lines[1], "このレベルの第２位のスコアです。");
    // Saved at once, before any shutdown.
    EXPECT_EQ(world.ini.IniReadInt("HIGH SCORE 1", 0), 850);
    EXPECT_EQ(world.ini.IniReadInt("HIGH SCORE 2", 0), 655);
    EXPECT_EQ(world.ini.IniReadInt("HIGH SCORE 3", 0), 655);
    EXPECT_EQ(world.ini.IniReadText("HIGH SCORE 3 (DATE)", ""), "2026-12-20");
    form.reset();  // ends without an orderly shutdown: no close event, no saving
  }
  WindowWorld again(dir.path());
  auto form = again.Start();
  EXPECT_EQ(form->highScores().At(1, 1), (HighScoreEntry{850, "2026-12-20", "19:30:05"}));
  EXPECT_EQ(form->highScores().At(1, 3).score, 655);
  EXPECT_TRUE(form->action("mColdDay")->isEnabled());
  EXPECT_FALSE(form->action("mHard")->isEnabled());
  EXPECT_TRUE(form->action("mEasy")->isChecked());
  EXPECT_TRUE(again.presenter.shown.empty());  // opened silently
  QTest::keyClick(form.get(), Qt::Key_H, Qt::ControlModifier);
  ASSERT_EQ(again.presenter.shown.size(), 1u);
  EXPECT_EQ(again.presenter.shown[0].Text(),
            "*** Easy ***\r1st : 850 (2026-12-20 19:30:05)\r2nd : 655 (2026-12-20 19:30:05)\r"
            "3rd : 655 (2026-12-20 19:30:05)");
}

}  // namespace
}  // namespace vormika
