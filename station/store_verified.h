// The store's part for verified uploads: the schema step that marks levels verified and keeps their replays,
// and the standings of verified levels alone.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "station/sql_session.h"

namespace vormika::station {

// Statements that take a database from schema version 1 to 2; both engines run them as they are.
std::vector<std::string> VerifiedRunsSchemaStep();

// A page of the verified entries of a level, inside a read transaction the caller holds.
StandingsPage QueryVerifiedStandings(SqlSession& s, int level, int limit, std::optional<RankKey> after,
                                     std::optional<RankKey> before);

}  // namespace vormika::station
