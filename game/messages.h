// The message boxes the game raises, by the id a front end knows each one by (to translate it, or to say a
// line its own way); the Japanese lines are the game's.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace vormika {

enum class MessageId : std::uint8_t {
  None,          // a message from outside the game's own (settings, upload)
  ScoreZero,     // the stone stopped too far from the centre
  ScorePerfect,  // 1000, the level's best ever; value: the score
  ScoreFirst,    // value: the score
  ScoreSecond,
  ScoreThird,
  Score,         // a score that enters no table
  LineOver,      // the foul
  Unlock2,       // level 2 opens
  Unlock3,
  Unlock4,
};

inline constexpr std::array<std::string_view, 11> kMessageIdNames{
    "", "score-zero", "score-perfect", "score-first", "score-second", "score-third",
    "score", "line-over", "unlock-2", "unlock-3", "unlock-4"};

constexpr std::string_view MessageIdName(MessageId id) { return kMessageIdNames[static_cast<std::size_t>(id)]; }

}  // namespace vormika
