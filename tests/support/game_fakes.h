// Recording stand-ins for the services the game core asks for.
#pragma once

#include <array>
#include <deque>
#include <string>
#include <vector>

#include "game/game.h"
#include "game/high_scores.h"

namespace vormika::testing {

// One log for every service, so a test can check the order of sounds and messages.
struct EventLog {
  std::vector<std::string> events;
};

class RecordingSound : public SoundPort {
 public:
  explicit RecordingSound(EventLog& log) : log_(log) {}
  void PlaySound(int effect) override { log_.events.push_back("sound " + std::to_string(effect)); }
  void PlayMusic(int piece) override { log_.events.push_back("music " + std::to_string(piece)); }

 private:
  EventLog& log_;
};

class RecordingMessages : public MessagePort {
 public:
  explicit RecordingMessages(EventLog& log) : log_(log) {}
  void ShowMessage(const Message& m) override {
    shown.push_back(m);
    log_.events.push_back("message " + (m.title.empty() ? std::string("VORMIKA") : m.title));
  }
  std::vector<Message> shown;

 private:
  EventLog& log_;
};

// Scores held in memory, ranked and cleared by the game's own rules.
class FakeScores : public ScorePort {
 public:
  explicit FakeScores(EventLog& log) : log_(log) {}
  int InsertHighScore(int level, int score) override {
    log_.events.push_back("insert " + std::to_string(level) + " " + std::to_string(score));
    return EnterScore(table[level - 1], score);
  }
  void ShowHighScoreTable(int level) override { log_.events.push_back("table " + std::to_string(level)); }
  bool IsLevelCleared(int level) const override { return vormika::IsLevelCleared(table[level - 1]); }
  std::array<LevelScores, kLevelCount> table{};

 private:
  EventLog& log_;
};

// Gives the reals it was loaded with, then 0.
class ScriptedRandom : public UniformSource {
 public:
  double Next() override {
    if (values.empty()) return 0;
    double v = values.front();
    values.pop_front();
    return v;
  }
  std::deque<double> values;
};

// A game with all four recorders, started up as the window starts it.
struct GameFixture {
  EventLog log;
  RecordingSound sound{log};
  RecordingMessages messages{log};
  FakeScores scores{log};
  ScriptedRandom random;
  Game game{sound, messages, scores, random};

  GameFixture() {
    game.InitGame();
    game.ApplyUnlockedLevels();
    game.SetUpIceTemperatures();
  }
  GameState& s() { return game.state; }
  // Throws with the given power and runs ticks until the run ends; returns the moves made
  // (every tick but the last one, which ends the run).
  int ThrowAndRun(int power) {
    s().form.G0 = power;
    game.ClickGo();
    int moves = 0;
    while (moves < 10000) {
      game.RunTick();
      if (!s().form.Timer1.running) break;
      ++moves;
    }
    return moves;
  }
  // Puts a stone in the middle of a run, as if GO! had been pressed.
  void Running(int stoneLeft, double speed) {
    game.ClickGo();
    s().form.stoneLeft = stoneLeft;
    s().StoneSpeed = speed;
    log.events.clear();
  }
};

}  // namespace vormika::testing
