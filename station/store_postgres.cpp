// The PostgreSQL engine, through libpq: several stations may share one database.
#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>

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

std::atomic<std::int64_t> connectAttempts{0};

std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return parts;
    start = comma + 1;
  }
}

// libpq's messages run over several lines; a log line holds one.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  while (!text.empty() && text.back() == ' ') text.pop_back();
  for (std::size_t at; (at = text.find("  ")) != std::string::npos;) text.erase(at, 1);
  return text;
}

// What a store's sessions share: where the database is, how long a call may wait on it, and whether it was
// found away lately. While it is away, connections are tried again after a growing pause (one attempt at a
// time), and calls meanwhile fail at once instead of piling onto a database that is coming back.
class PostgresLink {
 public:
  using Clock = std::chrono::steady_clock;

  PostgresLink(const std::string& conninfo, const DatabaseLimits& limits, bool writes)
      : deadline(limits.deadline), writes(writes), limits_(limits) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &error);
    if (!options) {
      const std::string message = error ? OneLine(error) : "out of memory";
      PQfreemem(error);
      throw StoreError("cannot read the PostgreSQL connection string: " + message);
    }
    std::string host, hostaddr, port;
    for (PQconninfoOption* o = options; o->keyword; ++o) {
      if (!o->val) continue;
      const std::string key = o->keyword, value = o->val;
      if (key == "host") host = value;
      else if (key == "hostaddr") hostaddr = value;
      else if (key == "port") port = value;
      else if (key == "target_session_attrs") attrs_ = value;
      else params_.emplace_back(key, value);
    }
    PQconninfoFree(options);
    // Each host is tried on its own, so that one that does not answer costs only its share of the deadline.
    const std::vector<std::string> hosts = SplitCommas(host), addrs = SplitCommas(hostaddr), ports = SplitCommas(port);
    const std::size_t n = std::max({hosts.size(), addrs.size(), ports.size()});
    for (std::size_t i = 0; i < n; ++i)
      hosts_.push_back({hosts.size() == n ? hosts[i] : host, addrs.size() == n ? addrs[i] : hostaddr,
                        ports.size() == n ? ports[i] : port});
    if (attrs_.empty()) attrs_ = writes ? "read-write" : "prefer-standby";
    // A peer that keeps the connection but stops acknowledging (a cut network) is given up by the kernel too.
    const std::string ms = std::to_string(deadline.count());
    for (const auto& kept : std::initializer_list<std::pair<const char*, std::string>>{
             {"keepalives_idle", "10"}, {"keepalives_interval", "5"}, {"keepalives_count", "3"},
             {"tcp_user_timeout", ms}})
      if (std::none_of(params_.begin(), params_.end(), [&](const auto& p) { return p.first == kept.first; }))
        params_.emplace_back(kept.first, kept.second);
  }

  // A connected session by the deadline, on a host of the kind asked for; StoreError otherwise.
  PGconn* Connect(Clock::time_point until) {
    Attempt attempt(*this);
    std::string failures;
    // prefer-standby across several hosts: every host as a standby first, then any of them.
    std::vector<std::string> passes{attrs_};
    if (attrs_ == "prefer-standby" && hosts_.size() > 1) passes = {"standby", "any"};
    const std::size_t first = lastGood_.load();
    const auto share = std::max<Clock::duration>(deadline / static_cast<int>(hosts_.size()), std::chrono::milliseconds(250));
    for (const std::string& pass : passes) {
      for (std::size_t k = 0; k < hosts_.size(); ++k) {
        const std::size_t i = (first + k) % hosts_.size();
        const Clock::time_point now = Clock::now();
        if (now >= until) break;
        std::string why;
        if (PGconn* conn = ConnectTo(hosts_[i], pass, std::min(until, now + share), why)) {
          lastGood_ = i;
          attempt.Succeeded();
          return conn;
        }
        failures += (failures.empty() ? "" : "; ") + why;
      }
    }
    throw StoreError("cannot connect to PostgreSQL: " + (failures.empty() ? std::string("no time left") : failures));
  }

  // An established connection stopped answering.
  void Failed() {
    std::lock_guard lock(mutex_);
    Backoff();
  }

  const std::chrono::milliseconds deadline;
  const bool writes;  // the primary's sessions (not the standbys' pages)

 private:
  struct Host {
    std::string host, hostaddr, port;
  };

  // One connection attempt, admitted only while the database is not known to be away or once its pause is
  // over; its end clears the failures or lengthens the pause.
  class Attempt {
   public:
    explicit Attempt(PostgresLink& link) : link_(link) {
      std::lock_guard lock(link_.mutex_);
      if (link_.failures_ > 0) {
        const auto now = Clock::now();
        if (link_.probing_ || now < link_.next_) {
          const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(link_.next_ - now).count();
          throw StoreError("PostgreSQL was not reachable; trying again in " + std::to_string(std::max(0LL, static_cast<long long>(wait))) +
                           " ms");
        }
        link_.probing_ = true;
        probe_ = true;
      }
    }
    void Succeeded() { done_ = true; }
    ~Attempt() {
      std::lock_guard lock(link_.mutex_);
      if (probe_) link_.probing_ = false;
      if (done_) link_.failures_ = 0;
      else link_.Backoff();
    }

   private:
    PostgresLink& link_;
    bool probe_ = false, done_ = false;
  };

  void Backoff() {
    ++failures_;
    const int doublings = std::min(failures_ - 1, 16);
    const auto pause = std::min<Clock::duration>(limits_.first_retry * (1LL << doublings), limits_.last_retry);
    // Spread, so that stations that lost the database together do not all come back at the same moment.
    std::uniform_real_distribution<double> spread(0.75, 1.25);
    next_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(pause * spread(random_));
  }

  PGconn* ConnectTo(const Host& host, const std::string& attrs, Clock::time_point until, std::string& why) {
    ++connectAttempts;
    std::vector<const char*> keys, values;
    for (const auto& [key, value] : params_) {
      keys.push_back(key.c_str());
      values.push_back(value.c_str());
    }
    for (const auto& [key, value] : {std::pair<const char*, const std::string*>{"host", &host.host},
                                     {"hostaddr", &host.hostaddr}, {"port", &host.port}})
      if (!value->empty()) keys.push_back(key), values.push_back(value->c_str());
    keys.push_back("target_session_attrs");
    values.push_back(attrs.c_str());
    keys.push_back(nullptr);
    values.push_back(nullptr);
    PGconn* conn = PQconnectStartParams(keys.data(), values.data(), 0);
    const std::string name = host.host.empty() ? host.hostaddr : host.host;
    if (!conn) {
      why = "out of memory";
      return nullptr;
    }
    PostgresPollingStatusType status = PGRES_POLLING_WRITING;
    while (PQstatus(conn) != CONNECTION_BAD && status != PGRES_POLLING_OK && status != PGRES_POLLING_FAILED) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left <= 0) {
        why = (name.empty() ? std::string("the server") : name) + " did not answer in time";
        PQfinish(conn);
        return nullptr;
      }
      pollfd fd{PQsocket(conn), static_cast<short>(status == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
      const int ready = fd.fd < 0 ? 1 : poll(&fd, 1, static_cast<int>(std::min<long long>(left, 60000)));
      if (ready < 0 && errno != EINTR) break;
      if (ready > 0) status = PQconnectPoll(conn);
    }
    if (PQstatus(conn) != CONNECTION_OK) {
      why = OneLine(PQerrorMessage(conn));
      if (why.empty()) why = (name.empty() ? std::string("the server") : name) + ": connection failed";
      PQfinish(conn);
      return nullptr;
    }
    if (PQsetnonblocking(conn, 1) != 0) {
      why = "cannot use the connection without blocking";
      PQfinish(conn);
      return nullptr;
    }
    return conn;
  }

  DatabaseLimits limits_;
  std::vector<std::pair<std::string, std::string>> params_;
  std::vector<Host> hosts_;
  std::string attrs_;
  std::atomic<std::size_t> lastGood_{0};  // where the last connection was made: tried first
  std::mutex mutex_;
  int failures_ = 0;
  bool probing_ = false;
  Clock::time_point next_{};
  std::minstd_rand random_{std::random_device{}()};
};

