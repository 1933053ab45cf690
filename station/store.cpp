// The store's logic, written once over SqlSession for both engines.
#include "station/store.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cctype>
#include <condition_variable>
#include <deque>
#include <exception>
#include <future>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <type_traits>

#include "station/sql_session.h"
#include "station/store_verified.h"

namespace vormika::station {
namespace {

constexpr int kRetries = 8;

std::int64_t Int(const std::optional<std::string>& text) { return text ? std::stoll(*text) : 0; }
std::string Text(const std::optional<std::string>& text) { return text.value_or(""); }

std::string LowerAscii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return text;
}

constexpr const char* kLevelColumns =
    "l.total, l.seq, l.s1, l.d1, l.t1, l.s2, l.d2, l.t2, l.s3, l.d3, l.t3, l.verified, l.r1, l.r2, l.r3";

// The same for a page, from the page index alone: what a row shows but its replays.
constexpr const char* kIndexedColumns =
    "l.total, l.seq, l.s1, l.d1, l.t1, l.s2, l.d2, l.t2, l.s3, l.d3, l.t3, l.verified";

// And with the replays, which are not in the page index: a verified row's are read from its own row, the others
// have none.
const std::string kPageColumns = [] {
  std::string columns = kIndexedColumns;
  for (const char* r : {"r1", "r2", "r3"})
    columns += std::string(", CASE WHEN l.verified <> 0 THEN (SELECT v.") + r +
               " FROM levels v WHERE v.level = l.level AND v.name = l.name) ELSE '' END AS " + r;
  return columns;
}();

// Reads kLevelColumns or kPageColumns (or, without replays, kIndexedColumns) starting at column at.
Level ReadLevel(const SqlCells& row, int at, RankKey& key, bool replays = true) {
  Level level;
  level.total = static_cast<int>(row.Int(at));
  key = {level.total, row.Int(at + 1)};
  for (int k = 0; k < kPlaces; ++k) {
    level.places[k].score = static_cast<int>(row.Int(at + 2 + 3 * k));
    level.places[k].date = row.Text(at + 3 + 3 * k);
    level.places[k].time = row.Text(at + 4 + 3 * k);
  }
  const std::int64_t verified = row.Int(at + 11);
  level.verified = verified != 0;
  level.dealt = verified == 2;
  if (replays)
    for (int k = 0; k < kPlaces; ++k) level.replays[k] = row.Text(at + 12 + k);
  return level;
}

// A page's row: its name, link and level, its place left for the caller.
Standing ReadStanding(const SqlCells& row, bool replays = true) {
  Standing standing;
  standing.name = row.Text(1);
  standing.url = row.Text(2);
  standing.level = ReadLevel(row, 3, standing.key, replays);
  return standing;
}

// Place at a level: 1 + the entries with a higher total + those with the same total uploaded earlier. The
// higher ones are summed from counts per hundred (at most 30 rows) and per total within the entry's own hundred
// (at most 99 rows), so the cost does not grow with the number of entries; the same total is an index range.
// (The entry's own read and a page's first place both count this way, inside their one statement.)

// "$n", built by appends: GCC 12 warns falsely of an overlap on "$" + std::to_string(...).
std::string Param(std::size_t n) {
  std::string text = "$";
  text += std::to_string(n);
  return text;
}

// Changes to the entry counts of a whole batch, summed per key and written as a few multi-row upserts, in one
// order by every writer so that concurrent writers never deadlock.
// Entries tied on a total and uploaded before a given one are counted per block of 4096 and of 65536 upload
// numbers, so that a place sums at most 16 small blocks, the large blocks before them and one block's own rows,
// however many entries share the total.
constexpr int kSmallSpan = 12, kLargeSpan = 16;

class CountChanges {
 public:
  void Add(int level, int total, std::int64_t seq, int delta) {
    totals_[{level, total}] += delta;
    hundreds_[{level, total / 100}] += delta;
    seqBlocks_[{level, total, kSmallSpan, seq >> kSmallSpan}] += delta;
    seqBlocks_[{level, total, kLargeSpan, seq >> kLargeSpan}] += delta;
    atLevel_[level - 1][total] += delta;
  }
  // The batch's change to the entries at a level with a total of at least total.
  std::int64_t AtLeast(int level, int total) const {
    std::int64_t sum = 0;
    const auto& changes = atLevel_[level - 1];
    for (auto it = changes.lower_bound(total); it != changes.end(); ++it) sum += it->second;
    return sum;
  }
  void Queue(SqlSession& s) const {
    Upsert(s, "totals", {"level", "total"}, totals_);
    Upsert(s, "total_hundreds", {"level", "hundred"}, hundreds_);
    Upsert(s, "total_seqs", {"level", "total", "span", "block"}, seqBlocks_);
  }

