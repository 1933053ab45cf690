// The real vormika-station over loopback HTTP: routes, the limits and their answers, draining on SIGTERM,
// and no answered upload lost to SIGKILL.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <unistd.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <sys/prctl.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <iterator>
#include <set>
#include <sstream>

#include "station/pages.h"
#include "station/play_files.h"
#include "station/store.h"
#include "support/pg_cluster.h"
#include "support/station_forms.h"
#include "support/station_process.h"
#include "support/temp_dir.h"

namespace vormika::station {
namespace {

using vormika::testing::Connection;
using vormika::testing::Exchange;
using vormika::testing::GetRequest;
using vormika::testing::PostRequest;
using vormika::testing::ServerHasReadAll;
using vormika::testing::WaitFor;
using vormika::testing::StationProcess;

const std::string kProgram = VORMIKA_BIN_DIR "/vormika-station";
const std::string kPath(kStationPath);

std::string Body(const std::string& name, int score = 900, const std::string& mail = "") {
  return testing::FormBody(testing::UploadFields(name, mail, "", {{score}}));
}

class StationHttp : public ::testing::Test {
 protected:
  std::unique_ptr<StationProcess> Start(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"--listen", "127.0.0.1:0", "--db", Db()};
    // The runs' key stays in the test's folder: with PostgreSQL the station would make one in the user's data
    // folder.
    if (std::find(extra.begin(), extra.end(), "--run-key") == extra.end())
      args.insert(args.end(), {"--run-key", dir_.File("run.key")});
    args.insert(args.end(), extra.begin(), extra.end());
    // A log of its own per start, so that a restart's port is not read from the last run's lines.
    return std::make_unique<StationProcess>(kProgram, args, dir_.File("station" + std::to_string(++starts_) + ".log"));
  }
  std::string Db() const { return dir_.File("station.sqlite"); }

