// Where windows are put: a title bar the player can reach, a frame inside the screen, a box in the middle.
#include <gtest/gtest.h>

#include <ostream>

#include "ui/screen_place.h"

namespace vormika {
namespace {

struct Reach {
  const char* name;
  QPoint saved;
  QPoint expected;
};
void PrintTo(const Reach& c, std::ostream* os) { *os << c.name; }

// One 1280 x 1024 screen; the game's frame is 630 x 222 with a title bar 20 high.
const QList<QRect> kOneScreen{QRect(0, 0, 1280, 1024)};
const QSize kFrame(630, 222);
constexpr int kTitle = 20;

class ReachableTitleBar : public ::testing::TestWithParam<Reach> {};

// A saved position whose title bar lies on the screen is used as saved, even when the rest of the window runs
// past an edge; otherwise the window moves just far enough for its title bar to be grabbed.
TEST_P(ReachableTitleBar, MovesOnlyAsFarAsNeeded) {
  EXPECT_EQ(ReachableFramePosition(GetParam().saved, kFrame, kTitle, kOneScreen), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    OneScreen, ReachableTitleBar,
    ::testing::Values(Reach{"default place", {50, 20}, {50, 20}}, Reach{"top left corner", {0, 0}, {0, 0}},
                      Reach{"body past the right edge", {1000, 300}, {1000, 300}},
                      Reach{"body below the bottom", {50, 1000}, {50, 1000}},
                      Reach{"title bar just on the bottom", {50, 1004}, {50, 1004}},
                      Reach{"title bar above the top", {50, -20}, {50, 0}},
                      Reach{"far above the top", {50, -30000}, {50, 0}},
                      Reach{"title bar below the bottom", {50, 1010}, {50, 1004}},
                      Reach{"far right", {20000, 300}, {1180, 300}},
                      Reach{"grip showing at the right", {1180, 300}, {1180, 300}},
                      Reach{"far left", {-20000, 300}, {-530, 300}},
                      Reach{"grip showing at the left", {-530, 300}, {-530, 300}},
                      Reach{"off both ways", {-5000, -5000}, {-530, 0}}),
    [](const auto& info) { return std::to_string(info.index); });

// With two screens the nearer one takes the window, and a place on either is kept.
TEST(ReachableTitleBar, TwoScreensKeepAPlaceOnEitherAndPullToTheNearer) {
  const QList<QRect> screens{QRect(0, 0, 1280, 1024), QRect(1280, 0, 1920, 1080)};
  EXPECT_EQ(ReachableFramePosition({2500, 1040}, kFrame, kTitle, screens), QPoint(2500, 1040));
  EXPECT_EQ(ReachableFramePosition({2500, 1070}, kFrame, kTitle, screens), QPoint(2500, 1060));
  EXPECT_EQ(ReachableFramePosition({100, 1030}, kFrame, kTitle, screens), QPoint(100, 1004));
  EXPECT_EQ(ReachableFramePosition({4000, 10}, kFrame, kTitle, screens), QPoint(3100, 10));
}

// At twice the scale the screen counts half the pixels: the default place runs past the right edge and is kept.
TEST(ReachableTitleBar, DoubleScaleKeepsTheDefaultPlace) {
  const QList<QRect> halved{QRect(0, 0, 640, 512)};
  EXPECT_EQ(ReachableFramePosition({50, 20}, kFrame, kTitle, halved), QPoint(50, 20));
  EXPECT_EQ(ReachableFramePosition({1000, 20}, kFrame, kTitle, halved), QPoint(540, 20));
}

TEST(InsideArea, MovesAFrameJustInsideAndKeepsALargerOnesCorner) {
  const QRect area(0, 0, 800, 600);
  EXPECT_EQ(InsideArea(QRect(100, 100, 200, 100), area), QPoint(100, 100));
  EXPECT_EQ(InsideArea(QRect(700, 550, 200, 100), area), QPoint(600, 500));
  EXPECT_EQ(InsideArea(QRect(-50, -10, 200, 100), area), QPoint(0, 0));
  EXPECT_EQ(InsideArea(QRect(300, 300, 900, 700), area), QPoint(0, 0));
  EXPECT_EQ(CentredIn(QSize(200, 100), QRect(100, 0, 800, 600)), QPoint(400, 250));
}

}  // namespace
}  // namespace vormika
