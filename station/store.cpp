// The store's logic, written once over SqlSession for both engines.
#include "station/store.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <set>

#include "station/sql_session.h"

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

constexpr const char* kLevelColumns = "l.total, l.seq, l.s1, l.d1, l.t1, l.s2, l.d2, l.t2, l.s3, l.d3, l.t3";

// Reads kLevelColumns starting at column at.
Level ReadLevel(const SqlRow& row, std::size_t at, RankKey& key) {
  Level level;
  level.total = static_cast<int>(Int(row[at]));
  key = {level.total, Int(row[at + 1])};
  for (int k = 0; k < kPlaces; ++k) {
    level.places[k].score = static_cast<int>(Int(row[at + 2 + 3 * k]));
    level.places[k].date = Text(row[at + 3 + 3 * k]);
    level.places[k].time = Text(row[at + 4 + 3 * k]);
  }
  return level;
}

// Place at a level: 1 + the entries with a higher total + those with the same total uploaded earlier. The
// higher ones are summed from counts per hundred (at most 30 rows) and per total within the entry's own hundred
// (at most 99 rows), so the cost does not grow with the number of entries; the same total is an index range.
constexpr const char* kPlaceSql =
    "SELECT CAST(1 + (SELECT COALESCE(SUM(entries), 0) FROM total_hundreds WHERE level = $1 AND hundred > $2) "
    "+ (SELECT COALESCE(SUM(entries), 0) FROM totals WHERE level = $1 AND total > $3 AND total < $4) "
    "+ (SELECT COUNT(*) FROM levels WHERE level = $1 AND total = $3 AND seq < $5) AS BIGINT)";

std::vector<SqlParam> PlaceParams(int level, const RankKey& key) {
  const std::int64_t hundred = key.total / 100;
  return {std::int64_t{level}, hundred, std::int64_t{key.total}, (hundred + 1) * 100, key.seq};
}

std::int64_t PlaceOf(SqlSession& s, int level, const RankKey& key) {
  return Int(s.Query(kPlaceSql, PlaceParams(level, key)).at(0).at(0));
}

// Changes to the entry counts, applied in one order by every writer so that concurrent writers never deadlock.
class CountChanges {
 public:
  void Add(int level, int total, int delta) {
    totals_[{level, total}] += delta;
    hundreds_[{level, total / 100}] += delta;
  }
  void Apply(SqlSession& s) const {
    for (const auto& [key, delta] : totals_) {
      if (delta == 0) continue;
      s.Queue("INSERT INTO totals (level, total, entries) VALUES ($1, $2, $3) "
              "ON CONFLICT (level, total) DO UPDATE SET entries = totals.entries + excluded.entries",
              {std::int64_t{key.first}, std::int64_t{key.second}, std::int64_t{delta}});
    }
    for (const auto& [key, delta] : hundreds_) {
      if (delta == 0) continue;
      s.Queue("INSERT INTO total_hundreds (level, hundred, entries) VALUES ($1, $2, $3) "
              "ON CONFLICT (level, hundred) DO UPDATE SET entries = total_hundreds.entries + excluded.entries",
              {std::int64_t{key.first}, std::int64_t{key.second}, std::int64_t{delta}});
    }
  }

 private:
  std::map<std::pair<int, int>, int> totals_, hundreds_;
};

constexpr int kSchemaVersion = 1;

// Creates the schema in a new database, or brings an older one up to this station's version.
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
    s.Commit();
  } catch (...) {
    s.Rollback();
    throw;
  }
}

class SqlStore : public Store {
 public:
  explicit SqlStore(std::function<std::unique_ptr<SqlSession>()> open) : open_(std::move(open)) {
    Lease lease(*this);
    Migrate(*lease);
  }