  vormika::testing::TempDir dir_;
  int starts_ = 0;
};

TEST_F(StationHttp, UploadThenStandingsPageJsonAndHealth) {
  auto station = Start();
  const std::string answer = Exchange(station->Port(), PostRequest(kPath, Body("山田太郎")));
  EXPECT_EQ(Connection::Status(answer), 200) << answer;
  EXPECT_NE(answer.find("Content-Type: text/html; charset=utf-8"), std::string::npos);
  const std::string page = Exchange(station->Port(), GetRequest(kPath));
  EXPECT_EQ(Connection::Status(page), 200);
  EXPECT_NE(page.find("<meta charset=\"utf-8\">"), std::string::npos);
  EXPECT_NE(page.find("山田太郎"), std::string::npos);
  const std::string json = Exchange(station->Port(), GetRequest("/api/v1/standings?level=1&limit=50"));
  EXPECT_NE(json.find("Content-Type: application/json"), std::string::npos);
  EXPECT_NE(json.find("\"place\":1,\"name\":\"山田太郎\""), std::string::npos) << json;
  EXPECT_EQ(Connection::Status(Exchange(station->Port(), GetRequest("/api/v1/players/%E5%B1%B1%E7%94%B0%E5%A4%AA%E9%83%8E"))), 200);
  EXPECT_EQ(Connection::Status(Exchange(station->Port(), GetRequest("/api/v1/players/nobody"))), 404);
  EXPECT_EQ(Connection::Status(Exchange(station->Port(), GetRequest("/healthz"))), 200);
  EXPECT_EQ(Connection::Status(Exchange(station->Port(), GetRequest("/nothing"))), 404);
  // One log line per request, the request line's bytes escaped.
  Exchange(station->Port(), GetRequest("/x%0A\xff"));
  // The line is written once the answer is sent, so it may land just after the client has read it.
  std::string log;
  EXPECT_TRUE(WaitFor([&] { return (log = station->Log()).find("/x%0A") != std::string::npos; }));
  EXPECT_NE(log.find("\"POST /freesoft/cgi-bin97/vormika.cgi\" 200"), std::string::npos) << log;
  EXPECT_NE(log.find("\"GET /x%0A\\xff\" 404"), std::string::npos) << log;
}

// A body over the limit gets 413 without being read to the end; the station goes on serving others.
TEST_F(StationHttp, OversizedBodyGets413) {
  auto station = Start();
  Connection c(station->Port());
  const std::string body(20000, 'a');
  c.Send(PostRequest(kPath, body));
  const std::string response = c.ReadResponse();
  EXPECT_EQ(Connection::Status(response), 413) << response;
  EXPECT_EQ(Connection::Status(Exchange(station->Port(), GetRequest("/healthz"))), 200);
}

TEST_F(StationHttp, OversizedHeaderGets431) {
  auto station = Start();
  const std::string response =
      Exchange(station->Port(), "GET /healthz HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(9000, 'b') + "\r\n\r\n");
  EXPECT_EQ(Connection::Status(response), 431) << response;
  EXPECT_EQ(Connection::Status(Exchange(station->Port(), GetRequest("/healthz"))), 200);
}

// A client that sends too slowly gets 408 once the request deadline passes, not before; a silent idle one is
// just closed.
TEST_F(StationHttp, SlowClientGets408) {
  auto station = Start({"--timeout", "1"});
  // Before the connection exists, so the station's deadline for it cannot have started earlier.
  const auto started = std::chrono::steady_clock::now();
  Connection slow(station->Port());
  Connection idle(station->Port());
  slow.Send("POST " + kPath + " HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nname1=");
  EXPECT_EQ(Connection::Status(slow.ReadResponse()), 408);
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::seconds(1)) << "answered before the deadline";
  EXPECT_TRUE(idle.ClosedWithin(std::chrono::seconds(60)));
  EXPECT_EQ(Connection::Status(Exchange(station->Port(), GetRequest("/healthz"))), 200);
}

// Near the connection limit an idle connection (the one the station saw idle longest; under load that need not
// be the first one answered) is closed to make room for a new one; the others are still served. A long
// pressure timeout, so that the sweep closes none of them on a slow machine.
TEST_F(StationHttp, NearTheConnectionLimitAnIdleConnectionIsClosedToMakeRoom) {
  auto station = Start({"--max-connections", "8", "--pressure-timeout", "600"});
  std::vector<std::unique_ptr<Connection>> held;
  for (int i = 0; i < 6; ++i) {  // up to three quarters of the limit: nothing is closed
    held.push_back(std::make_unique<Connection>(station->Port()));
    held.back()->Send(GetRequest("/healthz"));
    EXPECT_EQ(Connection::Status(held.back()->ReadResponse()), 200);  // kept alive, so still counted
  }
  EXPECT_EQ(Connection::Status(Exchange(station->Port(), GetRequest("/healthz"))), 200);
  std::size_t closed = held.size();
  EXPECT_TRUE(WaitFor([&] {
    for (std::size_t i = 0; i < held.size(); ++i)
      if (held[i]->ClosedWithin(std::chrono::milliseconds(0))) closed = i;
    return closed < held.size();
  }));
  for (std::size_t i = 0; i < held.size(); ++i) {
    if (i == closed) continue;
    held[i]->Send(GetRequest("/healthz"));
    EXPECT_EQ(Connection::Status(held[i]->ReadResponse()), 200) << i;
  }
}

// Near the connection limit a request head still arriving has the short deadline, not the client timeout.
TEST_F(StationHttp, NearTheConnectionLimitSlowHeadsGet408Early) {
  auto station = Start({"--max-connections", "4", "--timeout", "120"});
  std::vector<std::unique_ptr<Connection>> slow;
  for (int i = 0; i < 5; ++i) {
    slow.push_back(std::make_unique<Connection>(station->Port()));
    slow.back()->Send("GET " + kPath + " HTTP/1.1\r\nHost: x\r\n");
  }
  // A hang guard far below the 120 s timeout.
  for (auto& c : slow) EXPECT_EQ(Connection::Status(c->ReadResponse(std::chrono::seconds(60))), 408);
}

// Out of file descriptors, the station tries to accept again a little later rather than in a loop that takes a
// whole core, and serves again once descriptors come free.
TEST_F(StationHttp, OutOfDescriptorsTheStationWaitsForOneInsteadOfSpinning) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizers' own checks open files; with none left they report faults that are not there and stop.
  GTEST_SKIP() << "not meaningful with the sanitizers' runtime short of descriptors";
#endif
  StationProcess station("/usr/bin/prlimit",
                         {"--nofile=64", kProgram, "--listen", "127.0.0.1:0", "--db", Db(), "--threads", "2",
                          "--max-connections", "1000", "--max-client-connections", "0", "--timeout", "600"},
                         dir_.File("station.log"));
  const std::string fds = "/proc/" + std::to_string(station.Pid()) + "/fd";
  const auto open = [&] {
    return std::distance(std::filesystem::directory_iterator(fds), std::filesystem::directory_iterator{});
  };
  // More connections than the station has descriptors for: the rest wait in the listen queue.
  std::vector<std::unique_ptr<Connection>> held;
  for (int i = 0; i < 100; ++i) held.push_back(std::make_unique<Connection>(station.Port()));
  ASSERT_TRUE(WaitFor([&] { return open() >= 64; })) << open();
  const auto cpuTicks = [&] {
    std::ifstream in("/proc/" + std::to_string(station.Pid()) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
      if (i >= 14) ticks += std::stol(field);  // utime and stime
    return ticks;
  };
  const long before = cpuTicks();
  std::this_thread::sleep_for(std::chrono::seconds(1));  // the window measured, not a wait for an event
  const long spent = cpuTicks() - before;
  EXPECT_LT(spent, sysconf(_SC_CLK_TCK) / 4) << "CPU ticks in 1 s with accept failing";
  held.clear();
  EXPECT_TRUE(WaitFor([&] { return Connection::Status(Exchange(station.Port(), GetRequest("/healthz"))) == 200; }));
}

TEST_F(StationHttp, UploadsBeyondTheRateGet429WithRetryAfter) {
  auto station = Start({"--uploads", "2", "--upload-window", "60"});
  EXPECT_EQ(Connection::Status(Exchange(station->Port(), PostRequest(kPath, Body("a")))), 200);
  EXPECT_EQ(Connection::Status(Exchange(station->Port(), PostRequest(kPath, Body("b")))), 200);
  const std::string limited = Exchange(station->Port(), PostRequest(kPath, Body("c")));
  EXPECT_EQ(Connection::Status(limited), 429) << limited;
  const std::size_t at = limited.find("Retry-After: ");
  ASSERT_NE(at, std::string::npos);
  const int wait = std::stoi(limited.substr(at + 13));
  EXPECT_GE(wait, 1);
  EXPECT_LE(wait, 60);
  // Reading is not limited, and the refused upload was not stored.
  const std::string json = Exchange(station->Port(), GetRequest("/api/v1/players/c"));
  EXPECT_EQ(Connection::Status(json), 404);
}

// Behind a proxy on this machine the limit counts the players' addresses, which the proxy passes on.
TEST_F(StationHttp, TrustedForwardedForIsTheAddressTheUploadLimitCounts) {
  auto station = Start({"--uploads", "1", "--trust-forwarded"});
  const auto post = [&](const std::string& name, const std::string& forwarded) {
    const std::string body = Body(name);
    return Connection::Status(Exchange(station->Port(),
        "POST " + kPath + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        "X-Forwarded-For: " + forwarded + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body));
  };
  EXPECT_EQ(post("a", "192.0.2.1"), 200);
  EXPECT_EQ(post("b", "192.0.2.2"), 200);
  EXPECT_EQ(post("c", "198.51.100.7, 192.0.2.1"), 429);  // the proxy's own entry is the last one
  // A proxy that adds a field of its own after the client's (as HAProxy does): still the proxy's entry.
  EXPECT_EQ(post("d", "198.51.100.8\r\nX-Forwarded-For: 192.0.2.2"), 429);
  // Junk gets no fresh allowance each time: it counts as the proxy, once.
  EXPECT_EQ(post("e", "junk-1"), 200);
  EXPECT_EQ(post("f", "junk-2"), 429);
}

// Two proxies in a row: the client is the entry before the inner proxy's.
TEST_F(StationHttp, TrustedHopsTakeTheEntryBeforeTheTrustedProxies) {
  auto station = Start({"--uploads", "1", "--trust-forwarded", "--trusted-hops", "2"});
  const auto post = [&](const std::string& name, const std::string& forwarded) {
    const std::string body = Body(name);
    return Connection::Status(Exchange(station->Port(),
        "POST " + kPath + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        "X-Forwarded-For: " + forwarded + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body));
  };
  EXPECT_EQ(post("a", "203.0.113.1, 192.0.2.1, 10.0.0.2"), 200);
  EXPECT_EQ(post("b", "203.0.113.2, 192.0.2.1, 10.0.0.2"), 429);
  EXPECT_EQ(post("c", "192.0.2.1, 192.0.2.2, 10.0.0.2"), 200);
}

// SIGTERM: new connections are refused, a request already begun is finished and answered, then the exit.
TEST_F(StationHttp, SigtermFinishesTheRequestsInFlight) {
  auto station = Start();
  Connection inFlight(station->Port());
  Connection headOnly(station->Port());  // stopped in the middle of its head
  Connection idle(station->Port());
  const std::string request = PostRequest(kPath, Body("late"));
  const std::string other = PostRequest(kPath, Body("later"));
  inFlight.Send(request.substr(0, request.size() - 10));
  headOnly.Send(other.substr(0, 20));
  // Begun means read by the station, not merely sent.
  ASSERT_TRUE(WaitFor([&] {
    return ServerHasReadAll(station->Port(), inFlight.LocalPort()) &&
           ServerHasReadAll(station->Port(), headOnly.LocalPort());
  }));
  station->Signal(SIGTERM);
  EXPECT_TRUE(idle.ClosedWithin(std::chrono::seconds(60)));
  EXPECT_FALSE(Connection(station->Port()).Connected());
  inFlight.Send(request.substr(request.size() - 10));
  headOnly.Send(other.substr(20));
  for (Connection* c : {&inFlight, &headOnly}) {
    const std::string answer = c->ReadResponse();
    EXPECT_EQ(Connection::Status(answer), 200) << answer;
    EXPECT_NE(answer.find("Connection: close"), std::string::npos);
  }
  EXPECT_EQ(station->Wait(std::chrono::seconds(10)), 0) << station->Log();
  EXPECT_TRUE(OpenSqliteStore(Db())->Player("late"));
  EXPECT_TRUE(OpenSqliteStore(Db())->Player("later"));
}

// The station killed at a random moment of a stream of uploads (after a random number of answers, so that a slow
// machine does not shorten the stream): after a restart every upload that was answered 200 is there, and the
// database is sound.
TEST_F(StationHttp, SigkillLosesNoAnsweredUpload) {
  std::mt19937 random(11);
  std::set<std::string> answered;
  std::mutex mutex;
  int round = 0;
  for (; round < 3; ++round) {
    auto station = Start({"--uploads", "0"});
    std::atomic<bool> stop{false};
    std::vector<std::thread> clients;
    for (int t = 0; t < 4; ++t) {
      clients.emplace_back([&, t, port = station->Port()] {
        for (int i = 0; !stop; ++i) {
          const std::string name = "r" + std::to_string(round) + "c" + std::to_string(t) + "n" + std::to_string(i);
          Connection c(port);
          if (!c.Connected() || !c.Send(PostRequest(kPath, Body(name, 1 + i % 1000), true))) break;
          if (Connection::Status(c.ReadResponse()) != 200) break;
          std::lock_guard lock(mutex);
          answered.insert(name);
        }
      });
    }
    const std::size_t killAfter = [&] {
      std::lock_guard lock(mutex);
      return answered.size() + 5 + random() % 40;
    }();
    EXPECT_TRUE(WaitFor([&] {
      std::lock_guard lock(mutex);
      return answered.size() >= killAfter;
    })) << "the uploads stopped before the kill";
    station->Signal(SIGKILL);
    station->Wait(std::chrono::seconds(60));
    stop = true;
    for (auto& c : clients) c.join();
  }
  ASSERT_GT(answered.size(), 10u);
  auto station = Start();  // a restart opens and migrates the database as it was left
  EXPECT_EQ(Connection::Status(Exchange(station->Port(), GetRequest("/healthz"))), 200);
  auto store = OpenSqliteStore(Db());
  for (const std::string& name : answered) EXPECT_TRUE(store->Player(name)) << name;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(Db().c_str(), &db), SQLITE_OK);
  std::string check;
  sqlite3_exec(db, "PRAGMA integrity_check", [](void* out, int, char** values, char**) {
    *static_cast<std::string*>(out) += values[0];
    return 0;
  }, &check, nullptr);
  sqlite3_close(db);
  EXPECT_EQ(check, "ok");
}

