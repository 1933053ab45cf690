// The PostgreSQL engine, through libpq: several stations may share one database.
#include <libpq-fe.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>

#include "station/sql_session.h"

namespace vormika::station {
namespace {

// Names of prepared statements, built by appends: GCC 12 warns falsely of an overlap on "s" + std::to_string(...).
std::string PreparedName(long number) {
  std::string name = "s";
  name += std::to_string(number);
  return name;
}

// Advisory lock keys: one for migrating the schema, one for writing.
constexpr long long kMigrationLock = 0x766f726d;  // "vorm"
constexpr long long kWriteLock = 0x766f726e;

class PostgresSession : public SqlSession {
 public:
  explicit PostgresSession(const std::string& conninfo) : conn_(Connect(conninfo)) {
    if (PQstatus(conn_) != CONNECTION_OK) {
      const std::string message = OneLine(PQerrorMessage(conn_));
      PQfinish(conn_);
      throw StoreError("cannot connect to PostgreSQL: " + message);
    }
    // Every statement of the store is short and prepared once per connection. Planned afresh for each run's
    // parameters (the server's default for these), a page cost more to plan than to read; the plan made once
    // for any parameters is the same index scans. Its row guesses for an unknown LIMIT look expensive enough
    // to be compiled by JIT, or shared out to parallel workers, either of which takes far longer than the
    // statement: neither. In one round trip.
    std::string settings = "SET client_min_messages = warning";
    if (PQserverVersion(conn_) >= 90600) settings += "; SET max_parallel_workers_per_gather = 0";
    if (PQserverVersion(conn_) >= 110000) settings += "; SET jit = off";
    if (PQserverVersion(conn_) >= 120000) settings += "; SET plan_cache_mode = force_generic_plan";
    PGresult* set = PQexec(conn_, settings.c_str());
    const bool ok = PQresultStatus(set) == PGRES_COMMAND_OK;
    const std::string message = ok ? "" : OneLine(set ? PQresultErrorMessage(set) : PQerrorMessage(conn_));
    PQclear(set);
    if (!ok) {
      PQfinish(conn_);
      throw StoreError("cannot set up the PostgreSQL session: " + message);
    }
  }
  ~PostgresSession() override { PQfinish(conn_); }

  bool Healthy() const override { return !broken_ && PQstatus(conn_) == CONNECTION_OK; }

  std::vector<SqlRow> Query(const std::string& sql, const std::vector<SqlParam>& params) override {
    Result result{Execute(sql, params)};
    return Rows(result.r);
  }

  void Each(const std::string& sql, const std::vector<SqlParam>& params, const EachRow& each) override {
    Result result{Execute(sql, params)};
    const int n = PQntuples(result.r);
    for (int r = 0; r < n; ++r) each(ResultCells(result.r, r));
  }

  // A statement run at once; its result (rows or none), which the caller clears.
  PGresult* Execute(const std::string& sql, const std::vector<SqlParam>& params) {
    Usable();
    if (PQpipelineStatus(conn_) != PQ_PIPELINE_OFF) throw StoreError("a statement while others are queued");
    const std::vector<std::string> texts = Texts(params);
    std::vector<const char*> values;
    for (const std::string& t : texts) values.push_back(t.c_str());
    // The store's statements are prepared once per connection; transaction control cannot be prepared.
    const bool preparable = sql.rfind("SELECT", 0) == 0 || sql.rfind("INSERT", 0) == 0 ||
                            sql.rfind("UPDATE", 0) == 0 || sql.rfind("DELETE", 0) == 0;
    PGresult* result = nullptr;
    if (preparable) {
      auto it = prepared_.find(sql);
      if (it == prepared_.end()) {
        const std::string name = PreparedName(++preparedNames_);
        // No result at all (the connection is gone) is a failure like an error result; either way the
        // statement was not made and is not used.
        Result prepare{PQprepare(conn_, name.c_str(), sql.c_str(), static_cast<int>(values.size()), nullptr)};
        if (PQresultStatus(prepare.r) != PGRES_COMMAND_OK) Fail(prepare.r, sql);
        it = prepared_.emplace(sql, name).first;
      }
      result = PQexecPrepared(conn_, it->second.c_str(), static_cast<int>(values.size()), values.data(), nullptr,
                              nullptr, 0);
    } else {
      result = PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                            nullptr, 0);
    }
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      Result clear{result};
      Fail(result, sql);
    }
    return result;
  }

  // Transaction control cannot be prepared: it goes as it is, with the statements around it.
  std::size_t QueueControl(const char* sql) {
    Pipeline();
    if (!PQsendQueryParams(conn_, sql, 0, nullptr, nullptr, nullptr, nullptr, 0)) Broken();
    pipeline_.push_back({sql, false});
    return queries_++;
  }

