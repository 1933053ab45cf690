// How many complete throws per second the game core simulates: GO!, sweeping, the run, scoring, SET!.
#include <benchmark/benchmark.h>

#include "game/game.h"
#include "game/random.h"

namespace vormika {
namespace {

// Plays throw after throw on one Game per benchmark level, with no window, sound or message box.
// Quiet stands in for the game's ports and keeps just a best score, so a throw ranks only when it
// beats the earlier ones. Each iteration runs from one ClickGo through RunTick calls to a second
// ClickGo, which leaves the game ready for the next.
struct Quiet : SoundPort, MessagePort, ScorePort {
  void PlaySound(int) override {}
  void PlayMusic(int) override {}
  void ShowMessage(const Message&) override {}
  int InsertHighScore(int, int score) override { return score > best ? (best = score, 1) : 0; }
  void ShowHighScoreTable(int) override {}
  bool IsLevelCleared(int) const override { return false; }
  int best = 0;
};

void BM_CompleteThrow(benchmark::State& state) {
  Quiet quiet;
  Mt19937Source random;
  Game game{quiet, quiet, quiet, random};
  game.InitGame();
  game.SetUpIceTemperatures();
  const int level = static_cast<int>(state.range(0));
  for (auto& item : game.state.form.levelItems) item.enabled = true;
  game.SelectLevel(level);
  long ticks = 0;
  int power = 50;
  for (auto _ : state) {
    game.state.form.G0 = power;
    // Goes 50, 100, up to 500 and then back to 50, so ten powers take turns.
    power = power < 500 ? power + 50 : 50;
    game.ClickGo();
    // The game ends the run by stopping Timer1; k only wraps round the sweep points.
    for (int k = 0; game.state.form.Timer1.running; k = (k + 1) % kPointCount) {
      if (game.state.form.clickPoints[k].visible) {  // a player who sweeps the point ahead each tick
        game.SweepPress(k);
        game.SweepRelease(k);
      }
      game.RunTick();
      ++ticks;
    }
    game.ClickGo();  // SET!
    benchmark::DoNotOptimize(game.state.ThrowScore);
  }
  state.counters["throws/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["ticks/throw"] = static_cast<double>(ticks) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_CompleteThrow)->DenseRange(1, 4)->ArgName("level");

}  // namespace
}  // namespace vormika

BENCHMARK_MAIN();
