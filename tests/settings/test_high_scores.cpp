// High-score insertion with its saving, merging with the file, the book the game uses and reading the tables back.
#include "settings/high_score_book.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "settings/ini_text.h"
#include "support/ini_test_files.h"
#include "support/lock_holder.h"

namespace vormika {
namespace {

using testing::ReadBytes;
using testing::TempFolder;

// Now() gives back whatever the test last put in the public field, so the date and time stamped on
// an entry can be compared exactly, and a test moves time by assigning to it.
class FixedClock : public Clock {
 public:
  LocalDateTime now{"2001-05-06", "14:03:09"};
  LocalDateTime Now() const override { return now; }
};

// Keeps each shown message in order, so a test can check the count as well as the text; a message
// shown twice or not at all is noticed.
class RecordingMessages : public MessagePort {
 public:
  std::vector<Message> shown;
  void ShowMessage(const Message& message) override { shown.push_back(message); }
};

// Level 1 has no tag in its key, the other three have one. Ranks count from 1, so rank 0 is out of
// range just as level 5 is, and both throw instead of yielding a key that would be written to the
// file.
TEST(HighScoreKey, NamesByLevelAndRank) {
  EXPECT_EQ(HighScoreKey(1, 1), "HIGH SCORE 1");
  EXPECT_EQ(HighScoreKey(2, 2), "HIGH SCORE [COLD] 2");
  EXPECT_EQ(HighScoreDateKey(3, 3), "HIGH SCORE [HARD] 3 (DATE)");
  EXPECT_EQ(HighScoreTimeKey(4, 1), "HIGH SCORE [WILD] 1 (TIME)");
  EXPECT_THROW(HighScoreKey(5, 1), std::out_of_range);
  EXPECT_THROW(HighScoreKey(1, 0), std::out_of_range);
}

// Scores stand in rank order, index 0 for rank 1. A rank of 0 means the score did not get into the
// table, and after then equals before.
struct InsertCase {
  const char* name;
  std::array<int, 3> before;
  int score;
  int rank;
  std::array<int, 3> after;
};

// The folder is declared ahead of the store because members are built in that order and the
// store's path comes from the folder. Each case gets its own folder, so no file carries over from
// one to the next.
class InsertHighScoreTest : public ::testing::TestWithParam<InsertCase> {
 protected:
  TempFolder folder;
  IniStore store{folder.File("zelvar.ini")};
  FixedClock clock;
  HighScoreTable table;
};

// The section's key=value lines by key, as the file holds them.
std::map<std::string, std::string> LinesInFile(const std::filesystem::path& file) {
  // Section headers are skipped. A line without '=' is filed under its whole text, since substr
  // with npos takes everything, and of two lines with the same key the later one stays.
  std::map<std::string, std::string> lines;
  std::istringstream in(ReadBytes(file));
  for (std::string line; std::getline(in, line);) {
    if (!line.starts_with("[")) lines[line.substr(0, line.find('='))] = line;
  }
  return lines;
}

TEST_P(InsertHighScoreTest, RanksAndSavesTheChangedRanks) {
  const InsertCase& c = GetParam();
  const int level = 2;
  // Each rank gets its own day, 1999-01-01 to 1999-01-03, so an entry that moves can be followed
  // by its date even where two scores are equal.
  for (int r = 1; r <= 3; ++r) table.At(level, r) = {c.before[r - 1], "1999-01-0" + std::to_string(r), "10:00:00"};
  // The file holds what the table was read from, as at start-up.
  IniEdits seed;
  // Saving from rank 1 puts the whole level on file. The line comparison further down relies on
  // it: a key absent here would change the line count after the insertion.
  SaveHighScores(table, level, 1, seed);
  ASSERT_EQ(store.Save(seed), IniSaveResult::Saved);
  const std::string seeded = ReadBytes(store.Path());
  const auto linesBefore = LinesInFile(store.Path());
  const HighScoreTable untouched = table;

  // Starts as Failed so that the Saved expected below can only have come from the call.
  IniSaveResult saved = IniSaveResult::Failed;
  EXPECT_EQ(InsertHighScore(table, level, c.score, clock, store, &saved), c.rank);

  for (int r = 1; r <= 3; ++r) EXPECT_EQ(table.At(level, r).score, c.after[r - 1]) << "rank " << r;
  // Levels count from 1 and the entries array from 0, hence l - 1. Level 2 is left out because it
  // is the one being changed.
  for (int l : {1, 3, 4}) EXPECT_EQ(table.entries[l - 1], untouched.entries[l - 1]);
  // The whole file is compared byte for byte here, so even a rewrite with the same values in
  // another layout would fail.
  if (c.rank == 0) {
    EXPECT_EQ(table, untouched);
    EXPECT_EQ(ReadBytes(store.Path()), seeded) << "nothing may be written";
    return;
  }
  EXPECT_EQ(saved, IniSaveResult::Saved);
  EXPECT_EQ(table.At(level, c.rank), (HighScoreEntry{c.score, "2001-05-06", "14:03:09"}));
  // The old entries move down whole, date and time with their score.
  for (int r = c.rank + 1; r <= 3; ++r) EXPECT_EQ(table.At(level, r), untouched.At(level, r - 1));

  // Only lines of the ranks from the one taken changed; the ranks above kept their bytes.
  const auto linesAfter = LinesInFile(store.Path());
  EXPECT_EQ(linesAfter.size(), linesBefore.size());
  for (const auto& [key, line] : linesAfter) {
    // at() throws for a key the seeded file did not have, which fails the test, so an added line
    // cannot slip through.
    if (line == linesBefore.at(key)) continue;
    bool expected = false;
    // Lines of these ranks may change but need not: in the tie at rank 3 the score line stays at
    // 400 while its date and time lines change.
    for (int r = c.rank; r <= 3; ++r) {
      expected = expected || key == HighScoreKey(level, r) || key == HighScoreDateKey(level, r) ||
                 key == HighScoreTimeKey(level, r);
    }
    EXPECT_TRUE(expected) << "changed: " << line;
  }
  // Read through a new store on the same path, so the comparison rests on the file and not on
  // anything the first store might hold.
  HighScoreTable reread;
  ReadHighScores(reread, IniStore(store.Path()).Load());
  EXPECT_EQ(reread, table);
}

// The new score takes the first rank whose score it equals or beats, and the last entry drops out.
// With 800, 600, 400 a 600 fails against 800 and ties at rank 2, giving 800, 600, 600; 399 beats
// none and gets 0. The table is never sorted: 500 against 100, 900, 50 stops at rank 1 and pushes
// the 900 down to rank 3.
const InsertCase kInserts[] = {
    {"FirstThrowOnEmptyTable", {0, 0, 0}, 700, 1, {700, 0, 0}},
    {"AboveAll", {800, 600, 400}, 900, 1, {900, 800, 600}},
    {"TieAtRank1RanksAhead", {800, 600, 400}, 800, 1, {800, 800, 600}},
    {"BetweenFirstAndSecond", {800, 600, 400}, 700, 2, {800, 700, 600}},
    {"TieAtRank2RanksAhead", {800, 600, 400}, 600, 2, {800, 600, 600}},
    {"BetweenSecondAndThird", {800, 600, 400}, 500, 3, {800, 600, 500}},
    {"TieAtRank3ReplacesIt", {800, 600, 400}, 400, 3, {800, 600, 400}},
    {"BelowRank3StaysOut", {800, 600, 400}, 399, 0, {800, 600, 400}},
    {"SecondThrowBelowFirst", {700, 0, 0}, 500, 2, {700, 500, 0}},
    {"TakenAsStoredEvenOutOfOrder", {100, 900, 50}, 500, 1, {500, 100, 900}},
};

INSTANTIATE_TEST_SUITE_P(Ranks, InsertHighScoreTest, ::testing::ValuesIn(kInserts),
                         [](const auto& info) { return std::string(info.param.name); });

// The scores alone cannot show which of two equal entries is on top, so this test tells them apart
// by their stamps. The save result pointer may be left out, as here.
TEST_F(InsertHighScoreTest, TieStampsTheNewEntryAndKeepsTheOldOneBelow) {
  table.At(1, 1) = {800, "2000-01-01", "01:02:03"};
  clock.now = {"2024-12-31", "23:59:59"};
  EXPECT_EQ(InsertHighScore(table, 1, 800, clock, store), 1);
  EXPECT_EQ(table.At(1, 1), (HighScoreEntry{800, "2024-12-31", "23:59:59"}));
  EXPECT_EQ(table.At(1, 2), (HighScoreEntry{800, "2000-01-01", "01:02:03"}));
}

// The levels just outside 1 to 4 return 0, the same answer as for a score that is too low, and not
// even an empty file is created.
TEST_F(InsertHighScoreTest, LevelOutOfRangeChangesNothing) {
  EXPECT_EQ(InsertHighScore(table, 0, 500, clock, store), 0);
  EXPECT_EQ(InsertHighScore(table, 5, 500, clock, store), 0);
  EXPECT_EQ(table, HighScoreTable{});
  EXPECT_FALSE(std::filesystem::exists(store.Path()));
}

TEST(HighScoreRead, SavedResultsReadBackByANewStore) {
  TempFolder folder;
  HighScoreTable table;
  {
    IniStore store(folder.File("zelvar.ini"));
    FixedClock clock;
    int n = 0;
    for (int level = 1; level <= 4; ++level) {
      // This order takes ranks 1, 1 and 2, so entries are both moved down and put in between.
      // Adding the level makes the scores differ between levels, which would show up a mix-up of
      // keys.
      for (int score : {300, 900, 600}) {
        ++n;
        clock.now = {"2001-05-" + std::to_string(10 + n), "12:00:" + std::to_string(10 + n)};
        InsertHighScore(table, level, score + level, clock, store);
      }
    }
  }
  IniStore fresh(folder.File("zelvar.ini"));
  HighScoreTable loaded;
  ReadHighScores(loaded, fresh.Load());
  EXPECT_EQ(loaded, table);
  // Level 4 has the throws 10, 11 and 12. Its 900 is the 11th, so the stamp is 10 + 11 = 21 for
  // both day and second, and the score is 900 + 4.
  EXPECT_EQ(loaded.At(4, 1), (HighScoreEntry{904, "2001-05-21", "12:00:21"}));
}

TEST(HighScoreRead, MissingKeysGiveEmptyEntries) {
  TempFolder folder;
  IniStore store(folder.File("zelvar.ini"));
  HighScoreTable loaded;
  // A leftover entry is put in first: reading must overwrite every slot, also those whose keys the
  // file lacks, or old entries would survive a load.
  loaded.At(2, 2) = {5, "x", "y"};
  ReadHighScores(loaded, store.Load());
  EXPECT_EQ(loaded, HighScoreTable{});
}

TEST(HighScoreBook, ServesTheGameThroughItsPort) {
  TempFolder folder;
  IniStore store(folder.File("zelvar.ini"));
  FixedClock clock;
  RecordingMessages messages;
  HighScoreTable table;
  HighScoreBook book(table, store, clock, messages);
  ScorePort& port = book;

  EXPECT_EQ(port.InsertHighScore(3, 640), 1);
  // 650 goes above 640, so two ranks are filled and the level does not count as cleared yet. The
  // 10 then fills the third rank, and it does.
  EXPECT_EQ(port.InsertHighScore(3, 650), 1);
  EXPECT_FALSE(port.IsLevelCleared(3));
  EXPECT_EQ(port.InsertHighScore(3, 10), 3);
  EXPECT_TRUE(port.IsLevelCleared(3));
  // Read from the store, not the table: this shows that the book saved and that the 640 moved to
  // rank 2 on file too.
  EXPECT_EQ(store.IniReadInt("HIGH SCORE [HARD] 2", 0), 640);

  port.ShowHighScoreTable(3);
  // An ASSERT, because the lines below index the list and must not run on an empty one.
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0], HighScoreTableMessage(table, 3));
  EXPECT_EQ(messages.shown[0].lines[1], "1st : 650 (2001-05-06 14:03:09)");
}