// PostgreSQL stopped under load: the station stays up and answers 503 with Retry-After while it is away,
// answers 200 again by itself once it is back, and every upload answered 200 before is still there.
TEST_F(StationHttp, PostgresGoingAwayUnderLoadGets503AndRecovers) {
  vormika::testing::PgCluster cluster;
  const std::string uri = cluster.NewDatabase();
  auto station = Start({"--db", uri, "--uploads", "0"});
  std::mutex mutex;
  std::set<std::string> answered;
  std::map<int, int> statuses;
  int without_retry_after = 0;
  std::atomic<bool> stop{false};
  const auto seen = [&](int status) {
    std::lock_guard lock(mutex);
    return statuses[status];
  };
  std::vector<std::thread> clients;
  for (int t = 0; t < 4; ++t) {
    clients.emplace_back([&, t, port = station->Port()] {
      for (int i = 0; !stop; ++i) {
        const std::string name = "c" + std::to_string(t) + "n" + std::to_string(i);
        const bool upload = i % 2 == 0;
        const std::string response =
            Exchange(port, upload ? PostRequest(kPath, Body(name, 1 + i % 1000), true) : GetRequest(kPath));
        const int status = Connection::Status(response);
        std::lock_guard lock(mutex);
        ++statuses[status];
        if (status == 503 && response.find("Retry-After: ") == std::string::npos) ++without_retry_after;
        if (upload && status == 200) answered.insert(name);
      }
    });
  }
  const auto waitFor = [&](const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return condition();
  };
  EXPECT_TRUE(waitFor([&] { return seen(200) >= 40; }));
  cluster.Stop();
  const int okBeforeRestart = [&] {
    EXPECT_TRUE(waitFor([&] { return seen(503) >= 40; }));
    return seen(200);
  }();
  EXPECT_TRUE(station->Running()) << station->ExitStatus() << station->Log();
  cluster.Start();
  EXPECT_TRUE(waitFor([&] { return seen(200) >= okBeforeRestart + 40; })) << station->Log();
  stop = true;
  for (auto& c : clients) c.join();
  ASSERT_TRUE(station->Running()) << station->ExitStatus() << station->Log();
  EXPECT_EQ(Connection::Status(Exchange(station->Port(), GetRequest("/healthz"))), 200);
  for (const auto& [status, count] : statuses) EXPECT_TRUE(status == 200 || status == 503) << status << " x" << count;
  EXPECT_EQ(without_retry_after, 0);
  auto store = OpenStore(uri);
  for (const std::string& name : answered) EXPECT_TRUE(store->Player(name)) << name;
}

