// The input runner, the script format and the trace of a run.
#include "game/input_script.h"

#include <charconv>
#include <cstdio>

namespace vormika {

// Drives a Game without a window: inputs go in through Apply, and the sounds, messages and score
// events the game causes are queued as effects until TakeEffects collects them. A script line is
// parsed into an InputScript, which RunInputScript plays on a fresh runner, recording a frame
// after GO! and after each run tick. Start must come before any input, since it sets the scores,
// the random sequence and the ice. With the same sequence at each start, a script gives the same
// trace every time.
int ScoreTable::InsertHighScore(int level, int score) {
  const int rank = EnterScore(scores[level - 1], score);
  effects_.push_back({Effect::HighScoreInserted, rank, level, score, {}});
  return rank;
}

void ScoreTable::ShowHighScoreTable(int level) { effects_.push_back({Effect::HighScoreTable, level, 0, 0, {}}); }

bool ScoreTable::IsLevelCleared(int level) const { return vormika::IsLevelCleared(scores[level - 1]); }

// The runner is itself the game's sound and message port, so what the game plays or shows ends up
// in the runner's own queue.
InputRunner::InputRunner() : game_(*this, *this, scores_, random_) {}

void InputRunner::Start(const std::array<std::array<int, 3>, 4>& scores) {
  scores_.scores = scores;
  random_ = Mt19937Source{};  // every start draws the same sequence
  game_.InitGame();
  game_.ApplyUnlockedLevels();
  game_.SetUpIceTemperatures();
  foul_ = false;
  // Cleared last, so that effects queued during start-up are not handed out as results of the
  // first input.
  effects_.clear();
}

// Returns whether the input was taken. The checks stand in for the window: a hidden button, a
// hidden point or a disabled level item takes no click, and the game is then not called.
bool InputRunner::Apply(Input input) {
  GameState& s = game_.state;
  const Form1View& f = s.form;
  const int v = input.value;
  switch (input.kind) {
    // One tick serves one timer, the gauge's first; with neither running, the tick is refused.
    case InputKind::Tick:
      if (f.Timer0.running) {
        game_.StepPowerGauge();
        return true;
      }
      if (f.Timer1.running) {
        game_.RunTick();
        // The run ended in this tick still above the stopping speed: the stone went over the back line.
        if (!s.form.Timer1.running) foul_ = s.StoneSpeed > 10;
        return true;
      }
      return false;
    case InputKind::ClickGo:
      if (!f.bGOVisible) return false;
      // Only the click that starts a throw clears the foul mark; the click on SET! leaves it
      // readable.
      if (StateOf(s) == ThrowState::Ready) foul_ = false;
      game_.ClickGo();
      return true;
    case InputKind::ClickRetry:
      if (!f.bRETRYVisible) return false;
      game_.AbandonThrow();
      return true;
    case InputKind::Press:
    case InputKind::Release:
      // A hidden point takes no mouse input.
      if (v < 0 || v >= kPointCount || !f.clickPoints[v].visible) return false;
      if (input.kind == InputKind::Press)
        game_.SweepPress(v);
      else
        game_.SweepRelease(v);
      return true;
    case InputKind::KeyPress: {
      // The core's key operations: a held key counts once and a hidden point takes no key.
      if (v < 0 || v >= kPointCount || s.SweepKeyDown[v]) return false;
      game_.SweepKeyPress(v);
      // The game decides whether the key counts, so the answer is read back from its key state
      // after the call.
      return s.SweepKeyDown[v];
    }
    case InputKind::KeyRelease: {
      if (v < 0 || v >= kPointCount || !s.SweepKeyDown[v]) return false;
      // Read before the call, which may change what is shown. The release reaches the game even
      // when the point is hidden; only the return value differs.
      const bool shown = f.clickPoints[v].visible;
      game_.SweepKeyRelease(v);
      return shown;
    }
    case InputKind::SelectLevel:
      if (v < 1 || v > 4 || !f.levelItems[v - 1].enabled) return false;
      game_.SelectLevel(v);
      return true;
  }
  return false;
}

// Enables the level's item directly, whatever the scores say. The level must be 1..4, as it is
// used as an index unchecked.
void InputRunner::PlayAtLevel(int level) {
  game_.state.form.levelItems[level - 1].enabled = true;
  game_.SelectLevel(level);
}

// Sets the resting temperature and the shown gauge together, so the throw starts with the two in
// agreement.
void InputRunner::SetIce(const std::array<int, kPointCount>& temperatures) {
  for (int i = 0; i < kPointCount; ++i) {
    game_.state.BaseTemperature[i] = temperatures[i];
    game_.state.form.G1[i] = temperatures[i];
  }
}

std::vector<Effect> InputRunner::TakeEffects() {
  std::vector<Effect> taken;
  taken.swap(effects_);
  return taken;
}

void InputRunner::PlaySound(int effect) { effects_.push_back({Effect::Sound, effect, 0, 0, {}}); }
void InputRunner::PlayMusic(int piece) { effects_.push_back({Effect::Music, piece, 0, 0, {}}); }
void InputRunner::ShowMessage(const Message& message) { effects_.push_back({Effect::MessageBox, 0, 0, 0, message}); }

// ---- Scripts ----

namespace {

// Takes a number off the front of the text: "12p3" gives 12 and leaves "p3". Without a number, or
// with one too large for int, it returns false and leaves the text as it was.
bool ReadInt(std::string_view& text, int& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr == text.data()) return false;
  text.remove_prefix(static_cast<size_t>(ptr - text.data()));
  return true;
}

bool Skip(std::string_view& text, char c) {
  if (text.empty() || text.front() != c) return false;
  text.remove_prefix(1);
  return true;
}

constexpr int kMaxScriptTick = 100000;

}  // namespace

