// The stone's run, sweeping, and the drawing of the ice temperatures.
#include <cmath>

#include "game/game.h"
#include "game/ice_rules.h"
#include "game/levels.h"

namespace vormika {

int SnapToPixel(double left) {
  return static_cast<int>(std::lround(left / kTwipsPerPixel)) * kTwipsPerPixel;
}

namespace {

// A gauge holds whole numbers; a resting temperature is shown rounded.
int GaugeValue(double temperature) { return static_cast<int>(std::lround(temperature)); }

}  // namespace

void Game::RunTick() {
  auto& f = state.form;
  if (Front() + state.StoneSpeed < BackLine() && state.StoneSpeed > 10) {
    f.stoneLeft = SnapToPixel(f.stoneLeft + state.StoneSpeed);
    // The slowing uses the highest point reached in this tick, or segment 0 when none is.
    int passed = 0;
    for (int i = 0; i < kPointCount; ++i) {
      if (Front() + 10 > layout::ClickPoint(i).left && f.clickPoints[i].visible) {
        f.clickPoints[i].visible = false;
        passed = i;
      }
    }
    state.StoneSpeed = state.StoneSpeed * (f.G1[passed] + 400) / 500.0;
    for (int i = 0; i < kPointCount; ++i) {
      if (f.G1[i] > state.BaseTemperature[i])
        f.G1[i] -= 1;
      else
        f.G1[i] = GaugeValue(state.BaseTemperature[i]);
    }
    return;
  }

  state.ThrowScore = 0;
  if (state.StoneSpeed > 10) {
    f.stoneLeft = BackLine() - f.stoneWidth;
    sound_.PlaySound(2);
    messages_.ShowMessage({"", {"ラインオーバー！", "ファウルです"}, MessageId::LineOver});
  } else {
    ScoreThrow();
  }
  FinishThrow();
}

void Game::Warm(int point) {
  int& g = state.form.G1[point];
  g = g + 10 < 100 ? g + 10 : 100;
}

void Game::SweepPress(int k) {
  if (!state.ThrowActive) return;
  auto& points = state.form.clickPoints;
  points[k].picture = PointPicture::Broom0;
  Warm(k);
  const int last = state.LastSweptPoint;
  // The broom moves to the point now pressed, if the one swept before is still ahead of the stone.
  if (last != -1 && last != k && points[last].visible && Front() + 10 <= layout::ClickPoint(last).left)
    points[last].picture = PointPicture::Arrow;
  state.LastSweptPoint = k;
}

void Game::SweepRelease(int k) {
  if (!state.ThrowActive) return;
  state.form.clickPoints[k].picture = PointPicture::Broom1;
  Warm(k);
}

void Game::SweepKeyPress(int k) {
  if (k < 0 || k >= kPointCount || state.SweepKeyDown[k]) return;
  if (!state.form.clickPoints[k].visible) return;  // as a hidden point takes no mouse press
  state.SweepKeyDown[k] = true;
  SweepPress(k);
}

void Game::SweepKeyRelease(int k) {
  if (k < 0 || k >= kPointCount || !state.SweepKeyDown[k]) return;
  state.SweepKeyDown[k] = false;
  // A point the stone reached while the key was down is hidden, and a hidden point gets no release.
  if (!state.form.clickPoints[k].visible) return;
  SweepRelease(k);
}

void Game::SetUpIceTemperatures() {
  auto& base = state.BaseTemperature;
  base = DrawIceTemperatures(state.CurrentLevel, random_);
  for (int i = 0; i < kPointCount; ++i) state.form.G1[i] = GaugeValue(base[i]);
}

}  // namespace vormika