// With PostgreSQL away, a kept page (which reads the version) and a page never kept (which does not) both answer
// 503 with Retry-After, and 200 again once the server is back.
TEST_F(StationHttp, PostgresAwayGivesKeptAndNewPages503) {
  vormika::testing::PgCluster cluster;
  auto station = Start({"--db", cluster.NewDatabase(), "--uploads", "0"});
  ASSERT_EQ(Connection::Status(Exchange(station->Port(), PostRequest(kPath, Body("kept", 700)))), 200);
  const std::string kept = kPath + "?level=1";
  for (int i = 0; i < 3; ++i) {  // built, built and kept, found kept
    const std::string page = Exchange(station->Port(), GetRequest(kept));
    EXPECT_EQ(Connection::Status(page), 200);
    EXPECT_NE(page.find("kept"), std::string::npos);
  }
  cluster.Stop();
  for (const std::string& target : {kept, kPath + "?level=2"}) {
    const std::string away = Exchange(station->Port(), GetRequest(target));
    EXPECT_EQ(Connection::Status(away), 503) << target << "\n" << away;
    EXPECT_NE(away.find("Retry-After: 5"), std::string::npos) << target;
  }
  cluster.Start();
  // Reconnecting waits out a pause that grows while the database stays away: the first request may still be 503.
  for (const std::string& target : {kept, kPath + "?level=2"})
    EXPECT_TRUE(WaitFor([&] { return Connection::Status(Exchange(station->Port(), GetRequest(target))) == 200; }))
        << target;
  EXPECT_TRUE(station->Running()) << station->Log();
}

// Every PostgreSQL process frozen (a stalled disk, a host cut off): requests that read the database are answered
// 503 with Retry-After by the deadline instead of hanging, and files, redirects and refusals are answered at once
// meanwhile, with more page requests outstanding than the station has connection threads.
TEST_F(StationHttp, FrozenPostgresGets503ByTheDeadlineAndFilesNeverWait) {
  vormika::testing::PgCluster cluster;
  auto station = Start({"--db", cluster.NewDatabase(), "--uploads", "0", "--threads", "4", "--db-timeout", "5"});
  ASSERT_EQ(Connection::Status(Exchange(station->Port(), PostRequest(kPath, Body("kept", 700)))), 200);
  {
    vormika::testing::FrozenCluster frozen(cluster);
    std::vector<std::unique_ptr<Connection>> pages;
    const std::string targets[] = {kPath, kPath + "?level=2", "/api/v1/standings?level=1", "/api/v1/players/kept",
                                   "/healthz"};
    for (int i = 0; i < 12; ++i) {
      pages.push_back(std::make_unique<Connection>(station->Port()));
      ASSERT_TRUE(pages.back()->Send(GetRequest(targets[i % 5])));
    }
    for (auto& page : pages)
      EXPECT_TRUE(WaitFor([&] { return vormika::testing::ServerHasReadAll(station->Port(), page->LocalPort()); }));
    for (const char* target : {"/", "/play/", "/no-such-page"}) {
      const int status = Connection::Status(Exchange(station->Port(), GetRequest(target)));
      EXPECT_TRUE(status == 200 || status == 302 || status == 404) << target << " " << status;
    }
    // Answered while the page requests were still waiting on the database (their deadline is seconds away).
    EXPECT_EQ(pages[0]->ReadResponse(std::chrono::milliseconds(0)), "");
    for (auto& page : pages) {
      const std::string away = page->ReadResponse(std::chrono::seconds(60));
      EXPECT_EQ(Connection::Status(away), 503) << away;
      EXPECT_NE(away.find("Retry-After: "), std::string::npos) << away;
    }
  }
  EXPECT_TRUE(WaitFor([&] { return Connection::Status(Exchange(station->Port(), GetRequest(kPath))) == 200; }));
  EXPECT_TRUE(WaitFor([&] { return Connection::Status(Exchange(station->Port(), PostRequest(kPath, Body("back", 800)))) == 200; }));
  EXPECT_TRUE(station->Running()) << station->Log();
}

// A station on a primary and a standby (--db naming both, --read-db preferring the standby): while no primary
// answers, uploads get 503 with Retry-After, pages still come from the standby, and /healthz says which of the
// two is missing; each page names the newest upload it counts.
TEST_F(StationHttp, WithoutAPrimaryPagesComeFromTheStandbyAndHealthSaysWhatIsMissing) {
  vormika::testing::PgCluster primary;
  const std::string db = primary.NewDatabase();
  const std::string name = db.substr(db.find(":///") + 4, db.find('?') - db.find(":///") - 4);
  OpenStore(db);
  vormika::testing::PgCluster standby(&primary);
  const std::string port = std::to_string(vormika::testing::PgCluster::Port());
  const std::string both = "postgresql:///" + name + "?host=" + primary.SocketDir() + "," + standby.SocketDir() +
                           "&port=" + port + "," + port + "&user=postgres";
  auto station = Start({"--db", both, "--read-db", both, "--uploads", "0", "--db-timeout", "2"});
  ASSERT_EQ(Connection::Status(Exchange(station->Port(), PostRequest(kPath, Body("kept", 700)))), 200);
  EXPECT_TRUE(WaitFor([&] { return Exchange(station->Port(), GetRequest(kPath)).find("kept") != std::string::npos; }));
  const std::string page = Exchange(station->Port(), GetRequest("/api/v1/standings?level=1"));
  EXPECT_NE(page.find("X-Last-Upload: "), std::string::npos) << page;
  EXPECT_EQ(Connection::Status(Exchange(station->Port(), GetRequest("/healthz"))), 200);

  primary.Stop();
  const std::string upload = Exchange(station->Port(), PostRequest(kPath, Body("lost", 800)));
  EXPECT_EQ(Connection::Status(upload), 503) << upload;
  EXPECT_NE(upload.find("Retry-After: "), std::string::npos);
  const std::string standings = Exchange(station->Port(), GetRequest(kPath + "?level=1"));
  EXPECT_EQ(Connection::Status(standings), 200) << standings;
  EXPECT_NE(standings.find("kept"), std::string::npos);
  EXPECT_EQ(Connection::Status(Exchange(station->Port(), GetRequest("/api/v1/players/kept"))), 200);
  const std::string health = Exchange(station->Port(), GetRequest("/healthz"));
  EXPECT_EQ(Connection::Status(health), 503) << health;
  EXPECT_NE(health.find("uploads: unavailable: "), std::string::npos) << health;
  EXPECT_NE(health.find("pages: ok"), std::string::npos) << health;

  standby.Stop();
  const std::string none = Exchange(station->Port(), GetRequest("/healthz"));
  EXPECT_NE(none.find("pages: unavailable: "), std::string::npos) << none;
  EXPECT_TRUE(station->Running()) << station->Log();
}

