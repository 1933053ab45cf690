// Marks the first paint for the start-up and idle benchmarks; does nothing unless VORMIKA_BENCH is set.
#pragma once

#include <QMainWindow>
#include <QTimer>

namespace vormika {

// VORMIKA_BENCH=paint: print "painted <peak kB>" at the first paint and end the process.
// ticks=N: after the first paint, let N ticks of `tick` run (callgrind: --toggle-collect=*MeasuredTicks*), end.
// idle=A,W: after the first paint play wave sound 3, wait A seconds, then report CPU and wake-ups over W seconds.
void InstallBenchHook(QMainWindow& window, QTimer& tick);

}  // namespace vormika
