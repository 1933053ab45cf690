// The high-score tables on file: key names, insertion with its saving, merging with the file, and the book the
// game uses. The rules themselves (rank, cleared, the table's text) are game/high_scores.h.
#pragma once

#include <string>
#include <string_view>

#include "game/high_scores.h"
#include "game/ports.h"
#include "settings/clock.h"
#include "settings/ini_store.h"
#include "settings/settings_on_file.h"
#include "settings/settings_problems.h"

namespace vormika {

// "HIGH SCORE 1", "HIGH SCORE [COLD] 2", "HIGH SCORE [HARD] 3", "HIGH SCORE [WILD] 1", ...
std::string HighScoreKey(int level, int rank);
std::string HighScoreDateKey(int level, int rank);  // the score key + " (DATE)"
std::string HighScoreTimeKey(int level, int rank);  // the score key + " (TIME)"

// Enters the score with the clock's date and time; a score equal to a stored one ranks ahead of it. Saves the
// ranks that changed in one transaction and returns the rank taken (1..3), or 0 when the score stays out (nothing
// is written then). The save merges with the file's tables; once it succeeds the table holds the merged result.
// `onFile` is what the file held as last read or saved (none: every entry counts as this run's); a save updates it.
int InsertHighScore(HighScoreTable& table, int level, int score, const Clock& clock, IniStore& store,
                    IniSaveResult* saved = nullptr, SettingsOnFile* onFile = nullptr);
// Adds score, date and time of each rank from firstRank to 3, in that order, to a save.
void SaveHighScores(const HighScoreTable& table, int level, int firstRank, IniEdits& edits);
// Two copies' tables in one: `ours` as it stands, with each entry of `theirs` that it lacks entered by the
// insertion rule (among equal scores the newer first). Entries equal in score, date and time are kept once.
HighScoreTable MergeHighScores(const HighScoreTable& ours, const HighScoreTable& theirs);
// `table` merged with the file's tables as they are now. An entry of `known` (the tables as read or saved earlier,
// so not one this run entered) that the file no longer holds is not brought back, and a level at which the run
// entered nothing stays as the file holds it.
HighScoreTable MergeWithFile(const HighScoreTable& table, const HighScoreTable& known, const HighScoreTable& file);
// Adds to a save each entry in which the merged table differs from the file's and, with `fill`, the keys that the
// file lacks and never held. Returns the merged table.
HighScoreTable SaveMergedHighScores(const HighScoreTable& table, const SettingsOnFile& known, const IniSnapshot& onFile,
                                    bool fill, IniEdits& edits);

// Start-up reads, each in the order level 1 ranks 1..3, then levels 2, 3, 4.
void ReadHighScoreScores(HighScoreTable& table, const IniSnapshot& ini);
void ReadHighScoreDates(HighScoreTable& table, const IniSnapshot& ini);
void ReadHighScoreTimes(HighScoreTable& table, const IniSnapshot& ini);
void ReadHighScores(HighScoreTable& table, const IniSnapshot& ini);  // all three

// The tables as the game core sees them.
class HighScoreBook : public ScorePort {
 public:
  HighScoreBook(HighScoreTable& table, IniStore& store, const Clock& clock, MessagePort& messages,
                SettingsOnFile* onFile = nullptr)
      : table_(table),
        store_(store),
        clock_(clock),
        messages_(messages),
        onFile_(onFile),
        problems_(messages, store.Path()) {}

  int InsertHighScore(int level, int score) override;
  void ShowHighScoreTable(int level) override;
  bool IsLevelCleared(int level) const override;
  // Tells the player of settings that could not be read or saved; shared with start-up and shutdown.
  SettingsProblems& Problems() { return problems_; }

 private:
  HighScoreTable& table_;
  IniStore& store_;
  const Clock& clock_;
  MessagePort& messages_;
  SettingsOnFile* onFile_;
  SettingsProblems problems_;
};

}  // namespace vormika
