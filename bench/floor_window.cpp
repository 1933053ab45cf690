// The floor for the start-up and idle benchmarks: the plainest Qt Widgets window with the game's widgets.
// It shares no code with the game; it answers the same VORMIKA_BENCH requests (see bench_startup.cpp).
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QEventLoop>
#include <QMainWindow>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ui/stall_probe.h"

namespace {

// A vertical gauge that fills from the bottom. paintEvent divides by the maximum, so it must not
// be zero, and setValue stores what it is given, so callers keep values between 0 and the maximum.
class Bar : public QWidget {
 public:
  Bar(int maximum, QColor fill, QColor back, QWidget* parent)
      : QWidget(parent), maximum_(maximum), fill_(fill), back_(back) {}
  void setValue(int v) {
    if (v == value_) return;
    value_ = v;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QRect r(2, 1, width() - 7, height() - 2);
    // Integer division rounds down: the power bar is 65 high, so r is 63 high, and 50 of 501 gives
    // h = 6 while 500 gives 62.
    const int h = r.height() * value_ / maximum_;
    p.fillRect(r.adjusted(0, 0, 0, -h), back_);
    // QRect::bottom() is top + height - 1, so the + 1 makes the fill start exactly where the
    // background ends.
    p.fillRect(QRect(r.left(), r.bottom() + 1 - h, r.width(), h), fill_);
  }

 private:
  int maximum_, value_ = 50;
  QColor fill_, back_;
};

// Resident now, in kB.
long RssKb() {
  long pages = 0, resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  // statm counts pages, so with 4096-byte pages each one adds 4 kB. The result is 0 when the file
  // cannot be opened or parsed.
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

long PeakKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

// Inside this function callgrind counts (--toggle-collect=*MeasuredTicks*): n ticks of the timer, drawn.
extern "C" __attribute__((noinline)) void FloorMeasuredTicks(QTimer* timer, int n) {
  QEventLoop loop;
  int seen = 0;
  QObject::connect(timer, &QTimer::timeout, &loop, [&] {
    // Quits on timeout n + 1, not n: update() only schedules a paint, so the extra turn lets the
    // nth tick be drawn inside the counted function.
    if (++seen > n) loop.quit();
  });
  loop.exec();
}

// The same figures as the game gives at its first sound; the floor presses nothing, so these are the figures
// of a loop with no sound at all.
using vormika::bench::MeasureStall;
using vormika::bench::Stall;

void Report(const char* line) {
  std::fputs(line, stdout);
  // Run() ends in _Exit, which need not flush stdio, so each line is flushed here.
  std::fflush(stdout);
}

class FirstPaint : public QObject {
 public:
  FirstPaint(const char* request, QTimer* timer) : request_(request), timer_(timer) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::Paint || done_) return false;
    done_ = true;
    // A filter sees the event before the widget does. The zero timer puts Run() off until control
    // is back in the event loop, and returning false lets the paint go ahead. done_ keeps later
    // paints, from either watched widget, from starting a second run.
    QTimer::singleShot(0, [this] { Run(); });
    return false;
  }

 private:
  void Run() {
    char line[160];
    std::snprintf(line, sizeof line, "painted %ld\n", PeakKb());
    Report(line);
    int n = 0, after = 0, window = 0;
    if (std::strcmp(request_, "stall") == 0) {
      QEventLoop wait;
      QTimer::singleShot(500, &wait, &QEventLoop::quit);
      wait.exec();
      const Stall stall = MeasureStall([] {});
      std::snprintf(line, sizeof line, "stall turn_us=%ld press_us=%ld worst_us=%ld\n", stall.turnUs, stall.pressUs,
                    stall.worstUs);
      Report(line);
    } else if (std::sscanf(request_, "ticks=%d", &n) == 1) {
      FloorMeasuredTicks(timer_, n);
      Report("ticks done\n");
    } else if (std::sscanf(request_, "idle=%d,%d", &after, &window) == 2) {
      // The floor plays nothing; it waits as long as the game does.
      QEventLoop wait;
      QTimer::singleShot(after * 1000, &wait, &QEventLoop::quit);
      wait.exec();
      rusage a{}, b{};
      // Both snapshots sit right around the wait, so the thread count and memory reads below stay
      // out of the difference. For "idle=5,10" the window is seconds 5 to 15.
      getrusage(RUSAGE_SELF, &a);
      QTimer::singleShot(window * 1000, &wait, &QEventLoop::quit);
      wait.exec();
      getrusage(RUSAGE_SELF, &b);
      const auto us = [](const rusage& r) {
        return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1000000L + r.ru_utime.tv_usec + r.ru_stime.tv_usec;
      };
      // The directory count includes "." and "..", hence the - 2.
      const int threads = static_cast<int>(QDir(QStringLiteral("/proc/self/task")).count()) - 2;
      std::snprintf(line, sizeof line, "idle cpu_us=%ld wakeups=%ld threads=%d peak=%ld rss=%ld\n", us(b) - us(a),
                    (b.ru_nvcsw + b.ru_nivcsw) - (a.ru_nvcsw + a.ru_nivcsw), threads, PeakKb(), RssKb());
      Report(line);
    }
    // Ends the process from inside app.exec() without running destructors or exit handlers. An
    // unrecognised request also lands here, after printing only the "painted" line.
    std::_Exit(0);
  }

  const char* request_;
  QTimer* timer_;
  bool done_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QMainWindow window;
  window.setWindowTitle(QStringLiteral("floor"));
  for (const char* title : {"&Game", "&Option", "&?"}) {
    QMenu* menu = window.menuBar()->addMenu(QString::fromLatin1(title));
    menu->addAction(QStringLiteral("Item"));
  }
  auto* client = new QWidget;
  client->setFixedSize(628, 177);
  window.setCentralWidget(client);
  // The game's two buttons, captions in the system font at 13.5 points, bold.
  QFont captions = QApplication::font();
  captions.setPointSizeF(13.5);
  captions.setBold(true);
  auto* go = new QPushButton(QStringLiteral("GO!"), client);
  go->setGeometry(8, 8, 97, 25);
  go->setFont(captions);
  auto* retry = new QPushButton(QStringLiteral("RETRY!"), client);
  retry->setGeometry(8, 8, 97, 25);
  retry->setFont(captions);
  retry->hide();
  auto* power = new Bar(501, Qt::yellow, Qt::black, client);
  power->setGeometry(8, 40, 17, 65);
  // These bars are never given a value, so they stay at 50 of 100 and repaint only when Qt asks.
  for (int i = 0; i < 10; ++i) (new Bar(100, Qt::red, Qt::blue, client))->setGeometry(144 + 32 * i, 104, 17, 57);

  QTimer timer;
  timer.setTimerType(Qt::PreciseTimer);
  int value = 50;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    // Cycles 100, 150, up to 500, then 50, so every tick changes the value and setValue never
    // skips the repaint.
    value = value < 500 ? value + 50 : 50;
    power->setValue(value);
  });
  timer.start(100);

  const char* request = std::getenv("VORMIKA_BENCH");
  // The empty fallback keeps request_ non-null. Without the variable no filter is installed, and
  // the window runs until it is closed.
  FirstPaint hook(request ? request : "", &timer);
  if (request) {
    window.installEventFilter(&hook);
    client->installEventFilter(&hook);
  }
  window.show();
  return app.exec();
}