// The unit restarts a failed station after a pause, and restarts alone never reach systemd's start limit:
// a station whose database is away for a long time keeps being started again instead of staying down.
std::map<std::string, std::string> StationUnitKeys() {
  std::ifstream in(VORMIKA_TEST_DATA_DIR "/../../station/vormika-station.service.in");
  EXPECT_TRUE(in) << "no unit file";
  std::map<std::string, std::string> keys;
  for (std::string line; std::getline(in, line);) {
    const std::size_t eq = line.find('=');
    if (!line.empty() && line[0] != '#' && eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return keys;
}

TEST(StationUnit, RestartsWithADelayAndKeepsRetrying) {
  std::map<std::string, std::string> keys = StationUnitKeys();
  EXPECT_TRUE(keys["Restart"] == "on-failure" || keys["Restart"] == "always") << keys["Restart"];
  ASSERT_TRUE(keys.count("RestartSec"));
  const double restartSec = std::stod(keys["RestartSec"]);  // "5s": the number of seconds
  EXPECT_GE(restartSec, 1);
  ASSERT_TRUE(keys.count("StartLimitIntervalSec"));
  const double interval = std::stod(keys["StartLimitIntervalSec"]);
  if (interval > 0) {
    ASSERT_TRUE(keys.count("StartLimitBurst"));
    // Starts spaced by restartSec: at most interval / restartSec + 1 of them fall in one interval.
    EXPECT_GT(std::stod(keys["StartLimitBurst"]), interval / restartSec + 1);
  }
}

// The players' data stays the station's: files it creates later (the database's journal and WAL, a new database)
// are readable by its group at most, as the package leaves the existing ones.
TEST(StationUnit, FilesTheStationCreatesAreNotWorldReadable) {
  std::map<std::string, std::string> keys = StationUnitKeys();
  ASSERT_TRUE(keys.count("UMask"));
  EXPECT_EQ(std::stoi(keys["UMask"], nullptr, 8) & 027, 027) << keys["UMask"];
  EXPECT_EQ(keys["StateDirectoryMode"], "0750");
}

// One address holding idle keep-alive connections and trickling request heads cannot lock anyone else out:
// another address's requests are all answered 200 (the time each took goes to the output, for the benchmark
// figure, not to an assertion). With the per-address limit the attacker keeps only its share; without it, the
// idle connections are closed first and the slow heads make room for requests that arrive whole.
struct LockoutCase {
  const char* label;
  std::vector<std::string> options;
  const char* idleFrom;
  const char* slowFrom;
};

void PrintTo(const LockoutCase& c, std::ostream* os) { *os << c.label; }

class StationLockout : public StationHttp, public ::testing::WithParamInterface<LockoutCase> {};

TEST_P(StationLockout, IdleAndSlowConnectionsOfOneAddressLockNoOneOut) {
  const LockoutCase& c = GetParam();
  auto station = Start(c.options);
  const unsigned short port = station->Port();
  std::vector<std::unique_ptr<Connection>> idle, slow;
  for (int i = 0; i < 256; ++i) {
    idle.push_back(std::make_unique<Connection>(port, c.idleFrom));
    if (idle.back()->Send(GetRequest("/healthz"))) idle.back()->ReadResponse(std::chrono::seconds(2));
  }
  const std::string head = "GET " + kPath + " HTTP/1.1\r\nHost: x\r\n";
  for (int i = 0; i < 600; ++i) {
    slow.push_back(std::make_unique<Connection>(port, c.slowFrom));
    slow.back()->Send(head);
  }
  std::atomic<bool> stop{false};
  std::thread trickle([&] {
    while (!stop) {
      for (auto& s : slow) s->Send("X-Slow: 1\r\n");
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  });
  std::vector<double> milliseconds;
  int ok = 0;
  // Enough requests that every slow head has had to make room at least once.
  constexpr int kRequests = 1000;
  for (int i = 0; i < kRequests; ++i) {
    const auto started = std::chrono::steady_clock::now();
    Connection c(port, "127.0.0.1");
    ASSERT_TRUE(c.Connected());
    ASSERT_TRUE(c.Send(GetRequest(kPath + "?level=1")));
    const std::string response = c.ReadResponse(std::chrono::seconds(30));
    EXPECT_EQ(Connection::Status(response), 200) << "request " << i << ": " << response.substr(0, 200);
    ok += Connection::Status(response) == 200;
    milliseconds.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
  }
  stop = true;
  trickle.join();
  EXPECT_TRUE(station->Running()) << station->ExitStatus();
  std::sort(milliseconds.begin(), milliseconds.end());
  std::printf("%s: %d of %d answered 200; p50 %.1f ms, p99 %.1f ms\n", c.label, ok, kRequests,
              milliseconds[kRequests / 2], milliseconds[kRequests * 99 / 100]);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StationLockout,
    ::testing::Values(LockoutCase{"per_address_limit", {}, "127.0.0.2", "127.0.0.2"},
                      LockoutCase{"pressure_without_a_per_address_limit",
                                  {"--max-client-connections", "0"},
                                  "127.0.0.2",
                                  "127.0.0.3"}),
    [](const auto& info) { return std::string(info.param.label); });

// Behind a trusted proxy the per-address limit counts the players' addresses, not the proxy's own: a
// connection counts for the forwarded address of its latest request.
// A connection answered and closing no longer counts against its address: a client that closes each
// connection after its answer is never turned away while the station has yet to see the last one go (even
// when its next connection comes before the station's thread has finished with the last). Connections open and
// not answered count, and one over the limit is answered 503 rather than closed unread, its request sent or not.
TEST_F(StationHttp, AnsweredConnectionsClosingDoNotCountAgainstTheirAddress) {
  auto station = Start({"--max-client-connections", "2"});
  const std::string request = "GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  std::vector<std::unique_ptr<Connection>> answered;  // kept open: the station waits for them to close
  for (int i = 0; i < 300; ++i) {
    answered.push_back(std::make_unique<Connection>(station->Port()));
    ASSERT_TRUE(answered.back()->Send(request));
    ASSERT_EQ(Connection::Status(answered.back()->ReadResponse()), 200) << i;
  }
  std::vector<std::unique_ptr<Connection>> open;
  for (int i = 0; i < 2; ++i) open.push_back(std::make_unique<Connection>(station->Port()));
  for (const bool sendsFirst : {false, true}) {
    Connection over(station->Port());
    if (sendsFirst) {
      ASSERT_TRUE(over.Send(PostRequest(kPath, std::string(12000, 'x'))));
    }
    const std::string refused = over.ReadResponse();
    EXPECT_EQ(Connection::Status(refused), 503) << sendsFirst << refused;
    EXPECT_NE(refused.find("Retry-After: 1"), std::string::npos) << refused;
    EXPECT_TRUE(over.ClosedWithin(std::chrono::seconds(60)));
  }
  // The two open ones are still served.
  for (auto& c : open) {
    ASSERT_TRUE(c->Send(GetRequest("/healthz")));
    EXPECT_EQ(Connection::Status(c->ReadResponse()), 200);
  }
}

TEST_F(StationHttp, PerAddressLimitCountsTheForwardedAddress) {
  auto station = Start({"--trust-forwarded", "--max-client-connections", "2"});
  const auto get = [](const std::string& forwarded) {
    return "GET /healthz HTTP/1.1\r\nHost: x\r\nX-Forwarded-For: " + forwarded + "\r\n\r\n";
  };
  std::vector<std::unique_ptr<Connection>> held;
  const auto status = [&](const std::string& forwarded) {
    held.push_back(std::make_unique<Connection>(station->Port()));
    held.back()->Send(get(forwarded));
    return Connection::Status(held.back()->ReadResponse());
  };
  EXPECT_EQ(status("192.0.2.9"), 200);
  EXPECT_EQ(status("192.0.2.9"), 200);
  EXPECT_EQ(status("192.0.2.9"), 503);
  EXPECT_EQ(status("192.0.2.10"), 200);
  // A held connection passing on another player's request moves its count there.
  held[0]->Send(get("192.0.2.11"));
  EXPECT_EQ(Connection::Status(held[0]->ReadResponse()), 200);
  EXPECT_EQ(status("192.0.2.9"), 200);
}

// Requests that a proxy in front could frame or route otherwise than the station are refused with 400 and the
// connection closed, so that no body is ever read as another request; the rest are served, each request once.
// Every case ends with a closing request or a refusal: the statuses are all the answers the connection gets.
struct FramingCase {
  const char* label;
  std::string bytes;
  std::vector<int> statuses;
};

std::string Head(const std::string& requestLine, const std::string& fields) {
  return requestLine + "\r\n" + fields + "\r\n";
}

std::vector<FramingCase> FramingCases() {
  const std::string smuggled = "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string len = std::to_string(smuggled.size());
  const std::string upload = Body("chunky", 650);
  char size[16];
  std::snprintf(size, sizeof size, "%zx", upload.size());
  const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
  const std::string closing = "GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  return {
      {"te_not_chunked", Head("POST " + kPath + " HTTP/1.1", "Host: x\r\nTransfer-Encoding: gzip\r\n") + smuggled, {400}},
      {"te_chunked_then_another", Head("POST " + kPath + " HTTP/1.1", "Host: x\r\nTransfer-Encoding: chunked, gzip\r\n") + smuggled, {400}},
      {"te_chunked_twice", Head("POST " + kPath + " HTTP/1.1", "Host: x\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n") + "0\r\n\r\n" + smuggled, {400}},
      {"te_not_chunked_with_length", Head("POST " + kPath + " HTTP/1.1", "Host: x\r\nTransfer-Encoding: identity\r\nContent-Length: " + len + "\r\n") + smuggled, {400}},
      {"length_then_te", Head("POST " + kPath + " HTTP/1.1", "Host: x\r\nContent-Length: " + len + "\r\nTransfer-Encoding: chunked\r\n") + smuggled, {400}},
      {"te_in_http_1_0", Head("POST " + kPath + " HTTP/1.0", "Host: x\r\nTransfer-Encoding: chunked\r\n") + "0\r\n\r\n" + smuggled, {400}},
      {"two_lengths", Head("POST " + kPath + " HTTP/1.1", "Host: x\r\nContent-Length: 0\r\nContent-Length: " + len + "\r\n") + smuggled, {400}},
      {"no_host", Head("GET /healthz HTTP/1.1", "") + smuggled, {400}},
      {"two_hosts", Head("GET /healthz HTTP/1.1", "Host: x\r\nHost: y\r\n") + smuggled, {400}},
      {"obs_fold", Head("GET /healthz HTTP/1.1", "Host: x\r\nX-Note: one\r\n two\r\n") + smuggled, {400}},
      {"obs_fold_after_empty", Head("GET /healthz HTTP/1.1", "Host: x\r\nX-Note:\r\n\ttwo\r\n") + smuggled, {400}},
      {"fold_of_the_request_line", Head("GET /healthz HTTP/1.1", " Host: x\r\n") + smuggled, {400}},
      {"http_1_0_without_host", Head("GET /healthz HTTP/1.0", ""), {200}},
      {"absolute_form", Head("GET http://elsewhere.example/healthz HTTP/1.1", "Host: x\r\nConnection: close\r\n"), {200}},
      {"absolute_form_root", Head("GET HTTP://elsewhere.example HTTP/1.1", "Host: x\r\n") + closing, {302, 200}},
      {"chunked_upload_then_the_next",
       Head("POST " + kPath + " HTTP/1.1", "Host: x\r\n" + form + "Transfer-Encoding: chunked\r\n") + size + "\r\n" +
           upload + "\r\n0\r\n\r\n" + closing,
       {200, 200}},
      {"length_body_then_the_next",
       Head("POST " + kPath + " HTTP/1.1", "Host: x\r\n" + form + "Content-Length: " + std::to_string(upload.size()) + "\r\n") +
           upload + closing,
       {200, 200}},
  };
}

TEST_F(StationHttp, RequestsAProxyCouldFrameOtherwiseGet400AndAClose) {
  auto station = Start({"--uploads", "0"});
  for (const FramingCase& c : FramingCases()) {
    Connection connection(station->Port());
    ASSERT_TRUE(connection.Send(c.bytes)) << c.label;
    std::vector<int> statuses;
    for (std::string response; !(response = connection.ReadResponse()).empty();) {
      statuses.push_back(Connection::Status(response));
      if (statuses.size() > c.statuses.size()) break;
    }
    EXPECT_EQ(statuses, c.statuses) << c.label;
    EXPECT_TRUE(connection.ClosedWithin(std::chrono::seconds(60))) << c.label;
  }
  // The one case where the path matters: the absolute form reached the health check, not a 404.
  Connection absolute(station->Port());
  ASSERT_TRUE(absolute.Send("GET http://elsewhere.example/freesoft/cgi-bin97/vormika.cgi?level=1 HTTP/1.1\r\nHost: x\r\n\r\n"));
  const std::string page = absolute.ReadResponse();
  EXPECT_EQ(Connection::Status(page), 200);
  EXPECT_NE(page.find("chunky"), std::string::npos) << "the chunked upload is on the standings";
}

// A real HAProxy in front, listening on a loopback socket the test bound (port 0) and handed to it, its log on
// a file; stopped with the test whatever happens, and with the test's process if that dies first.
class HaproxyInFront {
 public:
  HaproxyInFront(const vormika::testing::TempDir& dir, unsigned short stationPort)
      : log_(dir.File("haproxy.log")) {
    listen_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listen_, 64) != 0 ||
        getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      return;
    port_ = ntohs(address.sin_port);
    const std::string config = dir.File("haproxy.cfg");
    std::ofstream(config) << "global\n  nbthread 1\n  log stdout format raw local0\n"
                             "defaults\n  mode http\n  log global\n  log-format \"%HM %HU %b/%s %ST\"\n"
                             "  timeout connect 10s\n  timeout client 30s\n  timeout server 30s\n"
                             // A client connection left idle after its last answer is closed soon, which ends
                             // each case: what the client reads is then all it gets.
                             "  timeout http-keep-alive 200ms\n"
                             "frontend front\n  bind fd@3\n  default_backend station\n"
                             "backend station\n  server s1 127.0.0.1:"
                          << stationPort << "\n";
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      const int out = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(out, 1);
      dup2(out, 2);
      dup2(listen_, 3);  // the copy keeps no close-on-exec
      execl(kHaproxy, "haproxy", "-db", "-f", config.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~HaproxyInFront() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (listen_ >= 0) close(listen_);
  }
  unsigned short Port() const { return port_; }
  bool Running() const { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
  std::string Log() const {
    std::ifstream in(log_);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // "METHOD URI" of each request HAProxy passed to the station, in order.
  std::vector<std::string> Forwarded() const {
    std::vector<std::string> requests;
    std::istringstream lines(Log());
    for (std::string line; std::getline(lines, line);) {
      std::istringstream fields(line);
      std::string method, uri, server;
      if (fields >> method >> uri >> server && server == "station/s1") requests.push_back(method + " " + uri);
    }
    return requests;
  }

  static constexpr const char* kHaproxy = "/usr/sbin/haproxy";

 private:
  std::string log_;
  int listen_ = -1;
  unsigned short port_ = 0;
  pid_t pid_ = -1;
};

// The request lines the station logged, in order.
std::vector<std::string> StationRequests(const std::string& log) {
  std::vector<std::string> requests;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t open = line.find('"'), close = line.find('"', open + 1);
    if (open != std::string::npos && close != std::string::npos) requests.push_back(line.substr(open + 1, close - open - 1));
  }
  return requests;
}

// Behind HAProxy, the station sees exactly the requests HAProxy passed it, for every case of the framing table:
// no body that HAProxy passed as data becomes a request at the station, and no request HAProxy passed is joined
// to another. Whatever HAProxy refuses itself never reaches the station.
TEST_F(StationHttp, BehindHaproxyTheStationSeesTheRequestsHaproxyPassed) {
  ASSERT_EQ(access(HaproxyInFront::kHaproxy, X_OK), 0) << "haproxy is not installed (tools/setup-debian)";
  auto station = Start({"--uploads", "0"});
  HaproxyInFront haproxy(dir_, station->Port());
  ASSERT_NE(haproxy.Port(), 0);
  // Ready once a request goes through.
  ASSERT_TRUE(WaitFor([&] {
    return haproxy.Running() && Connection::Status(Exchange(haproxy.Port(), GetRequest("/healthz?ready"))) == 200;
  })) << haproxy.Log();
  for (const FramingCase& c : FramingCases()) {
    Connection connection(haproxy.Port());
    ASSERT_TRUE(connection.Connected()) << c.label;
    connection.Send(c.bytes);
    while (!connection.ReadResponse(std::chrono::seconds(30)).empty()) {
    }
  }
  ASSERT_EQ(Connection::Status(Exchange(haproxy.Port(), GetRequest("/healthz?end"))), 200);
  // Each log writes a request's line once it is done with it, so neither keeps the order requests came in on
  // different connections: the two are compared as lists sorted, once the last request is in both and the
  // station's has as many as HAProxy's.
  const auto sorted = [](std::vector<std::string> requests) {
    std::sort(requests.begin(), requests.end());
    return requests;
  };
  std::vector<std::string> passed, seen;
  const bool agree = WaitFor([&] {
    passed = sorted(haproxy.Forwarded());
    seen = sorted(StationRequests(station->Log()));
    return std::count(passed.begin(), passed.end(), "GET /healthz?end") == 1 && seen == passed;
  });
  EXPECT_TRUE(agree) << "HAProxy:\n" << haproxy.Log() << "station:\n" << station->Log();
  EXPECT_EQ(seen, passed);
  // The table's accepted requests did pass: the comparison is not between two lists of the markers alone.
  EXPECT_GE(passed.size(), 10u) << haproxy.Log();
  EXPECT_TRUE(haproxy.Running());
}

// Every answer, pages, JSON, errors and refusals alike, carries the pages' policy (framed by no other site) and
// a Cache-Control; the standings page takes its style and icon from the station, as the policy lets it.
TEST_F(StationHttp, EveryAnswerCarriesThePolicyAndACacheControl) {
  auto station = Start();
  const std::string policy = "Content-Security-Policy: " + std::string(kPagePolicy) + "\r\n";
  struct Case {
    const char* label;
    std::string request;
    int status;
    const char* cacheControl;
  };
  const Case cases[] = {
      {"standings", GetRequest(kPath), 200, "no-cache"},
      {"json", GetRequest("/api/v1/standings?level=1"), 200, "no-cache"},
      {"health", GetRequest("/healthz"), 200, "no-cache"},
      {"not found", GetRequest("/nothing"), 404, "no-cache"},
      {"refused", "GET /healthz HTTP/1.1\r\n\r\n", 400, "no-cache"},
      {"style", GetRequest(std::string(kStylePath)), 200, "public, max-age=3600"},
      {"icon", GetRequest(std::string(kIconPath)), 200, "public, max-age=3600"},
  };
  for (const Case& c : cases) {
    const std::string response = Exchange(station->Port(), c.request);
    EXPECT_EQ(Connection::Status(response), c.status) << c.label;
    EXPECT_NE(response.find(policy), std::string::npos) << c.label << "\n" << response.substr(0, 600);
    EXPECT_NE(response.find("Cache-Control: " + std::string(c.cacheControl) + "\r\n"), std::string::npos) << c.label;
  }
  const std::string page = Exchange(station->Port(), GetRequest(kPath));
  EXPECT_EQ(page.find("<style"), std::string::npos);
  EXPECT_NE(page.find("<link rel=\"stylesheet\" href=\"" + std::string(kStylePath) + "\">"), std::string::npos);
  EXPECT_NE(page.find("<link rel=\"icon\" href=\"" + std::string(kIconPath) + "\""), std::string::npos);
  // A connection turned away unread carries them too.
  auto limited = Start({"--max-client-connections", "1"});
  Connection held(limited->Port());
  const std::string turnedAway = Exchange(limited->Port(), GetRequest("/healthz"));
  EXPECT_EQ(Connection::Status(turnedAway), 503);
  EXPECT_NE(turnedAway.find(policy), std::string::npos);
}

// The log line of the request whose line (as logged) holds requestLine, once it is written.
std::string LogLine(StationProcess& station, const std::string& requestLine) {
  for (int i = 0; i < 1000; ++i) {
    const std::string log = station.Log();
    const std::size_t at = log.find(requestLine);
    if (at != std::string::npos) {
      const std::size_t begin = log.rfind('\n', at) == std::string::npos ? 0 : log.rfind('\n', at) + 1;
      return log.substr(begin, log.find('\n', at) - begin);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return {};
}

bool StartsWithTimeAndClient(const std::string& line) {
  // 2026-01-02T03:04:05Z 127.0.0.1 "...
  return line.size() > 32 && line[4] == '-' && line[10] == 'T' && line[19] == 'Z' &&
         line.compare(20, 12, " 127.0.0.1 \"") == 0;
}

// /healthz answers 200 only while writes work: after a failed write it is 503 with the reason until a write
// succeeds again. The store's failure is logged on one line, with its time and the request.
TEST_F(StationHttp, HealthIs503WhileWritesFailAndTheFailureIsLoggedOnOneLine) {
  auto station = Start();
  EXPECT_EQ(Connection::Status(Exchange(station->Port(), PostRequest(kPath, Body("first")))), 200);
  EXPECT_EQ(Connection::Status(Exchange(station->Port(), GetRequest("/healthz"))), 200);
  const auto exec = [&](const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(Db().c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 10000);
    EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  };
  // Every write fails as on a full disk; reads still work.
  exec("CREATE TRIGGER refuse_writes BEFORE INSERT ON players BEGIN SELECT RAISE(ABORT, 'disk\nfull'); END");
  EXPECT_EQ(Connection::Status(Exchange(station->Port(), PostRequest(kPath, Body("lost")))), 503);
  const std::string health = Exchange(station->Port(), GetRequest("/healthz"));
  EXPECT_EQ(Connection::Status(health), 503) << health;
  EXPECT_NE(health.find("Retry-After: "), std::string::npos);
  EXPECT_NE(health.find("disk full"), std::string::npos) << health;
  EXPECT_EQ(Connection::Status(Exchange(station->Port(), GetRequest(kPath))), 200);

  const std::string failure = LogLine(*station, "store error:");
  EXPECT_TRUE(StartsWithTimeAndClient(failure)) << failure;
  EXPECT_NE(failure.find("\"POST " + kPath + "\" store error: disk full"), std::string::npos) << failure;
  EXPECT_EQ(failure.find("\\x0a"), std::string::npos) << failure;

  // Still failing: the health check's own small write fails the same way.
  EXPECT_EQ(Connection::Status(Exchange(station->Port(), GetRequest("/healthz"))), 503);
  // Writes work again: the health check finds it out by itself, without waiting for an upload.
  exec("DROP TRIGGER refuse_writes");
  EXPECT_EQ(Connection::Status(Exchange(station->Port(), GetRequest("/healthz"))), 200);
  EXPECT_EQ(Connection::Status(Exchange(station->Port(), PostRequest(kPath, Body("again")))), 200);
  EXPECT_EQ(Connection::Status(Exchange(station->Port(), GetRequest("/healthz"))), 200);
  EXPECT_EQ(OpenSqliteStore(Db())->Count(), 2);  // the probe left nothing behind
}

// Every request's log line holds the time, the client, the request line as it arrived (escaped), the status
// and, for a refusal, the field and the reason.
TEST_F(StationHttp, LogLinesNameTheRequestAndTheRefusalsReason) {
  auto station = Start({"--timeout", "1"});
  const std::string refused = testing::FormBody(testing::UploadFields("a\u200Bb", "", "", {{1}}));
  EXPECT_EQ(Connection::Status(Exchange(station->Port(), PostRequest(kPath + "?refused", refused))), 400);
  const std::string refusal = LogLine(*station, "?refused");
  EXPECT_TRUE(StartsWithTimeAndClient(refusal)) << refusal;
  EXPECT_NE(refusal.find("\"POST " + kPath + "?refused\" 400 "), std::string::npos) << refusal;
  EXPECT_NE(refusal.find("field=\"name1\" reason=\"the name holds an invisible or direction-changing character\""),
            std::string::npos) << refusal;

  // A field name from the form stays inside its quotes.
  const std::string forged = testing::FormBody(testing::UploadFields("x", "", "", {{1}})) + "&a%22reason%3D%22ok=1";
  EXPECT_EQ(Connection::Status(Exchange(station->Port(), PostRequest(kPath + "?forged", forged))), 400);
  const std::string quoted = LogLine(*station, "?forged");
  EXPECT_NE(quoted.find("field=\"a\\\"reason=\\\"ok\" reason=\"unknown field\""), std::string::npos) << quoted;

  Connection slow(station->Port());
  slow.Send("GET /slow-head");
  EXPECT_EQ(Connection::Status(slow.ReadResponse(std::chrono::seconds(30))), 408);
  const std::string late = LogLine(*station, "/slow-head");
  EXPECT_TRUE(StartsWithTimeAndClient(late)) << late;
  EXPECT_NE(late.find("\"GET /slow-head\" 408 "), std::string::npos) << late;

  EXPECT_EQ(Connection::Status(Exchange(station->Port(), "BAD\x01 /broken HTTP/1.1\r\n\r\n")), 400);
  const std::string broken = LogLine(*station, "/broken");
  EXPECT_TRUE(StartsWithTimeAndClient(broken)) << broken;
  EXPECT_NE(broken.find("\"BAD\\x01 /broken HTTP/1.1\" 400 "), std::string::npos) << broken;
}

// A --db with a scheme the station does not know is refused at start, naming the schemes it accepts, instead
// of being taken for the name of an SQLite file.
TEST_F(StationHttp, UnknownDatabaseSchemeIsRefusedAtStart) {
  for (const std::string& db : std::vector<std::string>{"mysql://x/y", "file:///tmp/x.sqlite", "POSTGRESQL://x/y"}) {
    const std::string command = kProgram + " --listen 127.0.0.1:0 --db '" + db + "' 2>&1";
    FILE* out = popen(command.c_str(), "r");
    ASSERT_TRUE(out);
    std::string text;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, out)) > 0;) text.append(chunk, n);
    const int status = pclose(out);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << db << ": " << text;
    EXPECT_NE(text.find("unknown database scheme " + db.substr(0, db.find("://") + 3)), std::string::npos) << text;
    EXPECT_NE(text.find("postgresql://"), std::string::npos) << text;
    EXPECT_NE(text.find("SQLite file"), std::string::npos) << text;
  }
  EXPECT_FALSE(std::filesystem::exists("mysql:"));
  EXPECT_THROW(OpenStore("mysql://x/y"), StoreError);
}

}  // namespace
}  // namespace vormika::station