 private:
  using Changes = std::map<std::vector<std::int64_t>, std::int64_t>;
  // Rows in chunks of powers of two, so that a handful of statement texts cover every batch and stay prepared.
  static void Upsert(SqlSession& s, const char* table, const std::vector<std::string>& keys, const Changes& changes) {
    std::vector<const Changes::value_type*> rows;
    for (const auto& change : changes)
      if (change.second != 0) rows.push_back(&change);
    std::string keyList;
    for (const std::string& key : keys) keyList += (keyList.empty() ? "" : ", ") + key;
    std::size_t at = 0;
    for (std::size_t chunk = kMaxChunk; chunk > 0; chunk /= 2) {
      while (rows.size() - at >= chunk) {
        std::string sql = std::string("INSERT INTO ") + table + " (" + keyList + ", entries) VALUES ";
        std::vector<SqlParam> params;
        for (std::size_t r = 0; r < chunk; ++r, ++at) {
          sql += r ? ", (" : "(";
          for (std::size_t k = 0; k <= keys.size(); ++k) {
            sql += (k ? ", " : "") + Param(params.size() + 1);
            params.emplace_back(k < keys.size() ? rows[at]->first[k] : rows[at]->second);
          }
          sql += ")";
        }
        sql += " ON CONFLICT (" + keyList + ") DO UPDATE SET entries = " + table + ".entries + excluded.entries";
        s.Queue(sql, params);
      }
    }
  }
  static constexpr std::size_t kMaxChunk = 64;
  Changes totals_, hundreds_, seqBlocks_;
  std::array<std::map<int, std::int64_t>, kLevels> atLevel_;
};

// Entries at each level with a total of at least an upload's, as they stand before its batch: with the batch's
// own changes up to and including that upload's, its places (every other entry at its total is older). One
// column for each level the upload ranks at; mask holds those levels as bits.
unsigned RankedLevels(const Upload& upload) {
  unsigned mask = 0;
  for (int l = 0; l < kLevels; ++l)
    if (upload.levels[l].total > 0) mask |= 1u << l;
  return mask;
}

const std::string& AtLeastSql(unsigned mask) {
  static const std::array<std::string, 1u << kLevels> texts = [] {
    std::array<std::string, 1u << kLevels> sql;
    for (unsigned m = 1; m < sql.size(); ++m) {
      sql[m] = "SELECT ";
      std::size_t n = 0;
      for (int l = 0; l < kLevels; ++l) {
        if (!(m & (1u << l))) continue;
        const auto p = [&](std::size_t k) { return Param(4 * n + k); };
        sql[m] += std::string(n ? ", " : "") +
                  "CAST((SELECT COALESCE(SUM(entries), 0) FROM total_hundreds WHERE level = " + p(1) +
                  " AND hundred > " + p(2) + ") + (SELECT COALESCE(SUM(entries), 0) FROM totals WHERE level = " +
                  p(1) + " AND total >= " + p(3) + " AND total < " + p(4) + ") AS BIGINT)";
        ++n;
      }
    }
    return sql;
  }();
  return texts.at(mask);
}

std::vector<SqlParam> AtLeastParams(const Upload& upload) {
  std::vector<SqlParam> params;
  for (int l = 1; l <= kLevels; ++l) {
    const std::int64_t total = upload.levels[l - 1].total;
    if (total == 0) continue;
    const std::int64_t hundred = total / 100;
    params.insert(params.end(), {std::int64_t{l}, hundred, total, (hundred + 1) * 100});
  }
  return params;
}

// One multi-row insert of an upload's ranked levels; texts for one to four rows.
constexpr std::size_t kLevelParams = 18;
std::string LevelsInsertSql(std::size_t rows) {
  std::string sql = "INSERT INTO levels (level, name, total, seq, url, s1, d1, t1, s2, d2, t2, s3, d3, t3, verified, "
                    "r1, r2, r3) VALUES ";
  for (std::size_t r = 0; r < rows; ++r) {
    sql += r ? ", (" : "(";
    for (std::size_t c = 1; c <= kLevelParams; ++c) {
      if (c > 1) sql += ", ";
      sql += Param(kLevelParams * r + c);
    }
    sql += ")";
  }
  return sql;
}

constexpr int kSchemaVersion = 5;

// A page read as one range scan of one index: the entry's link kept beside its levels (an upload rewrites both),
// and every column a page shows in the index that orders it. It also serves the count of a place's ties within
// one block of upload numbers; the blocks before are counted in total_seqs.
std::vector<std::string> PageIndexSchemaStep(bool include, const std::string& keyedTable) {
  const std::string shown = "name, url, s1, d1, t1, s2, d2, t2, s3, d3, t3, verified";
  const auto blocks = [](int span) {
    const std::string size = std::to_string(std::int64_t{1} << span);
    return "INSERT INTO total_seqs (level, total, span, block, entries) SELECT level, total, " +
           std::to_string(span) + ", seq / " + size + ", COUNT(*) FROM levels GROUP BY level, total, seq / " + size;
  };
  return {
      "CREATE TABLE total_seqs (level INTEGER NOT NULL, total INTEGER NOT NULL, span INTEGER NOT NULL, "
      "block BIGINT NOT NULL, entries BIGINT NOT NULL, PRIMARY KEY (level, total, span, block))" + keyedTable,
      blocks(kSmallSpan),
      blocks(kLargeSpan),
      "ALTER TABLE levels ADD COLUMN url TEXT NOT NULL DEFAULT ''",
      "UPDATE levels SET url = (SELECT p.url FROM players p WHERE p.name = levels.name)",
      include ? "CREATE INDEX levels_page ON levels (level, total DESC, seq) INCLUDE (" + shown + ")"
              : "CREATE INDEX levels_page ON levels (level, total DESC, seq, " + shown + ")",
      "DROP INDEX levels_rank",
  };
}

// 1 -> 2: every entry gets the key its name belongs to. Entries whose names now share a key are all kept;
// uploads under that key then go to one of them (see ChooseEntry).
void MigrateV1ToV2(SqlSession& s) {
  s.Query("ALTER TABLE players ADD COLUMN name_key TEXT NOT NULL DEFAULT ''");
  const std::vector<SqlRow> names = s.Query("SELECT name FROM players");
  std::size_t queued = 0;
  for (const SqlRow& row : names) {
    const std::string name = Text(row.at(0));
    s.Queue("UPDATE players SET name_key = $1 WHERE name = $2", {NameKey(name), name});
    if (++queued == 512) {
      s.Flush();
      queued = 0;
    }
  }
  s.Flush();
  s.Query("CREATE INDEX players_key ON players (name_key)");
  s.Query("UPDATE schema_version SET version = 2");
}

// Creates the schema in a new database, or brings an older one up to this station's version, one version
// at a time.
void Migrate(SqlSession& s) {
  s.BeginMigration();
  try {
    s.Query("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
    const auto rows = s.Query("SELECT version FROM schema_version");
    const std::int64_t version = rows.empty() ? 0 : Int(rows[0][0]);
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
    s.Commit();
  } catch (...) {
    s.Rollback();
    throw;
  }
}

// An entry stored under a key: its name and upload order.
struct KeyedEntry {
  std::string name;
  std::int64_t seq = 0;
};

// Which of the entries under one key a name belongs to. There is more than one only where names stored before
// keys existed now share one: the entry of exactly that name, else the one uploaded last.
std::size_t ChooseEntry(const std::vector<KeyedEntry>& entries, const std::string& name) {
  std::size_t chosen = 0;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].name == name) return i;
    if (entries[i].seq > entries[chosen].seq) chosen = i;
  }
  return chosen;
}

