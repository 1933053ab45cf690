// The store's policy over SqlSession, written once for both engines: a pool of sessions for reads, and the
// batch that the single writer (store_writer) hands over, written as one transaction with its places counted
// from the rank counts (store_ranks) through the statements (store_statements).
#include "station/store.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cctype>
#include <cstdint>
#include <exception>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <type_traits>
#include <utility>

#include "station/sql_session.h"
#include "station/store_mail.h"
#include "station/store_ranks.h"
#include "station/store_schema.h"
#include "station/store_statements.h"
#include "station/store_verified.h"
#include "station/store_writer.h"

namespace vormika::station {
namespace {

constexpr int kRetries = 8;

std::int64_t FirstInt(const std::vector<SqlRow>& rows) { return RowCells(rows.at(0)).Int(0); }

const std::string& VersionSql() {
  static const std::string sql = "SELECT " + std::string(kVersionSql);
  return sql;
}

// Reads of rows ranked in memory that found an upload landing in between, before the next read holds the index.
constexpr int kReadsBeforeHolding = 3;

// The entry an upload's mail was checked against changed before the upload was written: it is checked again.
class MailChanged : public StoreError {
 public:
  using StoreError::StoreError;
};
constexpr int kMailChecks = 4;

// The check of an upload's mail against what the entry holds (made where hashing is allowed).
MailCheck Checked(const std::string& mail, const std::string& salt, const std::string& digest) {
  MailCheck check;
  check.checked = true;
  check.against = digest;
  const MailVerdict verdict = CheckMail(mail, salt, digest);
  check.matches = verdict.matches;
  if (verdict.matches && !mail.empty()) check.digest = verdict.rehash ? HashMail(mail) : digest;
  return check;
}

class SqlStore : public Store {
 public:
  SqlStore(std::function<std::unique_ptr<SqlSession>()> open, bool writes)
      : open_(std::move(open)), writer_([this](const PendingBatch& batch) {
          try {
            WriteBatch(batch);
          } catch (...) {
            Failed(batch, std::current_exception());
          }
        }) {
    if (!writes) {  // only PostgreSQL has stores that only read
      roundTrips_ = true;
      return;
    }
    Lease lease(*this);
    Migrate(*lease);
    roundTrips_ = lease->RoundTrips();
    writer_.WriteOnSubmittingThread(!roundTrips_);
    // A local file is written by this process (another one on it is noticed, see ReadRanked): its ranks are
    // kept in memory, and no count table is written.
    ranksInMemory_ = !roundTrips_;
    if (ranksInMemory_) LoadRanks();
  }

  // What the mail's threads still check goes to the writer, which then writes all that is queued.
  ~SqlStore() override { mailWorkers_.Stop(); }

  SubmitResult Submit(const Upload& upload, const std::string& uploadedAt) override {
    std::promise<SubmitResult> answer;
    SubmitAsync(upload, uploadedAt, [&answer](const SubmitResult& result, std::exception_ptr error) {
      if (error) answer.set_exception(error);
      else answer.set_value(result);
    });
    return answer.get_future().get();
  }

  // An upload with a mail is checked (and its hash made) on one of the mail's threads first; one without goes
  // to the writer at once.
  void SubmitAsync(Upload upload, std::string uploadedAt, SubmitDone done) override {
    if (upload.mail.empty()) return writer_.Submit(std::move(upload), std::move(uploadedAt), {}, std::move(done));
    CheckThenQueue(std::make_shared<MailUpload>(MailUpload{std::move(upload), std::move(uploadedAt), std::move(done)}));
  }

  void SetHandOff(HandOff handOff) override { writer_.SetHandOff(std::move(handOff)); }

