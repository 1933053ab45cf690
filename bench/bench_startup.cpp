// Start-up to the first shown main window (logo "no"), and peak memory, against a minimal Qt window.
// Each iteration starts a fresh process: this program again, as the child named on its command line.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "game/random.h"
#include "settings/clock.h"
#include "sound/mci_interpreter.h"
#include "ui/help_viewer.h"
#include "ui/message_box.h"
#include "ui/vormika.h"

extern char** environ;

namespace {

std::string selfPath;

// Reports on stdout once the window has been painted, then quits.
class FirstPaint : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint && !done_) {
      done_ = true;
      QTimer::singleShot(0, [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("shown %ld\n", usage.ru_maxrss);
        std::fflush(stdout);
        QApplication::exit(0);
      });
    }
    return false;
  }

 private:
  bool done_ = false;
};

int RunMinimal(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.menuBar()->addMenu("&Game")->addAction("Level:&1 Easy");
  auto* central = new QWidget;
  window.setCentralWidget(central);
  central->setFixedSize(628, 177);
  (new QPushButton("GO!", central))->setGeometry(8, 8, 97, 25);
  for (int i = 0; i < 11; ++i) {
    auto* gauge = new QProgressBar(central);
    gauge->setOrientation(Qt::Vertical);
    gauge->setGeometry(144 + 32 * i, 104, 17, 57);
  }
  QTimer timer;
  timer.start(100);
  FirstPaint paint;
  window.installEventFilter(&paint);
  central->installEventFilter(&paint);
  window.show();
  return app.exec();
}

int RunVormika(int argc, char** argv) {
  QApplication app(argc, argv);
  using namespace vormika;
  QTemporaryDir dir;
  IniStore ini((dir.path() + "/zelvar.ini").toStdString());
  SystemClock clock;
  Mt19937Source random;
  MciInterpreter mci;
  ProcessLauncher launcher;
  MessageBoxPresenter presenter;
  HelpViewer help;
  const std::string bin = QCoreApplication::applicationDirPath().toStdString() + "/";
  Form1 form({ini, clock, random, [&mci](const std::string& c) { return mci.SendString(c); }, [&mci] { mci.Beep(); },
              launcher, presenter, help, bin, "logo=no", "vormika", [] { QApplication::exit(0); }});
  FirstPaint paint;
  form.installEventFilter(&paint);
  form.centralWidget()->installEventFilter(&paint);
  form.Load();
  form.show();
  return app.exec();
}

// Starts the child, waits for its report; returns seconds to the first paint and the child's peak memory (kB).
bool StartChild(const char* which, double& seconds, long& maxrssKb) {
  int out[2];
  if (pipe(out) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::string arg = std::string("--child=") + which;
  char* argv[] = {selfPath.data(), arg.data(), nullptr};
  pid_t pid;
  const auto start = std::chrono::steady_clock::now();
  const int rc = posix_spawn(&pid, selfPath.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (rc != 0) return false;
  char buffer[128] = {};
  size_t got = 0;
  while (got < sizeof buffer - 1) {
    ssize_t n = read(out[0], buffer + got, sizeof buffer - 1 - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
    if (std::memchr(buffer, '\n', got)) break;
  }
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return std::sscanf(buffer, "shown %ld", &maxrssKb) == 1;
}

void BM_StartUp(benchmark::State& state, const char* which) {
  long peak = 0;
  for (auto _ : state) {
    double seconds = 0;
    long rss = 0;
    if (!StartChild(which, seconds, rss)) {
      state.SkipWithError("the child did not show its window");
      return;
    }
    state.SetIterationTime(seconds);
    peak = std::max(peak, rss);
  }
  state.counters["peak_MB"] = static_cast<double>(peak) / 1024.0;
}
BENCHMARK_CAPTURE(BM_StartUp, minimal_window, "minimal")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK_CAPTURE(BM_StartUp, vormika, "vormika")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strncmp(argv[1], "--child=", 8) == 0) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
      qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::strcmp(argv[1] + 8, "minimal") == 0 ? RunMinimal(argc, argv) : RunVormika(argc, argv);
  }
  selfPath = argv[0];
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