class SqlStore : public Store {
 public:
  explicit SqlStore(std::function<std::unique_ptr<SqlSession>()> open) : open_(std::move(open)) {
    Lease lease(*this);
    Migrate(*lease);
    roundTrips_ = lease->RoundTrips();
  }

  ~SqlStore() override {
    {
      std::lock_guard lock(queueMutex_);
      stopping_ = true;
    }
    queued_.notify_one();
    if (writer_.joinable()) writer_.join();
  }

  SubmitResult Submit(const Upload& upload, const std::string& uploadedAt) override {
    std::promise<SubmitResult> answer;
    SubmitAsync(upload, uploadedAt, [&answer](const SubmitResult& result, std::exception_ptr error) {
      if (error) answer.set_exception(error);
      else answer.set_value(result);
    });
    return answer.get_future().get();
  }

  // Group commit: one writer thread writes every upload queued meanwhile in its next transaction. Only that
  // thread waits for the queue, so a commit wakes no one but it, and each upload's answer goes back by its
  // own callback.
  void SubmitAsync(Upload upload, std::string uploadedAt, SubmitDone done) override {
    auto queued = std::make_unique<Queued>(Queued{std::move(upload), std::move(uploadedAt), std::move(done)});
    {
      std::lock_guard lock(queueMutex_);
      if (!writer_.joinable()) writer_ = std::thread([this] { WriteQueued(); });
      queue_.push_back(std::move(queued));
    }
    queued_.notify_one();
  }

  std::vector<SubmitResult> SubmitAll(const std::vector<Upload>& uploads, const std::string& uploadedAt) override {
    std::vector<Pending> pending;
    pending.reserve(uploads.size());
    for (const Upload& upload : uploads) pending.push_back({&upload, &uploadedAt, {}, {}});
    std::vector<Pending*> batch;
    for (Pending& p : pending) batch.push_back(&p);
    WriteBatch(batch);
    std::vector<SubmitResult> results;
    for (const Pending& p : pending) {
      if (p.error) std::rethrow_exception(p.error);
      results.push_back(p.result);
    }
    return results;
  }

  // A page's first place follows from its key alone (the entries ranked up to it), so it is read along with the
  // rows, and the first page starts at 1 without asking.
  StandingsPage Standings(int level, int limit, std::optional<RankKey> after, std::optional<RankKey> before) override {
    return Read([&](SqlSession& s) { return StandingsOn(s, level, limit, after, before); });
  }

  // One statement a page, its own consistent read: no transaction to open and close around it.
  StandingsPage StandingsOn(SqlSession& s, int level, int limit, std::optional<RankKey> after,
                            std::optional<RankKey> before) {
    StandingsPage page;
    const std::int64_t lv = level;
    const std::int64_t want = limit + 1;
    std::vector<Standing>& rows = page.rows;
    rows.reserve(static_cast<std::size_t>(want));
    const auto keep = [&rows](const SqlCells& row) { rows.push_back(ReadStanding(row)); };
    std::int64_t first = 1;  // the top row's place
    if (!after && !before) {
      static const std::string kTop = std::string("SELECT 0, l.name, l.url, ") + kPageColumns +
                                      " FROM levels l WHERE l.level = $1 ORDER BY l.total DESC, l.seq LIMIT $2";
      s.Each(kTop, {lv, want}, keep);
      page.more_after = static_cast<std::int64_t>(rows.size()) == want;
      if (page.more_after) rows.pop_back();
    } else {
      const RankKey key = after ? *after : *before;
      const bool forward = after.has_value();
      const std::int64_t hundred = key.total / 100;
      // Counted before: entries tied on the key's total with a lower upload number (and, from after the key,
      // its own). A cursor's number is whatever the client sent: kept from overflowing and from below zero.
      const std::int64_t before =
          std::max<std::int64_t>(0, forward && key.seq < INT64_MAX ? key.seq + 1 : key.seq);
      const std::vector<SqlParam> params{lv, std::int64_t{key.total}, key.seq, want, before, hundred,
                                         (hundred + 1) * 100, before >> kLargeSpan,
                                         (before >> kLargeSpan) << (kLargeSpan - kSmallSpan), before >> kSmallSpan,
                                         (before >> kSmallSpan) << kSmallSpan};
      std::int64_t ranked = 0;
      if (s.RoundTrips()) {
        s.Each(PageAfterSql(forward), params, [&](const SqlCells& row) {
          if (rows.empty()) ranked = row.Int(0);
          keep(row);
        });
      } else {
        // Without a round trip to save, the two ranges are read apart, each in its index's order and one after
        // the other, in one read transaction: folded into one statement, both were copied into a sorter first.
        // The parts read the page index alone; the few verified rows' replays are read after, from their rows.
        const PageParts& parts = PagePartsSql(forward);
        const auto keepIndexed = [&rows](const SqlCells& row) { rows.push_back(ReadStanding(row, false)); };
        s.BeginRead();
        try {
          s.Each(parts.same, params, keepIndexed);
          if (static_cast<std::int64_t>(rows.size()) < want) {
            s.Each(parts.others, params, [&](const SqlCells& row) {
              if (static_cast<std::int64_t>(rows.size()) < want) keepIndexed(row);
            });
          }
          for (Standing& row : rows) {
            if (!row.level.verified) continue;
            s.Each("SELECT r1, r2, r3 FROM levels WHERE level = $1 AND name = $2", {lv, row.name},
                   [&row](const SqlCells& replays) {
                     for (int k = 0; k < kPlaces; ++k) row.level.replays[k] = replays.Text(k);
                   });
          }
          if (!rows.empty()) ranked = Int(s.Query(parts.ranked, params).at(0).at(0));
          s.Commit();
        } catch (...) {
          s.Rollback();
          throw;
        }
      }
      if (forward) {
        page.more_before = true;
        page.more_after = static_cast<std::int64_t>(rows.size()) == want;
        if (page.more_after) rows.pop_back();
        first = ranked + 1;
      } else {
        page.more_after = true;
        page.more_before = static_cast<std::int64_t>(rows.size()) == want;
        if (page.more_before) rows.pop_back();
        std::reverse(rows.begin(), rows.end());
        first = ranked - static_cast<std::int64_t>(rows.size()) + 1;
      }
    }
    // Places are consecutive down a page: ties are ordered by upload, so no two share one.
    std::int64_t place = first;
    for (Standing& standing : rows) standing.place = place++;
    return page;
  }

