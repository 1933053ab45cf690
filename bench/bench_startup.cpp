// Start-up and idle costs of the game against a floor window (bench/floor_window.cpp), measured in one run.
// Each figure starts both programs as fresh processes, interleaved (or side by side for the idle figures), and
// reports medians and the ratio game / floor. The programs mark their first paint through VORMIKA_BENCH.
//
//   bench_startup [--rounds=N] [--callgrind-rounds=N] [--after-sound=S] [--idle-window=S] [--idle-pairs=N]
//                 [--ticks=N] [--only=start,callgrind,ticks,idle] [--help]
// The callgrind and ticks figures need valgrind; without it the benchmark stops before measuring anything.
#include <fcntl.h>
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
};

fs::path gScratch;

std::vector<std::string> ChildEnvironment(const std::map<std::string, std::string>& extra) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string entry = *e;
    size_t eq = entry.find('=');
    if (eq != std::string::npos) env[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  if (!env.count("QT_QPA_PLATFORM")) env["QT_QPA_PLATFORM"] = "offscreen";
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

std::optional<double> Field(const std::string& text, const std::string& key) {
  size_t at = text.find(key);
  if (at == std::string::npos) return std::nullopt;
  return std::strtod(text.c_str() + at + key.size(), nullptr);
}

// "==123== Collected : 67012345" at the end of callgrind's log.
std::optional<double> Collected(const std::string& log) {
  size_t at = log.rfind("Collected :");
  if (at == std::string::npos) return std::nullopt;
  return std::strtod(log.c_str() + at + 11, nullptr);
}

struct Row {
  std::string figure;
  double game, floor, target;
  std::string unit;
};
std::vector<Row> gRows;

void Add(const std::string& figure, double game, double floor, double target, const std::string& unit) {
  gRows.push_back({figure, game, floor, target, unit});
  std::printf("  %-46s game %12.2f  floor %12.2f %-6s  ratio %.3f", figure.c_str(), game, floor, unit.c_str(),
              floor > 0 ? game / floor : 0.0);
  if (target > 0) std::printf(" (target <= %.2f)", target);
  std::printf("\n");
  std::fflush(stdout);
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
  Add("launch to first paint", Median(gameS), Median(floorS), 1.15, "ms");
  std::printf("  audio libraries mapped at the game's first paint: %s\n", audioMapped ? "yes" : "no");
  Add("peak memory at first paint", Median(gamePeak), Median(floorPeak), 1.10, "MB");
  return true;
}

const std::vector<std::string> kCallgrind{"valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"};

bool Callgrind(const Program& game, const Program& floor, int rounds) {
  std::printf("instructions to first paint under callgrind, %d rounds:\n", rounds);
  std::vector<double> g, f;
  for (int i = 0; i < rounds; ++i) {
    for (const Program* p : {&floor, &game}) {
      Run r = RunOne(*p, {{"VORMIKA_BENCH", "paint"}}, kCallgrind);
      auto n = Collected(r.log);
      if (!r.ok || !n) return Fail("callgrind", *p, r);
      (p == &game ? g : f).push_back(*n / 1e6);
    }
  }
  Add("instructions to first paint", Median(g), Median(f), 1.2, "M");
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
      auto n = Collected(r.log);
      if (!r.ok || !n || r.output.find("ticks done") == std::string::npos) return Fail("ticks", *p, r);
      (p == &game ? g : f).push_back(*n / 1e3);
    }
  }
  Add("instructions per " + std::to_string(ticks) + " Ready ticks", Median(g), Median(f), 1.3, "k");
  return true;
}

