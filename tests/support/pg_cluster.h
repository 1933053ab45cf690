// A throwaway PostgreSQL cluster for tests: initdb in a temporary folder, the server listening on a Unix socket in
// that folder and on no TCP port at all (a port picked as free could be taken by another process before the
// server binds it), run as nobody when the tests run as root (PostgreSQL refuses root).
#pragma once

#include <libpq-fe.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"

namespace vormika::testing {

// The newest /usr/lib/postgresql/<version>/bin holding initdb, or empty.
inline std::string PostgresBinDir() {
  std::string best;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/lib/postgresql", ec)) {
    const auto bin = entry.path() / "bin";
    if (std::filesystem::exists(bin / "initdb") && std::filesystem::exists(bin / "pg_ctl") &&
        (best.empty() || entry.path().filename().string() > std::filesystem::path(best).parent_path().filename().string()))
      best = bin.string();
  }
  return best;
}

class PgCluster {
 public:
  // A new cluster; with primary, a hot standby streaming from it (a copy of its data as it is now).
  explicit PgCluster(const PgCluster* primary = nullptr) {
    bin_ = PostgresBinDir();
    if (bin_.empty())
      throw std::runtime_error("PostgreSQL server binaries not found in /usr/lib/postgresql/*/bin "
                               "(tools/setup-debian installs the postgresql package)");
    const std::string dir = dir_.Path().string();
    if (geteuid() == 0) {
      const passwd* nobody = getpwnam("nobody");
      if (!nobody) throw std::runtime_error("no user nobody to run PostgreSQL as");
      std::filesystem::permissions(dir_.Path(), std::filesystem::perms::owner_all);
      if (chown(dir.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) throw std::runtime_error("chown failed");
      as_ = "setpriv --reuid=nobody --regid=nogroup --clear-groups ";
    }
    if (primary) {
      Run(bin_ + "/pg_basebackup -D " + dir + "/data -h " + primary->dir_.Path().string() + " -p " +
          std::to_string(kPort) + " -U postgres -R -X stream -c fast --no-sync");
    } else {
      Run(bin_ + "/initdb -D " + dir + "/data -U postgres --auth=trust -E UTF8 --no-locale --no-sync");
    }
    Start();
  }

  // A standby becomes the primary.
  void Promote() { Run(bin_ + "/pg_ctl -D " + dir_.Path().string() + "/data -w -t 120 promote"); }

  // A setting changed and the configuration reloaded, as an administrator (or Patroni) would.
  void Set(const std::string& name, const std::string& value) {
    PGconn* conn = PQconnectdb(Uri("postgres").c_str());
    const bool ok = PQstatus(conn) == CONNECTION_OK;
    const std::string message = PQerrorMessage(conn);
    if (ok) {
      PQclear(PQexec(conn, ("ALTER SYSTEM SET " + name + " = '" + value + "'").c_str()));
      PQclear(PQexec(conn, "SELECT pg_reload_conf()"));
    }
    PQfinish(conn);
    if (!ok) throw std::runtime_error(message);
  }

  // Where its socket is: a host of a connection string.
  std::string SocketDir() const { return dir_.Path().string(); }
  static int Port() { return kPort; }

  ~PgCluster() {
    if (started_) Stop();
  }

  // Starts the server (again, after Stop) with the same data and socket.
  void Start() {
    const std::string dir = dir_.Path().string();
    // The port only names the socket file, which no other cluster shares: the folder is this one's own.
    Run(bin_ + "/pg_ctl -D " + dir + "/data -l " + dir + "/log -w -t 120 -o \"-p " + std::to_string(kPort) +
        " -k " + dir + " -c listen_addresses='' -c fsync=on -c max_connections=200\" start");
    started_ = true;
  }

  // Stops the server at once, as a crash would: its clients' connections end mid-way; the data stays.
  void Stop() {
    Run(bin_ + "/pg_ctl -D " + dir_.Path().string() + "/data -m immediate -w stop", false);
    started_ = false;
  }

  PgCluster(const PgCluster&) = delete;
  PgCluster& operator=(const PgCluster&) = delete;

  // A new, empty database; its connection URI.
  std::string NewDatabase() {
    const std::string name = "t" + std::to_string(++databases_);
    PGconn* conn = PQconnectdb(Uri("postgres").c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
      const std::string message = PQerrorMessage(conn);
      PQfinish(conn);
      throw std::runtime_error(message);
    }
    PQclear(PQexec(conn, ("CREATE DATABASE " + name).c_str()));
    PQfinish(conn);
    return Uri(name);
  }

  // The server's process (its backends are its children), from the first line of postmaster.pid; 0 if unknown.
  pid_t ServerPid() const {
    std::FILE* f = std::fopen((dir_.Path() / "data" / "postmaster.pid").c_str(), "r");
    if (!f) return 0;
    long pid = 0;
    if (std::fscanf(f, "%ld", &pid) != 1) pid = 0;
    std::fclose(f);
    return static_cast<pid_t>(pid);
  }

  // The server and every process it started (backends, writer, checkpointer...), from /proc.
  std::vector<pid_t> ServerProcesses() const {
    std::vector<pid_t> pids;
    const pid_t server = ServerPid();
    if (server <= 0) return pids;
    pids.push_back(server);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream stat(entry.path() / "stat");
      std::string line;
      std::getline(stat, line);
      // pid (comm) state ppid ...: the command may hold blanks and parentheses, so read after the last ')'.
      const std::size_t close = line.rfind(')');
      if (close == std::string::npos) continue;
      char state = 0;
      long ppid = 0;
      if (std::sscanf(line.c_str() + close + 1, " %c %ld", &state, &ppid) == 2 && ppid == server)
        pids.push_back(static_cast<pid_t>(std::stol(name)));
    }
    return pids;
  }

