#include "station/store_schema.h"

#include "station/store_ranks.h"
#include "station/store_verified.h"

namespace vormika::station {
namespace {

// A page read as one range scan of one index: the entry's link kept beside its levels (an upload rewrites both),
// and every column a page shows in the index that orders it. It also serves the count of a place's ties within
// one block of upload numbers; the blocks before are counted in total_seqs.
std::vector<std::string> PageIndexSchemaStep(bool include, const std::string& keyedTable) {
  const std::string shown = "name, url, s1, d1, t1, s2, d2, t2, s3, d3, t3, verified";
  std::vector<std::string> step = SeqBlocksSchema(keyedTable);
  step.insert(step.end(), {
                              "ALTER TABLE levels ADD COLUMN url TEXT NOT NULL DEFAULT ''",
                              "UPDATE levels SET url = (SELECT p.url FROM players p WHERE p.name = levels.name)",
                              include ? "CREATE INDEX levels_page ON levels (level, total DESC, seq) INCLUDE (" +
                                            shown + ")"
                                      : "CREATE INDEX levels_page ON levels (level, total DESC, seq, " + shown + ")",
                              "DROP INDEX levels_rank",
                          });
  return step;
}

// Every entry's name_key made anew from its name, in batches of statements.
void KeyEveryName(SqlSession& s) {
  const std::vector<SqlRow> names = s.Query("SELECT name FROM players");
  std::size_t queued = 0;
  for (const SqlRow& row : names) {
    const std::string name = row.at(0).value_or("");
    s.Queue("UPDATE players SET name_key = $1 WHERE name = $2", {NameKey(name), name});
    if (++queued == 512) {
      s.Flush();
      queued = 0;
    }
  }
  s.Flush();
}

// 1 -> 2: every entry gets the key its name belongs to. Entries whose names now share a key are all kept;
// uploads under that key then go to one of them (see ChooseEntry).
void MigrateV1ToV2(SqlSession& s) {
  s.Query("ALTER TABLE players ADD COLUMN name_key TEXT NOT NULL DEFAULT ''");
  KeyEveryName(s);
  s.Query("CREATE INDEX players_key ON players (name_key)");
  s.Query("UPDATE schema_version SET version = 2");
}

// 5 -> 6: the keys of names with look-alikes joined (UTS #39 skeletons), for every entry and for the runs they
// spent. As in 1 -> 2, entries whose names now share a key are all kept.
void MigrateToSkeletonKeys(SqlSession& s) {
  KeyEveryName(s);
  s.Query("UPDATE runs_used SET name_key = (SELECT p.name_key FROM players p WHERE p.name = runs_used.name) "
          "WHERE EXISTS (SELECT 1 FROM players p WHERE p.name = runs_used.name)");
  s.Query("UPDATE schema_version SET version = 6");
}

}  // namespace

void Migrate(SqlSession& s) {
  s.BeginMigration();
  try {
    s.Query("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
    const auto rows = s.Query("SELECT version FROM schema_version");
    const std::int64_t version = rows.empty() || !rows[0][0] ? 0 : SqlInt(*rows[0][0]);
    if (version > kSchemaVersion)
      throw StoreError("the database has schema version " + std::to_string(version) + ", newer than this station");
    if (version < 1) {
      for (const std::string& statement : s.SchemaV1()) s.Query(statement);
      s.Query("INSERT INTO schema_version (version) VALUES (1)");
    }
    if (version < 2) MigrateV1ToV2(s);
    if (version < 3) MigrateToVerifiedRuns(s, 3);
    if (version < 4) {
      for (const std::string& statement : PageIndexSchemaStep(s.IndexInclude(), s.KeyedTable())) s.Query(statement);
      s.Query("UPDATE schema_version SET version = 4");
    }
    if (version < 5) MigrateToDealtRuns(s, 5);
    if (version < 6) MigrateToSkeletonKeys(s);
    if (version < 7) {
      // A local file's ranks are kept in memory by the stations writing it (each reads them again when it
      // finds another's commit): its count tables go, rather than stay behind uncounted.
      if (!s.RoundTrips())
        for (const char* table : {"totals", "total_hundreds", "total_seqs"}) s.Query(std::string("DROP TABLE IF EXISTS ") + table);
      s.Query("UPDATE schema_version SET version = 7");
    }
    s.Commit();
  } catch (...) {
    s.Rollback();
    throw;
  }
}

std::size_t ChooseEntry(const std::vector<KeyedEntry>& entries, const std::string& name) {
  std::size_t chosen = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].name == name) return i;
    if (entries[i].seq > entries[chosen].seq) chosen = i;
  }
  return chosen;
}

std::vector<std::string> SharedSchemaV1(const std::string& keyedTable) {
  return {
      "CREATE TABLE players (name TEXT PRIMARY KEY, mail_salt TEXT NOT NULL, mail_digest TEXT NOT NULL, "
      "url TEXT NOT NULL, version TEXT NOT NULL, uploaded_at TEXT NOT NULL, seq BIGINT NOT NULL UNIQUE)",
      "CREATE TABLE levels (level INTEGER NOT NULL, name TEXT NOT NULL REFERENCES players (name), "
      "total INTEGER NOT NULL, seq BIGINT NOT NULL, "
      "s1 INTEGER NOT NULL, d1 TEXT NOT NULL, t1 TEXT NOT NULL, s2 INTEGER NOT NULL, d2 TEXT NOT NULL, "
      "t2 TEXT NOT NULL, s3 INTEGER NOT NULL, d3 TEXT NOT NULL, t3 TEXT NOT NULL, PRIMARY KEY (level, name))",
      "CREATE INDEX levels_rank ON levels (level, total DESC, seq)",
      "CREATE INDEX levels_name ON levels (name)",
      // Entries per level total and per hundred of totals: a place is found from at most 129 counts.
      "CREATE TABLE totals (level INTEGER NOT NULL, total INTEGER NOT NULL, entries BIGINT NOT NULL, "
      "PRIMARY KEY (level, total))" + keyedTable,
      "CREATE TABLE total_hundreds (level INTEGER NOT NULL, hundred INTEGER NOT NULL, entries BIGINT NOT NULL, "
      "PRIMARY KEY (level, hundred))" + keyedTable,
  };
}

}  // namespace vormika::station
