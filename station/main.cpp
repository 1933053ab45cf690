// vormika-station: the high-score station's program; the options, the store and the server joined.
#include <malloc.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "station/http_server.h"
#include "station/options.h"
#include "station/station.h"
#include "station/store.h"

int main(int argc, char** argv) {
  using namespace vormika::station;
  std::signal(SIGPIPE, SIG_IGN);
  // Memory freed after a request stays with the allocator for the next one: handing the top of each thread's
  // heap back to the system at once made every thread stop for the flush of the others' address maps.
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  std::string error;
  const auto options = ParseOptions(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!options) {
    std::fprintf(stderr, "vormika-station: %s\n%s", error.c_str(), HelpText().c_str());
    return 2;
  }
  if (options->help) {
    std::fputs(HelpText().c_str(), stdout);
    return 0;
  }
  try {
    std::string db = options->db;
    const bool postgres = db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0;
    if (db.empty()) {
      db = DefaultDatabasePath();
      std::filesystem::create_directories(std::filesystem::path(db).parent_path());
      std::filesystem::permissions(std::filesystem::path(db).parent_path(), std::filesystem::perms::owner_all);
    }
    // The key lives in the station's data folder: the one of its SQLite file; with PostgreSQL the service's state
    // folder (systemd's StateDirectory), else the default one.
    const char* state = std::getenv("STATE_DIRECTORY");
    const std::filesystem::path folder = !postgres                ? std::filesystem::path(db).parent_path()
                                         : state && *state && !std::strchr(state, ':')
                                             ? std::filesystem::path(state)
                                             : std::filesystem::path(DefaultDatabasePath()).parent_path();
    const std::string keyFile = !options->run_key.empty() ? options->run_key : (folder / "run.key").string();
    RunSettings runs{LoadRunKey(keyFile), {}};
    DatabaseLimits limits;
    limits.deadline = std::chrono::milliseconds(options->db_timeout_ms);
    auto store = OpenStore(db, limits);
    std::unique_ptr<Store> pages;
    if (!options->read_db.empty()) pages = OpenPostgresReadStore(options->read_db, limits);
    UploadLimiter limiter(options->uploads, std::chrono::seconds(options->upload_window));
    Station station(*store, limiter, pages.get(), limits.deadline, std::move(runs));
    HttpServer server(station, options->server);
    // The connection string may hold a password: it is not shown.
    std::fprintf(stderr, "vormika-station: listening on %s:%u, database %s\n", options->server.host.c_str(),
                 server.Port(), postgres ? "postgresql" : db.c_str());
    server.Run(true);
    std::fprintf(stderr, "vormika-station: stopped\n");
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vormika-station: %s\n", e.what());
    return 1;
  }
}