  std::string Uri(const std::string& database) const {
    return "postgresql:///" + database + "?host=" + dir_.Path().string() + "&port=" + std::to_string(kPort) +
           "&user=postgres";
  }

 private:
  void Run(const std::string& command, bool check = true) {
    const std::string line = as_ + command + " >>" + dir_.Path().string() + "/setup.log 2>&1";
    if (std::system(line.c_str()) != 0 && check) {
      std::string log;
      if (FILE* f = std::fopen((dir_.Path() / "setup.log").c_str(), "r")) {
        char buffer[4096];
        log.assign(buffer, std::fread(buffer, 1, sizeof buffer, f));
        std::fclose(f);
      }
      throw std::runtime_error("failed: " + line + "\n" + log);
    }
  }

  static constexpr int kPort = 5432;
  TempDir dir_;
  std::string bin_;
  std::string as_;
  bool started_ = false;
  int databases_ = 0;
};

// Every process of a cluster stopped (SIGSTOP), as a stalled disk or a host cut off looks to its clients: the
// connections stay open and nothing answers. Continued (SIGCONT) when this ends, or by a watchdog after
// atMost whatever the test is doing then, so that a hung test never leaves a frozen server behind.
class FrozenCluster {
 public:
  explicit FrozenCluster(const PgCluster& cluster, std::chrono::seconds atMost = std::chrono::seconds(120))
      : pids_(cluster.ServerProcesses()) {
    if (pids_.empty()) throw std::runtime_error("no PostgreSQL server to freeze");
    for (pid_t pid : pids_) kill(pid, SIGSTOP);
    watchdog_ = std::thread([this, atMost] {
      std::unique_lock lock(mutex_);
      ended_.wait_for(lock, atMost, [this] { return thawed_; });
      Continue();
    });
  }
  ~FrozenCluster() { Thaw(); }
  void Thaw() {
    {
      std::lock_guard lock(mutex_);
      thawed_ = true;
    }
    ended_.notify_all();
    if (watchdog_.joinable()) watchdog_.join();
  }
  FrozenCluster(const FrozenCluster&) = delete;
  FrozenCluster& operator=(const FrozenCluster&) = delete;

 private:
  void Continue() {
    for (pid_t pid : pids_) kill(pid, SIGCONT);
  }
  std::vector<pid_t> pids_;
  std::mutex mutex_;
  std::condition_variable ended_;
  bool thawed_ = false;
  std::thread watchdog_;
};

}  // namespace vormika::testing