  // The rows after (forward) or before a key, nearest first: the rest of the key's own total and the totals
  // beyond it, two seeks in the page index, and the number of entries ranked before the key (and, counting
  // from after it, the key's own entry: seq < $5). As three statements, and as one with the count in every row.
  struct PageParts {
    std::string ranked, same, others, whole;
  };
  static const PageParts& PagePartsSql(bool forward) {
    static const std::array<PageParts, 2> texts = [] {
      const std::string columns = std::string("l.name, l.url, ") + kPageColumns;
      const std::string indexed = std::string("l.name, l.url, ") + kIndexedColumns;
      const std::string from = " FROM levels l WHERE l.level = $1 AND ";
      const std::string ranked =
          "CAST((SELECT COALESCE(SUM(entries), 0) FROM total_hundreds WHERE level = $1 AND hundred > $6) + "
          "(SELECT COALESCE(SUM(entries), 0) FROM totals WHERE level = $1 AND total > $2 AND total < $7) + "
          "(SELECT COALESCE(SUM(entries), 0) FROM total_seqs WHERE level = $1 AND total = $2 AND span = 16 "
          "AND block < $8) + (SELECT COALESCE(SUM(entries), 0) FROM total_seqs WHERE level = $1 AND total = $2 "
          "AND span = 12 AND block >= $9 AND block < $10) + "
          "(SELECT COUNT(*) FROM levels WHERE level = $1 AND total = $2 AND seq >= $11 AND seq < $5) AS BIGINT)";
      std::array<PageParts, 2> sql;
      for (int f = 0; f < 2; ++f) {
        const bool fw = f == 1;
        const auto same = [&](const std::string& columns) {
          return "SELECT " + columns + from + "l.total = $2 AND l.seq " + (fw ? ">" : "<") + " $3 ORDER BY l.seq" +
                 (fw ? "" : " DESC") + " LIMIT $4";
        };
        const auto others = [&](const std::string& columns) {
          return "SELECT " + columns + from + "l.total " + (fw ? "<" : ">") + " $2 ORDER BY l.total" +
                 (fw ? " DESC" : "") + ", l.seq" + (fw ? "" : " DESC") + " LIMIT $4";
        };
        sql[f].ranked = "SELECT " + ranked;
        // The parts' rows start with a column of their own where the whole's start with the count; they read
        // the page index alone, without the replays.
        sql[f].same = same("0, " + indexed);
        sql[f].others = others("0, " + indexed);
        sql[f].whole = "SELECT " + ranked + ", l.* FROM (SELECT * FROM (" + same(columns) +
                       ") a UNION ALL SELECT * FROM (" + others(columns) + ") b) l ORDER BY l.total" +
                       (fw ? " DESC" : "") + ", l.seq" + (fw ? "" : " DESC") + " LIMIT $4";
      }
      return sql;
    }();
    return texts[forward ? 1 : 0];
  }
  static const std::string& PageAfterSql(bool forward) { return PagePartsSql(forward).whole; }

  StandingsPage VerifiedStandings(int level, int limit, std::optional<RankKey> after,
                                  std::optional<RankKey> before) override {
    Lease lease(*this);
    SqlSession& s = *lease;
    try {
      s.BeginRead();
      StandingsPage page = QueryVerifiedStandings(s, level, limit, after, before);
      s.Commit();
      return page;
    } catch (...) {
      s.Rollback();
      throw;
    }
  }

  std::vector<SpentRun> SpentRuns(const std::vector<std::string>& runs,
                                  const std::vector<std::string>& throwDigests) override {
    return Read([&](SqlSession& s) {
      std::vector<std::size_t> at;
      for (std::size_t i = 0; i < runs.size(); ++i) at.push_back(QueueSpentRun(s, runs[i], throwDigests.at(i)));
      const auto answers = s.Flush();
      std::vector<SpentRun> spent;
      for (const std::size_t a : at) ReadSpentRuns(answers.at(a), spent);
      return spent;
    });
  }

  std::optional<PlayerEntry> Player(const std::string& name) override {
    return Read([&](SqlSession& s) { return PlayerOn(s, name); });
  }