  std::vector<SubmitResult> SubmitAll(const std::vector<Upload>& uploads, const std::string& uploadedAt) override {
    std::vector<PendingUpload> pending;
    pending.reserve(uploads.size());
    for (const Upload& upload : uploads) pending.push_back({&upload, &uploadedAt, nullptr, {}, {}});
    PendingBatch batch;
    for (PendingUpload& p : pending) batch.push_back(&p);
    WriteBatch(batch);
    std::vector<SubmitResult> results;
    for (const PendingUpload& p : pending) {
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
    std::int64_t first = 1;  // the top row's place
    if (!after && !before) {
      const PageColumns& columns = PageTopColumns();
      s.Each(PageTopSql(), {lv, want}, [&](const SqlCells& row) { rows.push_back(columns.Read(row)); });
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
      const auto blocks = RankedBeforeBlocks(before);
      const std::vector<SqlParam> params{lv, std::int64_t{key.total}, key.seq, want, before, hundred,
                                         (hundred + 1) * 100, blocks[0], blocks[1], blocks[2], blocks[3]};
      std::int64_t ranked = 0;
      if (s.RoundTrips()) {
        const PageColumns& columns = PageWholeColumns();
        s.Each(PagePartsSql(forward).whole, params, [&](const SqlCells& row) {
          if (rows.empty()) ranked = row.Int(columns.lead);
          rows.push_back(columns.Read(row));
        });
      } else {
        // Without a round trip to save, the two ranges are read apart, each in its index's order and one after
        // the other, in one read transaction: folded into one statement, both were copied into a sorter first.
        // The parts read the page index alone; the few verified rows' replays are read after, from their rows.
        // The entries ranked before the key are counted in memory, at the version the rows were read at.
        const PageParts& parts = PagePartsSql(forward);
        const auto keepIndexed = [&rows](const SqlCells& row) { rows.push_back(PagePartColumns().Read(row)); };
        const auto read = [&]() -> std::optional<std::int64_t> {
          rows.clear();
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
              s.Each(RowReplaysSql(), {lv, row.name},
                     [&row](const SqlCells& replays) {
                       for (int k = 0; k < kPlaces; ++k) row.level.replays[k] = replays.Text(k);
                     });
            }
            const std::int64_t version = FirstInt(s.Query(VersionSql()));
            s.Commit();
            return version;
          } catch (...) {
            s.Rollback();
            throw;
          }
        };
        ReadRanked(read, [&](const RankIndex& ranks) { ranked = ranks.Before(level, key.total, before); });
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

  // The entry, its levels and each level's place (or, with the ranks in memory, the version it was read at) in
  // one statement, its own consistent read: one round trip.
  std::optional<PlayerEntry> PlayerOn(SqlSession& s, const std::string& name) {
    const bool counted = !ranksInMemory_;
    const PlayerColumns& c = PlayerRowColumns(counted);
    std::optional<PlayerEntry> entry;
    // The version the entry was read at; none without an entry.
    const auto read = [&]() -> std::optional<std::int64_t> {
      entry.reset();
      const auto rows = s.Query(PlayerSql(counted), {NameKey(name)});
      if (rows.empty()) return std::nullopt;
      std::vector<KeyedEntry> entries;
      for (const SqlRow& row : rows) {
        const RowCells cells(row);
        const std::string stored(cells.Text(c.name));
        if (std::none_of(entries.begin(), entries.end(), [&](const KeyedEntry& e) { return e.name == stored; }))
          entries.push_back({stored, cells.Int(c.seq)});
      }
      entry.emplace();
      entry->name = entries[ChooseEntry(entries, name)].name;
      for (const SqlRow& row : rows) {
        const RowCells cells(row);
        if (cells.Text(c.name) != entry->name) continue;
        entry->url = cells.Text(c.url);
        entry->uploaded_at = cells.Text(c.uploadedAt);
        const std::int64_t level = cells.Int(c.level);  // 0: an entry without ranked levels
        if (level < 1 || level > kLevels) continue;
        entry->levels[level - 1] = c.levelColumns.Read(cells, entry->keys[level - 1]);
        if (counted) entry->places[level - 1] = cells.Int(c.place);
      }
      if (counted) return std::nullopt;
      return RowCells(rows[0]).Int(c.version);
    };
    if (counted) {
      read();
      return entry;
    }
    ReadRanked(read, [&](const RankIndex& ranks) {
      for (int l = 1; l <= kLevels; ++l)
        if (entry->levels[l - 1].total > 0)
          entry->places[l - 1] = 1 + ranks.Before(l, entry->keys[l - 1].total, entry->keys[l - 1].seq);
    });
    return entry;
  }

  std::int64_t Version() override {
    return Read([](SqlSession& s) { return FirstInt(s.Query(VersionSql())); });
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
    return Read([](SqlSession& s) { return FirstInt(s.Query("SELECT COUNT(*) FROM players")); });
  }

 private:
  // A session taken from the pool for one call, and given back after it unless its connection was lost.
  class Lease {
   public:
    explicit Lease(SqlStore& store, bool fresh = false) : store_(store) {
      const auto started = std::chrono::steady_clock::now();
      if (!fresh) {
        std::lock_guard lock(store_.mutex_);
        if (!store_.idle_.empty()) {
          session_ = std::move(store_.idle_.back());
          store_.idle_.pop_back();
          reused_ = true;
        }
      }
      if (!session_) session_ = store_.open_();
      session_->BeginCall(started);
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

  // One transaction for the batch; a conflict with another station's writer runs it again. Every failure,
  // connecting included, ends in each upload's error: the batch's waiters are always answered.
  void WriteBatch(const PendingBatch& batch) {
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
  void WriteApart(const PendingBatch& batch) {
    for (PendingUpload* p : batch) WriteBatch({p});
  }

  void Failed(const PendingBatch& batch, const std::exception_ptr& error) {
    for (PendingUpload* p : batch) p->error = error;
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
    // Per upload, the entries at or above its totals before the batch wrote anything: from the rank index, or
    // from the counts held between batches (heldCounts_, held by this batch; read with the first round).
    std::vector<std::array<std::int64_t, kLevels>> atLeast;
    std::unique_lock<std::mutex> held;
    CountChanges counts;
    std::int64_t lastSeq = 0;  // the highest upload number the batch used
    // Run ids and throw digests the batch spent, to the key and name spending them.
    std::map<std::string, std::pair<std::string, std::string>> spent;
  };

  // Writes the batch's uploads in order inside its transaction, each run of distinct keys in two rounds of
  // queued statements: first every entry's stored mail and levels (no upload of the run touches another's
  // entry), then every write. A mail mismatch is found before anything of that upload is written. Places come
  // from the counts before the batch (the rank index on SQLite; on PostgreSQL the held counts, checked with the
  // first round) plus the batch's own changes; PostgreSQL's count tables are written at the end.
  void ApplyBatch(SqlSession& s, const PendingBatch& batch, bool& wrote) {
    BatchState state;
    // With the ranks in memory, the entries at or above each upload's total come from there, checked inside
    // this transaction against the latest upload the database holds: another process's commit since (a second
    // station on the file) makes them read again.
    if (ranksInMemory_) {
      std::unique_lock lock(ranksMutex_);
      ranksLanded_.wait(lock, [this] { return ranksCommitting_ == 0; });  // a batch of SubmitAll's lands first
      const std::int64_t latest = FirstInt(s.Query(VersionSql()));
      if (ranksSeq_ != latest) LoadRanks(s, latest);
      state.atLeast.resize(batch.size());
      for (std::size_t i = 0; i < batch.size(); ++i)
        for (int l = 0; l < kLevels; ++l)
          if (const int total = batch[i]->upload->levels[l].total; total > 0)
            state.atLeast[i][l] = ranks_.AtLeast(l + 1, total);
    } else {
      state.held = std::unique_lock(heldCountsMutex_);  // SubmitAll's batches write beside the writer's
      for (const PendingUpload* p : batch)
        for (int l = 0; l < kLevels; ++l)
          if (const int total = p->upload->levels[l].total; total > 0) heldCounts_.Want(l + 1, total);
      heldCounts_.Queue(s, PostgresConnectAttempts());
    }
    std::size_t begin = 0;
    while (begin < batch.size()) {
      std::set<std::string> names;
      std::size_t end = begin;
      while (end < batch.size() && names.insert(batch[end]->upload->key).second) ++end;
      ApplyRun(s, batch, begin, end, state, wrote);
      begin = end;
    }
    wrote = true;
    if (!ranksInMemory_) {
      state.counts.Queue(s);
      s.QueueCommit();
      s.Flush();
      if (state.held) heldCounts_.Landed(state.counts, state.lastSeq);
      return;
    }
    // Readers at the version this commit makes wait until its changes are in the index too.
    {
      std::lock_guard lock(ranksMutex_);
      ++ranksCommitting_;
    }
    try {
      s.QueueCommit();
      s.Flush();
    } catch (...) {
      Landed(nullptr, 0);
      throw;
    }
    Landed(&state.counts, state.lastSeq);
  }

  // A commit of this store ended: its changes (none when it failed) go into the index.
  void Landed(const CountChanges* changes, std::int64_t lastSeq) {
    {
      std::lock_guard lock(ranksMutex_);
      if (changes) ranks_.Apply(*changes);
      ranksSeq_ = std::max(ranksSeq_, lastSeq);
      --ranksCommitting_;
    }
    ranksLanded_.notify_all();
  }

  // The index read again, from a transaction of s at version (ranksMutex_ held).
  void LoadRanks(SqlSession& s, std::int64_t version) {
    ranks_.Load(s);
    ranksSeq_ = version;
  }
  // The same, from a read transaction of its own (ranksMutex_ held, or at start).
  void LoadRanks() {
    Lease lease(*this);
    SqlSession& s = *lease;
    s.BeginRead();
    try {
      LoadRanks(s, FirstInt(s.Query(VersionSql())));
      s.Commit();
    } catch (...) {
      s.Rollback();
      throw;
    }
  }

  // Rows read by read, which gives the version they were read at (none: nothing to count), then counted from
  // the index at that version by count. Without holding the index at first, reading again when an upload landed
  // in between; after a few, with the index held, so that no commit of this store can land in between.
  template <typename ReadRows, typename CountRanks>
  void ReadRanked(ReadRows&& read, CountRanks&& count) {
    for (int attempt = 0; attempt < kReadsBeforeHolding; ++attempt) {
      const std::optional<std::int64_t> version = read();
      if (!version) return;
      std::unique_lock lock(ranksMutex_);
      // This store's own commit of that version lands in the index first.
      ranksLanded_.wait(lock, [&] { return ranksCommitting_ == 0 || ranksSeq_ >= *version; });
      if (ranksSeq_ == *version) return count(std::as_const(ranks_));
      if (ranksSeq_ < *version) LoadRanks();  // another process wrote it
    }
    std::unique_lock lock(ranksMutex_);
    ranksLanded_.wait(lock, [&] { return ranksCommitting_ == 0; });
    for (;;) {
      const std::optional<std::int64_t> version = read();
      if (!version) return;
      if (ranksSeq_ == *version) return count(std::as_const(ranks_));
      LoadRanks();  // another process wrote since
    }
  }

  void ApplyRun(SqlSession& s, const PendingBatch& batch, std::size_t begin, std::size_t end, BatchState& state,
                bool& wrote) {
    // The entries of the run's keys: one read for all where the engine has Arrays, else one each, the others'
    // answers following the first's.
    std::size_t first = kNone;
    if (s.Arrays()) {
      SqlArrays keys(1);
      for (std::size_t i = begin; i < end; ++i) keys.Add({batch[i]->upload->key});
      first = s.Queue(StoredEntriesSql(), keys.Params());
    } else {
      for (std::size_t i = begin; i < end; ++i) {
        const std::size_t at = s.Queue(StoredEntrySql(), {batch[i]->upload->key});
        if (first == kNone) first = at;
      }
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
    if (state.atLeast.empty() && state.held) {
      state.atLeast.resize(batch.size());
      heldCounts_.Read(answers, s);
      for (std::size_t i = 0; i < batch.size(); ++i)
        for (int l = 0; l < kLevels; ++l)
          if (const int total = batch[i]->upload->levels[l].total; total > 0)
            state.atLeast[i][l] = heldCounts_.AtLeast(l + 1, total);
    }
    // Each upload's stored rows, of every entry under its key.
    std::vector<std::vector<StoredEntryRow>> storedRows(end - begin);
    if (s.Arrays()) {
      std::map<std::string_view, std::size_t> runOf;
      for (std::size_t i = begin; i < end; ++i) runOf.emplace(batch[i]->upload->key, i - begin);
      for (const SqlRow& row : answers.at(first)) {
        StoredEntryRow stored = ReadStoredEntry(RowCells(row));
        const auto it = runOf.find(stored.key);
        if (it != runOf.end()) storedRows[it->second].push_back(std::move(stored));
      }
    } else {
      for (std::size_t i = begin; i < end; ++i)
        for (const SqlRow& row : answers.at(first + i - begin))
          storedRows[i - begin].push_back(ReadStoredEntry(RowCells(row)));
    }
    std::vector<bool> refused(end - begin);
    // Each upload's entry: the rows (one per ranked level) of the one its name belongs to.
    std::vector<std::vector<StoredEntryRow>> entries(end - begin);
    std::vector<std::string> digests(end - begin);  // each accepted upload's mail as it is to be stored
    std::size_t accepted = 0;
    for (std::size_t i = begin; i < end; ++i) {
      const Upload& upload = *batch[i]->upload;
      std::vector<StoredEntryRow>& stored = storedRows[i - begin];
      std::vector<KeyedEntry> keyed;
      for (const StoredEntryRow& row : stored)
        if (keyed.empty() || keyed.back().name != row.name) keyed.push_back({row.name, row.playerSeq});
      std::vector<StoredEntryRow>& existing = entries[i - begin];
      batch[i]->result = {};
      if (!keyed.empty()) {
        const std::size_t chosen = ChooseEntry(keyed, upload.name);
        for (StoredEntryRow& row : stored)
          if (row.name == keyed[chosen].name) existing.push_back(std::move(row));
        if (keyed[chosen].name != upload.name) batch[i]->result.replaced = keyed[chosen].name;
        batch[i]->result.sharing = static_cast<int>(keyed.size()) - 1;
      }
      const std::string salt = existing.empty() ? "" : existing[0].mailSalt;
      const std::string storedDigest = existing.empty() ? "" : existing[0].mailDigest;
      const MailCheck* check = batch[i]->mail;
      MailCheck here;
      if (upload.mail.empty()) {
        here.matches = storedDigest.empty();
        check = &here;
      } else if (!check || !check->checked) {  // SubmitAll: the caller's own thread hashes
        here = Checked(upload.mail, salt, storedDigest);
        check = &here;
      } else if (check->against != storedDigest) {
        // The entry changed since the check: not written now, but checked again off this thread.
        batch[i]->error = std::make_exception_ptr(MailChanged("the entry changed while its mail was checked"));
        refused[i - begin] = true;
        continue;
      }
      refused[i - begin] = !check->matches;
      if (refused[i - begin]) batch[i]->result.outcome = SubmitOutcome::MailMismatch;
      digests[i - begin] = check->digest;
      if (!refused[i - begin]) refused[i - begin] = ThrowTaken(upload, answers, spentAnswers[i - begin], state, batch[i]->result);
      accepted += !refused[i - begin];
    }
    std::vector<std::int64_t> seqs;
    if (seqAnswer) {
      for (const SqlRow& row : answers.at(*seqAnswer)) seqs.push_back(RowCells(row).Int(0));
      std::sort(seqs.begin(), seqs.end());
    } else {
      seqs = s.NextSeqs(accepted);
    }
    wrote = wrote || accepted > 0;
    std::size_t nextSeq = 0;
    EntryWrites writes(s);
    for (std::size_t i = begin; i < end; ++i) {
      if (refused[i - begin]) continue;
      const Upload& upload = *batch[i]->upload;
      const std::vector<StoredEntryRow>& existing = entries[i - begin];
      if (!existing.empty()) {
        const std::string& stored = existing[0].name;
        bool ranked = false;
        for (const StoredEntryRow& row : existing) {
          if (row.level == 0) continue;  // an entry without ranked levels
          state.counts.Add(row.level, row.total, row.levelSeq, -1);
          ranked = true;
        }
        if (ranked) writes.DeleteLevels(stored);
        // The entry now shows the name as typed this time.
        if (stored != upload.name) writes.DeletePlayer(stored);
      }
      for (const Level& level : upload.levels)
        if (level.dealt) QueueSpend(s, level, upload.key, upload.name, *batch[i]->uploadedAt);
      const std::int64_t seq = seqs.at(nextSeq++);
      state.lastSeq = std::max(state.lastSeq, seq);
      writes.Write(upload, digests[i - begin], *batch[i]->uploadedAt, seq);
      for (int l = 1; l <= kLevels; ++l)
        if (upload.levels[l - 1].total > 0) state.counts.Add(l, upload.levels[l - 1].total, seq, +1);
      // Each upload's places as they stand after its own writes, before the next upload's.
      for (int l = 1; l <= kLevels; ++l) {
        const int total = upload.levels[l - 1].total;
        if (total > 0) batch[i]->result.places[l - 1] = state.atLeast[i][l - 1] + state.counts.AtLeast(l, total);
      }
    }
    writes.Queue();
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

  struct MailUpload {
    Upload upload;
    std::string uploadedAt;
    SubmitDone done;
    int checks = 0;
  };

  void CheckThenQueue(std::shared_ptr<MailUpload> job) {
    mailWorkers_.Post([this, job] {
      MailCheck check;
      try {
        check = CheckUploadMail(job->upload);
      } catch (...) {
        job->done({}, std::current_exception());
        return;
      }
      writer_.Submit(job->upload, job->uploadedAt, std::move(check),
                     [this, job](const SubmitResult& result, std::exception_ptr error) {
                       if (error && ++job->checks < kMailChecks) {
                         try {
                           std::rethrow_exception(error);
                         } catch (const MailChanged&) {
                           return CheckThenQueue(job);
                         } catch (...) {
                         }
                       }
                       job->done(result, error);
                     });
    });
  }

  // The mail's check against the entry the upload's name belongs to, as it stands now.
  MailCheck CheckUploadMail(const Upload& upload) {
    const std::vector<SqlRow> rows = Read([&](SqlSession& s) { return s.Query(StoredEntrySql(), {upload.key}); });
    std::vector<StoredEntryRow> stored;
    std::vector<KeyedEntry> keyed;
    for (const SqlRow& row : rows) {
      stored.push_back(ReadStoredEntry(RowCells(row)));
      if (keyed.empty() || keyed.back().name != stored.back().name)
        keyed.push_back({stored.back().name, stored.back().playerSeq});
    }
    if (keyed.empty()) return Checked(upload.mail, "", "");
    const std::string& chosen = keyed[ChooseEntry(keyed, upload.name)].name;
    for (const StoredEntryRow& row : stored)
      if (row.name == chosen) return Checked(upload.mail, row.mailSalt, row.mailDigest);
    return Checked(upload.mail, "", "");
  }

  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::function<std::unique_ptr<SqlSession>()> open_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<SqlSession>> idle_;
  std::mutex writeFailureMutex_;
  std::optional<std::string> writeFailure_;
  bool roundTrips_ = false;
  // With the ranks in memory (a local file): every level's entries as of the upload ranksSeq_, and how many of
  // this store's commits are under way (their changes go in once they land).
  bool ranksInMemory_ = false;
  std::mutex ranksMutex_;
  std::condition_variable ranksLanded_;
  RankIndex ranks_;
  std::int64_t ranksSeq_ = -1;
  int ranksCommitting_ = 0;
  // Engines with Arrays: the count tables' rows the batches want, held between them (see HeldCounts).
  std::mutex heldCountsMutex_;
  HeldCounts heldCounts_;
  // Stopped first (see the destructor), and kept while the writer stops: an upload the writer sends back to be
  // checked again is then checked on the writer's thread.
  MailWorkers mailWorkers_{std::max(2u, std::thread::hardware_concurrency() / 2)};
  // Stopped (its queue written) before the pool and the rest it writes with go.
  BatchWriter writer_;
};

}  // namespace

std::int64_t SqlInt(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size())
    throw StoreError("not an integer: \"" + std::string(text.substr(0, 40)) + "\"");
  return value;
}

void SqlArrays::Add(const std::vector<SqlParam>& values) {
  for (std::size_t v = 0; v < values.size(); ++v) {
    std::string& column = columns_[v % columns_.size()];
    if (!column.empty()) column += ',';
    if (const auto* n = std::get_if<std::int64_t>(&values[v])) {
      column += std::to_string(*n);
      continue;
    }
    column += '"';
    for (const char c : std::get<std::string>(values[v])) {
      if (c == '"' || c == '\\') column += '\\';
      column += c;
    }
    column += '"';
  }
  rows_ += values.size() / columns_.size();
}

std::vector<SqlParam> SqlArrays::Params() const {
  std::vector<SqlParam> params;
  for (const std::string& column : columns_) params.emplace_back("{" + column + "}");
  return params;
}

std::unique_ptr<Store> MakeSqlStore(std::function<std::unique_ptr<SqlSession>()> open, bool writes) {
  return std::make_unique<SqlStore>(std::move(open), writes);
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

std::unique_ptr<Store> OpenStore(const std::string& db, const DatabaseLimits& limits) {
  if (const std::string unknown = UnknownDatabaseScheme(db); !unknown.empty())
    throw StoreError("unknown database scheme " + unknown + "; accepted: " + std::string(kDatabaseSchemes));
  if (db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0) return OpenPostgresStore(db, limits);
  return OpenSqliteStore(db);
}

}  // namespace vormika::station
