// Start-up and idle costs of the game against a floor window (bench/floor_window.cpp), measured in one run.
// Each figure starts both programs as fresh processes, interleaved (or side by side for the idle figures), and
// reports medians with their spread and the ratio game / floor. The programs mark their first paint through
// VORMIKA_BENCH. They run on an Xvfb display of the benchmark's own when Xvfb is installed (a real X connection,
// window map and event thread, as on a desktop), else on Qt's offscreen platform; the output says which.
//
//   bench_startup [--rounds=N] [--callgrind-rounds=N] [--after-sound=S] [--idle-window=S] [--idle-pairs=N]
//                 [--ticks=N] [--stall-rounds=N] [--platform=auto|xvfb|offscreen]
//                 [--only=start,callgrind,ticks,stall,idle] [--help]
// The callgrind and ticks figures need valgrind; without it the benchmark stops before measuring anything.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Program {
  std::string name;
  std::vector<std::string> argv;  // argv[0] is the path
};

struct Run {
  bool ok = false;
  double paintSeconds = 0;  // spawn to the "painted" line
  std::string output;       // everything the child printed
  std::string log;          // valgrind's log, when run under it
  pid_t pid = -1;
};

fs::path gScratch;
std::string gDisplay;  // ":N" of our Xvfb; empty: the offscreen platform