// Three ranks of one level: ours is the table in memory, theirs the one read from the file.
struct MergeCase {
  const char* name;
  std::array<HighScoreEntry, 3> ours;
  std::array<HighScoreEntry, 3> theirs;
  std::array<HighScoreEntry, 3> merged;
};

class MergeHighScoresTest : public ::testing::TestWithParam<MergeCase> {};

// Rule: two copies saving never lose a high score: the file's entries join ours by the insertion rule, once each.
TEST_P(MergeHighScoresTest, KeepsTheBestThreeOfBothOnce) {
  const MergeCase& c = GetParam();
  HighScoreTable ours, theirs;
  for (int r = 1; r <= 3; ++r) {
    ours.At(3, r) = c.ours[r - 1];
    theirs.At(3, r) = c.theirs[r - 1];
  }
  // One entry only in ours and one only in theirs, each on a level of its own, show that levels
  // are merged separately and neither side is dropped.
  ours.At(1, 1) = {5, "2000-01-01", "00:00:01"};  // other levels go their own way
  theirs.At(2, 1) = {6, "2000-01-01", "00:00:02"};
  const HighScoreTable merged = MergeHighScores(ours, theirs);
  for (int r = 1; r <= 3; ++r) EXPECT_EQ(merged.At(3, r), c.merged[r - 1]) << "rank " << r;
  EXPECT_EQ(merged.At(1, 1), ours.At(1, 1));
  EXPECT_EQ(merged.At(2, 1), theirs.At(2, 1));
}

