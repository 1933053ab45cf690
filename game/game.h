// The game's operations: the throw cycle, the stone's run and sweeping, and the scoring of a throw.
#pragma once

#include "game/game_state.h"
#include "game/ports.h"

namespace vormika {

class Game {
 public:
  Game(SoundPort& sound, MessagePort& messages, ScorePort& scores, UniformSource& random)
      : sound_(sound), messages_(messages), scores_(scores), random_(random) {}

  GameState state;

  // Start-up
  void InitGame();
  void ApplyUnlockedLevels();

  // Window events
  void ClickGo();  // bGO: GO! starts a throw, SET! prepares the next one
  void AbandonThrow();  // bRETRY
  void SelectLevel(int level);
  void StepPowerGauge();  // Timer0
  void RunTick();         // Timer1
  void SweepPress(int point);
  void SweepRelease(int point);
  // The point's sweeping key (kSweepKeys) pressed and released: a mouse press and release on that point, which a
  // passed, hidden point does not take. A key held down counts once.
  void SweepKeyPress(int point);
  void SweepKeyRelease(int point);

  // Steps the events above are made of
  void StartThrow();
  void PrepareThrow();
  void FinishThrow();
  void UnlockLevel(int level);
  void SetUpIceTemperatures();
  void ScoreThrow();

 private:
  int Front() const { return state.form.stoneLeft + state.form.stoneWidth; }
  void Warm(int point);

  SoundPort& sound_;
  MessagePort& messages_;
  ScorePort& scores_;
  UniformSource& random_;
};

// The stone's left edge is placed on the window's pixel grid, to the nearest pixel.
int SnapToPixel(double left);

// The stone's centre less the target's centre, in twips: negative while the stone is short of the target. Its size
// is the distance a stopped stone is scored by.
inline double StoneOffsetFromTarget(const Form1View& f) { return f.stoneLeft + f.stoneWidth / 2.0 - TargetCentre(); }

}  // namespace vormika
