// Tests of the generated pictures: each has the exact size its element takes, and the background it must show.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QString>

#include <ostream>

namespace {

struct Picture {
  const char* file;
  int width;
  int height;
  QColor corner;  // the background at the bottom-left pixel; invalid for a transparent one
};

void PrintTo(const Picture& p, std::ostream* os) { *os << p.file; }

const QColor kIce(192, 192, 192);

class GeneratedPicture : public ::testing::TestWithParam<Picture> {};

TEST_P(GeneratedPicture, HasItsSizeAndBackground) {
  const Picture& p = GetParam();
  const QImage img(QStringLiteral(VORMIKA_BIN_DIR "/") + QString::fromUtf8(p.file));
  ASSERT_FALSE(img.isNull()) << p.file;
  EXPECT_EQ(img.width(), p.width);
  EXPECT_EQ(img.height(), p.height);
  const QColor corner = img.pixelColor(0, img.height() - 1);
  if (p.corner.isValid()) {
    EXPECT_EQ(corner.rgb(), p.corner.rgb()) << p.file;
    EXPECT_EQ(corner.alpha(), 255) << p.file;
  } else {
    EXPECT_EQ(corner.alpha(), 0) << p.file;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Assets, GeneratedPicture,
    ::testing::Values(Picture{"stonebmp0.png", 64, 32, QColor()}, Picture{"stonebmp1.png", 64, 32, QColor()},
                      Picture{"stonebmp2.png", 64, 32, QColor()}, Picture{"stonebmp3.png", 64, 32, QColor()},
                      Picture{"arrow.png", 32, 64, kIce}, Picture{"broom0.png", 32, 64, QColor(248, 248, 244)},
                      Picture{"broom1.png", 32, 64, QColor(248, 248, 244)}, Picture{"mato.png", 64, 32, kIce},
                      Picture{"icon.png", 32, 32, QColor(Qt::black)}, Picture{"logo.png", 585, 225, QColor(Qt::black)}),
    [](const auto& info) {
      std::string name = info.param.file;
      return name.substr(0, name.find('.'));
    });

// The four stones differ only in the colour of their band, which tells the levels apart.
TEST(GeneratedPicture, StonesDifferInTheirBand) {
  const QColor expected[] = {Qt::blue, Qt::green, Qt::red, Qt::yellow};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const QImage img(QStringLiteral(VORMIKA_BIN_DIR "/stonebmp%1.png").arg(i));
    ASSERT_FALSE(img.isNull());
    const QColor band = img.pixelColor(32, 20);
    const int hue = band.hsvHue();
    const int want = expected[i].hsvHue();
    const int diff = std::min(std::abs(hue - want), 360 - std::abs(hue - want));
    EXPECT_LT(diff, 30) << "band hue " << hue;
    EXPECT_GT(band.hsvSaturation(), 150);
  }
}

// The target's centre is the middle of its top edge: the pixels either side of it are the same ring colour.
TEST(GeneratedPicture, TargetIsSymmetricAboutItsCentre) {
  const QImage img(QStringLiteral(VORMIKA_BIN_DIR "/mato.png"));
  ASSERT_FALSE(img.isNull());
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) ASSERT_EQ(img.pixel(x, y), img.pixel(63 - x, y)) << x << "," << y;
  EXPECT_EQ(img.pixelColor(31, 0).rgb(), QColor(230, 0, 0).rgb()) << "the centre is red";
}

}  // namespace