// These stand above kMerges, which copies them while it is initialised; within one file that
// happens in order of definition. k700 and k700Later share a score and differ in their stamp,
// because only a wholly equal entry counts as the same one.
const HighScoreEntry kEmpty{};
const HighScoreEntry k999{999, "2026-12-20", "10:00:00"};
const HighScoreEntry k700{700, "2026-12-19", "09:00:00"};
const HighScoreEntry k700Later{700, "2026-12-20", "11:00:00"};
const HighScoreEntry k500{500, "2026-12-18", "08:00:00"};
const HighScoreEntry k100{100, "2026-12-17", "07:00:00"};
const HighScoreEntry k900{900, "2026-12-16", "06:00:00"};
const HighScoreEntry kZeroDated{0, "2026-01-01", "01:01:01"};

// For the interleaved case, 999 from the file goes above 700, then 500 goes between 700 and 100,
// and the 100 drops out. The dated zero needs its own rule: it differs from an empty entry and
// would otherwise tie with the empty rank 2 and take it.
const MergeCase kMerges[] = {
    {"TheirHighScoreSurvivesOurEmptyTable", {kEmpty, kEmpty, kEmpty}, {k999, kEmpty, kEmpty}, {k999, kEmpty, kEmpty}},
    {"BothCopiesScoresInterleave", {k700, k100, kEmpty}, {k999, k500, kEmpty}, {k999, k700, k500}},
    {"EqualEntriesKeptOnce", {k999, k700, k500}, {k999, k700, k500}, {k999, k700, k500}},
    {"OurNewEntryAndTheOldOnesOnFile", {k999, k700, k500}, {k700, k500, k100}, {k999, k700, k500}},
    {"EqualScoresTheNewerFirst", {k700, k500, kEmpty}, {k700Later, kEmpty, kEmpty}, {k700Later, k700, k500}},
    {"OnlyTheBestThree", {k700, k500, k100}, {k999, k900, kEmpty}, {k999, k900, k700}},
    {"OurOrderKeptWhenTheFileHasNothingNew", {k100, k900, k500}, {k100, k900, kEmpty}, {k100, k900, k500}},
    {"ZeroOnFileIsAnEmptySlot", {k500, kEmpty, kEmpty}, {kZeroDated, kEmpty, kEmpty}, {k500, kEmpty, kEmpty}},
};

