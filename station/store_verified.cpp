// Verified levels in the store: a mark and three replays on each levels row, and a ranking of the marked rows.
#include "station/store_verified.h"

#include <algorithm>
#include <variant>

#include "replay/replay.h"
#include "station/run_deal.h"

namespace vormika::station {
namespace {

// NULL reads as 0; a text that does not start with a number makes stoll throw.
std::int64_t Int(const std::optional<std::string>& text) { return text ? std::stoll(*text) : 0; }
std::string Text(const std::optional<std::string>& text) { return text.value_or(""); }

// ReadRow takes these by position, so a column added or moved here has to be followed there.
constexpr const char* kColumns =
    "l.name, p.url, l.total, l.seq, l.s1, l.d1, l.t1, l.s2, l.d2, l.t2, l.s3, l.d3, l.t3, l.r1, l.r2, l.r3";

// Places start at column 4 with three columns each, and replays at 13: for k = 2 the score is
// column 10, the date 11, the time 12 and the replay 15.
Standing ReadRow(const SqlRow& row) {
  Standing st;
  st.name = Text(row[0]);
  st.url = Text(row[1]);
  st.level.total = static_cast<int>(Int(row[2]));
  st.key = {st.level.total, Int(row[3])};
  for (int k = 0; k < kPlaces; ++k) {
    st.level.places[k].score = static_cast<int>(Int(row[4 + 3 * k]));
    st.level.places[k].date = Text(row[5 + 3 * k]);
    st.level.places[k].time = Text(row[6 + 3 * k]);
    st.level.replays[k] = Text(row[13 + k]);
  }
  // Set without reading the mark: the statements that select these columns keep only rows marked
  // 2.
  st.level.verified = true;
  st.level.dealt = true;
  return st;
}

}  // namespace

void MigrateToVerifiedRuns(SqlSession& s, int version) {
  for (const char* statement : {
           "ALTER TABLE levels ADD COLUMN verified INTEGER NOT NULL DEFAULT 0",
           "ALTER TABLE levels ADD COLUMN r1 TEXT NOT NULL DEFAULT ''",
           "ALTER TABLE levels ADD COLUMN r2 TEXT NOT NULL DEFAULT ''",
           "ALTER TABLE levels ADD COLUMN r3 TEXT NOT NULL DEFAULT ''",
           // Verified rows are few beside the form's: their places are counted over this index, not in totals.
           "CREATE INDEX levels_verified_rank ON levels (level, total DESC, seq) WHERE verified = 1",
       })
    s.Query(statement);
  s.Query("UPDATE schema_version SET version = $1", {std::int64_t{version}});
}

void MigrateToDealtRuns(SqlSession& s, int version) {
  s.Query("CREATE TABLE runs_used (run TEXT PRIMARY KEY, throw_digest TEXT NOT NULL UNIQUE, name_key TEXT NOT NULL, "
          "name TEXT NOT NULL, accepted_at TEXT NOT NULL)" + s.KeyedTable());
  // The verified standings are those on dealt runs from now on.
  s.Query("DROP INDEX levels_verified_rank");
  s.Query("CREATE INDEX levels_verified_rank ON levels (level, total DESC, seq) WHERE verified = 2");
  // A throw already replayed on the standings stays its entry's: copied onto a dealt run, it is refused.
  const std::vector<SqlRow> rows = s.Query(
      "SELECT p.name_key, l.name, l.r1, l.r2, l.r3, p.uploaded_at FROM levels l JOIN players p ON p.name = l.name "
      "WHERE l.verified = 1 ORDER BY l.seq");
  // Going by upload number lets the earliest holder keep a throw: if uploads 5 and 9 carry the
  // same one, 5 is inserted and 9 meets DO NOTHING.
  for (const SqlRow& row : rows) {
    for (int k = 0; k < kPlaces; ++k) {
      const auto decoded = replay::DecodeText(Text(row[2 + k]));
      // A text that does not decode gives no replay to take a digest from, so nothing is kept for
      // it.
      if (!std::holds_alternative<replay::Replay>(decoded)) continue;
      const std::string digest = ThrowDigest(std::get<replay::Replay>(decoded));
      // These throws have no run of their own here, so the prefixed digest fills the primary key.
      s.Queue("INSERT INTO runs_used (run, throw_digest, name_key, name, accepted_at) VALUES ($1, $2, $3, $4, $5) "
              "ON CONFLICT DO NOTHING",
              {"replayed:" + digest, digest, Text(row[0]), Text(row[1]), Text(row[5])});
    }
    s.Flush();
  }
  s.Query("UPDATE schema_version SET version = $1", {std::int64_t{version}});
}

// Matches on either column, so up to two rows can come back: one holding the run and another
// holding the throw.
std::size_t QueueSpentRun(SqlSession& s, const std::string& run, const std::string& throwDigest) {
  return s.Queue("SELECT run, throw_digest, name_key, name, accepted_at FROM runs_used WHERE run = $1 OR "
                 "throw_digest = $2",
                 {run, throwDigest});
}

void ReadSpentRuns(const std::vector<SqlRow>& rows, std::vector<SpentRun>& out) {
  for (const SqlRow& row : rows) out.push_back({Text(row[0]), Text(row[1]), Text(row[2]), Text(row[3]), Text(row[4])});
}

// A place without a run is skipped. The conflict clause covers the run alone: a known run changes
// only its name, while a throw already kept under another run breaks the UNIQUE constraint and the
// insert fails.
void QueueSpend(SqlSession& s, const Level& level, const std::string& key, const std::string& name,
                const std::string& acceptedAt) {
  for (int k = 0; k < kPlaces; ++k) {
    if (level.runs[k].empty()) continue;
    s.Queue("INSERT INTO runs_used (run, throw_digest, name_key, name, accepted_at) VALUES ($1, $2, $3, $4, $5) "
            "ON CONFLICT (run) DO UPDATE SET name = excluded.name",
            {level.runs[k], level.throws[k], key, name, acceptedAt});
  }
}

// If both keys are given, after is used and before is ignored.
StandingsPage QueryVerifiedStandings(SqlSession& s, int level, int limit, std::optional<RankKey> after,
                                     std::optional<RankKey> before) {
  static const std::string kFrom =
      std::string("SELECT ") + kColumns +
      " FROM levels l JOIN players p ON p.name = l.name WHERE l.level = $1 AND l.verified = 2 ";
  static const std::string kTop = kFrom + "ORDER BY l.total DESC, l.seq LIMIT $2";
  static const std::string kAfter =
      kFrom + "AND (l.total < $3 OR (l.total = $3 AND l.seq > $4)) ORDER BY l.total DESC, l.seq LIMIT $2";
  static const std::string kBefore =
      kFrom + "AND (l.total > $3 OR (l.total = $3 AND l.seq < $4)) ORDER BY l.total, l.seq DESC LIMIT $2";
  static const std::string kRankedBefore =
      "SELECT COUNT(*) FROM levels WHERE level = $1 AND verified = 2 AND (total > $2 OR (total = $2 AND seq < $3))";

  const std::int64_t lv = level;
  // One row more than the page holds shows whether others follow: with a limit of 20, a 21st row
  // means more, and it is dropped.
  const std::int64_t want = limit + 1;
  StandingsPage page;
  std::vector<SqlRow> rows;
  if (!after && !before) {
    rows = s.Query(kTop, {lv, want});
    page.more_after = static_cast<std::int64_t>(rows.size()) == want;
    if (page.more_after) rows.pop_back();
  } else if (after) {
    rows = s.Query(kAfter, {lv, want, std::int64_t{after->total}, after->seq});
    // Set without a query: the row the key was taken from ranks before this page.
    page.more_before = true;
    page.more_after = static_cast<std::int64_t>(rows.size()) == want;
    if (page.more_after) rows.pop_back();
  } else {
    rows = s.Query(kBefore, {lv, want, std::int64_t{before->total}, before->seq});
    page.more_after = true;
    page.more_before = static_cast<std::int64_t>(rows.size()) == want;
    // The rows come nearest first, so the surplus one is the farthest and has to go before the
    // reversal.
    if (page.more_before) rows.pop_back();
    std::reverse(rows.begin(), rows.end());
  }
  // Only the first row's place is counted: with 40 rows ranked before it the page starts at 41,
  // and the rest count on from there. The top page starts at 1 without that query.
  std::int64_t place = 1;
  if (!rows.empty() && (after || before)) {
    const Standing first = ReadRow(rows.front());
    place = 1 + Int(s.Query(kRankedBefore, {lv, std::int64_t{first.key.total}, first.key.seq}).at(0).at(0));
  }
  page.rows.reserve(rows.size());
  for (const SqlRow& row : rows) {
    Standing st = ReadRow(row);
    st.place = place++;
    page.rows.push_back(std::move(st));
  }
  return page;
}

}  // namespace vormika::station