  // Group commit: uploads that arrive while a transaction is being written wait and are written together in the
  // next one, by whichever of their threads comes first. Each is answered only after its transaction committed.
  SubmitResult Submit(const Upload& upload, const std::string& uploadedAt) override {
    Pending pending{&upload, &uploadedAt, {}, {}};
    std::unique_lock lock(batchMutex_);
    queue_.push_back(&pending);
    while (!pending.done) {
      if (writing_) {
        batchDone_.wait(lock);
        continue;
      }
      writing_ = true;
      const std::size_t n = std::min(queue_.size(), kMaxBatch);
      std::vector<Pending*> batch(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
      queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
      lock.unlock();
      WriteBatch(batch);
      lock.lock();
      for (Pending* p : batch) p->done = true;
      writing_ = false;
      batchDone_.notify_all();
    }
    if (pending.error) std::rethrow_exception(pending.error);
    return pending.result;
  }

  // A page's first place follows from its key alone (the entries ranked up to it), so it is read along with the
  // rows, and the first page starts at 1 without asking.
  StandingsPage Standings(int level, int limit, std::optional<RankKey> after, std::optional<RankKey> before) override {
    Lease lease(*this);
    SqlSession& s = *lease;
    try {
      s.BeginRead();
      StandingsPage page;
      const std::int64_t lv = level;
      const std::int64_t want = limit + 1;
      std::vector<SqlRow> rows;
      std::int64_t first = 1;  // the top row's place
      if (!after && !before) {
        rows = s.Query(std::string("SELECT 0, l.name, p.url, ") + kLevelColumns +
                           " FROM levels l JOIN players p ON p.name = l.name WHERE l.level = $1 "
                           "ORDER BY l.total DESC, l.seq LIMIT $2",
                       {lv, want});
        page.more_after = static_cast<std::int64_t>(rows.size()) == want;
        if (page.more_after) rows.pop_back();
      } else {
        const RankKey key = after ? *after : *before;
        const bool forward = after.has_value();
        const std::int64_t hundred = key.total / 100;
        // The entries ranked before the key; counting from after it, the key's own entry too (seq < $5).
        static const std::string kSelect =
            std::string("SELECT CAST((SELECT COALESCE(SUM(entries), 0) FROM total_hundreds WHERE level = $1 "
                        "AND hundred > $6) + (SELECT COALESCE(SUM(entries), 0) FROM totals WHERE level = $1 "
                        "AND total > $2 AND total < $7) + (SELECT COUNT(*) FROM levels WHERE level = $1 "
                        "AND total = $2 AND seq < $5) AS BIGINT), l.name, p.url, ") +
            kLevelColumns + " FROM levels l JOIN players p ON p.name = l.name WHERE l.level = $1 ";
        // Two index seeks: the rest of the key's own total, then the totals below (or above) it.
        static const std::string kSameForward = kSelect + "AND l.total = $2 AND l.seq > $3 ORDER BY l.seq LIMIT $4";
        static const std::string kSameBack = kSelect + "AND l.total = $2 AND l.seq < $3 ORDER BY l.seq DESC LIMIT $4";
        static const std::string kOthersForward =
            kSelect + "AND l.total < $2 AND $3 >= 0 ORDER BY l.total DESC, l.seq LIMIT $4";
        static const std::string kOthersBack = kSelect + "AND l.total > $2 AND $3 >= 0 ORDER BY l.total, l.seq DESC LIMIT $4";
        // Once the place came with the first rows, the rest need none.
        static const std::string kPlain = std::string("SELECT 0, l.name, p.url, ") + kLevelColumns +
                                          " FROM levels l JOIN players p ON p.name = l.name WHERE l.level = $1 ";
        static const std::string kRestForward = kPlain + "AND l.total < $2 ORDER BY l.total DESC, l.seq LIMIT $3";
        static const std::string kRestBack = kPlain + "AND l.total > $2 ORDER BY l.total, l.seq DESC LIMIT $3";
        std::vector<SqlParam> params = {lv,       std::int64_t{key.total}, key.seq, want, forward ? key.seq + 1 : key.seq,
                                        hundred, (hundred + 1) * 100};
        rows = s.Query(forward ? kSameForward : kSameBack, params);
        if (static_cast<std::int64_t>(rows.size()) < want) {
          const std::int64_t missing = want - static_cast<std::int64_t>(rows.size());
          params[3] = missing;
          auto more = rows.empty() ? s.Query(forward ? kOthersForward : kOthersBack, params)
                                   : s.Query(forward ? kRestForward : kRestBack, {lv, std::int64_t{key.total}, missing});
          rows.insert(rows.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
        }
        const std::int64_t ranked = rows.empty() ? 0 : Int(rows[0][0]);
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
      s.Commit();
      page.rows.reserve(rows.size());
      std::int64_t place = first;
      for (const SqlRow& row : rows) {
        Standing standing;
        standing.name = Text(row[1]);
        standing.url = Text(row[2]);
        standing.level = ReadLevel(row, 3, standing.key);
        // Places are consecutive down a page: ties are ordered by upload, so no two share one.
        standing.place = place++;
        page.rows.push_back(std::move(standing));
      }
      return page;
    } catch (...) {
      s.Rollback();
      throw;
    }
  }

  std::optional<PlayerEntry> Player(const std::string& name) override {
    Lease lease(*this);
    SqlSession& s = *lease;
    try {
      s.BeginRead();
      const auto players = s.Query("SELECT url, uploaded_at FROM players WHERE name = $1", {name});
      if (players.empty()) {
        s.Commit();
        return std::nullopt;
      }
      PlayerEntry entry;
      entry.name = name;
      entry.url = Text(players[0][0]);
      entry.uploaded_at = Text(players[0][1]);
      const auto rows = s.Query(std::string("SELECT l.level, ") + kLevelColumns + " FROM levels l WHERE l.name = $1",
                                {name});
      for (const SqlRow& row : rows) {
        const int level = static_cast<int>(Int(row[0]));
        if (level < 1 || level > kLevels) continue;
        RankKey& key = entry.keys[level - 1];
        entry.levels[level - 1] = ReadLevel(row, 1, key);
        entry.places[level - 1] = PlaceOf(s, level, key);
      }
      s.Commit();
      return entry;
    } catch (...) {
      s.Rollback();
      throw;
    }
  }

  std::int64_t Version() override {
    Lease lease(*this);
    return Int(lease->Query("SELECT COALESCE(MAX(seq), 0) FROM players").at(0).at(0));
  }

  void Ping() override {
    Lease lease(*this);
    lease->Query("SELECT 1");
  }

  std::int64_t Count() override {
    Lease lease(*this);
    return Int(lease->Query("SELECT COUNT(*) FROM players").at(0).at(0));
  }

 private:
  // A session taken from the pool for one call, and given back after it.
  class Lease {
   public:
    explicit Lease(SqlStore& store) : store_(store) {
      {
        std::lock_guard lock(store_.mutex_);
        if (!store_.idle_.empty()) {
          session_ = std::move(store_.idle_.back());
          store_.idle_.pop_back();
        }
      }
      if (!session_) session_ = store_.open_();
    }
    ~Lease() {
      std::lock_guard lock(store_.mutex_);
      store_.idle_.push_back(std::move(session_));
    }
    SqlSession* operator->() { return session_.get(); }
    SqlSession& operator*() { return *session_; }

   private:
    SqlStore& store_;
    std::unique_ptr<SqlSession> session_;
  };

  struct Pending {
    const Upload* upload;
    const std::string* uploadedAt;
    SubmitResult result;
    std::exception_ptr error;
    bool done = false;
  };

  // One transaction for the batch; a conflict with another station's writer runs it again.
  void WriteBatch(const std::vector<Pending*>& batch) {
    for (int attempt = 1;; ++attempt) {
      Lease lease(*this);
      SqlSession& s = *lease;
      try {
        s.BeginWrite();
        ApplyBatch(s, batch);
        s.Commit();
        return;
      } catch (const SqlRetry&) {
        s.Rollback();
        if (attempt < kRetries) continue;
        for (Pending* p : batch) p->error = std::current_exception();
        return;
      } catch (...) {
        s.Rollback();
        // One upload the database refuses must not take the others of its batch down with it.
        if (batch.size() > 1) {
          for (Pending* p : batch) WriteBatch({p});
          return;
        }
        for (Pending* p : batch) p->error = std::current_exception();
        return;
      }
    }
  }

  // Writes the batch's uploads in order inside its transaction, each run of distinct names in two rounds of
  // queued statements: first every entry's stored mail and levels (no upload of the run touches another's
  // entry), then every write and place. A mail mismatch is found before anything of that upload is written.
  void ApplyBatch(SqlSession& s, const std::vector<Pending*>& batch) {
    std::size_t begin = 0;
    while (begin < batch.size()) {
      std::set<std::string> names;
      std::size_t end = begin;
      while (end < batch.size() && names.insert(batch[end]->upload->name).second) ++end;
      ApplyRun(s, std::vector<Pending*>(batch.begin() + static_cast<std::ptrdiff_t>(begin),
                                        batch.begin() + static_cast<std::ptrdiff_t>(end)));
      begin = end;
    }
  }

  void ApplyRun(SqlSession& s, const std::vector<Pending*>& run) {
    for (const Pending* p : run) {
      s.Queue("SELECT mail_salt, mail_digest FROM players WHERE name = $1", {p->upload->name});
      s.Queue("SELECT level, total FROM levels WHERE name = $1", {p->upload->name});
    }
    const std::vector<std::vector<SqlRow>> stored = s.Flush();
    std::vector<bool> refused(run.size());
    std::size_t accepted = 0;
    for (std::size_t i = 0; i < run.size(); ++i) {
      const std::vector<SqlRow>& existing = stored.at(2 * i);
      const Upload& upload = *run[i]->upload;
      run[i]->result = {};
      if (!existing.empty()) {
        const std::string digest = Text(existing[0][1]);
        refused[i] = !digest.empty() && MailDigest(upload.mail, Text(existing[0][0])) != digest;
        if (refused[i]) run[i]->result.outcome = SubmitOutcome::MailMismatch;
      }
      accepted += !refused[i];
    }
    const std::vector<std::int64_t> seqs = s.NextSeqs(accepted);
    std::vector<std::array<std::size_t, kLevels>> placeAnswers(run.size());
    std::size_t nextSeq = 0;
    for (std::size_t i = 0; i < run.size(); ++i) {
      if (refused[i]) continue;
      const Upload& upload = *run[i]->upload;
      const std::string& uploadedAt = *run[i]->uploadedAt;
      CountChanges counts;
      if (!stored.at(2 * i).empty()) {
        for (const SqlRow& row : stored.at(2 * i + 1))
          counts.Add(static_cast<int>(Int(row[0])), static_cast<int>(Int(row[1])), -1);
        s.Queue("DELETE FROM levels WHERE name = $1", {upload.name});
      }
      const std::int64_t seq = seqs.at(nextSeq++);
      const std::string salt = upload.mail.empty() ? "" : NewSalt();
      const std::string digest = upload.mail.empty() ? "" : MailDigest(upload.mail, salt);
      s.Queue("INSERT INTO players (name, mail_salt, mail_digest, url, version, uploaded_at, seq) "
              "VALUES ($1, $2, $3, $4, $5, $6, $7) ON CONFLICT (name) DO UPDATE SET mail_salt = excluded.mail_salt, "
              "mail_digest = excluded.mail_digest, url = excluded.url, version = excluded.version, "
              "uploaded_at = excluded.uploaded_at, seq = excluded.seq",
              {upload.name, salt, digest, upload.url, upload.version, uploadedAt, seq});
      for (int l = 1; l <= kLevels; ++l) {
        const Level& level = upload.levels[l - 1];
        if (level.total == 0) continue;  // a level without a score is not ranked
        std::vector<SqlParam> params = {std::int64_t{l}, upload.name, std::int64_t{level.total}, seq};
        for (const Place& place : level.places) {
          params.emplace_back(std::int64_t{place.score});
          params.emplace_back(place.date);
          params.emplace_back(place.time);
        }
        s.Queue("INSERT INTO levels (level, name, total, seq, s1, d1, t1, s2, d2, t2, s3, d3, t3) "
                "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13)",
                params);
        counts.Add(l, level.total, +1);
      }
      counts.Apply(s);
      // Each upload's places as they stand after its own writes, before the next upload's.
      for (int l = 1; l <= kLevels; ++l) {
        const int total = upload.levels[l - 1].total;
        placeAnswers[i][l - 1] = total > 0 ? s.Queue(kPlaceSql, PlaceParams(l, {total, seq})) + 1 : 0;
      }
    }
    const std::vector<std::vector<SqlRow>> written = s.Flush();
    for (std::size_t i = 0; i < run.size(); ++i) {
      for (int l = 0; l < kLevels; ++l)
        if (placeAnswers[i][l] > 0) run[i]->result.places[l] = Int(written.at(placeAnswers[i][l] - 1).at(0).at(0));
    }
  }

  static constexpr std::size_t kMaxBatch = 256;
  std::function<std::unique_ptr<SqlSession>()> open_;
  std::mutex batchMutex_;
  std::condition_variable batchDone_;
  std::vector<Pending*> queue_;
  bool writing_ = false;
  std::mutex mutex_;
  std::vector<std::unique_ptr<SqlSession>> idle_;
};

}  // namespace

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

std::unique_ptr<Store> OpenStore(const std::string& db) {
  if (db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0) return OpenPostgresStore(db);
  return OpenSqliteStore(db);
}

}  // namespace vormika::station