std::vector<std::string> ChildEnvironment(const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    size_t eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  if (gDisplay.empty()) {
    env["QT_QPA_PLATFORM"] = "offscreen";
  } else {
    env["QT_QPA_PLATFORM"] = "xcb";
    env["DISPLAY"] = gDisplay;
    env.erase("WAYLAND_DISPLAY");
  }
  // A fresh settings folder: the game starts with its defaults and touches no one's file.
  env["XDG_CONFIG_HOME"] = (gScratch / "config").string();
  env["XDG_RUNTIME_DIR"] = (gScratch / "runtime").string();
  for (const auto& [k, v] : extra) env[k] = v;
  std::vector<std::string> out;
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

struct Child {
  pid_t pid = -1;
  int out = -1;
  Clock::time_point start;
  std::string logPath;
};

Child Start(const Program& program, const std::map<std::string, std::string>& extraEnv,
            const std::vector<std::string>& prefix = {}) {
  Child child;
  int fds[2];
  if (pipe(fds) != 0) return child;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<std::string> args = prefix;
  if (!prefix.empty()) {
    child.logPath = (gScratch / ("valgrind_" + program.name + ".log")).string();
    args.push_back("--log-file=" + child.logPath);
  }
  args.insert(args.end(), program.argv.begin(), program.argv.end());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env = ChildEnvironment(extraEnv);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  child.start = Clock::now();
  const int rc = posix_spawnp(&child.pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    child.pid = -1;
    return child;
  }
  child.out = fds[0];
  return child;
}

Run Finish(Child& child) {
  Run run;
  run.pid = child.pid;
  if (child.pid < 0) return run;
  char buffer[512];
  for (;;) {
    ssize_t n = read(child.out, buffer, sizeof buffer);
    if (n <= 0) break;
    const bool hadPaint = run.output.find("painted") != std::string::npos;
    run.output.append(buffer, static_cast<size_t>(n));
    if (!hadPaint && run.output.find("painted") != std::string::npos)
      run.paintSeconds = std::chrono::duration<double>(Clock::now() - child.start).count();
  }
  close(child.out);
  int status = 0;
  waitpid(child.pid, &status, 0);
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && run.output.find("painted") != std::string::npos;
  if (!child.logPath.empty()) {
    std::ifstream in(child.logPath);
    std::stringstream text;
    text << in.rdbuf();
    run.log = text.str();
  }
  return run;
}

Run RunOne(const Program& program, const std::map<std::string, std::string>& env,
           const std::vector<std::string>& prefix = {}) {
  Child child = Start(program, env, prefix);
  return Finish(child);
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A figure's median over its runs and the least and most of them.
struct Spread {
  double median = 0, least = 0, most = 0;
};
Spread SpreadOf(const std::vector<double>& v, double scale = 1) {
  if (v.empty()) return {};
  const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  return {Median(v) * scale, *lo * scale, *hi * scale};
}

std::optional<double> Field(const std::string& text, const std::string& key) {
  size_t at = text.find(key);
  if (at == std::string::npos) return std::nullopt;
  return std::strtod(text.c_str() + at + key.size(), nullptr);
}

// "==123== Collected : 67012345" at the end of callgrind's log, from the program's own process: a child it forks
// (the session bus's autolaunch, with no bus to find) writes a line of its own into the same log.
std::optional<double> Collected(const std::string& log, pid_t pid) {
  const std::string key = "==" + std::to_string(pid) + "== Collected :";
  size_t at = log.rfind(key);
  if (at == std::string::npos) return std::nullopt;
  return std::strtod(log.c_str() + at + key.size(), nullptr);
}

struct Row {
  std::string figure;
  Spread game, floor;
  double target;  // for the ratio; 0: none
  std::string unit;
  double limit = 0;  // for the game's own figure; 0: none
  bool headline = false;
};
std::vector<Row> gRows;

std::string Text(const Spread& s) {
  char text[96];
  std::snprintf(text, sizeof text, "%.2f (%.2f-%.2f)", s.median, s.least, s.most);
  return text;
}

void Add(Row row) {
  const double ratio = row.floor.median > 0 ? row.game.median / row.floor.median : 0.0;
  std::printf("  %-46s game %-24s floor %-24s %-5s ratio %.3f", row.figure.c_str(), Text(row.game).c_str(),
              Text(row.floor).c_str(), row.unit.c_str(), ratio);
  if (row.target > 0) std::printf(" (target <= %.2f)", row.target);
  if (row.limit > 0) std::printf(" (goal <= %.2f %s)", row.limit, row.unit.c_str());
  std::printf("\n");
  std::fflush(stdout);
  gRows.push_back(std::move(row));
}

void Add(const std::string& figure, const std::vector<double>& game, const std::vector<double>& floor,
         double target, const std::string& unit, double scale = 1, bool headline = false) {
  Add(Row{figure, SpreadOf(game, scale), SpreadOf(floor, scale), target, unit, 0, headline});
}

bool Fail(const char* what, const Program& p, const Run& r) {
  std::fprintf(stderr, "%s: %s did not report (output: %s)\n", what, p.name.c_str(), r.output.c_str());
  return false;
}

bool StartUp(const Program& game, const Program& floor, int rounds) {
  std::printf("launch to first paint, %d interleaved rounds:\n", rounds);
  std::vector<double> gameS, floorS, gamePeak, floorPeak;
  bool audioMapped = false;
  const std::map<std::string, std::string> env{{"VORMIKA_BENCH", "paint"}};
  for (int i = 0; i < rounds + 1; ++i) {
    // Alternate who goes first, so neither always meets a warm cache left by the other.
    const Program* order[2] = {&floor, &game};
    if (i % 2) std::swap(order[0], order[1]);
    for (const Program* p : order) {
      Run r = RunOne(*p, env);
      if (!r.ok) return Fail("start", *p, r);
      if (i == 0) continue;  // the first round only warms the file cache
      const double peak = Field(r.output, "painted ").value_or(0) / 1024.0;
      if (p == &game && Field(r.output, "audio=").value_or(0) != 0) audioMapped = true;
      (p == &game ? gameS : floorS).push_back(r.paintSeconds * 1000);
      (p == &game ? gamePeak : floorPeak).push_back(peak);
    }
  }
  Add("launch to first paint", gameS, floorS, 1.15, "ms");
  std::printf("  audio libraries mapped at the game's first paint: %s\n", audioMapped ? "yes" : "no");
  Add("peak memory at first paint", gamePeak, floorPeak, 1.10, "MB", 1, true);
  return true;
}

const std::vector<std::string> kCallgrind{"valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"};

bool Callgrind(const Program& game, const Program& floor, int rounds) {
  std::printf("instructions to first paint under callgrind, %d rounds:\n", rounds);
  std::vector<double> g, f;
  for (int i = 0; i < rounds; ++i) {
    for (const Program* p : {&floor, &game}) {
      Run r = RunOne(*p, {{"VORMIKA_BENCH", "paint"}}, kCallgrind);
      auto n = Collected(r.log, r.pid);
      if (!r.ok || !n) return Fail("callgrind", *p, r);
      (p == &game ? g : f).push_back(*n / 1e6);
    }
  }
  Add("instructions to first paint", g, f, 1.05, "M", 1, true);
  return true;
}

bool Ticks(const Program& game, const Program& floor, int ticks, int rounds) {
  std::printf("instructions per %d Ready ticks under callgrind, %d rounds:\n", ticks, rounds);
  std::vector<std::string> prefix = kCallgrind;
  prefix.push_back("--collect-atstart=no");
  prefix.push_back("--toggle-collect=*MeasuredTicks*");
  std::vector<double> g, f;
  for (int i = 0; i < rounds; ++i) {
    for (const Program* p : {&floor, &game}) {
      Run r = RunOne(*p, {{"VORMIKA_BENCH", "ticks=" + std::to_string(ticks)}}, prefix);
      auto n = Collected(r.log, r.pid);
      if (!r.ok || !n || r.output.find("ticks done") == std::string::npos) return Fail("ticks", *p, r);
      (p == &game ? g : f).push_back(*n / 1e3);
    }
  }
  Add("instructions per " + std::to_string(ticks) + " Ready ticks", g, f, 1.3, "k");
  return true;
}

// The user-interface thread at the game's first sound (a sound-test entry, as a press of GO! plays it), against
// the floor's loop with nothing pressed: from the press to the loop's next turn, the press alone, and the
// longest hold-up of a 2 ms precise timer over the next 300 ms (that one carries the machine's own noise).
// Where the game's sound goes: its tag in the figures, the environment that sends it there, and what that is.
struct AudioSetUp {
  std::string tag;
  std::map<std::string, std::string> env;
  std::string what;
};

bool StallAtFirstSound(const Program& game, const Program& floor, int rounds, const AudioSetUp& audio) {
  std::printf("user-interface thread at the first sound, %d interleaved rounds (%s: %s):\n", rounds,
              audio.tag.c_str(), audio.what.c_str());
  std::map<std::string, std::string> env = audio.env;
  env["VORMIKA_BENCH"] = "stall";
  std::map<std::string, std::vector<double>> g, f;
  for (int i = 0; i < rounds; ++i) {
    const Program* order[2] = {&floor, &game};
    if (i % 2) std::swap(order[0], order[1]);
    for (const Program* p : order) {
      Run r = RunOne(*p, env);
      if (!r.ok || !Field(r.output, "turn_us=")) return Fail("stall", *p, r);
      for (const char* key : {"turn_us=", "press_us=", "worst_us="})
        (p == &game ? g : f)[key].push_back(*Field(r.output, key) / 1000.0);
    }
  }
  const std::string tag = " (" + audio.tag + ")";
  Add(Row{"UI-thread stall at the first sound" + tag, SpreadOf(g["turn_us="]), SpreadOf(f["turn_us="]), 0, "ms",
          2.0, true});
  Add(Row{"the press itself" + tag, SpreadOf(g["press_us="]), SpreadOf(f["press_us="]), 0, "ms", 0, false});
  Add(Row{"longest timer hold-up in 300 ms after it" + tag, SpreadOf(g["worst_us="]), SpreadOf(f["worst_us="]), 0,
          "ms", 0, false});
  return true;
}

// Pairs of the two programs side by side: the game plays a sound at its first paint, all wait, then each counts
// its own CPU time and context switches over a window. Medians over the pairs.
bool Idle(const Program& game, const Program& floor, int after, int window, int pairs, const AudioSetUp& audio) {
  std::printf("Ready, %d s after a sound, over %d s, %d pairs side by side (%s: %s):\n", after, window, pairs,
              audio.tag.c_str(), audio.what.c_str());
  std::map<std::string, std::string> env = audio.env;
  env["VORMIKA_BENCH"] = "idle=" + std::to_string(after) + "," + std::to_string(window);
  std::vector<Child> children;
  for (int i = 0; i < pairs; ++i) {
    children.push_back(Start(floor, env));
    children.push_back(Start(game, env));
  }
  std::map<std::string, std::vector<double>> g, f;
  for (size_t i = 0; i < children.size(); ++i) {
    const bool isGame = i % 2 == 1;
    Run r = Finish(children[i]);
    if (!r.ok || !Field(r.output, "cpu_us=")) return Fail("idle", isGame ? game : floor, r);
    for (const char* key : {"cpu_us=", "wakeups=", "threads=", "peak=", "rss="})
      (isGame ? g : f)[key].push_back(*Field(r.output, key));
  }
  const std::string tag = " (" + audio.tag + ")";
  Add("CPU in Ready" + tag, g["cpu_us="], f["cpu_us="], 1.1, "ms/s", 1.0 / 1000.0 / window);
  Add("wake-ups in Ready" + tag, g["wakeups="], f["wakeups="], 1.1, "/s", 1.0 / window);
  Add("threads in Ready" + tag, g["threads="], f["threads="], 0, "");
  Add("resident memory in Ready" + tag, g["rss="], f["rss="], 0, "MB", 1.0 / 1024.0);
  Add("peak memory " + std::to_string(after + window) + " s after the first sound" + tag, g["peak="], f["peak="],
      1.10, "MB", 1.0 / 1024.0, true);
  return true;
}

constexpr const char* kUsage =
    "usage: bench_startup [--rounds=N] [--callgrind-rounds=N] [--ticks=N] [--after-sound=S] [--idle-window=S]\n"
    "                     [--idle-pairs=N] [--stall-rounds=N] [--platform=auto|xvfb|offscreen]\n"
    "                     [--only=start,callgrind,ticks,stall,idle] [--help]\n"
    "  --rounds=N            interleaved launches to first paint (15)\n"
    "  --callgrind-rounds=N  runs under callgrind per program (3)\n"
    "  --ticks=N             Ready ticks counted under callgrind (100)\n"
    "  --stall-rounds=N      interleaved runs for the stall at the first sound (9)\n"
    "  --after-sound=S       seconds from the sound to the idle window (30)\n"
    "  --idle-window=S       seconds of the idle window (20)\n"
    "  --idle-pairs=N        side-by-side idle runs (5)\n"
    "  --platform=P          auto (Xvfb when installed, else offscreen), xvfb or offscreen (auto)\n"
    "  --only=LIST           only these figures, comma-separated\n"
    "The callgrind and ticks figures need valgrind.\n";

struct Options {
  std::map<std::string, int> numbers{{"--rounds", 15},      {"--callgrind-rounds", 3}, {"--ticks", 100},
                                     {"--after-sound", 30}, {"--idle-window", 20},     {"--idle-pairs", 5},
                                     {"--stall-rounds", 9}};
  std::string platform = "auto";
  std::vector<std::string> sections{"start", "callgrind", "ticks", "stall", "idle"};
  bool Wanted(const std::string& section) const {
    return std::find(sections.begin(), sections.end(), section) != sections.end();
  }
};

// Every option is known and well formed, or the run stops with the usage before measuring anything.
std::optional<Options> ParseOptions(int argc, char** argv, std::string& error) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const size_t eq = arg.find('=');
    const std::string name = arg.substr(0, eq), value = eq == std::string::npos ? "" : arg.substr(eq + 1);
    if (eq != std::string::npos && options.numbers.count(name)) {
      char* end = nullptr;
      const long n = std::strtol(value.c_str(), &end, 10);
      const long least = name == "--after-sound" ? 0 : 1;
      if (value.empty() || *end != '\0' || n < least || n > 1000000) {
        error = "bad value for " + name + ": " + value;
        return std::nullopt;
      }
      options.numbers[name] = static_cast<int>(n);
    } else if (eq != std::string::npos && name == "--platform") {
      if (value != "auto" && value != "xvfb" && value != "offscreen") {
        error = "unknown platform: " + value;
        return std::nullopt;
      }
      options.platform = value;
    } else if (eq != std::string::npos && name == "--only") {
      std::vector<std::string> chosen;
      std::stringstream list(value);
      for (std::string section; std::getline(list, section, ',');) {
        if (!options.Wanted(section)) {
          error = "unknown figure in --only: " + section;
          return std::nullopt;
        }
        chosen.push_back(section);
      }
      if (chosen.empty()) {
        error = "--only needs at least one figure";
        return std::nullopt;
      }
      options.sections = chosen;
    } else {
      error = "unknown option: " + arg;
      return std::nullopt;
    }
  }
  return options;
}