INSTANTIATE_TEST_SUITE_P(Cases, MergeHighScoresTest, ::testing::ValuesIn(kMerges),
                         [](const auto& info) { return std::string(info.param.name); });

// Rule: a save that finds the lock held tells the player and keeps the entry; the next save writes it.
TEST(HighScoreBook, LockHeldByAnotherProcessIsToldAndTheNextSaveWritesTheEntry) {
  TempFolder folder;
  IniStore store(folder.File("zelvar.ini"), std::chrono::milliseconds(200));
  FixedClock clock;
  RecordingMessages messages;
  HighScoreTable table;
  HighScoreBook book(table, store, clock, messages);
  {
    // The lock lasts until the end of this block, which is what lets the second insertion save.
    testing::LockHolder other(store.Path());
    ASSERT_TRUE(other.Holding());
    // The rank comes from the table in memory, so the player gets it although the save failed.
    EXPECT_EQ(book.InsertHighScore(3, 999), 1);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0], *SaveProblemMessage(IniSaveResult::Busy, SaveOccasion::HighScore, store.Path()));
    EXPECT_EQ(store.IniReadInt("HIGH SCORE [HARD] 1", 0), 0);
  }
  // A second later, so the entry written late can be seen to keep the time of its own throw.
  clock.now.time = "14:03:10";
  // The insertion is on level 1, yet the save must also bring the level 3 entry still waiting from
  // the failed one.
  EXPECT_EQ(book.InsertHighScore(1, 10), 1);
  EXPECT_EQ(messages.shown.size(), 1u) << "the second save went through without a word";
  HighScoreTable onFile;
  ReadHighScores(onFile, store.Load());
  EXPECT_EQ(onFile.At(3, 1), (HighScoreEntry{999, "2001-05-06", "14:03:09"}));
  EXPECT_EQ(onFile.At(1, 1), (HighScoreEntry{10, "2001-05-06", "14:03:10"}));
}

