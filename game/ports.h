// What the game asks of the world outside it: sounds, message boxes, the high-score book, randomness.
#pragma once

#include <string>
#include <vector>

#include "game/messages.h"

namespace vormika {

// A message box: a title (empty means the application title "VORMIKA") and its lines,
// shown modally with an OK button and no icon.
struct Message {
  std::string title;
  std::vector<std::string> lines;
  MessageId id = MessageId::None;
  int value = 0;  // the number the message names (a score), for a front end that writes it its own way
  // The box's text: the lines joined by a carriage return alone.
  std::string Text() const {
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i) text += '\r';
      text += lines[i];
    }
    return text;
  }
  bool operator==(const Message&) const = default;
};

class MessagePort {
 public:
  virtual ~MessagePort() = default;
  // Returns when the player has closed the box.
  virtual void ShowMessage(const Message& message) = 0;
};

class SoundPort {
 public:
  virtual ~SoundPort() = default;
  virtual void PlaySound(int effect) = 0;  // 1..7
  virtual void PlayMusic(int piece) = 0;   // always 1
};

// The high-score tables as the game sees them.
class ScorePort {
 public:
  virtual ~ScorePort() = default;
  // Enters the score for the level, saves what changed; returns the rank taken (1..3) or 0.
  virtual int InsertHighScore(int level, int score) = 0;
  // Shows the level's table and returns when it is closed.
  virtual void ShowHighScoreTable(int level) = 0;
  virtual bool IsLevelCleared(int level) const = 0;
};

// A uniform source of reals in [0, 1).
class UniformSource {
 public:
  virtual ~UniformSource() = default;
  virtual double Next() = 0;
};

}  // namespace vormika
