// The state of a game, including everything of the main window that the game reads or writes.
#pragma once

#include <array>
#include <string>

#include "game/layout.h"

namespace vormika {

enum class ThrowState { Ready, Running, Stopped };

// The power gauge steps from its least to its most power and starts again, so it shows the same power every
// kPowerGaugePeriod steps: a replay keeps the count of steps, and plays back from the count within one period.
constexpr int kPowerLeast = 50;
constexpr int kPowerMost = 500;
constexpr int kPowerStep = 50;
constexpr int kPowerGaugePeriod = (kPowerMost - kPowerLeast) / kPowerStep + 1;

// Pictures a sweeping point can show.
enum class PointPicture { None, Arrow, Broom0, Broom1 };

// Which button the window gives the keyboard focus to after a handler; the window clears the request.
enum class FocusRequest { None, bGO, bRETRY };

struct ClickPointView {
  bool visible = true;
  PointPicture picture = PointPicture::None;
  bool operator==(const ClickPointView&) const = default;
};

struct TimerView {
  bool running = false;
  int interval = 0;  // ms
  bool operator==(const TimerView&) const = default;
};

struct LevelItemView {
  bool enabled = false;
  bool checked = false;
  bool operator==(const LevelItemView&) const = default;
};

// The window elements the game drives, as plain data; the window only draws them.
struct Form1View {
  std::string caption = "VORMIKA Level:1 Easy";
  std::string bGOCaption = "GO!";
  bool bGOVisible = true;
  bool bRETRYVisible = false;
  // The shown button holds the focus, so Space and Enter never reach a hidden one.
  FocusRequest focusRequest = FocusRequest::None;
  int G0 = kPowerLeast;            // 0..501
  std::array<int, kPointCount> G1{50, 50, 50, 50, 50, 50, 50, 50, 50, 50};  // 0..100
  int stoneLeft = layout::Stone.left;  // on the pixel grid
  int stoneWidth = layout::Stone.width;
  int stonePicture = -1;  // StoneBmp index 0..3, -1 before start-up gives it one
  std::array<ClickPointView, kPointCount> clickPoints{};
  TimerView Timer0{true, 100};
  TimerView Timer1{false, 300};
  // mEasy, mColdDay, mHard, mWild
  std::array<LevelItemView, 4> levelItems{{{true, true}, {false, false}, {false, false}, {false, false}}};
};

struct GameState {
  int CurrentLevel = 1;
  double StoneSpeed = 0;  // twips per tick of Timer1
  double StoneStartLeft = layout::Stone.left;
  bool ThrowActive = false;
  int LastSweptPoint = -1;
  std::array<bool, kPointCount> SweepKeyDown{};  // a point's key pressed on it and not yet released
  std::array<double, kPointCount> BaseTemperature{};
  int ThrowScore = 0;
  Form1View form;
};

// The state is told by bGO's caption, as the player sees it.
inline ThrowState StateOf(const GameState& s) {
  if (s.form.bGOCaption == "GO!") return ThrowState::Ready;
  if (s.form.bGOCaption == "SET!") return ThrowState::Stopped;
  return ThrowState::Running;
}

}  // namespace vormika