// A result of libpq's, cleared however its holder is left.
struct ClearResult {
  void operator()(PGresult* result) const { PQclear(result); }
};
using Result = std::unique_ptr<PGresult, ClearResult>;

class PostgresSession : public SqlSession {
 public:
  using Clock = std::chrono::steady_clock;

  explicit PostgresSession(std::shared_ptr<PostgresLink> link) : link_(std::move(link)) {
    deadline_ = Clock::now() + link_->deadline;
    conn_ = link_->Connect(deadline_);
    PQsetNoticeReceiver(conn_, &PostgresSession::Notice, this);
    // Every statement of the store is short and prepared once per connection. Planned afresh for each run's
    // parameters (the server's default for these), a page cost more to plan than to read; the plan made once
    // for any parameters is the same index scans. Its row guesses for an unknown LIMIT look expensive enough
    // to be compiled by JIT, or shared out to parallel workers, either of which takes far longer than the
    // statement: neither. In one round trip.
    std::string settings = "SET client_min_messages = warning";
    if (PQserverVersion(conn_) >= 90600) settings += "; SET max_parallel_workers_per_gather = 0";
    if (PQserverVersion(conn_) >= 110000) settings += "; SET jit = off";
    if (PQserverVersion(conn_) >= 120000) settings += "; SET plan_cache_mode = force_generic_plan";
    // The server gives up on a statement (a lock wait included) once its caller has stopped waiting for it,
    // and ends a transaction left open by a station that froze, which would hold the write lock for all.
    // A little before the client gives up, so that a slow statement ends in the server's own error and the
    // connection stays usable.
    const long long ms = link_->deadline.count();
    settings += "; SET statement_timeout = " + std::to_string(ms - std::min(ms / 5, 500LL));
    settings += "; SET idle_in_transaction_session_timeout = " + std::to_string(std::max(4 * ms, 10000LL));
    bool ok = false;
    std::string message;
    try {
      ok = PQsendQuery(conn_, settings.c_str()) == 1;
      if (ok) {
        const Result set = Last();
        ok = PQresultStatus(set.get()) == PGRES_COMMAND_OK;
        if (!ok) message = OneLine(set ? PQresultErrorMessage(set.get()) : PQerrorMessage(conn_));
      } else {
        message = OneLine(PQerrorMessage(conn_));
      }
    } catch (const StoreError& e) {
      message = e.what();
    }
    if (!ok) {
      PQfinish(conn_);
      throw StoreError("cannot set up the PostgreSQL session: " + message);
    }
  }

