// The SQLite engine: one file, WAL journal with full sync, so an answered upload survives a crash.
#include <sqlite3.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "station/sql_session.h"

namespace vormika::station {
namespace {

std::atomic<std::int64_t> steps{0};

// Copies the journal back into the database file on a thread of its own, once a commit has left it this long:
// done inside that commit, as SQLite does by itself, the copy and the file's sync held up the writer and every
// upload waiting for it. An answered upload is on disk in the journal already.
//
// Those copies wait for no one, so under steady uploads they never catch up with the end of the journal, and a
// journal is only rewound once all of it has been copied: it would grow without end. So once it passes a bound,
// the committing writer makes a restarting copy itself, holding the next batch back until the journal is copied
// and readers have left it (most of it has been copied by the thread already); the next commit then writes from
// the journal's start and cuts the file back to the bound. Once uploads stop for a while, the thread copies the
// rest and truncates the file to nothing.
class Checkpointer {
 public:
  explicit Checkpointer(std::string path) : path_(std::move(path)) {}
  ~Checkpointer() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    due_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

  // The journal's bound in bytes; kept near it under any load (above it by at most one batch).
  static constexpr std::int64_t kBoundBytes = std::int64_t{48} << 20;
  // How long without a commit counts as load having fallen.
  static constexpr std::chrono::milliseconds kIdle{500};

  // From a commit on db: the journal holds pages pages (each of pageBytes and a frame header).
  void Grown(sqlite3* db, const char* name, int pages, std::int64_t pageBytes) {
    {
      std::lock_guard lock(mutex_);
      lastCommit_ = std::chrono::steady_clock::now();
      idleDue_ = true;
      if (!thread_.joinable() && !failed_) thread_ = std::thread([this] { Run(); });
      if (pages >= kPages) pending_ = true;
    }
    if (pages >= kPages) due_.notify_one();
    if (static_cast<std::int64_t>(pages) * (pageBytes + kFrameHeader) >= kBoundBytes) {
      // A copy already running would make this one fail at once (SQLite waits for no other copy): it is
      // waited for. A reader holds its part of the journal for one read, never long; that wait is bounded too.
      std::lock_guard copying(copying_);
      sqlite3_busy_timeout(db, kRestartWaitMs);
      sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_RESTART, nullptr, nullptr);
      sqlite3_busy_timeout(db, kBusyMs);
    } else if (pages >= kPages && failed_) {  // no thread to copy it: copied here
      sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }
  }

  static constexpr int kBusyMs = 10000;

 private:
  static constexpr int kPages = 1000;
  static constexpr std::int64_t kFrameHeader = 24;
  static constexpr int kRestartWaitMs = 2000;

  void Run() {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr) != SQLITE_OK) {
      sqlite3_close(db);
      failed_ = true;
      return;
    }
    // The truncating copy gives way to a writer that comes back meanwhile, and tries again later.
    sqlite3_busy_timeout(db, 100);
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      if (pending_) {
        pending_ = false;
        lock.unlock();
        {
          // Passive: it copies what no reader still needs and waits for no one; the next one copies the rest.
          std::lock_guard copying(copying_);
          sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        }
        lock.lock();
        continue;
      }
      if (!idleDue_) {
        due_.wait(lock, [&] { return stopping_ || pending_ || idleDue_; });
        continue;
      }
      const auto quietFrom = lastCommit_ + kIdle;
      if (due_.wait_until(lock, quietFrom, [&] { return stopping_ || pending_; })) continue;
      if (std::chrono::steady_clock::now() < lastCommit_ + kIdle) continue;  // a commit came meanwhile
      idleDue_ = false;
      lock.unlock();
      int rc = SQLITE_BUSY;
      {
        std::lock_guard copying(copying_);
        rc = sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
      }
      lock.lock();
      if (rc != SQLITE_OK && !idleDue_) {  // busy: once more after the next quiet moment
        idleDue_ = true;
        lastCommit_ = std::chrono::steady_clock::now();
      }
    }
    lock.unlock();
    sqlite3_close(db);
  }

  std::string path_;
  std::mutex mutex_;
  std::mutex copying_;  // held by whoever copies the journal back
  std::condition_variable due_;
  bool pending_ = false, stopping_ = false;
  bool idleDue_ = false;  // a commit came since the journal was last truncated
  std::chrono::steady_clock::time_point lastCommit_;
  std::atomic<bool> failed_{false};
  std::thread thread_;
};