  // The entry, its levels and each level's place in one statement, its own consistent read: one round trip.
  std::optional<PlayerEntry> PlayerOn(SqlSession& s, const std::string& name) {
    static const std::string kEntry =
        std::string("SELECT p.name, p.seq, p.url, p.uploaded_at, l.level, ") + kLevelColumns +
        ", CAST(1 + (SELECT COALESCE(SUM(entries), 0) FROM total_hundreds h WHERE h.level = l.level "
        "AND h.hundred > l.total / 100) + (SELECT COALESCE(SUM(entries), 0) FROM totals t WHERE t.level = l.level "
        "AND t.total > l.total AND t.total < (l.total / 100 + 1) * 100) + (SELECT COALESCE(SUM(entries), 0) "
        "FROM total_seqs b WHERE b.level = l.level AND b.total = l.total AND b.span = 16 AND b.block < l.seq / 65536) "
        "+ (SELECT COALESCE(SUM(entries), 0) FROM total_seqs b WHERE b.level = l.level AND b.total = l.total "
        "AND b.span = 12 AND b.block >= l.seq / 65536 * 16 AND b.block < l.seq / 4096) + (SELECT COUNT(*) "
        "FROM levels e WHERE e.level = l.level AND e.total = l.total AND e.seq >= l.seq / 4096 * 4096 "
        "AND e.seq < l.seq) AS BIGINT) "
        "FROM players p LEFT JOIN levels l ON l.name = p.name WHERE p.name_key = $1";
    const auto rows = s.Query(kEntry, {NameKey(name)});
    if (rows.empty()) return std::nullopt;
    std::vector<KeyedEntry> entries;
    for (const SqlRow& row : rows) {
      const std::string stored = Text(row[0]);
      if (std::none_of(entries.begin(), entries.end(), [&](const KeyedEntry& e) { return e.name == stored; }))
        entries.push_back({stored, Int(row[1])});
    }
    PlayerEntry entry;
    entry.name = entries[ChooseEntry(entries, name)].name;
    for (const SqlRow& row : rows) {
      if (Text(row[0]) != entry.name) continue;
      entry.url = Text(row[2]);
      entry.uploaded_at = Text(row[3]);
      if (!row[4]) continue;  // an entry without ranked levels
      const int level = static_cast<int>(Int(row[4]));
      if (level < 1 || level > kLevels) continue;
      RankKey& key = entry.keys[level - 1];
      entry.levels[level - 1] = ReadLevel(RowCells(row), 5, key);
      entry.places[level - 1] = Int(row[5 + 15]);
    }
    return entry;
  }

  std::int64_t Version() override {
    return Read([](SqlSession& s) { return Int(s.Query("SELECT COALESCE(MAX(seq), 0) FROM players").at(0).at(0)); });
  }

  bool RoundTrips() const override { return roundTrips_; }

  void Ping() override {
    Read([](SqlSession& s) { return s.Query("SELECT 1"); });
  }

  // While the last write failed, a probe: a row written to and deleted from the players table in a committed
  // transaction, as an upload's would be. Its success clears the failure, so that a station nobody uploads to
  // (a proxy keeps players away while it looks unhealthy) still comes back once writes work again.
  std::optional<std::string> WriteFailure() override {
    {
      std::lock_guard lock(writeFailureMutex_);
      if (!writeFailure_) return std::nullopt;
    }
    try {
      Lease lease(*this);
      SqlSession& s = *lease;
      try {
        s.BeginWrite();
        // No player's name: names with control characters are refused; no upload's seq is negative.
        s.Query("INSERT INTO players (name, mail_salt, mail_digest, url, version, uploaded_at, seq, name_key) "
                "VALUES ($1, '', '', '', '', '', -1, $1)",
                {std::string("\x01write probe")});
        s.Query("DELETE FROM players WHERE name = $1", {std::string("\x01write probe")});
        s.Commit();
      } catch (...) {
        s.Rollback();
        throw;
      }
    } catch (const std::exception& e) {
      SetWriteFailure(e.what());
      return e.what();
    }
    SetWriteFailure(std::nullopt);
    return std::nullopt;
  }

  std::int64_t Count() override {
    return Read([](SqlSession& s) { return Int(s.Query("SELECT COUNT(*) FROM players").at(0).at(0)); });
  }

 private:
  // A session taken from the pool for one call, and given back after it unless its connection was lost.
  class Lease {
   public:
    explicit Lease(SqlStore& store, bool fresh = false) : store_(store) {
      if (!fresh) {
        std::lock_guard lock(store_.mutex_);
        if (!store_.idle_.empty()) {
          session_ = std::move(store_.idle_.back());
          store_.idle_.pop_back();
          reused_ = true;
        }
      }
      if (!session_) session_ = store_.open_();
    }
    ~Lease() {
      std::lock_guard lock(store_.mutex_);
      if (session_->Healthy()) {
        store_.idle_.push_back(std::move(session_));
      } else {
        // The database went away or restarted: the other idle connections are most likely gone too.
        store_.idle_.clear();
      }
    }
    SqlSession* operator->() { return session_.get(); }
    SqlSession& operator*() { return *session_; }
    // Taken from the pool, so its connection may have died while it waited there.
    bool Reused() const { return reused_; }

   private:
    SqlStore& store_;
    std::unique_ptr<SqlSession> session_;
    bool reused_ = false;
  };

  // A read on a pooled connection that turns out lost (the database restarted meanwhile) runs once more on a
  // new one, so that the first requests after the database is back are answered rather than refused.
  template <typename F>
  std::invoke_result_t<F&, SqlSession&> Read(F&& read) {
    {
      Lease lease(*this);
      try {
        return read(*lease);
      } catch (const StoreError&) {
        if (!lease.Reused() || lease->Healthy()) throw;
      }
    }
    Lease fresh(*this, true);
    return read(*fresh);
  }

  struct Pending {
    const Upload* upload;
    const std::string* uploadedAt;
    SubmitResult result;
    std::exception_ptr error;
  };

