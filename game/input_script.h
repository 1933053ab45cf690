// Plays a game from a stream of inputs (timer ticks, clicks, sweeps) and reports what each one did.
// One runner serves every caller that is not a window: the trace tool, the browser's core and replays.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/game.h"
#include "game/high_scores.h"
#include "game/random.h"

namespace vormika {

// One input as the window would deliver it.
enum class InputKind : std::uint8_t {
  Tick,          // a tick of whichever timer runs: Timer0 in Ready, Timer1 in Running, none in Stopped
  ClickGo,       // bGO
  ClickRetry,    // bRETRY, only while it is shown
  Press,         // a press on sweeping point value (0..9), only while it is shown
  Release,       // the release of that press
  KeyPress,      // the sweeping key of point value (game/sweep_keys.h) pressed: a press on the point
  KeyRelease,    // and released: the release of that press
  SelectLevel,   // the menu item of level value (1..4), only while it is enabled
};

struct Input {
  InputKind kind;
  int value = 0;
};

// What the core asked of the world while it handled an input, in the order it asked.
struct Effect {
  enum Kind : std::uint8_t { Sound, Music, MessageBox, HighScoreTable, HighScoreInserted } kind;
  int value = 0;        // effect or piece number; the level of a table; the rank of an insertion
  int level = 0;        // HighScoreInserted: the level; the score is in `score`
  int score = 0;
  vormika::Message message;  // MessageBox
  bool operator==(const Effect&) const = default;
};

// The high-score scores as the core needs them (rank and clearing); dates and times are the caller's.
class ScoreTable : public ScorePort {
 public:
  explicit ScoreTable(std::vector<Effect>& effects) : effects_(effects) {}
  int InsertHighScore(int level, int score) override;
  void ShowHighScoreTable(int level) override;
  bool IsLevelCleared(int level) const override;
  std::array<LevelScores, kLevelCount> scores{};  // [level - 1][rank - 1]

 private:
  std::vector<Effect>& effects_;
};

class InputRunner final : SoundPort, MessagePort {
 public:
  InputRunner();

  // Start-up as the window does it, with the scores the caller keeps ([level - 1][rank - 1]).
  void Start(const std::array<std::array<int, 3>, 4>& scores = {});
  // Handles one input; an input the window could not deliver in this state is ignored. Returns whether it was taken.
  bool Apply(Input input);
  // Plays at a level whether or not its item is enabled, as a script or a replay names it.
  void PlayAtLevel(int level);
  // Sets the resting temperatures of the sheet (and the gauges) directly, as a replay of a drawn sheet does.
  void SetIce(const std::array<int, kPointCount>& temperatures);

  const GameState& state() const { return game_.state; }
  GameState& state() { return game_.state; }
  // The effects asked for since the last TakeEffects.
  std::vector<Effect> TakeEffects();
  const ScoreTable& scores() const { return scores_; }
  // Whether the last run ended with the stone over the back line.
  bool foul() const { return foul_; }

 private:
  void PlaySound(int effect) override;
  void PlayMusic(int piece) override;
  void ShowMessage(const Message& message) override;

  std::vector<Effect> effects_;
  ScoreTable scores_{effects_};
  Mt19937Source random_;
  Game game_;
  bool foul_ = false;
};

// A throw written as text, one line:
//   level=2 ice=30,30,30,30,30,30,30,30,30,30 go=7 sweep=0p3,0r3,5p4,5r4 retry=40
// level: 1..4 (default 1). ice: ten resting temperatures 0..100 (default: drawn as the level draws them).
// go: Timer0 ticks before GO! (default 0). sweep: after T run ticks, a mouse press (p) or release (r) on point K,
// or its sweeping key pressed (k) or released (u).
// retry: RETRY! after T run ticks. Fields in any order, separated by blanks.
struct SweepEvent {
  int tick;
  bool press;
  int point;
  bool key = false;  // by the point's sweeping key, not the mouse
  bool operator==(const SweepEvent&) const = default;
};

struct InputScript {
  int level = 1;
  std::optional<std::array<int, kPointCount>> ice;
  int go = 0;
  std::vector<SweepEvent> sweeps;  // in the order they happen
  std::optional<int> retry;
  bool operator==(const InputScript&) const = default;
};

// Reads a script line; nullopt for anything malformed or out of range.
std::optional<InputScript> ParseInputScript(std::string_view line);
std::string FormatInputScript(const InputScript& script);

// The state after GO! (tick 0) and after each run tick.
struct TraceFrame {
  int tick;
  int stoneLeft;
  double speed;
  int G0;
  std::array<int, kPointCount> G1;
  int visiblePoints;  // bit i: point i shown
  int score;
  bool foul;
  bool stopped;
  bool operator==(const TraceFrame&) const = default;
};

// One line per frame; the speed written exactly (round-trip digits).
std::string FormatTraceFrame(const TraceFrame& frame);
TraceFrame TraceFrameOf(const InputRunner& runner, int tick);

// Plays a script from a fresh start-up (empty score table) to the end of its run, or until `maxTicks` run ticks.
std::vector<TraceFrame> RunInputScript(const InputScript& script, int maxTicks = 5000);

}  // namespace vormika