class SqliteSession : public SqlSession {
 public:
  SqliteSession(const std::string& path, std::shared_ptr<Checkpointer> checkpointer)
      : checkpointer_(std::move(checkpointer)) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
      const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw StoreError("cannot open " + path + ": " + message);
    }
    sqlite3_busy_timeout(db_, Checkpointer::kBusyMs);
    Exec("PRAGMA journal_mode = WAL");
    Exec("PRAGMA synchronous = FULL");
    Exec("PRAGMA foreign_keys = ON");
    // Pages read through a mapping of the file, which every connection shares with the system's cache, instead
    // of a copy per read into each connection's own small cache. Writes still go through the journal.
    Exec("PRAGMA mmap_size = 268435456");
    // A journal rewound after a restarting copy is cut back to its bound by the next commit.
    Exec("PRAGMA journal_size_limit = " + std::to_string(Checkpointer::kBoundBytes));
    pageBytes_ = std::stoll(*Query("PRAGMA page_size", {}).at(0).at(0));
    sqlite3_wal_hook(
        db_,
        [](void* session, sqlite3* db, const char* name, int pages) {
          auto* self = static_cast<SqliteSession*>(session);
          self->checkpointer_->Grown(db, name, pages, self->pageBytes_);
          return SQLITE_OK;
        },
        this);
  }
  ~SqliteSession() override {
    for (auto& [sql, prepared] : statements_) sqlite3_finalize(prepared.stmt);
    sqlite3_close_v2(db_);
  }

  std::vector<SqlRow> Query(const std::string& sql, const std::vector<SqlParam>& params) override {
    std::vector<SqlRow> rows;
    Run(sql, params, [&rows](sqlite3_stmt* stmt, int columns) {
      SqlRow row(static_cast<std::size_t>(columns));
      for (int c = 0; c < columns; ++c) {
        switch (sqlite3_column_type(stmt, c)) {
          case SQLITE_NULL:
            break;
          case SQLITE_INTEGER: {  // written as text here, not by converting the column in place
            char text[24];
            const auto end = std::to_chars(text, text + sizeof text, sqlite3_column_int64(stmt, c)).ptr;
            row[c].emplace(text, end);
            break;
          }
          default: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
            row[c].emplace(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, c)));
          }
        }
      }
      rows.push_back(std::move(row));
    });
    return rows;
  }

  void Each(const std::string& sql, const std::vector<SqlParam>& params, const EachRow& each) override {
    Run(sql, params, [&each](sqlite3_stmt* stmt, int) { each(StatementCells(stmt)); });
  }

  // IMMEDIATE takes the write lock at once: writers queue on the busy timeout instead of failing mid-way.
  void BeginWrite() override { Exec("BEGIN IMMEDIATE"); }
  void BeginRead() override { Exec("BEGIN"); }
  void Commit() override { Exec("COMMIT"); }
  void Rollback() noexcept override {
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  std::int64_t NextSeq() override {
    const auto rows = Query("SELECT COALESCE(MAX(seq), 0) + 1 FROM players", {});
    return std::stoll(*rows.at(0).at(0));
  }

  void BeginMigration() override { BeginWrite(); }
  std::string KeyedTable() const override { return " WITHOUT ROWID"; }
  std::vector<std::string> SchemaV1() override { return SharedSchemaV1(" WITHOUT ROWID"); }

 private:
  // The current row of a statement, read through SQLite's own conversions (an integer column costs no text).
  class StatementCells final : public SqlCells {
   public:
    explicit StatementCells(sqlite3_stmt* stmt) : stmt_(stmt) {}
    std::int64_t Int(int c) const override { return sqlite3_column_int64(stmt_, c); }
    std::string_view Text(int c) const override {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, c));
      return text ? std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, c)))
                  : std::string_view();
    }

   private:
    sqlite3_stmt* stmt_;
  };

  // Binds params to the statement (prepared once per connection and kept: the store sends the same few again
  // and again) and steps it, calling row(stmt, columns) on each row.
  template <typename OnRow>
  void Run(const std::string& sql, const std::vector<SqlParam>& params, OnRow row) {
    Prepared& prepared = statements_[sql];
    if (!prepared.stmt && sqlite3_prepare_v3(db_, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                             &prepared.stmt, nullptr) != SQLITE_OK) {
      statements_.erase(sql);
      Fail(sql);
    }
    sqlite3_stmt* stmt = prepared.stmt;
    struct Reset {
      sqlite3_stmt* s;
      ~Reset() {
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
      }
    } reset{stmt};
    // Where each of $1, $2, ... binds, found once per statement (0 for one the text does not use).
    if (prepared.index.size() < params.size()) {
      for (std::size_t i = prepared.index.size(); i < params.size(); ++i) {
        char name[24];
        std::snprintf(name, sizeof name, "$%zu", i + 1);
        prepared.index.push_back(sqlite3_bind_parameter_index(stmt, name));
      }
    }
    for (std::size_t i = 0; i < params.size(); ++i) {
      const int index = prepared.index[i];
      if (index == 0) continue;
      if (const auto* n = std::get_if<std::int64_t>(&params[i])) {
        sqlite3_bind_int64(stmt, index, *n);
      } else {
        const std::string& text = std::get<std::string>(params[i]);
        sqlite3_bind_text(stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
      }
    }
    const int columns = sqlite3_column_count(stmt);
    for (;;) {
      const int rc = sqlite3_step(stmt);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) Fail(sql);
      row(stmt, columns);
    }
    steps.fetch_add(sqlite3_stmt_status(stmt, SQLITE_STMTSTATUS_VM_STEP, 1), std::memory_order_relaxed);
  }

  void Exec(const std::string& sql) { Query(sql, {}); }
  [[noreturn]] void Fail(const std::string& sql) {
    const int code = sqlite3_extended_errcode(db_);
    const std::string message = std::string(sqlite3_errmsg(db_)) + " in: " + sql.substr(0, 80);
    if (code == SQLITE_BUSY || (code & 0xFF) == SQLITE_BUSY) throw SqlRetry(message);
    throw StoreError(message);
  }

  struct Prepared {
    sqlite3_stmt* stmt = nullptr;
    std::vector<int> index;
  };
  std::shared_ptr<Checkpointer> checkpointer_;
  sqlite3* db_ = nullptr;
  std::int64_t pageBytes_ = 4096;
  std::unordered_map<std::string, Prepared> statements_;
};

}  // namespace

std::int64_t SqliteSteps() { return steps.load(std::memory_order_relaxed); }

std::unique_ptr<Store> OpenSqliteStore(const std::string& path) {
  // Memory statistics take a lock shared by every connection on each allocation; the station needs none.
  static std::once_flag configured;
  std::call_once(configured, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
  auto checkpointer = std::make_shared<Checkpointer>(path);
  return MakeSqlStore([path, checkpointer] { return std::make_unique<SqliteSession>(path, checkpointer); });
}

}  // namespace vormika::station
