// Benchmark (not a test): the station under 64 concurrent loopback clients posting real form bodies and reading
// standings pages of a store of 100 000 entries, on SQLite and on PostgreSQL (a throwaway cluster), beside the
// floor: a bare "hello" server of the same HTTP library, in the same run, interleaved. Reports requests per
// second and p50/p99 latency as ratios to the floor run just before (medians over the rounds, with their
// spread), the cost of a place lookup and of a page read in the store itself, and checks that every answered
// upload is on disk. Then one address's idle and slow connections against another address's requests (the
// lockout figures).
//
// usage: bench_station [--entries N] [--seconds S] [--clients C] [--rounds R] [--no-postgres] [--station PATH]
//                      [--baseline PATH] [--store-only] [--no-lockout] [--uploads-only] [--no-peer]
// --baseline runs another build of the station beside this one, each engine on a database of its own filled
// the same way, in alternating runs: the rows marked "before" are that build's.
#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include <libpq-fe.h>

#include "station/pages.h"
#include "station/sql_session.h"
#include "station/store.h"
#include "support/pg_cluster.h"
#include "support/station_forms.h"
#include "support/station_process.h"
#include "support/temp_dir.h"

namespace {

using namespace vormika::station;
using vormika::testing::Connection;
using Clock = std::chrono::steady_clock;

struct Settings {
  int entries = 100000;
  int seconds = 5;
  int clients = 64;
  int rounds = 2;
  bool postgres = true;
  bool http = true;  // false: the store's own costs only
  bool lockout = true;
  bool uploadsOnly = false;  // the upload runs alone (the journal's bound is measured over long ones)
  bool peer = true;          // uploads at 1, 8 and 64 connections beside the Python peer
  std::string station = VORMIKA_BIN_DIR "/vormika-station";
  std::string baseline;  // another build of the station, run beside it on a database of its own ("before")
};

struct Result {
  double rate = 0;
  double p50 = 0, p99 = 0;  // milliseconds
  long errors = 0;
  long requests = 0;  // answered
  // CPU time per answered request, in microseconds: the server's process; the database server's processes, all
  // of them and the busiest one (a single writer's backend shows there).
  double cpu = 0, databaseCpu = 0, busiestDatabaseCpu = 0;
  double busiestThreadCpu = 0;  // the server's busiest thread (SQLite's writer shows there)
  double clientsCpu = 0;        // this process's: the clients making and reading the requests
};

// CPU time, user and system, from a /proc stat file (a process's or a thread's), in microseconds; 0 once it is gone.
double StatMicros(const std::string& path) {
  std::ifstream file(path);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::size_t name = text.rfind(')');  // the command's name may hold spaces and parentheses
  if (name == std::string::npos) return 0;
  std::istringstream fields(text.substr(name + 1));
  std::string field;
  long long ticks = 0;
  for (int n = 3; n <= 15 && fields >> field; ++n)
    if (n >= 14) ticks += std::atoll(field.c_str());  // fields 14 and 15: utime, stime
  return static_cast<double>(ticks) * 1e6 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double CpuMicros(pid_t pid) { return StatMicros("/proc/" + std::to_string(pid) + "/stat"); }

// CPU time of each child of a process (a PostgreSQL server's backends), by pid.
std::map<pid_t, double> ChildrenCpu(pid_t parent) {
  std::map<pid_t, double> cpu;
  if (parent <= 0) return cpu;
  std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
  for (pid_t child; children >> child;) cpu[child] = CpuMicros(child);
  return cpu;
}

// CPU time of each thread of a process, by thread id.
std::map<pid_t, double> ThreadsCpu(pid_t pid) {
  std::map<pid_t, double> cpu;
  std::error_code ec;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, ec))
    cpu[static_cast<pid_t>(std::atoi(task.path().filename().c_str()))] = StatMicros(task.path() / "stat");
  return cpu;
}

// What was used between two readings: in all, and by the one that used most.
std::pair<double, double> Used(const std::map<pid_t, double>& before, const std::map<pid_t, double>& after) {
  double all = 0, most = 0;
  for (const auto& [pid, micros] : after) {
    const auto was = before.find(pid);
    const double used = micros - (was == before.end() ? 0 : was->second);
    all += used;
    most = std::max(most, used);
  }
  return {all, most};
}

// run() with the CPU its requests cost the clients (this process), the server and the database server.
template <typename Run>
Result WithCpu(pid_t server, pid_t database, Run run) {
  const double before = CpuMicros(server), clientsBefore = CpuMicros(getpid());
  const std::map<pid_t, double> threadsBefore = ThreadsCpu(server), databaseBefore = ChildrenCpu(database);
  Result result = run();
  const double after = CpuMicros(server), clientsAfter = CpuMicros(getpid());
  const double busiestThread = Used(threadsBefore, ThreadsCpu(server)).second;
  const auto [all, busiest] = Used(databaseBefore, ChildrenCpu(database));
  if (result.requests > 0) {
    const auto n = static_cast<double>(result.requests);
    result.cpu = (after - before) / n;
    result.clientsCpu = (clientsAfter - clientsBefore) / n;
    result.busiestThreadCpu = busiestThread / n;
    result.databaseCpu = all / n;
    result.busiestDatabaseCpu = busiest / n;
  }
  return result;
}

