// The SQLite engine: one file, WAL journal with full sync, so an answered upload survives a crash.
#include <sqlite3.h>

#include <atomic>
#include <charconv>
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
  // From a commit: the journal holds pages pages. False when the checkpoint is to be made right there.
  bool Grown(int pages) {
    if (pages < kPages) return true;
    {
      std::lock_guard lock(mutex_);
      if (failed_) return false;
      if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
      pending_ = true;
    }
    due_.notify_one();
    return true;
  }

 private:
  static constexpr int kPages = 1000;
  void Run() {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK ||
        sqlite3_exec(db, "PRAGMA synchronous = FULL", nullptr, nullptr, nullptr) != SQLITE_OK) {
      sqlite3_close(db);
      std::lock_guard lock(mutex_);
      failed_ = true;
      return;
    }
    std::unique_lock lock(mutex_);
    for (;;) {
      due_.wait(lock, [&] { return stopping_ || pending_; });
      if (stopping_) break;
      pending_ = false;
      lock.unlock();
      // Passive: it copies what no reader still needs and waits for no one; the next one copies the rest.
      sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
      lock.lock();
    }
    lock.unlock();
    sqlite3_close(db);
  }
  std::string path_;
  std::mutex mutex_;
  std::condition_variable due_;
  bool pending_ = false, stopping_ = false, failed_ = false;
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
    sqlite3_busy_timeout(db_, 10000);
    Exec("PRAGMA journal_mode = WAL");
    Exec("PRAGMA synchronous = FULL");
    Exec("PRAGMA foreign_keys = ON");
    // Pages read through a mapping of the file, which every connection shares with the system's cache, instead
    // of a copy per read into each connection's own small cache. Writes still go through the journal.
    Exec("PRAGMA mmap_size = 268435456");
    sqlite3_wal_hook(
        db_,
        [](void* checkpointer, sqlite3* db, const char* name, int pages) {
          if (!static_cast<Checkpointer*>(checkpointer)->Grown(pages))
            sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
          return SQLITE_OK;
        },
        checkpointer_.get());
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
