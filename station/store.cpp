// The store's logic, written once over SqlSession for both engines.
#include "station/store.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>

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
std::int64_t PlaceOf(SqlSession& s, int level, const RankKey& key) {
  const std::int64_t hundred = key.total / 100;
  const auto rows = s.Query(
      "SELECT CAST(1 + (SELECT COALESCE(SUM(entries), 0) FROM total_hundreds WHERE level = $1 AND hundred > $2) "
      "+ (SELECT COALESCE(SUM(entries), 0) FROM totals WHERE level = $1 AND total > $3 AND total < $4) "
      "+ (SELECT COUNT(*) FROM levels WHERE level = $1 AND total = $3 AND seq < $5) AS BIGINT)",
      {std::int64_t{level}, hundred, std::int64_t{key.total}, (hundred + 1) * 100, key.seq});
  return Int(rows.at(0).at(0));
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
      s.Query("INSERT INTO totals (level, total, entries) VALUES ($1, $2, $3) "
              "ON CONFLICT (level, total) DO UPDATE SET entries = totals.entries + excluded.entries",
              {std::int64_t{key.first}, std::int64_t{key.second}, std::int64_t{delta}});
    }
    for (const auto& [key, delta] : hundreds_) {
      if (delta == 0) continue;
      s.Query("INSERT INTO total_hundreds (level, hundred, entries) VALUES ($1, $2, $3) "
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

  StandingsPage Standings(int level, int limit, std::optional<RankKey> after, std::optional<RankKey> before) override {
    Lease lease(*this);
    SqlSession& s = *lease;
    try {
      s.BeginRead();
      StandingsPage page;
      const std::string select = std::string("SELECT l.name, p.url, ") + kLevelColumns +
                                 " FROM levels l JOIN players p ON p.name = l.name WHERE l.level = $1 ";
      const std::int64_t lv = level;
      // Two index seeks each: the rest of the key's own total, then the totals below (or above) it.
      auto fetch = [&](const RankKey& key, bool forward, std::int64_t want) {
        std::vector<SqlRow> rows = s.Query(
            select + (forward ? "AND l.total = $2 AND l.seq > $3 ORDER BY l.seq LIMIT $4"
                              : "AND l.total = $2 AND l.seq < $3 ORDER BY l.seq DESC LIMIT $4"),
            {lv, std::int64_t{key.total}, key.seq, want});
        if (static_cast<std::int64_t>(rows.size()) < want) {
          auto more = s.Query(select + (forward ? "AND l.total < $2 ORDER BY l.total DESC, l.seq LIMIT $3"
                                                : "AND l.total > $2 ORDER BY l.total, l.seq DESC LIMIT $3"),
                              {lv, std::int64_t{key.total}, want - static_cast<std::int64_t>(rows.size())});
          rows.insert(rows.end(), more.begin(), more.end());
        }
        return rows;
      };
      std::vector<SqlRow> rows;
      const std::int64_t want = limit + 1;
      if (before) {
        rows = fetch(*before, false, want);
        page.more_after = true;
        page.more_before = static_cast<std::int64_t>(rows.size()) == want;
        if (page.more_before) rows.pop_back();
        std::reverse(rows.begin(), rows.end());
      } else {
        if (after) rows = fetch(*after, true, want);
        else rows = s.Query(select + "ORDER BY l.total DESC, l.seq LIMIT $2", {lv, want});
        page.more_before = after.has_value();
        page.more_after = static_cast<std::int64_t>(rows.size()) == want;
        if (page.more_after) rows.pop_back();
      }
      std::int64_t place = 0;
      for (const SqlRow& row : rows) {
        Standing standing;
        standing.name = Text(row[0]);
        standing.url = Text(row[1]);
        standing.level = ReadLevel(row, 2, standing.key);
        // Places are consecutive down a page: ties are ordered by upload, so no two share one.
        place = place == 0 ? PlaceOf(s, level, standing.key) : place + 1;
        standing.place = place;
        page.rows.push_back(std::move(standing));
      }
      s.Commit();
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
        for (Pending* p : batch) p->result = ApplyUpload(s, *p->upload, *p->uploadedAt);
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

  // Writes one upload inside the batch's transaction; a mail mismatch is found before anything is written.
  SubmitResult ApplyUpload(SqlSession& s, const Upload& upload, const std::string& uploadedAt) {
    SubmitResult result;
    CountChanges counts;
    const auto existing = s.Query("SELECT mail_salt, mail_digest FROM players WHERE name = $1", {upload.name});
    if (!existing.empty()) {
      const std::string digest = Text(existing[0][1]);
      if (!digest.empty() && MailDigest(upload.mail, Text(existing[0][0])) != digest) {
        result.outcome = SubmitOutcome::MailMismatch;
        return result;
      }
      for (const SqlRow& row : s.Query("SELECT level, total FROM levels WHERE name = $1", {upload.name}))
        counts.Add(static_cast<int>(Int(row[0])), static_cast<int>(Int(row[1])), -1);
      s.Query("DELETE FROM levels WHERE name = $1", {upload.name});
    }
    const std::int64_t seq = s.NextSeq();
    const std::string salt = upload.mail.empty() ? "" : NewSalt();
    const std::string digest = upload.mail.empty() ? "" : MailDigest(upload.mail, salt);
    s.Query("INSERT INTO players (name, mail_salt, mail_digest, url, version, uploaded_at, seq) "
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
      s.Query("INSERT INTO levels (level, name, total, seq, s1, d1, t1, s2, d2, t2, s3, d3, t3) "
              "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13)",
              params);
      counts.Add(l, level.total, +1);
    }
    counts.Apply(s);
    for (int l = 1; l <= kLevels; ++l) {
      if (upload.levels[l - 1].total > 0) result.places[l - 1] = PlaceOf(s, l, {upload.levels[l - 1].total, seq});
    }
    return result;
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