std::string PlayerName(int i) { return "player" + std::to_string(i); }

std::string RandomForm(const std::string& name, std::mt19937& random) {
  std::vector<int> easy = {static_cast<int>(random() % 1001), static_cast<int>(random() % 1001),
                           static_cast<int>(random() % 1001)};
  std::sort(easy.rbegin(), easy.rend());
  for (int& s : easy) s = std::max(s, 1);
  std::vector<std::vector<int>> scores = {easy};
  if (random() % 3 == 0) scores.push_back({static_cast<int>(random() % 1000) + 1});
  return vormika::station::testing::FormBody(vormika::station::testing::UploadFields(name, "", "", scores));
}

Upload RandomUpload(const std::string& name, std::mt19937& random) {
  return std::get<Upload>(ParseUpload(RandomForm(name, random)));
}

// The same entries as Populate, uploaded to a station over HTTP: for another build, whose schema may be older
// than this one's.
void PopulateOverHttp(unsigned short port, int entries) {
  std::mt19937 random(1);
  std::vector<std::string> forms;
  for (int k = 0; k < entries; ++k) forms.push_back(RandomForm(PlayerName(k), random));
  constexpr int kClients = 32;
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c)
    clients.emplace_back([&, c] {
      auto connection = std::make_unique<Connection>(port);
      for (int k = c; k < entries; k += kClients) {
        const std::string request = vormika::testing::PostRequest(std::string(kStationPath), forms[k]);
        std::string response;
        if (connection->Send(request)) response = connection->ReadResponse(std::chrono::seconds(60));
        if (Connection::Status(response) != 200) std::abort();
      }
    });
  for (auto& t : clients) t.join();
}

// The planner's statistics, as autovacuum gathers them within a minute of such growth on a running database:
// without them PostgreSQL guesses a name key matches 0.5 % of the players and joins by scanning all levels.
void Analyze(const std::string& db) {
  if (db.rfind("postgresql://", 0) != 0) return;
  PGconn* conn = PQconnectdb(db.c_str());
  PQclear(PQexec(conn, "ANALYZE"));
  PQfinish(conn);
}

// Entries written a few thousand to a transaction through the store's own batch writer: the counts behind
// the places stay exactly those the station keeps, at a small part of the cost of one upload at a time.
void Populate(const std::string& db, int entries) {
  auto store = OpenStore(db);
  std::mt19937 random(1);
  constexpr int kChunk = 5000;
  std::vector<Upload> uploads;
  for (int i = 0; i < entries; i += kChunk) {
    uploads.clear();
    for (int k = i; k < std::min(entries, i + kChunk); ++k) uploads.push_back(RandomUpload(PlayerName(k), random));
    store->SubmitAll(uploads, "2024-01-01 00:00:00");
  }
  Analyze(db);
}

// SQLite's virtual-machine steps per call of read(i), over n calls.
template <typename Read>
double StepsPerCall(int n, Read read) {
  const std::int64_t before = SqliteSteps();
  for (int i = 0; i < n; ++i) read(i);
  return static_cast<double>(SqliteSteps() - before) / n;
}

// Microseconds per call of read(i): the median of five passes, each of at least 20 calls and 200 ms.
template <typename Read>
double MicrosPerCall(Read read) {
  std::vector<double> passes;
  int i = 0;
  for (int pass = 0; pass < 5; ++pass) {
    const auto start = Clock::now();
    int calls = 0;
    for (; calls < 20 || Clock::now() - start < std::chrono::milliseconds(200); ++calls) read(i++);
    passes.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count() / calls);
  }
  std::sort(passes.begin(), passes.end());
  return passes[passes.size() / 2];
}

// What the databases and the disk cost by themselves, through their own interfaces and none of the station's
// code: the least a page or an upload waits on them, in microseconds a call.
struct DatabaseFloor {
  double roundTrip = 0;      // PostgreSQL: a prepared SELECT 1
  double commit = 0;         // PostgreSQL: a prepared one-row insert, committed
  double sqliteCommit = 0;   // SQLite: a one-row insert committed, WAL with synchronous=FULL
  double sync4k = 0, sync1m = 0;  // fdatasync after writing 4 KB, 1 MB
};

double PostgresMicros(const std::string& db, const char* setup, const char* statement) {
  PGconn* conn = PQconnectdb(db.c_str());
  if (PQstatus(conn) != CONNECTION_OK) std::abort();
  PQclear(PQexec(conn, setup));
  PQclear(PQprepare(conn, "floor", statement, 0, nullptr));
  const double micros = MicrosPerCall([&](int) {
    PGresult* result = PQexecPrepared(conn, "floor", 0, nullptr, nullptr, nullptr, 0);
    const ExecStatusType status = PQresultStatus(result);
    PQclear(result);
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) std::abort();
  });
  PQfinish(conn);
  return micros;
}

