// A measure of the user-interface thread around one call, shared by the game's bench hook and the floor program
// (bench/floor_window.cpp) so that both are timed by the same ruler.
#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <algorithm>

namespace vormika::bench {
// The user-interface thread around press(): from the press to the event loop's next turn (what a click
// waits for), the press alone, and the longest a 2 ms precise timer was held up beyond its period over the
// 300 ms from the press. In microseconds.
struct Stall {
  long turnUs = 0, pressUs = 0, worstUs = 0;
};
template <typename Press>
Stall MeasureStall(Press press) {
  constexpr qint64 kPeriodNs = 2000000, kSpanNs = 300000000;
  QElapsedTimer clock;
  QEventLoop loop;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  tick.setInterval(2);
  qint64 last = 0, worst = 0, pressStart = 0, pressEnd = 0, turn = 0;
  QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
    const qint64 now = clock.nsecsElapsed();
    worst = std::max(worst, now - last - kPeriodNs);
    last = now;
    if (now > kSpanNs && turn > 0) loop.quit();
  });
  clock.start();
  tick.start();
  QTimer::singleShot(0, &loop, [&] {
    pressStart = clock.nsecsElapsed();
    press();
    pressEnd = clock.nsecsElapsed();
    QTimer::singleShot(0, &loop, [&] { turn = clock.nsecsElapsed(); });
  });
  loop.exec();
  return {static_cast<long>((turn - pressStart) / 1000), static_cast<long>((pressEnd - pressStart) / 1000),
          static_cast<long>(std::max<qint64>(worst, 0) / 1000)};
}

}  // namespace vormika::bench