// The game plays its effects on ALSA's default device, and on SDL2 where that does not open. Measured three ways:
// on an ALSA null device (the machine's own ALSA configuration, read as on any desktop, with the default device
// replaced by one that takes the samples and plays none: the path of a machine with a sound card, here even
// without one); on whatever the machine has; and on SDL's dummy driver with an ALSA whose default does not open.
std::vector<AudioSetUp> AudioSetUps() {
  const char* given = std::getenv("ALSA_CONFIG_PATH");
  std::string system = given && *given ? given : "/usr/share/alsa/alsa.conf";
  const fs::path nullDevice = gScratch / "alsa_null.conf", noDevice = gScratch / "alsa_none.conf";
  std::ofstream(nullDevice) << "pcm.!default { type null }\n";
  std::ofstream(noDevice) << "pcm.!default { type hw card 31 }\n";
  const std::string base = fs::exists(system) || (given && *given) ? system + ":" : std::string();
  return {
      {"alsa-null", {{"ALSA_CONFIG_PATH", base + nullDevice.string()}}, "ALSA's default device made a null device"},
      {"default", {}, "the machine's own ALSA default, else SDL2's first driver"},
      {"sdl-dummy", {{"ALSA_CONFIG_PATH", noDevice.string()}, {"SDL_AUDIODRIVER", "dummy"}},
       "ALSA's default does not open: SDL2's dummy driver"},
  };
}