  // One transaction for the batch; a conflict with another station's writer runs it again. Every failure,
  // connecting included, ends in each upload's error: the batch's waiters are always answered.
  void WriteBatch(const std::vector<Pending*>& batch) {
    bool fresh = false;
    for (int attempt = 1;; ++attempt) {
      std::optional<Lease> lease;
      try {
        lease.emplace(*this, fresh);
      } catch (...) {
        return Failed(batch, std::current_exception());
      }
      SqlSession& s = **lease;
      bool wrote = false;  // whether any write of the batch was sent
      try {
        // The transaction's start goes with the batch's first reads, its commit with the last writes.
        s.QueueBeginWrite();
        ApplyBatch(s, batch, wrote);
        SetWriteFailure(std::nullopt);
        return;
      } catch (const SqlRetry&) {
        s.Rollback();
        if (attempt < kRetries) continue;
        return Failed(batch, std::current_exception());
      } catch (const StoreError&) {
        s.Rollback();
        // A pooled connection lost while it waited, found before anything of the batch was written: the batch
        // goes again on a new connection.
        if (!wrote && !fresh && lease->Reused() && !s.Healthy()) {
          fresh = true;
          --attempt;
          continue;
        }
        if (batch.size() > 1 && s.Healthy()) return WriteApart(batch);
        return Failed(batch, std::current_exception());
      } catch (...) {
        s.Rollback();
        if (batch.size() > 1 && s.Healthy()) return WriteApart(batch);
        return Failed(batch, std::current_exception());
      }
    }
  }

  // One upload the database refuses must not take the others of its batch down with it; a lost connection is
  // the database's fault, not one upload's, and fails the batch.
  void WriteApart(const std::vector<Pending*>& batch) {
    for (Pending* p : batch) WriteBatch({p});
  }

