// The game core's C interface for the browser: plain numbers in and out, over the input runner.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/gauge_tone.h"
#include "game/high_scores.h"
#include "game/message_english.h"
#include "game/input_script.h"
#include "game/sweep_keys.h"
#include "game/version.h"
#include "replay/replay.h"
#include "replay/replay_player.h"
#include "replay/throw_recorder.h"

using namespace vormika;

namespace {

InputRunner runner;
replay::ThrowRecorder recorder;  // the replay of every throw, for the high-score table to keep
std::optional<replay::ReplayPlayer> playback;  // a replay being played back, from vm_playback_load
std::array<std::array<int, 3>, 4> startScores{};
std::vector<Effect> effects;  // taken by vm_effects, read by index
std::string text;             // the last string handed out

// What vm_state reports, one row a field, under the name the page knows it by: the page builds its list of
// fields from this table (vm_field_name), so a field added here reaches the page's state with no other edit.
// A row of kPointCount is one field a point, which the page gathers into an array under the row's name.
struct StateRow {
  const char* name;
  int count;
  int (*read)(const GameState& s, int index);
};

int Bits(const GameState& s, bool LevelItemView::*flag) {
  int b = 0;
  for (int i = 0; i < 4; ++i)
    if (s.form.levelItems[i].*flag) b |= 1 << i;
  return b;
}

constexpr StateRow kStateRows[] = {
    {"throwState", 1, [](const GameState& s, int) { return static_cast<int>(StateOf(s)); }},  // 0 Ready, 1 Running, 2 Stopped
    {"level", 1, [](const GameState& s, int) { return s.CurrentLevel; }},
    {"G0", 1, [](const GameState& s, int) { return s.form.G0; }},
    {"G1", kPointCount, [](const GameState& s, int i) { return s.form.G1[i]; }},
    {"stoneLeft", 1, [](const GameState& s, int) { return s.form.stoneLeft; }},
    {"stonePicture", 1, [](const GameState& s, int) { return s.form.stonePicture; }},
    {"visiblePoints", 1, [](const GameState& s, int) {  // bit i: point i shown
       int b = 0;
       for (int i = 0; i < kPointCount; ++i)
         if (s.form.clickPoints[i].visible) b |= 1 << i;
       return b;
     }},
    // 0 none, 1 arrow, 2 broom(0), 3 broom(1)
    {"pictures", kPointCount, [](const GameState& s, int i) { return static_cast<int>(s.form.clickPoints[i].picture); }},
    {"bGOVisible", 1, [](const GameState& s, int) { return static_cast<int>(s.form.bGOVisible); }},
    {"bRETRYVisible", 1, [](const GameState& s, int) { return static_cast<int>(s.form.bRETRYVisible); }},
    {"bGOCaption", 1, [](const GameState& s, int) {  // 0 "GO!", 1 "SET!", 2 empty
       return s.form.bGOCaption == "GO!" ? 0 : s.form.bGOCaption == "SET!" ? 1 : 2;
     }},
    {"timer0Running", 1, [](const GameState& s, int) { return static_cast<int>(s.form.Timer0.running); }},
    {"timer0Interval", 1, [](const GameState& s, int) { return s.form.Timer0.interval; }},
    {"timer1Running", 1, [](const GameState& s, int) { return static_cast<int>(s.form.Timer1.running); }},
    {"timer1Interval", 1, [](const GameState& s, int) { return s.form.Timer1.interval; }},
    {"levelEnabled", 1, [](const GameState& s, int) { return Bits(s, &LevelItemView::enabled); }},  // bit n-1: level n
    {"levelChecked", 1, [](const GameState& s, int) { return Bits(s, &LevelItemView::checked); }},
    {"score", 1, [](const GameState& s, int) { return s.ThrowScore; }},
    // twips from the target's centre to the stone's, negative while short of it: what a reader says of the sheet
    {"stoneOffset", 1, [](const GameState& s, int) { return static_cast<int>(std::lround(StoneOffsetFromTarget(s.form))); }},
    {"foul", 1, [](const GameState&, int) { return static_cast<int>(runner.foul()); }},
};

// vm_state's numbering: each row's fields one after another.
struct FieldAt {
  const StateRow* row;
  int index;
};
const std::vector<FieldAt> kFields = [] {
  std::vector<FieldAt> fields;
  for (const StateRow& row : kStateRows)
    for (int i = 0; i < row.count; ++i) fields.push_back({&row, i});
  return fields;
}();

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
int vm_field_count() { return static_cast<int>(kFields.size()); }
// A field's name: the row's, then for a row of points "_" and the point's index.
const char* vm_field_name(int field) {
  text.clear();
  if (field >= 0 && field < vm_field_count()) {
    const FieldAt& at = kFields[static_cast<size_t>(field)];
    text = at.row->name;
    if (at.row->count > 1) text += '_' + std::to_string(at.index);
  }
  return text.c_str();
}

int vm_state(int field) {
  if (field < 0 || field >= vm_field_count()) return 0;
  const FieldAt& at = kFields[static_cast<size_t>(field)];
  return at.row->read(runner.state(), at.index);
}

// The button to take the focus after the last input (0 none, 1 bGO, 2 bRETRY); asking clears the request, as
// the window does.
int vm_take_focus_request() {
  GameState& s = runner.state();
  const FocusRequest asked = s.form.focusRequest;
  s.form.focusRequest = FocusRequest::None;
  return asked == FocusRequest::bGO ? 1 : asked == FocusRequest::bRETRY ? 2 : 0;
}

// The layout's rectangles in twips. element 0 bGO (and bRETRY), 1 G0, 2 Stone, 3 Mato, 4 Ice, 5 ClickPoint(index),
// 6 G1(index), 7 the client area; field 0 left, 1 top, 2 width, 3 height. The gauges' maxima as element 8
// (field 0 G0's, 1 G1's), with field 2 the twips of one pixel of the window; element 9 the gauges' inset in pixels of the window (0 left, 1 top, 2 right, 3 bottom);
// element 10 the power gauge (field 0 its least power, 1 its most, 2 its step, 3 the steps of one period).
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
    case 8: return field == 0 ? layout::kG0Max : field == 1 ? layout::kG1Max : field == 2 ? kTwipsPerPixel : 0;
    case 9: {
      constexpr layout::PixelInset in = layout::kGaugeInset;
      r = {in.left, in.top, in.right, in.bottom};
      break;
    }
    case 10: r = {kPowerLeast, kPowerMost, kPowerStep, kPowerGaugePeriod}; break;
    default: return 0;
  }
  const int fields[] = {r.left, r.top, r.width, r.height};
  return field >= 0 && field < 4 ? fields[field] : 0;
}

