// The benchmarks' view into the running game: the first paint, a run of ticks, the idle costs after a sound.
#include "ui/bench_hook.h"

#include "ui/stall_probe.h"

#if defined(__unix__) || defined(__APPLE__)
#include <sys/resource.h>
#include <unistd.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vormika {
namespace {

// Resident now, in kB.
long RssKb() {
  long pages = 0, resident = 0;
  // The second field of statm is the resident size in pages: 2560 pages of 4096 bytes give 10240
  // kB. Where the file cannot be opened the result is 0.
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long PeakKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// User and system time together: 1.2 s of user and 0.3 s of system time give 1500000.
long CpuUs(const rusage& r) {
  return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000000L + r.ru_utime.tv_usec + r.ru_stime.tv_usec;
}

// Whether the audio libraries are in the process yet (they should come with the first sound only).
bool AudioMapped() {
  QFile maps(QStringLiteral("/proc/self/maps"));
  if (!maps.open(QIODevice::ReadOnly)) return false;
  const QByteArray mapped = maps.readAll();
  return mapped.contains("libSDL2") || mapped.contains("libasound");
}

// Flushed at once because the run ends in std::_Exit, which need not write out buffered output.
void Report(const char* line) {
  std::fputs(line, stdout);
  std::fflush(stdout);
}

// A nested event loop rather than a sleep, so ticks, painting and sound events go on during the
// wait.
void Wait(int ms) {
  QEventLoop wait;
  QTimer::singleShot(ms, &wait, &QEventLoop::quit);
  wait.exec();
}

using vormika::bench::MeasureStall;
using vormika::bench::Stall;

}  // namespace

// Callgrind counts only inside this function when told --toggle-collect=*MeasuredTicks*.
extern "C" __attribute__((noinline)) void VormikaMeasuredTicks(QTimer* timer, int n) {
  // Quits on timeout n + 1: with n = 3 the fourth timeout ends the loop. The timer must be
  // running, or this does not return. The connection has the local loop as its context, so it ends
  // with the loop.
  QEventLoop loop;
  int seen = 0;
  QObject::connect(timer, &QTimer::timeout, &loop, [&] {
    if (++seen > n) loop.quit();
  });
  loop.exec();
}

namespace {

// Waits as an event filter for the first paint, then runs the one requested measurement and ends
// the process. The window owns it; the request text is kept by pointer and must stay valid.
class FirstPaint : public QObject {
 public:
  FirstPaint(const char* request, QMainWindow& window, QTimer& tick)
      : QObject(&window), request_(request), window_(window), tick_(tick) {}

  bool eventFilter(QObject*, QEvent* event) override {
    // The filter sits on both the window and its central widget, so done_ keeps the second paint
    // event from starting another run.
    if (event->type() != QEvent::Paint || done_) return false;
    done_ = true;
    // The filter sees the event before the widget paints. Run is queued for the event loop, and
    // returning false lets the paint go ahead first.
    QTimer::singleShot(0, this, [this] { Run(); });
    return false;
  }

 private:
  void Run() {
    char line[160];
    std::snprintf(line, sizeof line, "painted %ld audio=%d\n", PeakKb(), AudioMapped() ? 1 : 0);
    Report(line);
    int n = 0, after = 0, window = 0;
    if (std::strcmp(request_, "stall") == 0) {
      Wait(500);
      const Stall stall = MeasureStall([this] {
        if (auto* test = window_.findChild<QAction*>(QStringLiteral("mWST3"))) test->trigger();
      });
      std::snprintf(line, sizeof line, "stall turn_us=%ld press_us=%ld worst_us=%ld\n", stall.turnUs, stall.pressUs,
                    stall.worstUs);
      Report(line);
    } else if (std::sscanf(request_, "ticks=%d", &n) == 1) {
      VormikaMeasuredTicks(&tick_, n);
      // A request that matches none of the forms, such as "paint", gets the painted line alone.
      Report("ticks done\n");
    } else if (std::sscanf(request_, "idle=%d,%d", &after, &window) == 2) {
      if (auto* test = window_.findChild<QAction*>(QStringLiteral("mWST3"))) test->trigger();
      // "idle=5,10" waits 5 s after the trigger, then measures over the next 10 s.
      Wait(after * 1000);
      rusage a{}, b{};
      getrusage(RUSAGE_SELF, &a);
      Wait(window * 1000);
      getrusage(RUSAGE_SELF, &b);
      // QDir counts "." and ".." too, so 5 entries mean 3 threads. Counted after the second
      // getrusage, so this work stays out of the CPU figure.
      const int threads = static_cast<int>(QDir(QStringLiteral("/proc/self/task")).count()) - 2;
      std::snprintf(line, sizeof line, "idle cpu_us=%ld wakeups=%ld threads=%d peak=%ld rss=%ld\n", CpuUs(b) - CpuUs(a),
                    (b.ru_nvcsw + b.ru_nivcsw) - (a.ru_nvcsw + a.ru_nivcsw), threads, PeakKb(), RssKb());
      Report(line);
    }
    std::_Exit(0);  // nothing is saved: the run was a measurement
  }

  const char* request_;
  QMainWindow& window_;
  QTimer& tick_;
  bool done_ = false;
};

}  // namespace

void InstallBenchHook(QMainWindow& window, QTimer& tick) {
  const char* request = std::getenv("VORMIKA_BENCH");
  if (!request || !*request) return;
  auto* hook = new FirstPaint(request, window, tick);
  window.installEventFilter(hook);
  // A paint event goes to the widget being painted, so the central widget is watched as well.
  if (window.centralWidget()) window.centralWidget()->installEventFilter(hook);
}

}  // namespace vormika

#else

namespace vormika {
// The benchmarks measure through POSIX process accounting; elsewhere there is nothing to mark.
void InstallBenchHook(QMainWindow&, QTimer&) {}
}  // namespace vormika

#endif