bool HaveValgrind() { return std::system("valgrind --version >/dev/null 2>&1") == 0; }

// The X server from PATH, if there is one.
std::string FindXvfb() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const fs::path candidate = fs::path(dir.empty() ? "." : dir) / "Xvfb";
    if (access(candidate.c_str(), X_OK) == 0) return candidate.string();
  }
  return {};
}

// An Xvfb of our own, on the first free display it picks itself; it tells the number through a pipe.
struct XServer {
  pid_t pid = -1;
  std::string display;
};

XServer StartXvfb(const std::string& program) {
  XServer server;
  int fds[2];
  if (pipe(fds) != 0) return server;
  const std::string fd = std::to_string(fds[1]);
  std::vector<std::string> args{program, "-displayfd", fd, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  const int rc = posix_spawn(&server.pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    server.pid = -1;
    return server;
  }
  std::string number;
  pollfd wait{fds[0], POLLIN, 0};
  const auto until = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < until && number.find('\n') == std::string::npos) {
    if (poll(&wait, 1, 200) <= 0) continue;
    char buffer[32];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    number.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  while (!number.empty() && (number.back() == '\n' || number.back() == '\r')) number.pop_back();
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) {
    kill(server.pid, SIGTERM);
    waitpid(server.pid, nullptr, 0);
    server.pid = -1;
    return server;
  }
  server.display = ":" + number;
  return server;
}

