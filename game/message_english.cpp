// One English line for each Japanese line the game writes, in the same order.
#include "game/message_english.h"

namespace vormika {
namespace {

// Picks English lines by the message's id alone, so the Japanese text is not read. Score lines
// take their number from message.value, while the unlock cases name their level themselves and
// ignore that value. Nothing here keeps state, and the message's title gets no English.
std::string ScoreLine(int score) { return "Splendid! Your score this time is " + std::to_string(score) + "."; }

// Puts the two lines common to every level opening before the two that differ, keeping the order
// of the Japanese announcement.
std::vector<std::string> Unlock(int level, const char* name, const char* air, const char* trick) {
  return {"You may now play level " + std::to_string(level) + ", \"" + name + "\".",
          "Choose it from the menu bar, under Game - Level.", air, trick};
}

}  // namespace

std::vector<std::string> EnglishLines(const Message& message) {
  switch (message.id) {
    case MessageId::None: return {};
    case MessageId::ScoreZero: return {"Too bad! Your score this time is 0."};
    case MessageId::ScorePerfect:
      return {ScoreLine(message.value), "The best score ever at this level.", "After all, 1000 is the full mark!"};
    case MessageId::ScoreFirst: return {ScoreLine(message.value), "The top score of this level."};
    case MessageId::ScoreSecond: return {ScoreLine(message.value), "The second score of this level."};
    case MessageId::ScoreThird: return {ScoreLine(message.value), "The third score of this level."};
    case MessageId::Score: return {ScoreLine(message.value)};
    case MessageId::LineOver: return {"Line over!", "That is a foul."};
    case MessageId::Unlock2:
      return Unlock(2, "ColdDay", "At level 2 the air is colder.",
                    "The trick: sweep more, by what the temperature gauges show at the start.");
    case MessageId::Unlock3:
      return Unlock(3, "Hard", "Level 3 adds a faster game to level 2.",
                    "It comes down to how fast and how precisely you sweep.");
    case MessageId::Unlock4:
      return Unlock(4, "Wild", "Level 4 adds uneven ice to level 3, and it is fast.",
                    "Your plan of exactly where to sweep decides.");
  }
  // Reached only by a value outside the enumerators, which gets an empty list just as None does.
  return {};
}

}  // namespace vormika