double SqliteCommitMicros(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_stmt* insert = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK ||
      sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; CREATE TABLE floor (n INTEGER)", nullptr,
                   nullptr, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db, "INSERT INTO floor VALUES (1)", -1, &insert, nullptr) != SQLITE_OK)
    std::abort();
  const double micros = MicrosPerCall([&](int) {
    if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
    sqlite3_reset(insert);
  });
  sqlite3_finalize(insert);
  sqlite3_close(db);
  return micros;
}

// A write of the given size and fdatasync: 4 KB ones over a 1 MB region, a 1 MB one over itself.
double SyncMicros(const std::string& path, std::size_t bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  const std::vector<char> block(bytes, 'x');
  const std::size_t places = std::max<std::size_t>(1, (std::size_t{1} << 20) / bytes);
  const double micros = MicrosPerCall([&](int i) {
    const auto at = static_cast<off_t>(bytes * (static_cast<std::size_t>(i) % places));
    if (::pwrite(fd, block.data(), bytes, at) != static_cast<ssize_t>(bytes) || ::fdatasync(fd) != 0) std::abort();
  });
  ::close(fd);
  return micros;
}

// Clients each on one keep-alive connection, for the given time; request(client, i) makes the bytes to send.
template <typename MakeRequest, typename OnAnswer>
Result Load(unsigned short port, const Settings& settings, MakeRequest request, OnAnswer answered) {
  std::vector<std::vector<double>> latencies(settings.clients);
  std::atomic<long> errors{0};
  const auto end = Clock::now() + std::chrono::seconds(settings.seconds);
  std::vector<std::thread> threads;
  for (int c = 0; c < settings.clients; ++c) {
    threads.emplace_back([&, c] {
      auto connection = std::make_unique<Connection>(port);
      for (long i = 0; Clock::now() < end; ++i) {
        const std::string bytes = request(c, i);
        const auto start = Clock::now();
        std::string response;
        if (connection->Send(bytes)) response = connection->ReadResponse(std::chrono::seconds(30));
        const int status = Connection::Status(response);
        if (status != 200) {
          ++errors;
          connection = std::make_unique<Connection>(port);
          continue;
        }
        latencies[c].push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        answered(c, i);
      }
    });
  }
  for (auto& t : threads) t.join();
  std::vector<double> all;
  for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  Result result;
  result.errors = errors;
  result.requests = static_cast<long>(all.size());
  result.rate = static_cast<double>(all.size()) / settings.seconds;
  if (!all.empty()) {
    result.p50 = all[all.size() / 2];
    result.p99 = all[std::min(all.size() - 1, all.size() * 99 / 100)];
  }
  return result;
}

struct Engine {
  std::string label;
  std::string db;
  std::string program;  // the station's build
  std::unique_ptr<vormika::testing::StationProcess> station;
  std::vector<Result> standings, firstPages, uploads;
  std::vector<double> standingsFloor, firstPagesFloor, uploadsFloor;  // the floor's rate just before each
  pid_t databasePid = 0;  // PostgreSQL's server process
  long answered = 0, missing = 0;
  std::vector<std::string> answeredNames;  // looked for once every run is over (see below)
  double lookupMicros = 0, pageMicros = 0, firstPageMicros = 0;
  double lookupSteps = 0, pageSteps = 0, firstPageSteps = 0;  // SQLite only
  // SQLite only: the journal's largest size while uploads ran, and its size once they had stopped for a while.
  std::int64_t walMost = 0, walAfter = -1;
};

std::int64_t FileBytes(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : static_cast<std::int64_t>(size);
}

// The largest size a file reaches while run() runs, looked at every 10 ms.
template <typename Run>
auto WatchingSize(const std::string& path, std::int64_t& most, Run run) {
  std::atomic<bool> done{false};
  std::thread watch([&] {
    while (!done) {
      most = std::max(most, FileBytes(path));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  auto result = run();
  done = true;
  watch.join();
  most = std::max(most, FileBytes(path));
  return result;
}

// Whether the program's --help names an option.
bool Mentions(const std::string& program, const std::string& option) {
  std::FILE* help = ::popen(("'" + program + "' --help 2>&1").c_str(), "r");
  if (!help) return false;
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, help)) > 0;) text.append(buffer, n);
  ::pclose(help);
  return text.find(option) != std::string::npos;
}

