// The game core's C interface for the browser: plain numbers in and out, over the input runner.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "game/high_scores.h"
#include "game/input_script.h"
#include "game/sweep_keys.h"
#include "replay/replay.h"
#include "replay/throw_recorder.h"

using namespace vormika;

namespace {

InputRunner runner;
replay::ThrowRecorder recorder;  // the replay of every throw, for the high-score table to keep
replay::Replay loaded;           // a replay to play back, from vm_replay_load
std::array<std::array<int, 3>, 4> startScores{};
std::vector<Effect> effects;  // taken by vm_effects, read by index
std::string text;             // the last string handed out

// What vm_state(field) reports.
enum Field {
  kThrowState,   // 0 Ready, 1 Running, 2 Stopped
  kLevel,
  kG0,
  kG1First,      // 10 fields
  kStoneLeft = kG1First + kPointCount,
  kStonePicture,
  kVisiblePoints,  // bit i: point i shown
  kPointPictureFirst,  // 10 fields: 0 none, 1 arrow, 2 broom(0), 3 broom(1)
  kBGOVisible = kPointPictureFirst + kPointCount,
  kBRETRYVisible,
  kBGOCaption,   // 0 "GO!", 1 "SET!", 2 empty
  kTimer0Running,
  kTimer0Interval,
  kTimer1Running,
  kTimer1Interval,
  kLevelEnabled,  // bit n-1: level n selectable
  kLevelChecked,
  kScore,
  kFoul,
  kFocusRequested,  // the button to take the focus (1 bGO, 2 bRETRY); reading it clears it
  kFieldCount
};

int Taken(bool taken) { return taken ? 1 : 0; }

int Apply(Input input) {
  const bool taken = runner.Apply(input);
  if (taken) recorder.Taken(input, runner.state(), runner.foul());
  return Taken(taken);
}

}  // namespace