// Fields may come in any order, each at most once; an unknown name, a repeated field or a value
// out of range refuses the whole line. Fields left out keep the defaults of InputScript.
std::optional<InputScript> ParseInputScript(std::string_view line) {
  InputScript script;
  bool seen[5] = {};
  while (true) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t' || line.front() == '\r')) line.remove_prefix(1);
    if (line.empty()) break;
    size_t end = line.find_first_of(" \t\r");
    std::string_view field = line.substr(0, end);
    line.remove_prefix(end == std::string_view::npos ? line.size() : end);
    const size_t eq = field.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    const std::string_view name = field.substr(0, eq);
    std::string_view value = field.substr(eq + 1);
    static constexpr std::string_view kNames[] = {"level", "ice", "go", "sweep", "retry"};
    int which = -1;
    for (int i = 0; i < 5; ++i)
      if (name == kNames[i]) which = i;
    if (which < 0 || seen[which]) return std::nullopt;
    seen[which] = true;
    switch (which) {
      case 0:
        if (!ReadInt(value, script.level) || !value.empty() || script.level < 1 || script.level > 4)
          return std::nullopt;
        break;
      case 1: {
        std::array<int, kPointCount> ice{};
        for (int i = 0; i < kPointCount; ++i) {
          if ((i && !Skip(value, ',')) || !ReadInt(value, ice[i]) || ice[i] < 0 || ice[i] > 100) return std::nullopt;
        }
        if (!value.empty()) return std::nullopt;
        script.ice = ice;
        break;
      }
      case 2:
        if (!ReadInt(value, script.go) || !value.empty() || script.go < 0 || script.go > kMaxScriptTick)
          return std::nullopt;
        break;
      case 3:
        // "12p3,14r3" presses point 3 after 12 ticks and releases it after 14. An empty value
        // gives no events, but a trailing comma is refused because a number must follow it.
        while (!value.empty()) {
          if (!script.sweeps.empty() && !Skip(value, ',')) return std::nullopt;
          SweepEvent e{};
          if (!ReadInt(value, e.tick) || e.tick < 0 || e.tick > kMaxScriptTick || value.empty()) return std::nullopt;
          const char kind = value.front();
          if (kind != 'p' && kind != 'r' && kind != 'k' && kind != 'u') return std::nullopt;
          e.press = kind == 'p' || kind == 'k';
          e.key = kind == 'k' || kind == 'u';
          value.remove_prefix(1);
          if (!ReadInt(value, e.point) || e.point < 0 || e.point >= kPointCount) return std::nullopt;
          // Ticks may repeat but not fall: RunInputScript walks the list once with a single index
          // and would get stuck at an earlier tick.
          if (!script.sweeps.empty() && e.tick < script.sweeps.back().tick) return std::nullopt;
          script.sweeps.push_back(e);
        }
        break;
      case 4: {
        int t = 0;
        if (!ReadInt(value, t) || !value.empty() || t < 0 || t > kMaxScriptTick) return std::nullopt;
        script.retry = t;
        break;
      }
    }
  }
  return script;
}

