// Start-up and Exit of the main window with a 15 MB settings file, against a floor of one plain read (start-up)
// and one plain atomic rewrite (Exit). Exit also counts how often the settings file was replaced.
#include <benchmark/benchmark.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QApplication>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "floor_file_rewrite.h"
#include "game/random.h"
#include "settings/clock.h"
#include "ui/help_viewer.h"
#include "ui/vormika.h"

namespace {

using namespace vormika;
using Seconds = std::chrono::duration<double>;
using SteadyClock = std::chrono::steady_clock;

// Times Load and ShutDown of a real Form1 over a temporary settings file, each beside a plain file
// operation on the same path. WriteBigSettings makes the file, World holds the form with the
// services it is given, and every iteration makes a fresh form and drops it at the end. The Exit
// runs also use ChangeEverything to give the form something to save and ReplaceCounter to watch
// the folder. Both benchmarks report their own clock readings, so making and destroying the form
// stay out of the figures.
class CountingPresenter : public MessagePort {
 public:
  void ShowMessage(const Message&) override { ++shown; }
  int shown = 0;
};

// Reports every start as failed and launches nothing, so a run cannot open another program.
class NoLauncher : public Launcher {
 public:
  bool Start(const std::string&, const std::string&) override { return false; }
};

// Another program's big section first, then ours: every key of ours lies behind 15 MB.
void WriteBigSettings(const std::string& path) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "[Other]\r\n";
  const std::string filler(48, 'x');
  // Counts the bytes written, line ends included: the entry0 line takes 57. The loop stops with
  // the line that reaches 15 MB, so the filler runs over by less than one line.
  for (long n = 0, bytes = 0; bytes < 15L * 1024 * 1024; ++n) {
    const std::string line = "entry" + std::to_string(n) + "=" + filler + "\r\n";
    out << line;
    bytes += static_cast<long>(line.size());
  }
  out << "[VORMIKA]\r\nTOP=600\r\nLEFT=900\r\nSOUND=NO\r\nUploadName=bench\r\n";
}

// One window over the settings file: made and loaded by Start, closed by Exit.
struct World {
  explicit World(const std::string& path) : ini(path) {}
  IniStore ini;
  SystemClock clock;
  Mt19937Source random;
  NoLauncher launcher;
  CountingPresenter presenter;
  HelpViewer help;
  // Declared last, so it is destroyed before the services it was given.
  std::unique_ptr<Form1> form;

  // The new form is built before the assignment destroys one still held.
  void Make() {
    form = std::make_unique<Form1>(Form1Services{
        ini, clock, random, [](const std::string&) { return 0u; }, [] {}, launcher, presenter, help,
        QCoreApplication::applicationDirPath().toStdString() + "/", "logo=no", "vormika", [] {}});
  }
};

// Replacements of the file: each atomic replace ends in a rename onto its name, each in-place write in a close.
class ReplaceCounter {
 public:
  ReplaceCounter(const std::string& folder, std::string name) : name_(std::move(name)) {
    // Non-blocking, so Count can read until nothing is queued instead of waiting for another
    // event.
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
  }
  ~ReplaceCounter() {
    if (fd_ >= 0) close(fd_);
  }
  // Drains the queue, so a second call counts only what came after the first. If inotify did not
  // start, the read fails at once and the count is 0.
  int Count() {
    int count = 0;
    alignas(inotify_event) char buffer[1 << 16];
    for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;) {
      for (char* p = buffer; p < buffer + n;) {
        auto* event = reinterpret_cast<inotify_event*>(p);
        // The watch covers the whole folder; a temporary file closed under another name is not
        // counted.
        if (event->len && name_ == event->name) ++count;
        // Events vary in length: the name's padded size follows the fixed header.
        p += sizeof(inotify_event) + event->len;
      }
    }
    return count;
  }

 private:
  std::string name_;
  int fd_ = -1;
};

