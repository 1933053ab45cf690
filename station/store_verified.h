// The store's part for verified uploads: the schema step that marks levels verified and keeps their replays,
// and the standings of verified levels alone.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "station/sql_session.h"

namespace vormika::station {

// The schema step that adds verified levels: their mark and replays, and the index of their ranking. Both
// engines run it as it is; it depends on nothing of the steps before it but the levels table, and leaves
// schema_version at `version`.
void MigrateToVerifiedRuns(SqlSession& s, int version);

// The schema step that tells verified levels (dealt runs) from those only replayed, and keeps the runs and
// throws entries spent: the throws of replayed levels are entered as spent by their entries, under no run.
void MigrateToDealtRuns(SqlSession& s, int version);

// Queues the read of the spent runs of one run id or throw digest; ReadSpentRuns reads its answer.
std::size_t QueueSpentRun(SqlSession& s, const std::string& run, const std::string& throwDigest);
void ReadSpentRuns(const std::vector<SqlRow>& rows, std::vector<SpentRun>& out);

// Queues the record of a dealt level's throws as spent by an entry (again, for its owner re-uploading).
void QueueSpend(SqlSession& s, const Level& level, const std::string& key, const std::string& name,
                const std::string& acceptedAt);

// The value of the verified column: 0 a form's level, 1 replayed, 2 verified on dealt runs.
inline std::int64_t VerifiedColumn(const Level& level) { return level.verified ? (level.dealt ? 2 : 1) : 0; }

// A page of the verified entries of a level, inside a read transaction the caller holds.
StandingsPage QueryVerifiedStandings(SqlSession& s, int level, int limit, std::optional<RankKey> after,
                                     std::optional<RankKey> before);

}  // namespace vormika::station