TEST(SaveProblemMessage, TellsWhatWasNotSavedInTheGamesWords) {
  const std::filesystem::path file = "/home/p/.config/zelvar.ini";
  // The closing line depends on the occasion: at shutdown no later save follows, so it says the
  // results are not saved, while after a high score it promises another try at the next save.
  EXPECT_EQ(SaveProblemMessage(IniSaveResult::Busy, SaveOccasion::ShutDown, file)->lines,
            (std::vector<std::string>{"ほかのプログラムが設定ファイルを使用中のため、設定とハイスコアを保存できませんでした。",
                                      "今回の設定とハイスコアは保存されていません。"}));
  EXPECT_EQ(SaveProblemMessage(IniSaveResult::Busy, SaveOccasion::HighScore, file)->lines.back(),
            "次に保存するときに、もう一度書き込みます。");
  // No message is the answer where nothing went wrong. An unchanged file counts as such, and so
  // does a missing one at load.
  EXPECT_EQ(SaveProblemMessage(IniSaveResult::Saved, SaveOccasion::HighScore, file), std::nullopt);
  EXPECT_EQ(SaveProblemMessage(IniSaveResult::Unchanged, SaveOccasion::ShutDown, file), std::nullopt);
  EXPECT_EQ(LoadProblemMessage(IniFileState::Missing, file), std::nullopt);
  EXPECT_EQ(LoadProblemMessage(IniFileState::NotRegular, "/tmp/a\nb")->lines[0],
            "設定ファイル /tmp/a?b は通常のファイルではありません。")
      << "a line break in the path cannot add a line";
}