std::string Get(const std::string& target) { return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"; }

// One address holding 256 idle keep-alive connections and 600 trickling request heads, while another
// (127.0.0.1) makes `requests` requests of a standings page one after another on new connections: how many are
// answered 200, and their p50/p99 latency (the goal: every one 200, p99 under 100 ms).
void Lockout(vormika::testing::TempDir& dir, const std::string& label, std::vector<std::string> options,
             const char* idleFrom, const char* slowFrom, int requests) {
  options.insert(options.begin(), {"--listen", "127.0.0.1:0", "--db", dir.File(label + ".sqlite")});
  vormika::testing::StationProcess station(VORMIKA_BIN_DIR "/vormika-station", options, dir.File(label + ".log"));
  std::vector<std::unique_ptr<Connection>> idle, slow;
  for (int i = 0; i < 256; ++i) {
    idle.push_back(std::make_unique<Connection>(station.Port(), idleFrom));
    if (idle.back()->Send(Get("/healthz"))) idle.back()->ReadResponse(std::chrono::seconds(2));
  }
  for (int i = 0; i < 600; ++i) {
    slow.push_back(std::make_unique<Connection>(station.Port(), slowFrom));
    slow.back()->Send("GET / HTTP/1.1\r\nHost: x\r\n");
  }
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    while (!stop) {
      for (auto& c : slow) c->Send("X-Slow: 1\r\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  std::vector<double> latencies;
  int ok = 0;
  for (int i = 0; i < requests; ++i) {
    const auto start = Clock::now();
    Connection c(station.Port(), "127.0.0.1");
    std::string response;
    if (c.Send(Get(std::string(kStationPath) + "?level=1"))) response = c.ReadResponse(std::chrono::seconds(30));
    ok += Connection::Status(response) == 200;
    latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  stop = true;
  trickle.join();
  std::sort(latencies.begin(), latencies.end());
  std::printf("lockout, %-36s %d of %d answered 200, p50 %.2f ms, p99 %.2f ms\n", (label + ":").c_str(), ok, requests,
              latencies[latencies.size() / 2], latencies[latencies.size() * 99 / 100]);
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&] { return i + 1 < argc ? std::atoi(argv[++i]) : 0; };
    if (a == "--entries") settings.entries = value();
    else if (a == "--seconds") settings.seconds = value();
    else if (a == "--clients") settings.clients = value();
    else if (a == "--rounds") settings.rounds = value();
    else if (a == "--no-postgres") settings.postgres = false;
    else if (a == "--store-only") settings.http = false;
    else if (a == "--no-lockout") settings.lockout = false;
    else if (a == "--uploads-only") settings.uploadsOnly = true;
    else if (a == "--no-peer") settings.peer = false;
    else if (a == "--station" && i + 1 < argc) settings.station = argv[++i];
    else if (a == "--baseline" && i + 1 < argc) settings.baseline = argv[++i];
    else {
      std::fprintf(stderr, "usage: %s [--entries N] [--seconds S] [--clients C] [--rounds R] [--no-postgres] "
                   "[--station PATH] [--baseline PATH] [--store-only] [--no-lockout] [--uploads-only] [--no-peer]\n", argv[0]);
      return 2;
    }
  }
  vormika::testing::TempDir dir;
  const int threads = std::max(4, 2 * static_cast<int>(std::thread::hardware_concurrency()));
  std::unique_ptr<vormika::testing::PgCluster> cluster;

  std::vector<Engine> engines;
  const auto addEngine = [&](const std::string& label, const std::string& db, const std::string& program,
                              pid_t databasePid) {
    Engine e;
    e.label = label;
    e.db = db;
    e.program = program;
    e.databasePid = databasePid;
    engines.push_back(std::move(e));
  };
  for (const bool before : {false, true}) {
    if (before && settings.baseline.empty()) break;
    const std::string program = before ? settings.baseline : settings.station, suffix = before ? " before" : "";
    addEngine("sqlite" + suffix, dir.File(before ? "before.sqlite" : "bench.sqlite"), program, 0);
    if (settings.postgres) {
      if (!cluster) cluster = std::make_unique<vormika::testing::PgCluster>();
      addEngine("postgresql" + suffix, cluster->NewDatabase(), program, cluster->ServerPid());
    }
  }
  // The databases' and the disk's own costs, before any load.
  DatabaseFloor databaseFloor;
  databaseFloor.sync4k = SyncMicros(dir.File("floor.dat"), 4096);
  databaseFloor.sync1m = SyncMicros(dir.File("floor.dat"), 1 << 20);
  databaseFloor.sqliteCommit = SqliteCommitMicros(dir.File("floor.sqlite"));
  if (cluster) {
    const std::string db = cluster->NewDatabase();
    databaseFloor.roundTrip = PostgresMicros(db, "SELECT 1", "SELECT 1");
    databaseFloor.commit = PostgresMicros(db, "CREATE TABLE floor (n BIGINT)", "INSERT INTO floor VALUES (1)");
  }
  for (Engine& e : engines) {
    const auto start = Clock::now();
    const bool thisBuild = e.program == settings.station;
    if (thisBuild) {
      Populate(e.db, settings.entries);
      std::fprintf(stderr, "%s: %d entries stored in %.1f s\n", e.label.c_str(), settings.entries,
                   std::chrono::duration<double>(Clock::now() - start).count());
    }
    // The store's own costs are this build's, measured in this process: once per engine.
    if (e.program == settings.station) {
      // The store's own cost of a player's places and of a page, without HTTP: each must stay flat (or grow
      // by a logarithm at most) as the entries grow.
      auto store = OpenStore(e.db);
      std::mt19937 random(7);
      const auto lookup = [&](int) {
        if (!store->Player(PlayerName(static_cast<int>(random() % settings.entries)))) std::abort();
      };
      const auto pageAfter = [&](int i) {
        store->Standings(1 + i % 2, 50,
                         RankKey{static_cast<int>(random() % 3001), static_cast<std::int64_t>(random() % settings.entries)},
                         std::nullopt);
      };
      const auto firstPage = [&](int i) { store->Standings(1 + i % 2, 50, std::nullopt, std::nullopt); };
      e.lookupMicros = MicrosPerCall(lookup);
      e.pageMicros = MicrosPerCall(pageAfter);
      e.firstPageMicros = MicrosPerCall(firstPage);
      if (e.label == "sqlite") {
        e.lookupSteps = StepsPerCall(1000, lookup);
        e.pageSteps = StepsPerCall(1000, pageAfter);
        e.firstPageSteps = StepsPerCall(1000, firstPage);
      }
    }
    if (!settings.http) continue;
    std::vector<std::string> args{"--listen", "127.0.0.1:0", "--db", e.db, "--uploads", "0", "--max-connections",
                                  "1024", "--threads", std::to_string(threads)};
    // All clients come from one address; an older station without the per-address limit takes no such option.
    if (Mentions(e.program, "--max-client-connections")) args.insert(args.end(), {"--max-client-connections", "0"});
    e.station = std::make_unique<vormika::testing::StationProcess>(e.program, args, dir.File(e.label + ".log"));
    if (!thisBuild) {
      PopulateOverHttp(e.station->Port(), settings.entries);
      Analyze(e.db);
      std::fprintf(stderr, "%s: %d entries uploaded in %.1f s\n", e.label.c_str(), settings.entries,
                   std::chrono::duration<double>(Clock::now() - start).count());
    }
  }
  const auto printStore = [&] {
    for (const Engine& e : engines) {
      if (e.program != settings.station) continue;
      std::printf("%s store, %d entries: place lookup %.1f us, page after a random key %.1f us, first page %.1f us\n",
                  e.label.c_str(), settings.entries, e.lookupMicros, e.pageMicros, e.firstPageMicros);
      if (e.label == "sqlite")
        std::printf("%s store, %d entries, SQLite steps: place lookup %.0f, page after a random key %.0f, first page "
                    "%.0f\n", e.label.c_str(), settings.entries, e.lookupSteps, e.pageSteps, e.firstPageSteps);
    }
  };
  if (!settings.http) {
    printStore();
    return 0;
  }
  // The floor's own log: the station's request log costs it a line per request, the floor writes none.
  vormika::testing::StationProcess floor(VORMIKA_BIN_DIR "/station_floor", {std::to_string(threads)},
                                         dir.File("floor.log"));

  std::vector<Result> floors;
  auto none = [](int, long) {};
  auto floorRun = [&] {
    floors.push_back(WithCpu(floor.Pid(), 0, [&] {
      return Load(floor.Port(), settings, [](int, long) { return Get("/"); }, none);
    }));
    return floors.back().rate;
  };
  // A load on an engine's station, with what it cost the station and the database server.
  const auto load = [&](const Engine& e, auto request, auto answered) {
    return WithCpu(e.station->Pid(), e.databasePid,
                   [&] { return Load(e.station->Port(), settings, request, answered); });
  };
  // The upload bodies, one for each total of a single score, made once: the form's text encoding costs the clients
  // more than the station's answer does. An upload's name (plain ASCII) goes between the two halves.
  std::vector<std::pair<std::string, std::string>> uploadBodies;
  for (int score = 1; score <= 1000; ++score) {
    const std::string body = vormika::station::testing::FormBody(
        vormika::station::testing::UploadFields("NAME", "", "", {{score}}));
    const std::size_t at = body.find("name1=NAME");
    if (at == std::string::npos) std::abort();
    uploadBodies.emplace_back(body.substr(0, at + 6), body.substr(at + 10));
  }
  for (int round = 0; round < settings.rounds; ++round) {
    for (Engine& e : engines) {
      if (!settings.uploadsOnly) {
        e.standingsFloor.push_back(floorRun());
        // Standings: the first page or a page after a random key, at the two levels that hold entries; random keys
        // make nearly every page one not asked for before.
        std::vector<std::mt19937> randoms;
        for (int c = 0; c < settings.clients; ++c) randoms.emplace_back(round * 1000 + c);
        e.standings.push_back(load(e, [&](int c, long i) {
          const int level = 1 + static_cast<int>(i % 2);
          std::string target = std::string(kStationPath) + "?level=" + std::to_string(level);
          if (i % 4) target += "&after=" + CursorText({static_cast<int>(randoms[c]() % 3001),
                                                       static_cast<std::int64_t>(randoms[c]() % settings.entries)});
          return Get(target);
        }, none));
        e.firstPagesFloor.push_back(floorRun());
        // First pages, what most visitors read: the same few targets again and again, answered from kept pages
        // after one database read of the store's version.
        e.firstPages.push_back(load(e, [&](int, long i) {
          return Get(std::string(kStationPath) + "?level=" + std::to_string(1 + i % 2));
        }, none));
      }
      e.uploadsFloor.push_back(floorRun());
      // Uploads: new names, each answered upload to be found on disk afterwards.
      std::mutex mutex;
      std::vector<std::string> answered;
      const bool sqlite = e.databasePid == 0;
      e.uploads.push_back(WatchingSize(sqlite ? e.db + "-wal" : std::string(), e.walMost, [&] {
        return load(e, [&](int c, long i) {
          const std::string name = "u" + std::to_string(round) + "-" + std::to_string(c) + "-" + std::to_string(i);
          const auto& [before, after] = uploadBodies[static_cast<std::size_t>(i % 1000)];
          return vormika::testing::PostRequest(std::string(kStationPath), before + name + after);
        }, [&](int c, long i) {
          std::lock_guard lock(mutex);
          answered.push_back("u" + std::to_string(round) + "-" + std::to_string(c) + "-" + std::to_string(i));
        });
      }));
      // Once uploads have stopped, the journal is to shrink back: its size after a few quiet seconds.
      if (sqlite && round + 1 == settings.rounds) {
        const auto quiet = Clock::now() + std::chrono::seconds(5);
        while (FileBytes(e.db + "-wal") > (1 << 20) && Clock::now() < quiet)
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
        e.walAfter = FileBytes(e.db + "-wal");
      }
      e.answeredNames.insert(e.answeredNames.end(), answered.begin(), answered.end());
    }
  }
  floorRun();

  // Each figure as the median over the rounds, with the lowest and highest beside it; ratios are taken to
  // the floor run just before, and the latencies to the floor runs' medians.
  struct Spread {
    double median = 0, low = 0, high = 0;
  };
  auto spread = [](std::vector<double> values) {
    Spread s;
    if (values.empty()) return s;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    s.low = values.front();
    s.high = values.back();
    return s;
  };
  auto field = [](const std::vector<Result>& rs, double Result::*f) {
    std::vector<double> values;
    for (const Result& r : rs) values.push_back(r.*f);
    return values;
  };
  const Spread floorRate = spread(field(floors, &Result::rate)), floorP50 = spread(field(floors, &Result::p50)),
               floorP99 = spread(field(floors, &Result::p99));
  std::printf("%d clients, %d s a run, %d rounds, %d entries, %d server threads\n", settings.clients,
              settings.seconds, settings.rounds, settings.entries, threads);
  std::printf("%-24s %18s %18s %8s %7s %8s %7s %6s\n", "", "req/s [low-high]", "% floor [low-high]", "p50 ms",
              "x floor", "p99 ms", "x floor", "errors");
  auto row = [&](const std::string& label, const std::vector<Result>& rs, const std::vector<double>& floorRates) {
    long errors = 0;
    std::vector<double> ratios;
    for (std::size_t i = 0; i < rs.size(); ++i) {
      errors += rs[i].errors;
      if (i < floorRates.size() && floorRates[i] > 0) ratios.push_back(100 * rs[i].rate / floorRates[i]);
    }
    const Spread rate = spread(field(rs, &Result::rate)), ratio = spread(ratios), p50 = spread(field(rs, &Result::p50)),
                 p99 = spread(field(rs, &Result::p99));
    char rateText[40], ratioText[40];
    std::snprintf(rateText, sizeof rateText, "%.0f [%.0f-%.0f]", rate.median, rate.low, rate.high);
    if (ratios.empty()) std::snprintf(ratioText, sizeof ratioText, "100%%");
    else std::snprintf(ratioText, sizeof ratioText, "%.1f%% [%.1f-%.1f]", ratio.median, ratio.low, ratio.high);
    std::printf("%-24s %18s %18s %8.3f %7.2f %8.3f %7.2f %6ld\n", label.c_str(), rateText, ratioText, p50.median,
                p50.median / floorP50.median, p99.median, p99.median / floorP99.median, errors);
  };
  (void)floorRate;
  row("floor (hello)", floors, {});
  // Runs not made (pages with --uploads-only) have no rows.
  for (const Engine& e : engines) {
    if (!e.standings.empty()) row(e.label + " standings", e.standings, e.standingsFloor);
    if (!e.firstPages.empty()) row(e.label + " first pages", e.firstPages, e.firstPagesFloor);
    row(e.label + " uploads", e.uploads, e.uploadsFloor);
  }
  // Where the time of a request goes: the clients' CPU for it, the server's (its busiest thread's share of a run
  // beside it) and the database server's, all its processes and its busiest one.
  std::printf("\nCPU per answered request, us (medians)   clients    server  busiest thread   database  "
              "busiest process\n");
  auto cpuRow = [&](const std::string& label, const std::vector<Result>& rs, bool database) {
    std::vector<double> threadShare, processShare;
    for (const Result& r : rs) {
      const double run = settings.seconds * 1e6 / static_cast<double>(std::max(1L, r.requests));
      threadShare.push_back(100 * r.busiestThreadCpu / run);
      processShare.push_back(100 * r.busiestDatabaseCpu / run);
    }
    std::printf("%-38s %8.1f %9.1f %9.1f (%3.0f%%)", label.c_str(), spread(field(rs, &Result::clientsCpu)).median,
                spread(field(rs, &Result::cpu)).median,
                spread(field(rs, &Result::busiestThreadCpu)).median, spread(threadShare).median);
    if (database)
      std::printf(" %9.1f %9.1f (%3.0f%%)", spread(field(rs, &Result::databaseCpu)).median,
                  spread(field(rs, &Result::busiestDatabaseCpu)).median, spread(processShare).median);
    std::printf("\n");
  };
  cpuRow("floor (hello)", floors, false);
  for (const Engine& e : engines) {
    const bool database = e.databasePid > 0;
    if (!e.standings.empty()) cpuRow(e.label + " standings", e.standings, database);
    if (!e.firstPages.empty()) cpuRow(e.label + " first pages", e.firstPages, database);
    cpuRow(e.label + " uploads", e.uploads, database);
  }
  printStore();
  std::printf("database floor: fdatasync after 4 KB %.0f us, after 1 MB %.0f us; SQLite one-row commit (WAL, "
              "synchronous=FULL) %.0f us\n", databaseFloor.sync4k, databaseFloor.sync1m, databaseFloor.sqliteCommit);
  if (cluster)
    std::printf("database floor: PostgreSQL round trip of a prepared SELECT 1 %.0f us, a one-row commit %.0f us\n",
                databaseFloor.roundTrip, databaseFloor.commit);
  // Upper bounds that those costs set, each as a share of the median floor run before its load. With every core
  // busy with the clients, the server and its database: cores over their CPU a request (the floor's own row
  // shows how near that bound the floor runs). With one writer: a second over the writer's CPU an upload (its
  // waits for the disk and the network left out). A kept PostgreSQL page waits one round trip begun after its
  // request came: the clients over the floor's time a request (clients over its rate) and one idle round trip.
  const double cores = std::thread::hardware_concurrency(), clients = settings.clients;
  const auto share = [&spread](double rate, const std::vector<double>& floorRates) {
    return 100 * rate / std::max(1.0, spread(floorRates).median);
  };
  std::printf("\nceilings, req/s (%% of the floor)      all cores    one writer   one round trip\n");
  {
    const double cpu = spread(field(floors, &Result::clientsCpu)).median + spread(field(floors, &Result::cpu)).median;
    const double all = cores * 1e6 / std::max(1.0, cpu);
    std::printf("%-36s %8.0f (%5.1f%%)\n", "floor (hello)", all, share(all, field(floors, &Result::rate)));
  }
  for (const Engine& e : engines) {
    const bool postgres = e.databasePid > 0;
    const auto ceiling = [&](const std::string& label, const std::vector<Result>& rs,
                             const std::vector<double>& floorRates, bool writer, bool kept) {
      const double cpu = spread(field(rs, &Result::clientsCpu)).median + spread(field(rs, &Result::cpu)).median +
                         spread(field(rs, &Result::databaseCpu)).median;
      const double all = cores * 1e6 / std::max(1.0, cpu);
      std::printf("%-36s %8.0f (%5.1f%%)", label.c_str(), all, share(all, floorRates));
      if (writer) {
        const double busiest = postgres ? spread(field(rs, &Result::busiestDatabaseCpu)).median
                                        : spread(field(rs, &Result::busiestThreadCpu)).median;
        const double one = 1e6 / std::max(1.0, busiest);
        std::printf(" %6.0f (%5.1f%%)", one, share(one, floorRates));
      }
      if (kept) {
        const double floorTime = clients / std::max(1.0, spread(floorRates).median);
        const double rate = clients / (floorTime + databaseFloor.roundTrip / 1e6);
        std::printf(" %15s %6.0f (%5.1f%%)", "", rate, share(rate, floorRates));
      }
      std::printf("\n");
    };
    if (!e.standings.empty()) ceiling(e.label + " standings", e.standings, e.standingsFloor, false, false);
    if (!e.firstPages.empty()) ceiling(e.label + " first pages", e.firstPages, e.firstPagesFloor, false, postgres);
    ceiling(e.label + " uploads", e.uploads, e.uploadsFloor, true, false);
  }
  if (settings.peer) {
    // Uploads on 1, 8 and 64 connections: the floor, the Python peer (bench/peer_station.py, as many entries as
    // the stations hold) and each station, one after another in every round.
    vormika::testing::StationProcess peer(
        "/usr/bin/python3", {VORMIKA_BENCH_DIR "/peer_station.py", dir.File("peer.sqlite"),
                             std::to_string(settings.entries)},
        dir.File("peer.log"));
    const std::vector<int> connections = {1, 8, 64};
    struct Cell {
      std::vector<Result> runs;
    };
    // [connections][target]: the floor, the peer, then the engines.
    std::vector<std::vector<Cell>> cells(connections.size(), std::vector<Cell>(2 + engines.size()));
    std::vector<double> commits;  // a one-row SQLite commit, measured again in each round: the disk is shared
    for (int round = 0; round < settings.rounds; ++round) {
      commits.push_back(SqliteCommitMicros(dir.File("floor-" + std::to_string(round) + ".sqlite")));
      for (std::size_t c = 0; c < connections.size(); ++c) {
        Settings run = settings;
        run.clients = connections[c];
        const auto upload = [&, round, c](int client, long i) {
          const std::string name = "c" + std::to_string(connections[c]) + "-" + std::to_string(round) + "-" +
                                   std::to_string(client) + "-" + std::to_string(i);
          const auto& [before, after] = uploadBodies[static_cast<std::size_t>(i % 1000)];
          return vormika::testing::PostRequest(std::string(kStationPath), before + name + after);
        };
        cells[c][0].runs.push_back(WithCpu(floor.Pid(), 0, [&] {
          return Load(floor.Port(), run, [](int, long) { return Get("/"); }, none);
        }));
        cells[c][1].runs.push_back(WithCpu(peer.Pid(), 0, [&] { return Load(peer.Port(), run, upload, none); }));
        for (std::size_t e = 0; e < engines.size(); ++e)
          cells[c][2 + e].runs.push_back(WithCpu(engines[e].station->Pid(), engines[e].databasePid, [&] {
            return Load(engines[e].station->Port(), run, upload, none);
          }));
      }
    }
    const auto median = [&](const Cell& cell, double Result::*f) { return spread(field(cell.runs, f)).median; };
    std::printf("\nuploads by connections (medians of %d rounds)  uploads/s  %% floor  x peer   p50 ms   p99 ms  "
                "writer CPU us/upload\n", settings.rounds);
    for (std::size_t c = 0; c < connections.size(); ++c) {
      const double floorRate = median(cells[c][0], &Result::rate), peerRate = median(cells[c][1], &Result::rate);
      for (std::size_t t = 0; t < cells[c].size(); ++t) {
        const std::string label = t == 0 ? "floor (hello)" : t == 1 ? "Python peer" : engines[t - 2].label;
        const double rate = median(cells[c][t], &Result::rate);
        std::printf("%2d connection%s %-30s %9.0f %7.1f%% %7.2f %8.3f %8.3f", connections[c],
                    connections[c] == 1 ? " " : "s", label.c_str(), rate, 100 * rate / std::max(1.0, floorRate),
                    rate / std::max(1.0, peerRate), median(cells[c][t], &Result::p50),
                    median(cells[c][t], &Result::p99));
        if (t >= 2) {
          const bool postgres = engines[t - 2].databasePid > 0;
          std::printf(" %9.1f", median(cells[c][t], postgres ? &Result::busiestDatabaseCpu : &Result::busiestThreadCpu));
        }
        std::printf("\n");
      }
    }
    // One player alone: an upload's wait against the least it could be, one bare request and one SQLite commit.
    const double commit = spread(commits).median / 1000;
    const double least = median(cells[0][0], &Result::p50) + commit;
    for (std::size_t e = 0; e < engines.size(); ++e)
      if (engines[e].databasePid == 0)
        std::printf("1 connection, %s: p50 %.3f ms = %.2f x (floor %.3f ms + one SQLite commit %.3f ms, the median "
                    "of the rounds' [%.3f-%.3f]); Python peer %.3f ms\n", engines[e].label.c_str(),
                    median(cells[0][2 + e], &Result::p50), median(cells[0][2 + e], &Result::p50) / least,
                    median(cells[0][0], &Result::p50), commit, spread(commits).low / 1000,
                    spread(commits).high / 1000, median(cells[0][1], &Result::p50));
  }
  if (settings.lockout) {
    Lockout(dir, "one address, per-address limit", {}, "127.0.0.2", "127.0.0.2", 1000);
    Lockout(dir, "two addresses, no per-address limit", {"--max-client-connections", "0"}, "127.0.0.2", "127.0.0.3",
            1000);
  }
  for (const Engine& e : engines)
    if (e.walAfter >= 0)
      std::printf("%s: journal at most %.1f MB while uploads ran, %.1f MB once they had stopped\n", e.label.c_str(),
                  static_cast<double>(e.walMost) / (1 << 20), static_cast<double>(e.walAfter) / (1 << 20));
  // Only now, with every run over (the peer's and the lockout's too), is each database opened by this build's
  // store: it brings another build's database up to its own schema, which that build's station would no longer
  // write.
  for (Engine& e : engines) {
    auto store = OpenStore(e.db);
    for (const std::string& name : e.answeredNames) e.missing += !store->Player(name);
    e.answered = static_cast<long>(e.answeredNames.size());
  }
  bool ok = true;
  for (const Engine& e : engines) {
    std::printf("%s: %ld uploads answered 200, %ld of them missing from the database\n", e.label.c_str(), e.answered,
                e.missing);
    ok = ok && e.missing == 0;
  }
  return ok ? 0 : 1;
}
