// The throw cycle: power gauge, GO!/SET!/RETRY!, level choice and the unlocking of levels.
#include <string>

#include "game/game.h"
#include "game/levels.h"

namespace vormika {

namespace {

// Moves the game between setting up, powering and running a throw, with the caption of bGO as the
// phase. "GO!" means the gauge is moving, an empty caption that the stone runs, and "SET!" that
// the throw is over. ClickGo chooses the next step from it, and SelectLevel refuses to act while
// it is empty.
struct Announcement {
  const char* title;
  const char* lines[4];
};

// Shown when level n+1 becomes selectable, indexed by n-1.
constexpr Announcement kAnnouncements[3] = {
    {"LEVEL 1:Easy Clear!",
     {"レベル２「ColdDay」に挑戦できます。", "メニューバーから[Game - Level]を選んでみてください。",
      "レベル２では気温が下がります。", "スタート時の温度ゲージに応じて多めにブルームするのがコツです。"}},
    {"LEVEL 2:ColdDay Clear!",
     {"レベル３「Hard」に挑戦できます。", "メニューバーから[Game - Level]を選んでみてください。",
      "レベル３ではレベル２に加えてゲームスピードが上がります。", "いかに、早く的確にブルームするかが勝負です。"}},
    {"LEVEL 3:Hard Clear!",
     {"レベル４「Wild」に挑戦できます。", "メニューバーから[Game - Level]を選んでみてください。",
      "レベル４ではレベル３に加えて温度にムラがあり、しかもハイスピードです。",
      "どこを的確にブルームするかの戦略が勝負です。"}},
};

}  // namespace

void Game::InitGame() {
  state = GameState{};
  for (auto& point : state.form.clickPoints) point.picture = PointPicture::Arrow;
  state.form.stonePicture = 0;
}

// Call after InitGame, which replaces the whole state. Enabling the items silently here also keeps
// ScoreThrow from announcing old unlocks.
void Game::ApplyUnlockedLevels() {
  for (int n = 1; n <= 3; ++n)
    if (scores_.IsLevelCleared(n)) state.form.levelItems[n].enabled = true;
}

void Game::ClickGo() {
  sound_.PlaySound(3);
  if (state.form.bGOCaption == "GO!")
    StartThrow();
  else
    PrepareThrow();
}

// The gauge's last value becomes the stone's speed. The starting place is kept for PrepareThrow to
// restore, and LastSweptPoint is cleared so that the first sweep does not touch a point from the
// throw before.
void Game::StartThrow() {
  auto& f = state.form;
  sound_.PlayMusic(1);
  f.Timer0.running = false;
  f.Timer1.running = true;
  f.bGOVisible = false;
  f.bRETRYVisible = true;
  f.focusRequest = FocusRequest::bRETRY;  // Space or Enter now gives the throw up, as a click on RETRY! does
  state.StoneStartLeft = f.stoneLeft;
  f.bGOCaption.clear();
  state.StoneSpeed = f.G0;
  state.ThrowActive = true;
  state.LastSweptPoint = -1;
}

void Game::PrepareThrow() {
  auto& f = state.form;
  f.Timer0.running = true;
  f.stoneLeft = SnapToPixel(state.StoneStartLeft);
  f.G0 = 50;
  f.bGOCaption = "GO!";
  for (auto& point : f.clickPoints) point = {true, PointPicture::Arrow};
  state.ThrowActive = false;
  SetUpIceTemperatures();
}

// Skips ScoreThrow, so a throw given up enters no score and opens no level.
void Game::AbandonThrow() {
  state.form.Timer1.running = false;
  state.StoneSpeed = 0;
  FinishThrow();
}

void Game::FinishThrow() {
  auto& f = state.form;
  f.Timer1.running = false;
  f.bGOCaption = "SET!";
  f.bGOVisible = true;
  f.bRETRYVisible = false;
  f.focusRequest = FocusRequest::bGO;
}

// Level() throws for a number outside 1..4. CurrentLevel must be set before the ice is drawn,
// since the drawing reads it.
void Game::SelectLevel(int level) {
  auto& f = state.form;
  if (f.bGOCaption != "GO!" && f.bGOCaption != "SET!") return;  // a stone is running
  const LevelParameters& p = Level(level);
  f.caption = std::string(p.title);
  state.CurrentLevel = level;
  for (int i = 0; i < 4; ++i) f.levelItems[i].checked = (i == level - 1);
  f.stonePicture = level - 1;
  SetUpIceTemperatures();
  f.Timer1.interval = p.runTick;
  f.Timer0.interval = p.powerStep;
}

// Climbs by steps, then drops straight to the least power instead of swinging back.
void Game::StepPowerGauge() {
  int& g0 = state.form.G0;
  g0 = g0 < kPowerMost ? g0 + kPowerStep : kPowerLeast;
}

// Takes 2..4: level 3 uses item 2, announcement 1 and Unlock2 + 1, which is Unlock3.
void Game::UnlockLevel(int level) {
  state.form.levelItems[level - 1].enabled = true;
  sound_.PlaySound(7);
  const Announcement& a = kAnnouncements[level - 2];
  messages_.ShowMessage({a.title, {a.lines[0], a.lines[1], a.lines[2], a.lines[3]},
                         static_cast<MessageId>(static_cast<int>(MessageId::Unlock2) + level - 2), level});
}

}  // namespace vormika
