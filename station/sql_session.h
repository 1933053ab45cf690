// The little SQL each engine provides, so that the store's logic is written once for both.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "station/store.h"

namespace vormika::station {

using SqlParam = std::variant<std::int64_t, std::string>;
using SqlRow = std::vector<std::optional<std::string>>;

// A conflict with a concurrent transaction (deadlock, unique key taken): the transaction may be run again.
class SqlRetry : public StoreError {
 public:
  using StoreError::StoreError;
};

// An integer column's text; StoreError when it is none.
std::int64_t SqlInt(std::string_view text);

// Rows of parameters gathered column by column, each column one array parameter for unnest: what a statement
// for many rows takes where the engine has Arrays.
class SqlArrays {
 public:
  explicit SqlArrays(std::size_t columns) : columns_(columns) {}
  // One or more rows, one value a column each after the other.
  void Add(const std::vector<SqlParam>& values);
  std::size_t Rows() const { return rows_; }
  // Each column as an array's text: integers bare, texts quoted, so that none is read as NULL.
  std::vector<SqlParam> Params() const;

 private:
  std::vector<std::string> columns_;
  std::size_t rows_ = 0;
};

// A result row read where the engine holds it, without a copy: valid only during the call it is handed to.
class SqlCells {
 public:
  virtual std::int64_t Int(int column) const = 0;       // 0 for NULL
  virtual std::string_view Text(int column) const = 0;  // empty for NULL

 protected:
  ~SqlCells() = default;
};

// A copied row read through the same calls.
class RowCells final : public SqlCells {
 public:
  explicit RowCells(const SqlRow& row) : row_(row) {}
  std::int64_t Int(int column) const override { return row_[column] ? SqlInt(*row_[column]) : 0; }
  std::string_view Text(int column) const override {
    return row_[column] ? std::string_view(*row_[column]) : std::string_view();
  }

 private:
  const SqlRow& row_;
};

using EachRow = std::function<void(const SqlCells&)>;

// One connection. Statements use $1, $2, ... for parameters (SQLite reads them as named parameters).
class SqlSession {
 public:
  virtual ~SqlSession() = default;
  virtual std::vector<SqlRow> Query(const std::string& sql, const std::vector<SqlParam>& params = {}) = 0;
  // The same statement with each row handed to each as it is read, in place: for reads of many rows, where
  // copying every column into a string would cost more than the read.
  virtual void Each(const std::string& sql, const std::vector<SqlParam>& params, const EachRow& each) {
    for (const SqlRow& row : Query(sql, params)) each(RowCells(row));
  }
  // Queues a statement, returning its place among the queued ones; Flush runs all that are queued and gives
  // each one's rows in that order. An engine over a network sends them all before it waits for any answer;
  // this default runs each at once. A failure is thrown from Flush.
  virtual std::size_t Queue(const std::string& sql, const std::vector<SqlParam>& params) {
    queued_.push_back(Query(sql, params));
    return queued_.size() - 1;
  }
  virtual std::vector<std::vector<SqlRow>> Flush() { return std::exchange(queued_, {}); }
  // n new upload sequence numbers in ascending order, inside a write transaction.
  virtual std::vector<std::int64_t> NextSeqs(std::size_t n) {
    std::vector<std::int64_t> seqs;
    const std::int64_t first = n > 0 ? NextSeq() : 0;
    for (std::size_t i = 0; i < n; ++i) seqs.push_back(first + static_cast<std::int64_t>(i));
    return seqs;
  }
  // Starts a writing transaction; writers (of this and of other stations) never run at once.
  virtual void BeginWrite() = 0;
  // The same, queued to go with the statements of the next Flush; where there is no round trip to save, at once.
  virtual void QueueBeginWrite() { BeginWrite(); }
  // The commit, queued as the last statement of the next Flush, whose success then means committed.
  virtual void QueueCommit() { Commit(); }
  // n new upload sequence numbers queued to come, in any order, with the next Flush at the place returned; nullopt
  // where NextSeqs gives them at once.
  virtual std::optional<std::size_t> QueueNextSeqs(std::size_t) { return std::nullopt; }
  virtual void BeginRead() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() noexcept = 0;
  // The next upload sequence number, inside a write transaction.
  virtual std::int64_t NextSeq() = 0;
  // Starts the transaction that creates or migrates the schema; stations starting together take turns.
  virtual void BeginMigration() = 0;
  // What ends the statement of a table read only by its primary key.
  virtual std::string KeyedTable() const { return ""; }
  // Whether an index can carry columns it is not ordered by (INCLUDE).
  virtual bool IndexInclude() const { return false; }
  // The engine's statements that create schema version 1.
  virtual std::vector<std::string> SchemaV1() = 0;
  // Whether each statement costs a round trip to a server, so that reads are better folded into one.
  virtual bool RoundTrips() const { return false; }
  // Whether the engine takes a one-dimensional array as a text parameter ("{...}", as SqlArray writes it), so
  // that one statement over unnest($n) reads or writes the rows of a whole batch.
  virtual bool Arrays() const { return false; }
  // False once the connection is lost: the session is then thrown away, never given to another call.
  virtual bool Healthy() const { return true; }
  // A store call begins on this session: an engine over a network gives up waiting for the server a deadline
  // after started.
  virtual void BeginCall(std::chrono::steady_clock::time_point /*started*/) {}

 private:
  std::vector<std::vector<SqlRow>> queued_;
};

// Virtual-machine steps of every SQLite statement this process has run: the rows a read visited, counted without a
// clock, so that a benchmark can show which reads grow with the number of entries.
std::int64_t SqliteSteps();

// A session on a PostgreSQL database (libpq conninfo or URI) that writes.
std::unique_ptr<SqlSession> OpenPostgresSession(const std::string& conninfo, const DatabaseLimits& limits = {});

// Connections this process has tried to make to PostgreSQL servers (each host counts).
std::int64_t PostgresConnectAttempts();

// The store over sessions that open() makes; the logic shared by both engines. A store that only reads (pages
// from standbys) neither creates nor migrates the schema, nor connects before its first call.
std::unique_ptr<Store> MakeSqlStore(std::function<std::unique_ptr<SqlSession>()> open, bool writes = true);

// The statements of schema version 1 that both engines share; keyedTable ends the statements of tables read
// only by their primary key (" WITHOUT ROWID" in SQLite).
std::vector<std::string> SharedSchemaV1(const std::string& keyedTable);

}  // namespace vormika::station