  void Failed(const std::vector<Pending*>& batch, const std::exception_ptr& error) {
    for (Pending* p : batch) p->error = error;
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      SetWriteFailure(e.what());
    } catch (...) {
      SetWriteFailure("unknown failure");
    }
  }

  void SetWriteFailure(std::optional<std::string> reason) {
    std::lock_guard lock(writeFailureMutex_);
    writeFailure_ = std::move(reason);
  }

  // What a batch carries from one run of its uploads to the next.
  struct BatchState {
    std::vector<std::array<std::int64_t, kLevels>> atLeast;  // per upload, read before the batch wrote anything
    std::vector<std::size_t> atLeastAnswer;                   // where each upload's counts come in the first flush
    CountChanges counts;
    // Run ids and throw digests the batch spent, to the key and name spending them.
    std::map<std::string, std::pair<std::string, std::string>> spent;
  };

  // Writes the batch's uploads in order inside its transaction, each run of distinct keys in two rounds of
  // queued statements: first every entry's stored mail and levels (no upload of the run touches another's
  // entry), then every write. A mail mismatch is found before anything of that upload is written. Places come
  // from counts read once with the first round, plus the batch's own changes; the counts are written at the end.
  void ApplyBatch(SqlSession& s, const std::vector<Pending*>& batch, bool& wrote) {
    BatchState state;
    state.atLeastAnswer.assign(batch.size(), kNone);
    for (std::size_t i = 0; i < batch.size(); ++i) {
      const unsigned mask = RankedLevels(*batch[i]->upload);
      if (mask == 0) continue;
      state.atLeastAnswer[i] = s.Queue(AtLeastSql(mask), AtLeastParams(*batch[i]->upload));
    }
    std::size_t begin = 0;
    while (begin < batch.size()) {
      std::set<std::string> names;
      std::size_t end = begin;
      while (end < batch.size() && names.insert(batch[end]->upload->key).second) ++end;
      ApplyRun(s, batch, begin, end, state, wrote);
      begin = end;
    }
    state.counts.Queue(s);
    wrote = true;
    s.QueueCommit();
    s.Flush();
  }

  void ApplyRun(SqlSession& s, const std::vector<Pending*>& batch, std::size_t begin, std::size_t end,
                BatchState& state, bool& wrote) {
    static const std::string kStored =
        "SELECT p.mail_salt, p.mail_digest, l.level, l.total, p.name, p.seq, l.seq FROM players p "
        "LEFT JOIN levels l ON l.name = p.name WHERE p.name_key = $1 ORDER BY p.name";
    std::size_t first = kNone;  // where the first of the run's reads is answered; the others follow it
    for (std::size_t i = begin; i < end; ++i) {
      const std::size_t at = s.Queue(kStored, {batch[i]->upload->key});
      if (first == kNone) first = at;
    }
    // The spent runs of every dealt throw of the run's uploads, read with them.
    std::vector<std::vector<std::size_t>> spentAnswers(end - begin);
    for (std::size_t i = begin; i < end; ++i)
      for (const Level& level : batch[i]->upload->levels)
        for (int k = 0; level.dealt && k < kPlaces; ++k)
          if (!level.runs[k].empty()) spentAnswers[i - begin].push_back(QueueSpentRun(s, level.runs[k], level.throws[k]));
    // Numbers for every upload of the run, fetched with its reads; those of refused uploads are left unused.
    const std::optional<std::size_t> seqAnswer = s.QueueNextSeqs(end - begin);
    const std::vector<std::vector<SqlRow>> answers = s.Flush();
    if (state.atLeast.empty()) {
      state.atLeast.resize(batch.size());
      for (std::size_t i = 0; i < batch.size(); ++i) {
        if (state.atLeastAnswer[i] == kNone) continue;
        const SqlRow& row = answers.at(state.atLeastAnswer[i]).at(0);
        std::size_t column = 0;
        for (int l = 0; l < kLevels; ++l)
          if (batch[i]->upload->levels[l].total > 0) state.atLeast[i][l] = Int(row.at(column++));
      }
    }
    std::vector<bool> refused(end - begin);
    // Each upload's entry: the rows (one per ranked level) of the one its name belongs to.
    std::vector<std::vector<SqlRow>> entries(end - begin);
    std::size_t accepted = 0;
    for (std::size_t i = begin; i < end; ++i) {
      const Upload& upload = *batch[i]->upload;
      std::vector<SqlRow>& existing = entries[i - begin];
      std::vector<KeyedEntry> keyed;
      for (const SqlRow& row : answers.at(first + i - begin))
        if (keyed.empty() || keyed.back().name != Text(row[4])) keyed.push_back({Text(row[4]), Int(row[5])});
      batch[i]->result = {};
      if (!keyed.empty()) {
        const std::size_t chosen = ChooseEntry(keyed, upload.name);
        for (const SqlRow& row : answers.at(first + i - begin))
          if (Text(row[4]) == keyed[chosen].name) existing.push_back(row);
        if (keyed[chosen].name != upload.name) batch[i]->result.replaced = keyed[chosen].name;
        batch[i]->result.sharing = static_cast<int>(keyed.size()) - 1;
      }
      if (!existing.empty()) {
        const std::string digest = Text(existing[0][1]);
        refused[i - begin] = !digest.empty() && MailDigest(upload.mail, Text(existing[0][0])) != digest;
        if (refused[i - begin]) batch[i]->result.outcome = SubmitOutcome::MailMismatch;
      }
      if (!refused[i - begin]) refused[i - begin] = ThrowTaken(upload, answers, spentAnswers[i - begin], state, batch[i]->result);
      accepted += !refused[i - begin];
    }
    std::vector<std::int64_t> seqs;
    if (seqAnswer) {
      for (const SqlRow& row : answers.at(*seqAnswer)) seqs.push_back(Int(row.at(0)));
      std::sort(seqs.begin(), seqs.end());
    } else {
      seqs = s.NextSeqs(accepted);
    }
    wrote = wrote || accepted > 0;
    std::size_t nextSeq = 0;
    for (std::size_t i = begin; i < end; ++i) {
      if (refused[i - begin]) continue;
      const Upload& upload = *batch[i]->upload;
      const std::string& uploadedAt = *batch[i]->uploadedAt;
      const std::vector<SqlRow>& existing = entries[i - begin];
      if (!existing.empty()) {
        const std::string stored = Text(existing[0][4]);
        bool ranked = false;
        for (const SqlRow& row : existing) {
          if (!row[2]) continue;  // an entry without ranked levels
          state.counts.Add(static_cast<int>(Int(row[2])), static_cast<int>(Int(row[3])), Int(row[6]), -1);
          ranked = true;
        }
        if (ranked) {
          s.Queue("DELETE FROM levels WHERE name = $1", {stored});
        }
        // The entry now shows the name as typed this time.
        if (stored != upload.name) {
          s.Queue("DELETE FROM players WHERE name = $1", {stored});
        }
      }
      for (const Level& level : upload.levels)
        if (level.dealt) QueueSpend(s, level, upload.key, upload.name, uploadedAt);
      const std::int64_t seq = seqs.at(nextSeq++);
      const std::string salt = upload.mail.empty() ? "" : NewSalt();
      const std::string digest = upload.mail.empty() ? "" : MailDigest(upload.mail, salt);
      s.Queue("INSERT INTO players (name, mail_salt, mail_digest, url, version, uploaded_at, seq, name_key) "
              "VALUES ($1, $2, $3, $4, $5, $6, $7, $8) ON CONFLICT (name) DO UPDATE SET mail_salt = excluded.mail_salt, "
              "mail_digest = excluded.mail_digest, url = excluded.url, version = excluded.version, "
              "uploaded_at = excluded.uploaded_at, seq = excluded.seq, name_key = excluded.name_key",
              {upload.name, salt, digest, upload.url, upload.version, uploadedAt, seq, upload.key});
      std::vector<SqlParam> params;
      std::size_t rows = 0;
      for (int l = 1; l <= kLevels; ++l) {
        const Level& level = upload.levels[l - 1];
        if (level.total == 0) continue;  // a level without a score is not ranked
        params.insert(params.end(), {std::int64_t{l}, upload.name, std::int64_t{level.total}, seq, upload.url});
        for (const Place& place : level.places) {
          params.emplace_back(std::int64_t{place.score});
          params.emplace_back(place.date);
          params.emplace_back(place.time);
        }
        params.emplace_back(VerifiedColumn(level));
        for (const std::string& replay : level.replays) params.emplace_back(level.verified ? replay : std::string());
        state.counts.Add(l, level.total, seq, +1);
        ++rows;
      }
      if (rows > 0) {
        static const std::array<std::string, kLevels + 1> kInserts = [] {
          std::array<std::string, kLevels + 1> texts;
          for (std::size_t r = 1; r <= kLevels; ++r) texts[r] = LevelsInsertSql(r);
          return texts;
        }();
        s.Queue(kInserts[rows], params);
      }
      // Each upload's places as they stand after its own writes, before the next upload's.
      for (int l = 1; l <= kLevels; ++l) {
        const int total = upload.levels[l - 1].total;
        if (total > 0) batch[i]->result.places[l - 1] = state.atLeast[i][l - 1] + state.counts.AtLeast(l, total);
      }
    }
  }

  // Whether a dealt throw of the upload is spent by another entry, or its run on another throw, in the database
  // or earlier in the batch; the upload's own are then noted as spent by it.
  static bool ThrowTaken(const Upload& upload, const std::vector<std::vector<SqlRow>>& answers,
                         const std::vector<std::size_t>& spentAnswers, BatchState& state, SubmitResult& result) {
    std::size_t next = 0;
    for (int l = 1; l <= kLevels; ++l) {
      const Level& level = upload.levels[l - 1];
      for (int k = 0; level.dealt && k < kPlaces; ++k) {
        if (level.runs[k].empty()) continue;
        std::vector<SpentRun> spent;
        ReadSpentRuns(answers.at(spentAnswers.at(next++)), spent);
        for (const SpentRun& run : spent) {
          if (run.key == upload.key && run.run == level.runs[k] && run.throwDigest == level.throws[k]) continue;
          result.outcome = SubmitOutcome::ThrowTaken;
          result.takenBy = run.name;
          result.takenLevel = l;
          result.takenPlace = k + 1;
          return true;
        }
        for (const std::string* id : {&level.runs[k], &level.throws[k]}) {
          const auto it = state.spent.find(*id);
          if (it != state.spent.end() && it->second.first != upload.key) {
            result.outcome = SubmitOutcome::ThrowTaken;
            result.takenBy = it->second.second;
            result.takenLevel = l;
            result.takenPlace = k + 1;
            return true;
          }
        }
      }
    }
    for (const Level& level : upload.levels)
      for (int k = 0; level.dealt && k < kPlaces; ++k) {
        if (level.runs[k].empty()) continue;
        state.spent.emplace(level.runs[k], std::pair(upload.key, upload.name));
        state.spent.emplace(level.throws[k], std::pair(upload.key, upload.name));
      }
    return false;
  }

  struct Queued {
    Upload upload;
    std::string uploadedAt;
    SubmitDone done;
  };

  // The writer: takes what has queued (up to kMaxBatch), writes it in one transaction, answers each, again,
  // until the store is closed and the queue is empty.
  void WriteQueued() {
    std::vector<std::unique_ptr<Queued>> taken;
    std::vector<Pending> pending;
    std::vector<Pending*> batch;
    for (;;) {
      {
        std::unique_lock lock(queueMutex_);
        queued_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;
        const std::size_t n = std::min(queue_.size(), kMaxBatch);
        taken.assign(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.begin() + n));
        queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
      }
      pending.clear();
      batch.clear();
      for (const auto& q : taken) pending.push_back({&q->upload, &q->uploadedAt, {}, {}});
      for (Pending& p : pending) batch.push_back(&p);
      try {
        WriteBatch(batch);
      } catch (...) {
        Failed(batch, std::current_exception());
      }
      auto answers = std::make_shared<Answers>();
      answers->taken = std::move(taken);
      answers->results.reserve(pending.size());
      for (Pending& p : pending) answers->results.emplace_back(std::move(p.result), p.error);
      taken.clear();
      std::lock_guard lock(handOffMutex_);
      if (handOff_) {
        try {
          handOff_([answers] { answers->Run(); });
          continue;
        } catch (...) {  // not handed on: answered here
        }
      }
      answers->Run();
    }
  }

  // A batch's answers, given wherever the hand-off runs them.
  struct Answers {
    std::vector<std::unique_ptr<Queued>> taken;
    std::vector<std::pair<SubmitResult, std::exception_ptr>> results;
    void Run() {
      for (std::size_t i = 0; i < taken.size(); ++i) {
        try {
          taken[i]->done(results[i].first, results[i].second);
        } catch (...) {  // an answer that cannot be handed on must not stop the others
        }
      }
      taken.clear();
    }
  };

  void SetHandOff(HandOff handOff) override {
    std::lock_guard lock(handOffMutex_);
    handOff_ = std::move(handOff);
  }

  static constexpr std::size_t kMaxBatch = 256;
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::function<std::unique_ptr<SqlSession>()> open_;
  std::mutex queueMutex_;
  std::condition_variable queued_;
  std::deque<std::unique_ptr<Queued>> queue_;
  bool stopping_ = false;
  std::thread writer_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<SqlSession>> idle_;
  std::mutex writeFailureMutex_;
  std::optional<std::string> writeFailure_;
  std::mutex handOffMutex_;  // held while a batch is handed on
  HandOff handOff_;
  bool roundTrips_ = false;
};

}  // namespace

