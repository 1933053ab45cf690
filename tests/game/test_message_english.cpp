// The English of every message the game raises: a line for each Japanese line, the score where it names one.
#include <gtest/gtest.h>

#include <set>

#include "game/message_english.h"
#include "support/game_fakes.h"

namespace vormika {
namespace {

using testing::GameFixture;

// Every message the game can raise, raised by the game itself: each score rank, none, the foul, each unlock.
std::vector<Message> EveryMessage() {
  std::vector<Message> all;
  struct Stop {
    int left;
    int table[3];
  };
  const Stop stops[] = {{6960, {0, 0, 0}},         // on the centre, an empty table: 1000 at rank 1
                        {6500, {0, 0, 0}},         // rank 1 below 1000
                        {6500, {990, 0, 0}},       // rank 2
                        {6500, {990, 980, 0}},     // rank 3
                        {6500, {990, 980, 970}},   // into no table
                        {100, {0, 0, 0}}};         // too far: nothing
  for (const Stop& stop : stops) {
    GameFixture f;
    for (int r = 0; r < 3; ++r) f.scores.table[0][r] = stop.table[r];
    f.s().form.levelItems[1].enabled = true;  // no announcement in the way
    f.Running(stop.left, 5);
    f.game.RunTick();
    all.insert(all.end(), f.messages.shown.begin(), f.messages.shown.end());
  }
  GameFixture foul;
  foul.Running(9000, 500);
  foul.game.RunTick();
  all.insert(all.end(), foul.messages.shown.begin(), foul.messages.shown.end());
  for (int level = 2; level <= 4; ++level) {
    GameFixture f;
    f.game.UnlockLevel(level);
    all.insert(all.end(), f.messages.shown.begin(), f.messages.shown.end());
  }
  return all;
}

TEST(MessageEnglish, EveryMessageOfTheGameHasALineOfEnglishForEachLine) {
  std::set<MessageId> ids;
  for (const Message& m : EveryMessage()) {
    ids.insert(m.id);
    const std::vector<std::string> english = EnglishLines(m);
    ASSERT_EQ(english.size(), m.lines.size()) << m.Text();
    for (const std::string& line : english) EXPECT_FALSE(line.empty()) << m.Text();
    if (m.value > 0) {
      EXPECT_NE(english.front().find(std::to_string(m.value)), std::string::npos) << m.Text();
    }
  }
  EXPECT_EQ(ids.size(), 10u) << "a message of the game was not raised";
  EXPECT_EQ(ids.count(MessageId::None), 0u);
  EXPECT_TRUE(EnglishLines(Message{"", {"設定ファイルを読めません"}}).empty());
}

}  // namespace
}  // namespace vormika