  void QueueBeginWrite() override {
    QueueControl("BEGIN");
    Queue("SELECT pg_advisory_xact_lock($1)", {std::int64_t{kWriteLock}});
  }
  void QueueCommit() override { QueueControl("COMMIT"); }
  std::optional<std::size_t> QueueNextSeqs(std::size_t n) override {
    return Queue("SELECT nextval('upload_seq') FROM generate_series(1, $1)", {static_cast<std::int64_t>(n)});
  }

  // Statements go out one after another without waiting; their answers are read in one go at Flush.
  std::size_t Queue(const std::string& sql, const std::vector<SqlParam>& params) override {
    Pipeline();
    const std::vector<std::string> texts = Texts(params);
    std::vector<const char*> values;
    for (const std::string& t : texts) values.push_back(t.c_str());
    auto it = prepared_.find(sql);
    if (it == prepared_.end()) {
      const std::string name = PreparedName(++preparedNames_);
      if (!PQsendPrepare(conn_, name.c_str(), sql.c_str(), static_cast<int>(values.size()), nullptr))
        Broken();
      it = prepared_.emplace(sql, name).first;
      pipeline_.push_back({sql, true});
    }
    if (!PQsendQueryPrepared(conn_, it->second.c_str(), static_cast<int>(values.size()), values.data(), nullptr,
                             nullptr, 0))
      Broken();
    pipeline_.push_back({sql, false});
    return queries_++;
  }

  std::vector<std::vector<SqlRow>> Flush() override {
    Usable();
    std::vector<std::vector<SqlRow>> answers;
    if (PQpipelineStatus(conn_) == PQ_PIPELINE_OFF) return answers;
    if (!PQpipelineSync(conn_)) Broken();
    PGresult* failed = nullptr;
    std::string failedSql;
    for (const Sent& sent : pipeline_) {
      PGresult* result = PQgetResult(conn_);
      if (!result) {  // the connection ended before every statement was answered
        PQclear(failed);
        Broken();
      }
      const ExecStatusType status = PQresultStatus(result);
      const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
      if (!ok && sent.prepare) prepared_.erase(sent.sql);  // the statement was never made
      if (!ok && !failed && status != PGRES_PIPELINE_ABORTED) {
        failed = result;
        failedSql = sent.sql;
      } else {
        if (ok && !sent.prepare) answers.push_back(Rows(result));
        PQclear(result);
      }
      while (PGresult* extra = PQgetResult(conn_)) PQclear(extra);  // the end of this statement's answers
    }
    // The sync's own answer; then the connection leaves pipeline mode.
    for (PGresult* result; (result = PQgetResult(conn_)) != nullptr;) {
      const bool sync = PQresultStatus(result) == PGRES_PIPELINE_SYNC;
      PQclear(result);
      if (sync) break;
    }
    pipeline_.clear();
    queries_ = 0;
    PQexitPipelineMode(conn_);
    if (failed) {
      Result clear{failed};
      Fail(failed, failedSql);
    }
    return answers;
  }

  std::vector<std::int64_t> NextSeqs(std::size_t n) override {
    std::vector<std::int64_t> seqs;
    if (n == 0) return seqs;
    for (const SqlRow& row : Query("SELECT nextval('upload_seq') FROM generate_series(1, $1)",
                                   {static_cast<std::int64_t>(n)}))
      seqs.push_back(std::stoll(*row.at(0)));
    std::sort(seqs.begin(), seqs.end());
    return seqs;
  }

 private:
  struct Sent {
    std::string sql;
    bool prepare;
  };

  void Pipeline() {
    Usable();
    if (PQpipelineStatus(conn_) == PQ_PIPELINE_OFF && !PQenterPipelineMode(conn_))
      throw StoreError(std::string("cannot pipeline: ") + PQerrorMessage(conn_));
  }

  static std::vector<std::string> Texts(const std::vector<SqlParam>& params) {
    std::vector<std::string> texts;
    texts.reserve(params.size());
    for (const SqlParam& p : params) {
      if (const auto* n = std::get_if<std::int64_t>(&p)) texts.push_back(std::to_string(*n));
      else texts.push_back(std::get<std::string>(p));
    }
    return texts;
  }

  struct Result {
    PGresult* r;
    ~Result() { PQclear(r); }
  };

  // One row of a result, read as libpq holds it (text).
  class ResultCells final : public SqlCells {
   public:
    ResultCells(const PGresult* result, int row) : result_(result), row_(row) {}
    std::int64_t Int(int c) const override { return PQgetisnull(result_, row_, c) ? 0 : SqlInt(Text(c)); }
    std::string_view Text(int c) const override {
      return {PQgetvalue(result_, row_, c), static_cast<std::size_t>(PQgetlength(result_, row_, c))};
    }

   private:
    const PGresult* result_;
    int row_;
  };

  // The URI or conninfo as given, with bounds on connecting and on a silent peer unless it sets its own: a
  // database host that stops answering must not hold requests for minutes.
  static PGconn* Connect(const std::string& conninfo) {
    const char* keys[] = {"connect_timeout", "keepalives_idle", "keepalives_interval", "keepalives_count",
                          "dbname", nullptr};
    const char* values[] = {"5", "10", "5", "3", conninfo.c_str(), nullptr};
    return PQconnectdbParams(keys, values, 1);
  }