void StopXvfb(XServer& server) {
  if (server.pid < 0) return;
  kill(server.pid, SIGTERM);
  waitpid(server.pid, nullptr, 0);
  server.pid = -1;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
  }
  std::string error;
  const std::optional<Options> options = ParseOptions(argc, argv, error);
  if (!options) {
    std::fprintf(stderr, "bench_startup: %s\n%s", error.c_str(), kUsage);
    return 2;
  }
  // Checked first, so a machine without it fails at once rather than after the timed figures.
  if ((options->Wanted("callgrind") || options->Wanted("ticks")) && !HaveValgrind()) {
    std::fprintf(stderr, "bench_startup: valgrind not found: the instruction counts need it "
                         "(tools/setup-debian installs it), or leave them out with --only=start,idle\n");
    return 1;
  }
  const fs::path bin = fs::canonical("/proc/self/exe").parent_path();
  gScratch = fs::temp_directory_path() / ("vormika_bench_startup_" + std::to_string(::getpid()));
  fs::create_directories(gScratch / "config");
  fs::create_directories(gScratch / "runtime");
  fs::permissions(gScratch / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  const Program game{"vormika", {(bin / "vormika").string(), "logo=no"}};
  const Program floor{"floor", {(bin / "floor_window").string()}};

  auto number = [&options](const char* name) { return options->numbers.at(name); };
  const int rounds = number("--rounds");
  const int cgRounds = number("--callgrind-rounds");
  const int ticks = number("--ticks");
  const int after = number("--after-sound");
  const int window = number("--idle-window");
  const int pairs = number("--idle-pairs");
  const int stallRounds = number("--stall-rounds");

  XServer xserver;
  const std::string xvfb = options->platform == "offscreen" ? std::string() : FindXvfb();
  if (!xvfb.empty()) xserver = StartXvfb(xvfb);
  gDisplay = xserver.display;
  if (gDisplay.empty() && options->platform == "xvfb") {
    std::fprintf(stderr, "bench_startup: %s\n", xvfb.empty() ? "Xvfb not found" : "Xvfb did not start");
    return 1;
  }
  if (!gDisplay.empty()) {
    std::printf("platform: X11 on our own Xvfb (display %s)\n", gDisplay.c_str());
  } else {
    std::printf("platform: Qt offscreen (%s)\n", options->platform == "offscreen" ? "as asked" : "no Xvfb found");
  }

  bool ok = true;
  if (options->Wanted("start")) ok = StartUp(game, floor, rounds) && ok;
  if (options->Wanted("callgrind")) ok = Callgrind(game, floor, cgRounds) && ok;
  if (options->Wanted("ticks")) ok = Ticks(game, floor, ticks, cgRounds) && ok;
  const std::vector<AudioSetUp> audio = AudioSetUps();
  if (options->Wanted("stall")) {
    for (const AudioSetUp& a : audio) ok = StallAtFirstSound(game, floor, stallRounds, a) && ok;
  }
  if (options->Wanted("idle")) {
    for (const AudioSetUp& a : audio) ok = Idle(game, floor, after, window, pairs, a) && ok;
  }
  StopXvfb(xserver);

  auto print = [](const Row& r) {
    const double ratio = r.floor.median > 0 ? r.game.median / r.floor.median : 0.0;
    std::string goal;
    if (r.target > 0) goal = "<= " + std::to_string(r.target).substr(0, 4);
    if (r.limit > 0) goal = "<= " + std::to_string(r.limit).substr(0, 4) + " " + r.unit;
    std::printf("| %s | %s %s | %s %s | %.2f | %s |\n", r.figure.c_str(), Text(r.game).c_str(), r.unit.c_str(),
                Text(r.floor).c_str(), r.unit.c_str(), ratio, goal.c_str());
  };
  std::printf("\nmedian (least-most) on %s\n", gDisplay.empty() ? "Qt offscreen" : "Xvfb");
  std::printf("\nHeadline:\n| Figure | Game | Floor | Game / floor | Goal |\n|---|---|---|---|---|\n");
  for (const Row& r : gRows) {
    if (r.headline) print(r);
  }
  std::printf("\nAll figures:\n| Figure | Game | Floor | Game / floor | Goal |\n|---|---|---|---|---|\n");
  for (const Row& r : gRows) print(r);
  std::error_code ignored;
  fs::remove_all(gScratch, ignored);
  return ok ? 0 : 1;
}