double vm_speed() { return runner.state().StoneSpeed; }

// The id of message kind n (game/messages.h), from 1; empty past the last.
const char* vm_message_id_name(int n) {
  text = n > 0 && n < static_cast<int>(kMessageIdNames.size()) ? kMessageIdNames[static_cast<size_t>(n)] : "";
  return text.c_str();
}

// The audible gauge's pitch for a power, in hertz (game/gauge_tone.h): the desktop's pitches.
double vm_gauge_pitch(int power) { return GaugeToneHz(power); }

// The version the upload form names.
const char* vm_upload_version() {
  text = kUploadVersion;
  return text.c_str();
}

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
// piece, level of the table, rank of the insertion), 2: level of the insertion, 3: its score; for a message,
// 4: the number it names (game/messages.h).
int vm_effect(int index, int field) {
  if (index < 0 || index >= static_cast<int>(effects.size())) return -1;
  const Effect& e = effects[static_cast<size_t>(index)];
  switch (field) {
    case 0: return e.kind;
    case 1: return e.value;
    case 2: return e.level;
    case 3: return e.score;
    case 4: return e.message.value;
    default: return -1;
  }
}

// A message's id (game/messages.h), its title (empty for the application's), the count of its lines, its lines,
// then their English (game/message_english.h), each ended by a line feed.
const char* vm_effect_text(int index) {
  text.clear();
  if (index >= 0 && index < static_cast<int>(effects.size())) {
    const Message& m = effects[static_cast<size_t>(index)].message;
    text = std::string(MessageIdName(m.id)) + '\n' + m.title + '\n' + std::to_string(m.lines.size()) + '\n';
    for (const std::string& line : m.lines) text += line + '\n';
    for (const std::string& line : EnglishLines(m)) text += line + '\n';
  }
  return text.c_str();
}

// The box "HIGH SCORE TABLE" of a level from the page's own entries: `entries` holds the level's three places, one a
// line, each "score date time". Handed out as its title, then its lines, each ended by a line feed; empty for a
// level out of 1..4.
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

// Decodes a replay and sets the core up to play it back (its level and starting ice, the gauge from its start);
// 1 when it decodes, 0 otherwise (then nothing is loaded).
int vm_playback_load(const char* replayText) {
  auto decoded = replay::DecodeText(replayText);
  if (!std::holds_alternative<replay::Replay>(decoded)) {
    playback.reset();
    return 0;
  }
  playback.emplace(runner, std::get<replay::Replay>(std::move(decoded)));
  return 1;
}

// One step of the loaded replay: a tick of the running timer with the replay's inputs that fall due; 1 while
// the throw goes on, 0 once it has ended (or nothing is loaded).
int vm_playback_step() { return playback && playback->Step() ? 1 : 0; }

// The playback: field 0 level, 1 whether the throw has ended; the core's result: 2 score, 3 stop position,
// 4 foul; what the replay claims: 5 score, 6 stop position, 7 foul; 8 1 when the claim is the core's result.
int vm_playback_field(int field) {
  if (!playback) return -1;
  const replay::ThrowEnd result = playback->Result(), claim = playback->Claim();
  switch (field) {
    case 0: return playback->replay().level;
    case 1: return playback->Finished();
    case 2: return result.score;
    case 3: return result.stopLeft;
    case 4: return result.foul;
    case 5: return claim.score;
    case 6: return claim.stopLeft;
    case 7: return claim.foul;
    case 8: return playback->Finished() && result == claim;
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