  void BeginCall(Clock::time_point started) override { deadline_ = started + link_->deadline; }
  ~PostgresSession() override { PQfinish(conn_); }

  bool Healthy() const override { return !broken_ && PQstatus(conn_) == CONNECTION_OK; }

  std::vector<SqlRow> Query(const std::string& sql, const std::vector<SqlParam>& params) override {
    const Result result = Execute(sql, params);
    return Rows(result.get());
  }

  void Each(const std::string& sql, const std::vector<SqlParam>& params, const EachRow& each) override {
    const Result result = Execute(sql, params);
    const int n = PQntuples(result.get());
    for (int r = 0; r < n; ++r) each(ResultCells(result.get(), r));
  }

  // A statement run at once; its result (rows or none).
  Result Execute(const std::string& sql, const std::vector<SqlParam>& params) {
    Usable();
    if (PQpipelineStatus(conn_) != PQ_PIPELINE_OFF) throw StoreError("a statement while others are queued");
    const std::vector<std::string> texts = Texts(params);
    std::vector<const char*> values;
    for (const std::string& t : texts) values.push_back(t.c_str());
    // The store's statements are prepared once per connection; transaction control cannot be prepared.
    const bool preparable = sql.rfind("SELECT", 0) == 0 || sql.rfind("INSERT", 0) == 0 ||
                            sql.rfind("UPDATE", 0) == 0 || sql.rfind("DELETE", 0) == 0;
    Result result;
    if (preparable) {
      auto it = prepared_.find(sql);
      if (it == prepared_.end()) {
        const std::string name = PreparedName(++preparedNames_);
        // No result at all (the connection is gone) is a failure like an error result; either way the
        // statement was not made and is not used.
        if (!PQsendPrepare(conn_, name.c_str(), sql.c_str(), static_cast<int>(values.size()), nullptr)) Broken();
        const Result prepare = Last();
        if (PQresultStatus(prepare.get()) != PGRES_COMMAND_OK) Fail(prepare.get(), sql);
        it = prepared_.emplace(sql, name).first;
      }
      if (!PQsendQueryPrepared(conn_, it->second.c_str(), static_cast<int>(values.size()), values.data(), nullptr,
                               nullptr, 0))
        Broken();
      result = Last();
    } else {
      if (!PQsendQueryParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                             nullptr, 0))
        Broken();
      result = Last();
    }
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) Fail(result.get(), sql);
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
  void QueueCommit() override {
    QueueControl("COMMIT");
    committing_ = true;
  }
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
    Result failed;
    std::string failedSql;
    for (const Sent& sent : pipeline_) {
      Result result = Next();
      if (!result) Broken();  // the connection ended before every statement was answered
      const ExecStatusType status = PQresultStatus(result.get());
      const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
      if (!ok && sent.prepare) prepared_.erase(sent.sql);  // the statement was never made
      if (!ok && !failed && status != PGRES_PIPELINE_ABORTED) {
        failed = std::move(result);
        failedSql = sent.sql;
      } else if (ok && !sent.prepare) {
        answers.push_back(Rows(result.get()));
      }
      while (Next()) {  // the end of this statement's answers
      }
    }
    // The sync's own answer; then the connection leaves pipeline mode.
    while (const Result result = Next()) {
      if (PQresultStatus(result.get()) == PGRES_PIPELINE_SYNC) break;
    }
    pipeline_.clear();
    queries_ = 0;
    PQexitPipelineMode(conn_);
    if (failed) {
      committing_ = false;
      Fail(failed.get(), failedSql);
    }
    Committed();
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

  // Waits until the socket can be read (or, with out, written) or the call's deadline passes. A server that
  // stops answering (frozen, or a silent network) is caught here: the connection is given up and the store
  // waits a while before it tries the database again.
  void Wait(bool out) {
    const int socket = PQsocket(conn_);
    if (socket < 0) Broken();
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
      if (left <= 0) TimedOut();
      pollfd fd{socket, static_cast<short>(POLLIN | (out ? POLLOUT : 0)), 0};
      const int ready = poll(&fd, 1, static_cast<int>(std::min<long long>(left, 60000)));
      if (ready > 0) return;
      if (ready < 0 && errno != EINTR) Broken();
    }
  }

  // Sends what libpq holds (it never blocks on a full socket), within the deadline.
  void Send() {
    for (;;) {
      const int pending = PQflush(conn_);
      if (pending == 0) return;
      if (pending < 0) Broken();
      Wait(true);
      if (!PQconsumeInput(conn_)) Broken();
    }
  }

  // The next result, or nullptr at the end of a statement's results; waited for within the deadline.
  Result Next() {
    Send();
    while (PQisBusy(conn_)) {
      Wait(false);
      if (!PQconsumeInput(conn_)) Broken();
    }
    return Result(PQgetResult(conn_));
  }

  // The last result of a statement sent alone (as PQexec gives it): an error result is kept over later ones.
  // The one held is cleared on every way out, a timeout or a lost connection while later results are read
  // included.
  Result Last() {
    Result last;
    while (Result result = Next()) {
      const ExecStatusType status = PQresultStatus(last.get());
      if (last && (status == PGRES_FATAL_ERROR || status == PGRES_NONFATAL_ERROR)) continue;
      last = std::move(result);
      if (PQstatus(conn_) == CONNECTION_BAD) break;
    }
    return last;
  }

  [[noreturn]] void TimedOut() {
    broken_ = true;
    pipeline_.clear();
    queries_ = 0;
    link_->Failed();
    throw StoreError("PostgreSQL did not answer within " + std::to_string(link_->deadline.count()) + " ms");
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
    // A write refused as read-only: the server this connection reached is a standby now (it was the primary
    // before a failover), and a new connection finds the one that writes.
    if (!state || !std::strncmp(state, "08", 2) || !std::strncmp(state, "57P", 3) ||
        (link_->writes && !std::strcmp(state, "25006")) ||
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
  void Commit() override {
    committing_ = true;
    Exec("COMMIT");
    Committed();
  }
  void Rollback() noexcept override {
    committing_ = unconfirmed_ = false;
    if (!Healthy()) return;
    if (PQpipelineStatus(conn_) != PQ_PIPELINE_OFF) {
      try {
        Flush();
      } catch (...) {  // the transaction is being given up anyway
      }
    }
    if (!Healthy() || PQtransactionStatus(conn_) == PQTRANS_IDLE) return;
    try {
      if (!PQsendQuery(conn_, "ROLLBACK")) Broken();
      Last();
    } catch (...) {  // lost or timed out: the connection is not used again, and the server rolls back
    }
  }
  std::int64_t NextSeq() override { return std::stoll(*Query("SELECT nextval('upload_seq')", {}).at(0).at(0)); }

  void BeginMigration() override {
    Exec("BEGIN");
    Query("SELECT pg_advisory_xact_lock($1)", {std::int64_t{kMigrationLock}});
  }
  bool IndexInclude() const override { return true; }
  bool RoundTrips() const override { return true; }
  bool Arrays() const override { return true; }
  std::vector<std::string> SchemaV1() override {
    std::vector<std::string> statements = SharedSchemaV1("");
    statements.push_back("CREATE SEQUENCE upload_seq");
    return statements;
  }

 private:
  void Exec(const std::string& sql) { Query(sql, {}); }
  std::shared_ptr<PostgresLink> link_;
  Clock::time_point deadline_;
  PGconn* conn_ = nullptr;
  std::unordered_map<std::string, std::string> prepared_;
  std::size_t preparedNames_ = 0;
  std::vector<Sent> pipeline_;
  std::size_t queries_ = 0;
  bool broken_ = false;
  bool committing_ = false;     // a COMMIT was sent and its answer not yet read
  bool unconfirmed_ = false;    // the server warned while committing

  // A commit that waited for the synchronous standby and was cancelled (its statement timeout, an administrator)
  // is reported by the server as done, with a warning: it is committed locally, but the standby may never have
  // had it, so it must not be answered as stored. Any warning while committing counts: the store's commits
  // warn of nothing else.
  static void Notice(void* self, const PGresult* notice) {
    auto* session = static_cast<PostgresSession*>(self);
    const char* severity = PQresultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
    if (session->committing_ && severity && !std::strcmp(severity, "WARNING")) session->unconfirmed_ = true;
  }

  void Committed() {
    const bool unconfirmed = std::exchange(unconfirmed_, false);
    if (!std::exchange(committing_, false) || !unconfirmed) return;
    // Not used again: the batch is not written a second time on this connection, and the upload is answered 503.
    broken_ = true;
    throw StoreError("the commit was not confirmed by the synchronous standby");
  }
};

}  // namespace

std::unique_ptr<SqlSession> OpenPostgresSession(const std::string& conninfo, const DatabaseLimits& limits) {
  return std::make_unique<PostgresSession>(std::make_shared<PostgresLink>(conninfo, limits, true));
}

std::unique_ptr<Store> OpenPostgresStore(const std::string& conninfo, const DatabaseLimits& limits) {
  auto link = std::make_shared<PostgresLink>(conninfo, limits, true);
  return MakeSqlStore([link] { return std::make_unique<PostgresSession>(link); });
}

std::unique_ptr<Store> OpenPostgresReadStore(const std::string& conninfo, const DatabaseLimits& limits) {
  auto link = std::make_shared<PostgresLink>(conninfo, limits, false);
  return MakeSqlStore([link] { return std::make_unique<PostgresSession>(link); }, false);
}

std::int64_t PostgresConnectAttempts() { return connectAttempts.load(); }

}  // namespace vormika::station
