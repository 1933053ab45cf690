// Scoring a stopped stone by its distance from the target's centre.
#include <cmath>
#include <string>

#include "game/game.h"

namespace vormika {

// Turns the stone's resting place into a score, enters it in the table, tells the player and opens
// levels. RunTick calls it once the stone is too slow to go on, with ThrowScore already 0, so a
// miss can return early. Insertion precedes the score message because the rank decides its
// wording.
void Game::ScoreThrow() {
  const auto& f = state.form;
  const double distance = std::fabs(f.stoneLeft + f.stoneWidth / 2.0 - TargetCentre());
  if (distance >= 1000) {
    sound_.PlaySound(4);
    messages_.ShowMessage({"", {"残念！今回のスコアは 0 です"}, MessageId::ScoreZero});
    return;
  }
  sound_.PlaySound(1);
  // A 960-wide stone at left 6900 has its centre at 7380, 60 from 7440, and scores 940.
  state.ThrowScore = 1000 - static_cast<int>(std::lround(distance));
  const std::string scoreText = "御見事！今回のスコアは " + std::to_string(state.ThrowScore) + " です";
  const int rank = scores_.InsertHighScore(state.CurrentLevel, state.ThrowScore);
  if (rank == 1 && state.ThrowScore == 1000) {
    sound_.PlaySound(7);
    messages_.ShowMessage({"", {scoreText, "このレベルの史上最高スコアです。", "なにせ1000点満点です！"}, MessageId::ScorePerfect,
                           state.ThrowScore});
  } else if (rank >= 1 && rank <= 3) {
    static const char* const kRankLines[] = {"このレベルの最高スコアです。", "このレベルの第２位のスコアです。",
                                             "このレベルの第３位のスコアです。"};
    sound_.PlaySound(5);
    // Rank 2 gives ScoreFirst + 1, which is ScoreSecond: the three ids must stay consecutive.
    messages_.ShowMessage({"", {scoreText, kRankLines[rank - 1]},
                           static_cast<MessageId>(static_cast<int>(MessageId::ScoreFirst) + rank - 1), state.ThrowScore});
  } else {
    messages_.ShowMessage({"", {scoreText}, MessageId::Score, state.ThrowScore});
  }
  scores_.ShowHighScoreTable(state.CurrentLevel);
  // Item n is level n + 1's; skipping enabled items keeps an opening from being announced again.
  for (int n = 1; n <= 3; ++n)
    if (scores_.IsLevelCleared(n) && !state.form.levelItems[n].enabled) UnlockLevel(n + 1);
}

}  // namespace vormika