// Rule: a settings file the start would not read (a folder on the way or the file not the player's alone) is told
// once, with the folder that failed; the saves the run makes refuse the same path and are not told again, while a
// save kept out by another program's lock still is.
TEST(SettingsProblems, RefusedFileIsToldOnceAtTheStart) {
  const std::filesystem::path file = "/nowhere-for-this-test/.config/zelvar.ini";
  // Pairs what the load reports with what a save reports for the same cause. The results are
  // handed in directly, so no such folder or file has to exist.
  const struct {
    IniFileState load;
    IniSaveResult save;
    const char* firstLine;
  } cases[] = {
      {IniFileState::UntrustedFolder, IniSaveResult::UntrustedFolder,
       "設定ファイル /nowhere-for-this-test/.config/zelvar.ini までのフォルダに安全に使えないものがあるため、読み込みません。"},
      {IniFileState::NotOwned, IniSaveResult::NotOwned,
       "設定ファイル /nowhere-for-this-test/.config/zelvar.ini (またはそこへのリンク)がほかのユーザーのものであるため、"
       "読み込みません。"},
  };
  for (const auto& c : cases) {
    RecordingMessages messages;
    // A new object for each case, as it remembers what the start has already told.
    SettingsProblems problems(messages, file);
    problems.LoadFinished(c.load);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].lines.front(), c.firstLine);
    EXPECT_EQ(messages.shown[0].lines.back(), "初期設定で起動します。今回の設定とハイスコアは保存されません。");
    problems.SaveFinished(c.save, SaveOccasion::HighScore);
    problems.SaveFinished(c.save, SaveOccasion::ShutDown);
    EXPECT_EQ(messages.shown.size(), 1u) << c.firstLine;
    // Busy has another cause than the refusal told at the start, so the silence must not cover it.
    problems.SaveFinished(IniSaveResult::Busy, SaveOccasion::HighScore);
    EXPECT_EQ(messages.shown.size(), 2u);
  }
  // A save refused for an owner it could not keep, after a start that read the file, is still told.
  RecordingMessages messages;
  SettingsProblems problems(messages, file);
  // The same save result as in the second case above, but here the start told nothing, so keeping
  // quiet would hide the lost save from the player.
  problems.LoadFinished(IniFileState::Read);
  problems.SaveFinished(IniSaveResult::NotOwned, SaveOccasion::HighScore);
  EXPECT_EQ(messages.shown.size(), 1u);
}

TEST(SystemClock, GivesLocalDateAndTimeInTheirForms) {
  const LocalDateTime now = SystemClock().Now();
  // The lengths are asserted first because the checks below index into both strings: ten
  // characters with dashes at 4 and 7, eight with colons at 2 and 5.
  ASSERT_EQ(now.date.size(), 10u);
  ASSERT_EQ(now.time.size(), 8u);
  for (size_t i : {4u, 7u}) EXPECT_EQ(now.date[i], '-');
  for (size_t i : {2u, 5u}) EXPECT_EQ(now.time[i], ':');
  EXPECT_LT(std::stoi(now.time.substr(0, 2)), 24) << "24-hour clock";
  EXPECT_GE(std::stoi(now.date.substr(0, 4)), 2024);
}

// Rule: a path that leads round in a loop of links is named as such, at start-up and when saving, not taken for a
// file that could not be read or a full disk.
TEST(SaveProblemMessage, LoopIsNamedAsALoop) {
  const std::filesystem::path file = "/home/u/.config/zelvar.ini";
  // Each call is dereferenced straight away, so all three must yield a message. They are copied
  // into the list, which lives as long as the loop.
  for (const Message& message : {*LoadProblemMessage(IniFileState::Loop, file),
                                 *SaveProblemMessage(IniSaveResult::Loop, SaveOccasion::ShutDown, file),
                                 *SaveProblemMessage(IniSaveResult::Loop, SaveOccasion::HighScore, file)}) {
    EXPECT_NE(message.lines[0].find("リンクが循環している"), std::string::npos) << message.Text();
    EXPECT_NE(message.lines[0].find(file.string()), std::string::npos);
    // The words for a disk and for a failed read are looked for in the whole text, since a wrong
    // cause named in a later line would mislead just as much.
    EXPECT_EQ(message.Text().find("ディスク"), std::string::npos) << message.Text();
    EXPECT_EQ(message.Text().find("読み込めませんでした"), std::string::npos) << message.Text();
  }
  // At a save, an owner problem is told in the same words as a general failure; only the load has
  // a text of its own for it.
  EXPECT_EQ(SaveProblemMessage(IniSaveResult::NotOwned, SaveOccasion::ShutDown, file),
            SaveProblemMessage(IniSaveResult::Failed, SaveOccasion::ShutDown, file));
}

}  // namespace
}  // namespace vormika
