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

// A page of the verified entries of a level, inside a read transaction the caller holds.
StandingsPage QueryVerifiedStandings(SqlSession& s, int level, int limit, std::optional<RankKey> after,
                                     std::optional<RankKey> before);

}  // namespace vormika::station