std::int64_t SqlInt(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size())
    throw StoreError("not an integer: \"" + std::string(text.substr(0, 40)) + "\"");
  return value;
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

std::unique_ptr<Store> MakeSqlStore(std::function<std::unique_ptr<SqlSession>()> open) {
  return std::make_unique<SqlStore>(std::move(open));
}

std::string MailDigest(const std::string& mail, const std::string& salt) {
  const std::string text = salt + ":" + LowerAscii(mail);
  return QCryptographicHash::hash(QByteArray(text.data(), static_cast<qsizetype>(text.size())),
                                  QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

std::string NewSalt() {
  quint32 words[4];
  QRandomGenerator::system()->fillRange(words);
  return QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex().toStdString();
}

std::string UnknownDatabaseScheme(const std::string& db) {
  const std::size_t end = db.find("://");
  if (end == std::string::npos || end == 0) return {};
  // A scheme as URIs spell it: a letter, then letters, digits, '+', '-' or '.'.
  const bool scheme = std::isalpha(static_cast<unsigned char>(db[0])) &&
                      std::all_of(db.begin(), db.begin() + static_cast<std::ptrdiff_t>(end), [](unsigned char c) {
                        return std::isalnum(c) || c == '+' || c == '-' || c == '.';
                      });
  if (!scheme) return {};
  const std::string name = db.substr(0, end);  // as libpq reads it: in lower case
  if (name == "postgresql" || name == "postgres") return {};
  return db.substr(0, end + 3);
}

std::unique_ptr<Store> OpenStore(const std::string& db) {
  if (const std::string unknown = UnknownDatabaseScheme(db); !unknown.empty())
    throw StoreError("unknown database scheme " + unknown + "; accepted: " + std::string(kDatabaseSchemes));
  if (db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0) return OpenPostgresStore(db);
  return OpenSqliteStore(db);
}

}  // namespace vormika::station
