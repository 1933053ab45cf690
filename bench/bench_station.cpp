// Benchmark (not a test): the station under 64 concurrent loopback clients posting real form bodies and reading
// standings pages of a store of 100 000 entries, on SQLite and on PostgreSQL (a throwaway cluster), beside the
// floor: a bare "hello" server of the same HTTP library, in the same run, interleaved. Reports requests per
// second and p50/p99 latency as ratios to the floor, and checks that every answered upload is on disk. Then
// one address's idle and slow connections against another address's requests (the lockout figures).
//
// usage: bench_station [--entries N] [--seconds S] [--clients C] [--rounds R] [--no-postgres]
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <vector>

#include "station/pages.h"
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
};

struct Result {
  double rate = 0;
  double p50 = 0, p99 = 0;  // milliseconds
  long errors = 0;
};

Upload RandomUpload(const std::string& name, std::mt19937& random) {
  std::vector<int> easy = {static_cast<int>(random() % 1001), static_cast<int>(random() % 1001),
                           static_cast<int>(random() % 1001)};
  std::sort(easy.rbegin(), easy.rend());
  for (int& s : easy) s = std::max(s, 1);
  std::vector<std::vector<int>> scores = {easy};
  if (random() % 3 == 0) scores.push_back({static_cast<int>(random() % 1000) + 1});
  auto parsed = ParseUpload(vormika::station::testing::FormBody(
      vormika::station::testing::UploadFields(name, "", "", scores)));
  return std::get<Upload>(parsed);
}