  // libpq's messages run over several lines; a log line holds one.
  static std::string OneLine(std::string text) {
    for (char& c : text)
      if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    while (!text.empty() && text.back() == ' ') text.pop_back();
    for (std::size_t at; (at = text.find("  ")) != std::string::npos;) text.erase(at, 1);
    return text;
  }

  // A lost connection is not used again: its session is thrown away and the next call connects afresh,
  // where every statement is prepared again.
  void Usable() const {
    if (!Healthy()) throw StoreError("PostgreSQL connection lost");
  }

  [[noreturn]] void Broken() {
    const std::string message = "PostgreSQL connection failed: " + OneLine(PQerrorMessage(conn_));
    broken_ = true;
    pipeline_.clear();
    queries_ = 0;
    throw StoreError(message);
  }

  [[noreturn]] void Fail(PGresult* result, const std::string& sql) {
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const std::string text = result ? PQresultErrorMessage(result) : PQerrorMessage(conn_);
    const std::string message = OneLine(text.empty() ? "no answer from PostgreSQL" : text) + " in: " + sql.substr(0, 80);
    if (PQstatus(conn_) != CONNECTION_OK) broken_ = true;
    // The server ends a session after a fatal error (it shut down or restarted while the connection waited in
    // the pool, an administrator ended it), and an error without a state is libpq's own (the connection closed
    // under it): either way libpq may still report the connection as fine, though nothing more can run on it.
    const char* severity = result ? PQresultErrorField(result, PG_DIAG_SEVERITY_NONLOCALIZED) : nullptr;
    if (!state || !std::strncmp(state, "08", 2) || !std::strncmp(state, "57P", 3) ||
        (severity && (!std::strcmp(severity, "FATAL") || !std::strcmp(severity, "PANIC"))))
      broken_ = true;
    // Deadlock, serialization failure, a unique key taken meanwhile: the transaction can run again.
    if (!broken_ && state &&
        (!std::strcmp(state, "40P01") || !std::strcmp(state, "40001") || !std::strcmp(state, "23505")))
      throw SqlRetry(message);
    throw StoreError(message);
  }

  static std::vector<SqlRow> Rows(PGresult* result) {
    std::vector<SqlRow> rows;
    const int n = PQntuples(result), columns = PQnfields(result);
    rows.reserve(n);
    for (int r = 0; r < n; ++r) {
      SqlRow row;
      for (int c = 0; c < columns; ++c) {
        if (PQgetisnull(result, r, c)) row.emplace_back(std::nullopt);
        else row.emplace_back(std::string(PQgetvalue(result, r, c), PQgetlength(result, r, c)));
      }
      rows.push_back(std::move(row));
    }
    return rows;
  }

 public:

  // One writer at a time across all stations: every upload changes the shared counts, and a writer that holds
  // them all cannot deadlock with another or lose a race for a new name.
  void BeginWrite() override {
    Exec("BEGIN");
    Query("SELECT pg_advisory_xact_lock($1)", {std::int64_t{kWriteLock}});
  }
  void BeginRead() override { Exec("BEGIN READ ONLY"); }
  void Commit() override { Exec("COMMIT"); }
  void Rollback() noexcept override {
    if (!Healthy()) return;
    if (PQpipelineStatus(conn_) != PQ_PIPELINE_OFF) {
      try {
        Flush();
      } catch (...) {  // the transaction is being given up anyway
      }
    }
    if (Healthy() && PQtransactionStatus(conn_) != PQTRANS_IDLE) PQclear(PQexec(conn_, "ROLLBACK"));
  }
  std::int64_t NextSeq() override { return std::stoll(*Query("SELECT nextval('upload_seq')", {}).at(0).at(0)); }

  void BeginMigration() override {
    Exec("BEGIN");
    Query("SELECT pg_advisory_xact_lock($1)", {std::int64_t{kMigrationLock}});
  }
  bool IndexInclude() const override { return true; }
  bool RoundTrips() const override { return true; }
  std::vector<std::string> SchemaV1() override {
    std::vector<std::string> statements = SharedSchemaV1("");
    statements.push_back("CREATE SEQUENCE upload_seq");
    return statements;
  }

 private:
  void Exec(const std::string& sql) { Query(sql, {}); }
  PGconn* conn_;
  std::unordered_map<std::string, std::string> prepared_;
  std::size_t preparedNames_ = 0;
  std::vector<Sent> pipeline_;
  std::size_t queries_ = 0;
  bool broken_ = false;
};

}  // namespace

std::unique_ptr<SqlSession> OpenPostgresSession(const std::string& conninfo) {
  return std::make_unique<PostgresSession>(conninfo);
}

std::unique_ptr<Store> OpenPostgresStore(const std::string& conninfo) {
  return MakeSqlStore([conninfo] { return std::make_unique<PostgresSession>(conninfo); });
}

}  // namespace vormika::station