// Writes the fields in a fixed order and leaves out absent ones, in the form ParseInputScript
// reads.
std::string FormatInputScript(const InputScript& script) {
  std::string out = "level=" + std::to_string(script.level);
  if (script.ice) {
    out += " ice=";
    for (int i = 0; i < kPointCount; ++i) {
      if (i) out += ',';
      out += std::to_string((*script.ice)[i]);
    }
  }
  out += " go=" + std::to_string(script.go);
  if (!script.sweeps.empty()) {
    out += " sweep=";
    for (size_t i = 0; i < script.sweeps.size(); ++i) {
      const SweepEvent& e = script.sweeps[i];
      if (i) out += ',';
      out += std::to_string(e.tick);
      out += e.key ? (e.press ? 'k' : 'u') : (e.press ? 'p' : 'r');
      out += std::to_string(e.point);
    }
  }
  if (script.retry) out += " retry=" + std::to_string(*script.retry);
  return out;
}

TraceFrame TraceFrameOf(const InputRunner& runner, int tick) {
  const GameState& s = runner.state();
  TraceFrame frame{tick, s.form.stoneLeft, s.StoneSpeed, s.form.G0, s.form.G1, 0, s.ThrowScore, runner.foul(),
                   StateOf(s) == ThrowState::Stopped};
  // Bit i stands for point i: with only points 0 and 2 visible the value is 1 + 4 = 5.
  for (int i = 0; i < kPointCount; ++i)
    if (s.form.clickPoints[i].visible) frame.visiblePoints |= 1 << i;
  return frame;
}

std::string FormatTraceFrame(const TraceFrame& f) {
  char speed[32];
  // 17 significant digits identify a double exactly, so two traces with the same text had the same
  // speed.
  std::snprintf(speed, sizeof speed, "%.17g", f.speed);
  std::string out = std::to_string(f.tick) + " x=" + std::to_string(f.stoneLeft) + " v=" + speed +
                    " G0=" + std::to_string(f.G0) + " G1=";
  for (int i = 0; i < kPointCount; ++i) {
    if (i) out += ',';
    out += std::to_string(f.G1[i]);
  }
  out += " points=" + std::to_string(f.visiblePoints) + " score=" + std::to_string(f.score) +
         " foul=" + (f.foul ? "1" : "0") + (f.stopped ? " stopped" : "");
  return out;
}

// Returns at most maxTicks + 1 frames, frame 0 being the state right after GO!. The level is
// chosen before the ice is set, so the script's ice has the last word.
std::vector<TraceFrame> RunInputScript(const InputScript& script, int maxTicks) {
  InputRunner runner;
  runner.Start();
  if (script.level != 1) runner.PlayAtLevel(script.level);
  if (script.ice) runner.SetIce(*script.ice);
  // These ticks move the power gauge, so `go` chooses the power of the throw.
  for (int i = 0; i < script.go; ++i) runner.Apply({InputKind::Tick});
  runner.Apply({InputKind::ClickGo});
  std::vector<TraceFrame> trace{TraceFrameOf(runner, 0)};
  size_t next = 0;
  for (int tick = 0; tick < maxTicks && !trace.back().stopped; ++tick) {
    // Events written at T come after T run ticks, before the next one.
    for (; next < script.sweeps.size() && script.sweeps[next].tick == tick; ++next) {
      const SweepEvent& e = script.sweeps[next];
      const InputKind kind = e.key ? (e.press ? InputKind::KeyPress : InputKind::KeyRelease)
                                   : (e.press ? InputKind::Press : InputKind::Release);
      runner.Apply({kind, e.point});
    }
    // The retry takes the place of a run tick: with retry=5 the stone runs for ticks 0 to 4, then
    // the sweeps written at 5 are applied, then the throw is abandoned.
    if (script.retry && *script.retry == tick) {
      runner.Apply({InputKind::ClickRetry});
    } else {
      runner.Apply({InputKind::Tick});
    }
    trace.push_back(TraceFrameOf(runner, tick + 1));
  }
  return trace;
}

}  // namespace vormika