// Every setting the window keeps differs from what the file holds.
void ChangeEverything(Form1& form, int round) {
  form.move(40 + round % 7, 50 + round % 5);
  GameSettings& s = form.settings();
  s.SoundMode = round % 2 ? "BEEP" : "WAVE";
  s.MusicMode = round % 2 ? "MIDI" : "NO";
  s.font = {"Bench Face " + std::to_string(round), 9.75 + round, round % 2 == 0, round % 2 == 1};
  s.LogoMode = round % 2 ? "pause" : "yes";
  HighScoreTable& table = form.highScores();
  for (int level = 1; level <= kLevelCount; ++level) {
    for (int rank = 1; rank <= kRankCount; ++rank) {
      const std::string date = "2026-" + std::to_string(10 + round % 3) + "-" + std::to_string(10 + rank);
      // Scores fall by 100 per rank, so the table stays in order: round 1 has 801 at rank 1 and
      // 701 at rank 2.
      table.At(level, rank) = {900 - 100 * rank + round, date, "12:00:0" + std::to_string(round % 10)};
    }
  }
  UploadSettings& u = form.upload();
  u.BrowserPaths[0] = "/usr/bin/bench" + std::to_string(round);
  u.UploadName = "name" + std::to_string(round);
  u.UploadMail = std::to_string(round).append("@example.org");
  u.UploadURL = "http://example.org/" + std::to_string(round);
}

void BM_StartUp15MB(benchmark::State& state) {
  QTemporaryDir dir;
  const std::string path = (dir.path() + "/zelvar.ini").toStdString();
  WriteBigSettings(path);
  World world(path);
  double ours = 0, floor = 0;
  for (auto _ : state) {
    world.Make();
    auto start = SteadyClock::now();
    world.form->Load();
    const double load = Seconds(SteadyClock::now() - start).count();
    // The benchmark is registered with UseManualTime, so this value is what it reports.
    state.SetIterationTime(load);
    ours += load;
    start = SteadyClock::now();
    benchmark::DoNotOptimize(floor_io::ReadAll(path));
    floor += Seconds(SteadyClock::now() - start).count();
    world.form.reset();
  }
  state.counters["floor_ms"] = 1000 * floor / static_cast<double>(state.iterations());
  // A ratio of the summed times, so a slow iteration weighs more than it would in a mean of
  // ratios.
  state.counters["ratio_to_floor"] = ours / floor;
}

void BM_Exit15MB(benchmark::State& state, bool changeEverything) {
  QTemporaryDir dir;
  const std::string path = (dir.path() + "/zelvar.ini").toStdString();
  WriteBigSettings(path);
  World world(path);
  if (!changeEverything) {  // one Exit first, so the file holds every key the window saves
    world.Make();
    world.form->Load();
    world.form->ShutDown();
  }
  double ours = 0, floor = 0;
  int replaces = 0, round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    world.Make();
    world.form->Load();
    // The count goes up before use, so the first round is 1.
    if (changeEverything) ChangeEverything(*world.form, ++round);
    // Made after Load and read before the floor's rewrite, so it counts only what ShutDown does to
    // the file.
    ReplaceCounter counter(dir.path().toStdString(), "zelvar.ini");
    state.ResumeTiming();
    auto start = SteadyClock::now();
    world.form->ShutDown();
    const double exit = Seconds(SteadyClock::now() - start).count();
    state.SetIterationTime(exit);
    ours += exit;
    replaces += counter.Count();
    start = SteadyClock::now();
    floor_io::RewriteOnce(path);
    floor += Seconds(SteadyClock::now() - start).count();
    world.form.reset();
  }
  const auto n = static_cast<double>(state.iterations());
  // An average per Exit: 3 replacements in 3 iterations give 1.
  state.counters["file_replaces"] = replaces / n;
  state.counters["floor_ms"] = 1000 * floor / n;
  state.counters["ratio_to_floor"] = ours / floor;
  // A total over the whole run, not an average; messages from the first, untimed Exit count as
  // well.
  state.counters["boxes"] = world.presenter.shown;
}

// A fixed count keeps the library from repeating the run to find one of its own.
BENCHMARK(BM_StartUp15MB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Exit15MB, nothing_changed, false)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_Exit15MB, every_setting_changed, true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  // Must come before QApplication, which picks its platform when constructed. A platform already
  // set in the environment is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Must exist before any form is made, and takes Qt's own options out of argv before the
  // benchmark library reads the rest.
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