void Populate(const std::string& db, int entries) {
  auto store = OpenStore(db);
  std::atomic<int> next{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([&, t] {
      std::mt19937 random(t);
      for (int i; (i = next++) < entries;) store->Submit(RandomUpload("player" + std::to_string(i), random), "2024-01-01 00:00:00");
    });
  }
  for (auto& t : threads) t.join();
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
  std::unique_ptr<vormika::testing::StationProcess> station;
  std::vector<Result> standings, firstPages, uploads;
  long answered = 0, missing = 0;
};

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
    else {
      std::fprintf(stderr, "usage: %s [--entries N] [--seconds S] [--clients C] [--rounds R] [--no-postgres]\n", argv[0]);
      return 2;
    }
  }
  vormika::testing::TempDir dir;
  const int threads = std::max(4, 2 * static_cast<int>(std::thread::hardware_concurrency()));
  std::unique_ptr<vormika::testing::PgCluster> cluster;

  std::vector<Engine> engines;
  engines.push_back({"sqlite", dir.File("bench.sqlite"), nullptr, {}, {}, {}, 0, 0});
  if (settings.postgres) {
    cluster = std::make_unique<vormika::testing::PgCluster>();
    engines.push_back({"postgresql", cluster->NewDatabase(), nullptr, {}, {}, {}, 0, 0});
  }
  for (Engine& e : engines) {
    const auto start = Clock::now();
    Populate(e.db, settings.entries);
    std::fprintf(stderr, "%s: %d entries stored in %.1f s\n", e.label.c_str(), settings.entries,
                 std::chrono::duration<double>(Clock::now() - start).count());
    e.station = std::make_unique<vormika::testing::StationProcess>(
        VORMIKA_BIN_DIR "/vormika-station",
        // Every client comes from the one loopback address: no per-address limit.
        std::vector<std::string>{"--listen", "127.0.0.1:0", "--db", e.db, "--uploads", "0", "--max-connections",
                                 "1024", "--max-client-connections", "0", "--threads", std::to_string(threads)},
        dir.File(e.label + ".log"));
  }
  // The floor's own log: the station's request log costs it a line per request, the floor writes none.
  vormika::testing::StationProcess floor(VORMIKA_BIN_DIR "/station_floor", {std::to_string(threads)},
                                         dir.File("floor.log"));

  std::vector<Result> floors;
  auto none = [](int, long) {};
  auto floorRun = [&] { floors.push_back(Load(floor.Port(), settings, [](int, long) { return Get("/"); }, none)); };
  for (int round = 0; round < settings.rounds; ++round) {
    for (Engine& e : engines) {
      floorRun();
      // Standings: the first page or a page after a random key, at the two levels that hold entries; random keys
      // make nearly every page one not asked for before.
      std::vector<std::mt19937> randoms;
      for (int c = 0; c < settings.clients; ++c) randoms.emplace_back(round * 1000 + c);
      e.standings.push_back(Load(e.station->Port(), settings, [&](int c, long i) {
        const int level = 1 + static_cast<int>(i % 2);
        std::string target = std::string(kStationPath) + "?level=" + std::to_string(level);
        if (i % 4) target += "&after=" + CursorText({static_cast<int>(randoms[c]() % 3001),
                                                     static_cast<std::int64_t>(randoms[c]() % settings.entries)});
        return Get(target);
      }, none));
      // First pages, what most visitors read: the same few targets again and again, answered from kept pages
      // after one database read of the store's version.
      e.firstPages.push_back(Load(e.station->Port(), settings, [&](int, long i) {
        return Get(std::string(kStationPath) + "?level=" + std::to_string(1 + i % 2));
      }, none));
      // Uploads: new names, each answered upload to be found on disk afterwards.
      std::mutex mutex;
      std::vector<std::string> answered;
      e.uploads.push_back(Load(e.station->Port(), settings, [&](int c, long i) {
        const std::string name = "u" + std::to_string(round) + "-" + std::to_string(c) + "-" + std::to_string(i);
        return vormika::testing::PostRequest(std::string(kStationPath),
            vormika::station::testing::FormBody(vormika::station::testing::UploadFields(
                name, "", "", {{static_cast<int>(i % 1000) + 1}})));
      }, [&](int c, long i) {
        std::lock_guard lock(mutex);
        answered.push_back("u" + std::to_string(round) + "-" + std::to_string(c) + "-" + std::to_string(i));
      }));
      auto store = OpenStore(e.db);
      for (const std::string& name : answered) e.missing += !store->Player(name);
      e.answered += static_cast<long>(answered.size());
    }
  }
  floorRun();

  auto mean = [](const std::vector<Result>& rs, double Result::*field) {
    double sum = 0;
    for (const Result& r : rs) sum += r.*field;
    return rs.empty() ? 0 : sum / rs.size();
  };
  const double floorRate = mean(floors, &Result::rate), floorP50 = mean(floors, &Result::p50),
               floorP99 = mean(floors, &Result::p99);
  std::printf("%d clients, %d s a run, %d rounds, %d entries, %d server threads\n", settings.clients,
              settings.seconds, settings.rounds, settings.entries, threads);
  std::printf("%-22s %12s %9s %9s %9s %9s %9s %7s\n", "", "req/s", "ratio", "p50 ms", "ratio", "p99 ms", "ratio",
              "errors");
  auto row = [&](const std::string& label, const std::vector<Result>& rs) {
    long errors = 0;
    for (const Result& r : rs) errors += r.errors;
    std::printf("%-22s %12.0f %8.1f%% %9.3f %9.2f %9.3f %9.2f %7ld\n", label.c_str(), mean(rs, &Result::rate),
                100 * mean(rs, &Result::rate) / floorRate, mean(rs, &Result::p50), mean(rs, &Result::p50) / floorP50,
                mean(rs, &Result::p99), mean(rs, &Result::p99) / floorP99, errors);
  };
  row("floor (hello)", floors);
  for (const Engine& e : engines) {
    row(e.label + " standings", e.standings);
    row(e.label + " first pages", e.firstPages);
    row(e.label + " uploads", e.uploads);
  }
  Lockout(dir, "one address, per-address limit", {}, "127.0.0.2", "127.0.0.2", 1000);
  Lockout(dir, "two addresses, no per-address limit", {"--max-client-connections", "0"}, "127.0.0.2", "127.0.0.3",
          1000);
  bool ok = true;
  for (const Engine& e : engines) {
    std::printf("%s: %ld uploads answered 200, %ld of them missing from the database\n", e.label.c_str(), e.answered,
                e.missing);
    ok = ok && e.missing == 0;
  }
  return ok ? 0 : 1;
}