// Pairs of the two programs side by side: the game plays a sound at its first paint, all wait, then each counts
// its own CPU time and context switches over a window. Medians over the pairs.
bool Idle(const Program& game, const Program& floor, int after, int window, int pairs, const char* driver) {
  std::printf("Ready, %d s after a sound, over %d s, %d pairs side by side (SDL_AUDIODRIVER=%s):\n", after, window,
              pairs, driver ? driver : "(default)");
  std::map<std::string, std::string> env{{"VORMIKA_BENCH", "idle=" + std::to_string(after) + "," +
                                                               std::to_string(window)}};
  if (driver) env["SDL_AUDIODRIVER"] = driver;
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
  const std::string tag = std::string(" (") + (driver ? driver : "default") + ")";
  Add("CPU in Ready" + tag, Median(g["cpu_us="]) / 1000.0 / window, Median(f["cpu_us="]) / 1000.0 / window, 1.1,
      "ms/s");
  Add("wake-ups in Ready" + tag, Median(g["wakeups="]) / window, Median(f["wakeups="]) / window, 1.1, "/s");
  Add("threads in Ready" + tag, Median(g["threads="]), Median(f["threads="]), 0, "");
  Add("resident memory in Ready" + tag, Median(g["rss="]) / 1024.0, Median(f["rss="]) / 1024.0, 0, "MB");
  Add("peak memory after the sound" + tag, Median(g["peak="]) / 1024.0, Median(f["peak="]) / 1024.0, 0, "MB");
  return true;
}

constexpr const char* kUsage =
    "usage: bench_startup [--rounds=N] [--callgrind-rounds=N] [--ticks=N] [--after-sound=S] [--idle-window=S]\n"
    "                     [--idle-pairs=N] [--only=start,callgrind,ticks,idle] [--help]\n"
    "  --rounds=N            interleaved launches to first paint (15)\n"
    "  --callgrind-rounds=N  runs under callgrind per program (3)\n"
    "  --ticks=N             Ready ticks counted under callgrind (100)\n"
    "  --after-sound=S       seconds from the sound to the idle window (30)\n"
    "  --idle-window=S       seconds of the idle window (20)\n"
    "  --idle-pairs=N        side-by-side idle runs (3)\n"
    "  --only=LIST           only these figures, comma-separated\n"
    "The callgrind and ticks figures need valgrind.\n";

struct Options {
  std::map<std::string, int> numbers{{"--rounds", 15},     {"--callgrind-rounds", 3}, {"--ticks", 100},
                                     {"--after-sound", 30}, {"--idle-window", 20},     {"--idle-pairs", 3}};
  std::vector<std::string> sections{"start", "callgrind", "ticks", "idle"};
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

bool HaveValgrind() { return std::system("valgrind --version >/dev/null 2>&1") == 0; }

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
  bool ok = true;
  if (options->Wanted("start")) ok = StartUp(game, floor, rounds) && ok;
  if (options->Wanted("callgrind")) ok = Callgrind(game, floor, cgRounds) && ok;
  if (options->Wanted("ticks")) ok = Ticks(game, floor, ticks, cgRounds) && ok;
  if (options->Wanted("idle")) {
    ok = Idle(game, floor, after, window, pairs, nullptr) && ok;
    ok = Idle(game, floor, after, window, pairs, "dummy") && ok;
  }

  std::printf("\n| Figure | Game | Floor | Game / floor | Target |\n|---|---|---|---|---|\n");
  for (const Row& r : gRows) {
    if (r.target <= 0) {
      std::printf("| %s | %.2f %s | %.2f %s | %.2f | |\n", r.figure.c_str(), r.game, r.unit.c_str(), r.floor,
                  r.unit.c_str(), r.floor > 0 ? r.game / r.floor : 0.0);
      continue;
    }
    std::printf("| %s | %.2f %s | %.2f %s | %.2f | <= %.2f |\n", r.figure.c_str(), r.game, r.unit.c_str(), r.floor,
                r.unit.c_str(), r.floor > 0 ? r.game / r.floor : 0.0, r.target);
  }
  std::error_code ignored;
  fs::remove_all(gScratch, ignored);
  return ok ? 0 : 1;
}