extern "C" {

void vm_set_score(int level, int rank, int score) {
  if (level >= 1 && level <= 4 && rank >= 1 && rank <= 3) startScores[level - 1][rank - 1] = score;
}
void vm_start() {
  runner.Start(startScores);
  recorder.Start();
}
int vm_tick() { return Apply({InputKind::Tick}); }
int vm_press(int point) { return Apply({InputKind::Press, point}); }
int vm_release(int point) { return Apply({InputKind::Release, point}); }
// The sweeping key of a point pressed and released (a held key counts once).
int vm_key_press(int point) { return Apply({InputKind::KeyPress, point}); }
int vm_key_release(int point) { return Apply({InputKind::KeyRelease, point}); }
// button 0: bGO, 1: bRETRY
int vm_click(int button) { return Apply({button == 1 ? InputKind::ClickRetry : InputKind::ClickGo}); }
int vm_level(int level) { return Apply({InputKind::SelectLevel, level}); }
void vm_play_at_level(int level) {
  if (level >= 1 && level <= 4) runner.PlayAtLevel(level);
}
void vm_set_ice(int t0, int t1, int t2, int t3, int t4, int t5, int t6, int t7, int t8, int t9) {
  runner.SetIce({t0, t1, t2, t3, t4, t5, t6, t7, t8, t9});
}
int vm_sweep_point_of_key(int key) { return key > 0 && key < 128 ? SweepPointOfKey(static_cast<char>(key)) : -1; }
int vm_field_count() { return kFieldCount; }

int vm_state(int field) {
  GameState& s = runner.state();
  const Form1View& f = s.form;
  if (field >= kG1First && field < kG1First + kPointCount) return f.G1[field - kG1First];
  if (field >= kPointPictureFirst && field < kPointPictureFirst + kPointCount)
    return static_cast<int>(f.clickPoints[field - kPointPictureFirst].picture);
  auto bits = [&](auto pick) {
    int b = 0;
    for (int i = 0; i < 4; ++i)
      if (pick(f.levelItems[i])) b |= 1 << i;
    return b;
  };
  switch (field) {
    case kThrowState: return static_cast<int>(StateOf(s));
    case kLevel: return s.CurrentLevel;
    case kG0: return f.G0;
    case kStoneLeft: return f.stoneLeft;
    case kStonePicture: return f.stonePicture;
    case kVisiblePoints: {
      int b = 0;
      for (int i = 0; i < kPointCount; ++i)
        if (f.clickPoints[i].visible) b |= 1 << i;
      return b;
    }
    case kBGOVisible: return f.bGOVisible;
    case kBRETRYVisible: return f.bRETRYVisible;
    case kBGOCaption: return f.bGOCaption == "GO!" ? 0 : f.bGOCaption == "SET!" ? 1 : 2;
    case kTimer0Running: return f.Timer0.running;
    case kTimer0Interval: return f.Timer0.interval;
    case kTimer1Running: return f.Timer1.running;
    case kTimer1Interval: return f.Timer1.interval;
    case kLevelEnabled: return bits([](const LevelItemView& v) { return v.enabled; });
    case kLevelChecked: return bits([](const LevelItemView& v) { return v.checked; });
    case kScore: return s.ThrowScore;
    case kFoul: return runner.foul();
    case kFocusRequested: {  // 0 none, 1 bGO, 2 bRETRY; asking clears the request, as the window does
      const FocusRequest asked = s.form.focusRequest;
      s.form.focusRequest = FocusRequest::None;
      return asked == FocusRequest::bGO ? 1 : asked == FocusRequest::bRETRY ? 2 : 0;
    }
    default: return 0;
  }
}

// The layout's rectangles in twips. element 0 bGO (and bRETRY), 1 G0, 2 Stone, 3 Mato, 4 Ice, 5 ClickPoint(index),
// 6 G1(index), 7 the client area; field 0 left, 1 top, 2 width, 3 height. The gauges' maxima as element 8
// (field 0 G0's, 1 G1's).
int vm_layout(int element, int index, int field) {
  TwipRect r{};
  const bool indexed = index >= 0 && index < kPointCount;
  switch (element) {
    case 0: r = layout::bGO; break;
    case 1: r = layout::G0; break;
    case 2: r = layout::Stone; break;
    case 3: r = layout::Mato; break;
    case 4: r = layout::Ice; break;
    case 5: if (!indexed) return 0; r = layout::ClickPoint(index); break;
    case 6: if (!indexed) return 0; r = layout::G1(index); break;
    case 7: r = {0, 0, layout::kClientWidth, layout::kClientHeight}; break;
    case 8: return field == 0 ? layout::kG0Max : field == 1 ? layout::kG1Max : 0;
    default: return 0;
  }
  const int fields[] = {r.left, r.top, r.width, r.height};
  return field >= 0 && field < 4 ? fields[field] : 0;
}

double vm_speed() { return runner.state().StoneSpeed; }

// The window's title as UTF-8; valid until the next call that hands out a string.
const char* vm_caption() {
  text = runner.state().form.caption;
  return text.c_str();
}

// Takes the effects asked for since the last call; returns how many there are.
int vm_effects() {
  effects = runner.TakeEffects();
  return static_cast<int>(effects.size());
}

// field 0: kind (0 sound, 1 music, 2 message, 3 high-score table, 4 high score inserted), 1: value (effect,
// piece, level of the table, rank of the insertion), 2: level of the insertion, 3: its score.
int vm_effect(int index, int field) {
  if (index < 0 || index >= static_cast<int>(effects.size())) return -1;
  const Effect& e = effects[static_cast<size_t>(index)];
  switch (field) {
    case 0: return e.kind;
    case 1: return e.value;
    case 2: return e.level;
    case 3: return e.score;
    default: return -1;
  }
}

// A message's title (empty for the application's), then its lines, each ended by a line feed.
const char* vm_effect_text(int index) {
  text.clear();
  if (index >= 0 && index < static_cast<int>(effects.size())) {
    const Message& m = effects[static_cast<size_t>(index)].message;
    text = m.title + '\n';
    for (const std::string& line : m.lines) text += line + '\n';
  }
  return text.c_str();
}

// The box "HIGH SCORE TABLE" of a level from the page's own entries: `entries` holds the level's three places, one a
// line, each "score date time". Handed out as vm_effect_text hands out a message; empty for a level out of 1..4.
const char* vm_table_text(int level, const char* entries) {
  text.clear();
  if (level < 1 || level > kLevelCount) return text.c_str();
  HighScoreTable table;
  std::string_view rest(entries);
  for (int rank = 1; rank <= kRankCount && !rest.empty(); ++rank) {
    const std::string_view line = rest.substr(0, rest.find('\n'));
    rest.remove_prefix(std::min(rest.size(), line.size() + 1));
    const size_t dateAt = line.find(' ');
    const size_t timeAt = line.find(' ', dateAt == std::string_view::npos ? line.size() : dateAt + 1);
    if (timeAt == std::string_view::npos) continue;
    HighScoreEntry& entry = table.At(level, rank);
    std::from_chars(line.data(), line.data() + dateAt, entry.score);
    entry.date = line.substr(dateAt + 1, timeAt - dateAt - 1);
    entry.time = line.substr(timeAt + 1);
  }
  const Message m = HighScoreTableMessage(table, level);
  text = m.title + '\n';
  for (const std::string& line : m.lines) text += line + '\n';
  return text.c_str();
}

// Plays a script line (the format of game/input_script.h) from a fresh start and returns its trace, one frame a
// line; an empty text for a malformed script. The core's own runner, so that a trace taken here and one taken
// natively come from the same code.
const char* vm_run_script(const char* line) {
  text.clear();
  if (auto script = ParseInputScript(line)) {
    for (const TraceFrame& frame : RunInputScript(*script)) text += FormatTraceFrame(frame) + '\n';
  }
  return text.c_str();
}

// The replay (base64url) of the last throw whose run ended, until the next GO!; empty when there is none.
const char* vm_replay() {
  text = recorder.Last() ? replay::EncodeText(*recorder.Last()) : std::string();
  return text.c_str();
}

// Decodes a replay to play back; 1 when it decodes, 0 otherwise (then nothing is loaded).
int vm_replay_load(const char* replayText) {
  auto decoded = replay::DecodeText(replayText);
  if (!std::holds_alternative<replay::Replay>(decoded)) {
    loaded = {};
    return 0;
  }
  loaded = std::get<replay::Replay>(std::move(decoded));
  return 1;
}

// The loaded replay: field 0 level, 1 ice of segment index, 2 GO! tick, 3 events, 4 event index's tick,
// 5 its point, 6 1 for a release, 7 score, 8 stop position, 9 foul.
int vm_replay_field(int field, int index) {
  const bool event = index >= 0 && index < static_cast<int>(loaded.events.size());
  switch (field) {
    case 0: return loaded.level;
    case 1: return index >= 0 && index < kPointCount ? loaded.ice[index] : -1;
    case 2: return static_cast<int>(loaded.goTick);
    case 3: return static_cast<int>(loaded.events.size());
    case 4: return event ? static_cast<int>(loaded.events[index].tick) : -1;
    case 5: return event ? loaded.events[index].point : -1;
    case 6: return event ? loaded.events[index].release : -1;
    case 7: return loaded.score;
    case 8: return loaded.stopLeft;
    case 9: return loaded.foul;
    default: return -1;
  }
}

// Room for a caller's bytes, e.g. a script line; reused by every call.
char* vm_buffer(int size) {
  static std::vector<char> buffer;
  buffer.assign(static_cast<size_t>(size > 0 ? size : 1), 0);
  return buffer.data();
}

}  // extern "C"
